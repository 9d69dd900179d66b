#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <deque>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <string>

#include "core/KVR_BusContext.h"
#include "kavrone/core/KVR_Device.h"
#include "kavrone/core/KVR_Kavrone.h"
#include "kavrone/core/KVR_SoftwareProfile.h"
#include "kavrone/net/KVR_Network.h"
#include "kavrone/net/KVR_NetworksManager.h"
#include "kavrone/net/KVR_TcpSocket.h"
#include "kavrone/net/KVR_UdpSocket.h"
#include "kavrone/runtime/KVR_MutexLocker.h"
#include "kavrone/runtime/KVR_Thread.h"
#include "kavrone/runtime/KVR_ThreadPool.h"
#include "kavrone/zel/net/KVR_ZelNetBus.h"
#include "kavrone/zel/net/KVR_ZelNetDevice.h"
#include "runtime/KVR_Clock.h"
#include "runtime/KVR_Fail.h"
#include "zel/net/KVR_ZelNetSettings.h"

namespace {

constexpr uint32_t kNoThread = 0xFFFFFFFFu;
constexpr int kProbedRows = 5;
constexpr int kPasses = 3;
constexpr uint64_t kQueuePollMs = 10;
constexpr uint64_t kBusyRetryMs = 10;
constexpr uint32_t kLowestBrane1ASerial = 1001;
constexpr uint32_t kLowestBrane1BSerial = 20001;
// A device answering from its own Wi-Fi access point; never reported.
const KVR_HostAddress kAccessPointAddress(192, 168, 4, 1);

struct ModelCreators {
  std::atomic<KVR_ZelNetBus::DiscoveryCreator> discovery{nullptr};
  std::atomic<KVR_ZelNetBus::ManualCreator> manual{nullptr};
};
std::array<ModelCreators, KVR_ZelNetBus::NetModelCount>& models() {
  static std::array<ModelCreators, KVR_ZelNetBus::NetModelCount> table;
  return table;
}

uint32_t serialOf(const KVR_ZelNetConstant::Record& record) {
  return KVR_ZelNetConstant::readU32(record.data() + KVR_ZelNetConstant::RecordField::Serial);
}

// The entry as the lists keep it: without the password bytes.
KVR_ZelNetBus::DiscoveryEntry withoutPassword(KVR_ZelNetBus::DiscoveryEntry entry) {
  std::fill_n(entry.record.begin() + KVR_ZelNetConstant::RecordField::Password,
              KVR_ZelNetConstant::RecordField::PasswordSize, 0);
  return entry;
}

template <typename T>
void appendBounded(std::vector<T>& list, T value) {
  if (list.size() >= KVR_ZelNetBus::MaxListedRecords) list.erase(list.begin());
  list.push_back(std::move(value));
}

std::string dotted(const KVR_HostAddress& address) {
  return KVR_HostAddress(address.toIPv4Address()).toString();
}

uint64_t nowUs() {
  return KVR_Clock::current().getElapsedMicroSeconds();
}

KVR_ZelNetDevice* asNetDevice(KVR_ZelNetBusDevice* device) {
  return dynamic_cast<KVR_ZelNetDevice*>(&device->zelNetDevice());
}

bool answersFor(KVR_ZelNetBusDevice* device, const KVR_ZelNetBus::DiscoveryEntry& entry) {
  if (KVR_ZelNetDevice* net = asNetDevice(device)) return net->isSameDevice(entry.row, entry.record);
  return device->getCurrentAddress().toIPv4Address() == entry.address.toIPv4Address();
}

// Set on a probe thread while it handles a record of the running
// enumeration: a found callback there must not wait for that enumeration.
thread_local bool t_enumerationProbe = false;

// Marks the calling thread as the running search's for its lifetime, and
// forgets its collecting thread at the end.
class SearchOwner {
 public:
  SearchOwner(std::atomic<uint32_t>& thread, std::atomic<uint32_t>& worker) : m_thread(thread), m_worker(worker) {
    m_thread = KVR_Thread::callingThreadID();
  }
  ~SearchOwner() {
    m_worker = kNoThread;
    m_thread = kNoThread;
  }
  SearchOwner(const SearchOwner&) = delete;
  SearchOwner& operator=(const SearchOwner&) = delete;

 private:
  std::atomic<uint32_t>& m_thread;
  std::atomic<uint32_t>& m_worker;
};

}  // namespace

// A thread that runs one function; the enumeration and the search wait for
// it to end.
class KVR_ZelNetBus::WorkerThread : public KVR_Thread {
 public:
  WorkerThread(const std::string& name, std::function<void()> body)
      : KVR_Object("KVR_ZelNetBus::" + name), KVR_Thread(name), m_name(name), m_body(std::move(body)) {}
  ~WorkerThread() override {
    if (isStartAsked()) waitFor(false);
  }
  void* run() override {
    setName(m_name);
    m_body();
    return nullptr;
  }

 private:
  std::string m_name;
  std::function<void()> m_body;
};

// One of the bus's probe threads: takes the waiting records one at a time
// until the bus stops it.
class KVR_ZelNetBus::ProbeThread : public KVR_Thread {
 public:
  explicit ProbeThread(KVR_ZelNetBus* bus)
      : KVR_Object("KVR_ZelNetBus::ProbeThread"), KVR_Thread("ZelNetProbe"), m_bus(bus) {}
  ~ProbeThread() override {
    if (isStartAsked()) waitFor(false);
  }
  void* run() override {
    setName("ZelNetProbe");
    ProbeRequest request;
    while (m_bus->pTakeProbe(request)) {
      m_bus->pRunProbe(request);
      m_bus->pProbeEnded(request);
    }
    return nullptr;
  }

 private:
  KVR_ZelNetBus* m_bus;
};

// deviceLeft for a device that lost its connection, on a pool worker of its
// own: the device's alive job or poll thread that noticed the loss may be
// what a holder of the device lock waits for. Linked into the bus's list of
// lost jobs from its making to its deletion, as the pool does not free the
// jobs it withdraws.
class KVR_ZelNetBus::DeviceLostJob : public KVR_ThreadPool::Job {
 public:
  DeviceLostJob(KVR_ZelNetBus* bus, KVR_Device* device)
      : KVR_Object("KVR_ZelNetBus::DeviceLostJob"), m_bus(bus), m_device(device) {
    setAutoDelete(true);
    addUsedObject(bus);
  }
  ~DeviceLostJob() override {
    KVR_MutexLocker locker(m_bus->m_lostMutex);
    auto& jobs = m_bus->m_lostJobs;
    jobs.erase(std::remove(jobs.begin(), jobs.end(), this), jobs.end());
  }

  void run() override {
    std::optional<KVR_Device::CallGuard> hold;
    {
      // Only a device still listed is touched, held past the devices mutex.
      KVR_MutexLocker locker(m_bus->m_devicesMutex);
      for (KVR_ZelNetBusDevice* listed : m_bus->m_devices) {
        if (&listed->zelNetDevice() == m_device) hold.emplace(*m_device);
      }
    }
    if (hold) m_bus->deviceLeft(m_device, true, nullptr);
  }

 private:
  KVR_ZelNetBus* m_bus;
  KVR_Device* m_device;
};

void KVR_ZelNetBus::reportDeviceLost(KVR_Device* device) {
  KVR_ThreadPool* pool = getContext().threadPool();
  if (!device || !pool || isAboutToBeDestroyed()) return;
  KVR_MutexLocker locker(m_lostMutex);
  if (m_lostStopped) return;
  auto* job = new (std::nothrow) DeviceLostJob(this, device);
  if (!job) return;
  m_lostJobs.push_back(job);
  pool->addJob(job, DispatchPriority);
}

void KVR_ZelNetBus::pStopLostJobs() {
  {
    KVR_MutexLocker locker(m_lostMutex);
    m_lostStopped = true;
  }
  if (KVR_ThreadPool* pool = getContext().threadPool()) pool->removePendingAndWaitRunningJobUsingObject(this);
  for (;;) {
    DeviceLostJob* job = nullptr;
    {
      KVR_MutexLocker locker(m_lostMutex);
      if (m_lostJobs.empty()) break;
      job = m_lostJobs.back();
    }
    delete job;
  }
}

bool KVR_ZelNetBus::pInsideSearch() const {
  const uint32_t self = KVR_Thread::callingThreadID();
  return t_enumerationProbe || m_searchThread.load() == self || m_searchWorker.load() == self;
}

void KVR_ZelNetBus::pStartAlive() {
  if (!KVR_ZelNetSettings::current().aliveRebroadcast) return;
  KVR_MutexLocker locker(m_aliveMutex);
  if (m_alive || m_aliveStop) return;
  m_alive = new (std::nothrow) WorkerThread("ZelNetAlive", [this] { pRunAlive(); });
  if (m_alive && !m_alive->start()) {
    delete m_alive;
    m_alive = nullptr;
  }
}

void KVR_ZelNetBus::pStopAlive() {
  WorkerThread* alive = nullptr;
  {
    KVR_MutexLocker locker(m_aliveMutex);
    m_aliveStop = true;
    m_aliveCondition.wakeAll();
    alive = m_alive;
    m_alive = nullptr;
  }
  delete alive;  // joins it
}

bool KVR_ZelNetBus::pWantsHotPlugRebroadcast() {
  return !m_hotPlugListeners.isEmpty();
}

void KVR_ZelNetBus::pRunAlive() {
  uint64_t since = nowUs();
  for (;;) {
    {
      KVR_MutexLocker locker(m_aliveMutex);
      if (m_aliveStop) return;
      KVR_Clock::current().waitCondition(m_aliveCondition, m_aliveMutex, AliveTickMs);
      if (m_aliveStop) return;
    }
    // More than the whole seconds of the period: with 5 s between looks, the
    // seventh look after a broadcast (35 s) is the first past 30 whole ones.
    if ((nowUs() - since) / 1000000 <= RebroadcastAfterMs / 1000 || !pWantsHotPlugRebroadcast()) continue;
    since = nowUs();
    // Only for a host that listens: the library's own listener on the bus
    // would otherwise have every unlisted device probed in full.
    if (!getContext().hostWantsHotPlug()) continue;
    // Replies arrive the hot-plug way.
    sendDiscoveryBroadcast();
  }
}

void KVR_ZelNetBus::registerNetModel(NetModel model, DiscoveryCreator discovery, ManualCreator manual) {
  if (model < 0 || model >= NetModelCount) return;
  models()[model].discovery.store(discovery);
  const bool manualAllowed = model == Brane3A || model == Brane5A || model == Kelto10A;
  models()[model].manual.store(manualAllowed ? manual : nullptr);
}

KVR_ZelNetBus::DiscoveryCreator KVR_ZelNetBus::registeredDiscoveryCreator(NetModel model) {
  if (model < 0 || model >= NetModelCount) return nullptr;
  return models()[model].discovery.load();
}

KVR_ZelNetBus::ManualCreator KVR_ZelNetBus::registeredManualCreator(NetModel model) {
  if (model < 0 || model >= NetModelCount) return nullptr;
  return models()[model].manual.load();
}

int KVR_ZelNetBus::netModelOf(int row, uint32_t serial) {
  switch (row) {
    case 1:
      return Tov1;
    case 2:
      if (serial < kLowestBrane1ASerial) return -1;
      return serial < kLowestBrane1BSerial ? Brane1A : Brane1B;
    case 3:
      return Brane3A;
    case 4:
      return Kelto7B;
    case 6:
      return Brane5A;
    case 7:
      return Kelto10A;
    default:
      return -2;
  }
}

bool KVR_ZelNetBus::sendDiscoveryBroadcast() {
  KVR_UdpSocket* socket = getSocket();
  if (!socket) return false;
  const KVR_ZelNetSettings& settings = KVR_ZelNetSettings::current();
  const std::list<const KVR_Network*> networks = getContext().networksManager().getUsedNetworks();
  bool result = true;
  bool stop = false;
  for (int pass = 0; pass < kPasses && !stop; ++pass) {
    for (int row = 0; row < kProbedRows && !stop; ++row) {
      const uint8_t* probe = probeOfFamily(row);
      if (settings.discoveryTargets.empty()) {
        result = socket->broadcast(probe, ProbeSize, settings.devicePort, networks);
      } else {
        result = true;
        for (const KVR_HostAddress& target : settings.discoveryTargets) {
          result = socket->sendTo(probe, ProbeSize, target, settings.devicePort) && result;
        }
      }
      if (result) continue;
      const KVR_ErrorCode error = KVR_Object::getLastError();
      if (error == KVR_Error_NetworkUnreachable) continue;
      if (error == KVR_Error_BrokenPipe) {
        socket->close();
        socket = getSocket();
        if (socket) continue;
      }
      stop = true;
    }
    KVR_Clock::current().sleepMilliSeconds(20 + static_cast<uint64_t>(std::rand() % 24));
  }
  return result;
}

bool KVR_ZelNetBus::enumerate(bool keepTooOld, bool keepTooNew, bool third) {
  if (!getContext().networksManager().isLanAvailable()) return true;
  // The replies come through the receive thread: one of its DMX-in
  // callbacks would wait for itself.
  if (!checkThread(nullptr, false)) return false;
  if (pInsideSearch()) return KVR_FAIL(KVR_Error_OperationInProgress, "an enumeration or search is running");
  KVR_MutexLocker searchLocker(m_searchMutex);
  SearchOwner owner(m_searchThread, m_searchWorker);
  pPurgeClosedDevices();
  if (!getSocket()) return false;
  m_probeTooOld = keepTooOld;
  m_probeTooNew = keepTooNew;
  m_probeThird = third;
  pClearSeen();
  m_reportFlag = true;
  const uint32_t delayMs = m_enumerationDelayMs.load();
  uint64_t enumeration = 0;
  const uint64_t start = nowUs();
  if (delayMs != 0) {
    // Replies of the delay time go to the probe threads as they come.
    {
      KVR_MutexLocker locker(m_probeMutex);
      enumeration = ++m_enumerations;
      m_openEnumeration = enumeration;
    }
    KVR_MutexLocker locker(m_queueMutex);
    m_queueFlag = true;
  }
  sendDiscoveryBroadcast();
  pProbeManualDevices();
  if (enumeration != 0) {
    while (nowUs() - start < delayMs * 1000ull && !isAboutToBeDestroyed()) {
      KVR_Clock::current().sleepMilliSeconds(kQueuePollMs);
    }
    {
      KVR_MutexLocker locker(m_queueMutex);
      m_queueFlag = false;
    }
    pCloseEnumeration(enumeration);
  }
  m_reportFlag = false;
  pClearSeen();
  return true;
}

bool KVR_ZelNetBus::findDevice(uint32_t serial, uint64_t* responseTimeUs) {
  if (!getContext().networksManager().isLanAvailable()) return KVR_FAIL(KVR_Error_NetworkUnreachable, "no LAN");
  if (!checkThread(nullptr, false)) return false;
  if (pInsideSearch()) return KVR_FAIL(KVR_Error_OperationInProgress, "an enumeration or search is running");
  KVR_MutexLocker searchLocker(m_searchMutex);
  SearchOwner owner(m_searchThread, m_searchWorker);
  if (!getSocket()) return false;
  m_reportFlag = true;
  m_queueFlag = true;
  bool found = false;
  uint64_t elapsedUs = 0;
  const uint64_t start = nowUs();
  WorkerThread finder("FindDeviceThread", [&] {
    m_searchWorker = KVR_Thread::callingThreadID();
    const uint64_t limitUs = FindDeviceLimitMs * 1000;
    while (!found && !isAboutToBeDestroyed()) {
      QueuedEntry queued;
      if (!pTakeQueued(queued)) {
        if (nowUs() - start >= limitUs) break;
        KVR_Clock::current().sleepMilliSeconds(kQueuePollMs);
        continue;
      }
      // A reply counts by when it arrived, not by when it was looked at: the
      // replies queued in time are all looked at, even once the time is up.
      // They are queued in the order they arrived, so the first one past the
      // limit ends the search.
      // (One queued just before the start was taken is passed over.)
      if (queued.receivedUs < start) continue;
      if (queued.receivedUs - start >= limitUs) break;
      if (serialOf(queued.entry.record) == serial) {
        elapsedUs = queued.receivedUs - start;
        found = true;
      }
    }
  });
  const bool started = finder.start();
  sendDiscoveryBroadcast();
  if (started) finder.waitFor(true);
  {
    KVR_MutexLocker locker(m_queueMutex);
    m_queueFlag = false;
    m_queued.clear();
  }
  m_reportFlag = false;
  if (!found) return KVR_FAIL(KVR_Error_KvrTimeout, "");
  if (responseTimeUs) *responseTimeUs = elapsedUs;
  return true;
}

void KVR_ZelNetBus::pOnDiscoveryReply(const DiscoveryEntry& entry) {
  bool searching = false;
  {
    KVR_MutexLocker locker(m_queueMutex);
    if (m_queueFlag) {
      searching = true;
      uint64_t enumeration = 0;
      {
        KVR_MutexLocker probeLocker(m_probeMutex);
        enumeration = m_openEnumeration;
      }
      if (enumeration == 0) {
        // A search: its thread compares the serials; bounded, the oldest go.
        QueuedEntry item{entry, nowUs()};
        item.entry.address = KVR_HostAddress(entry.address.toIPv4Address());
        appendBounded(m_queued, std::move(item));
      } else {
        ProbeRequest request;
        request.entry = entry;
        request.entry.address = KVR_HostAddress(entry.address.toIPv4Address());
        request.sender = entry.sender;
        request.enumeration = enumeration;
        pQueueProbe(std::move(request));
      }
    }
  }
  if (!searching && !pIsListed(entry)) {
    ProbeRequest request;
    request.entry = entry;
    request.sender = entry.sender;
    pQueueProbe(std::move(request));
  }
  pUpdateListedDevices(entry);
}

// Probing.

void KVR_ZelNetBus::pQueueProbe(ProbeRequest request) {
  const uint32_t address = request.entry.address.toIPv4Address();
  if (pIsHeldAddress(address)) return;
  uint64_t dropped = 0;
  {
    KVR_MutexLocker locker(m_probeMutex);
    if (m_probeStop || isAboutToBeDestroyed()) return;
    const auto sameTarget = [&](const ProbeRequest& other) {
      return other.entry.address.toIPv4Address() == address && other.enumeration == request.enumeration &&
             other.move == request.move;
    };
    // A later record of a waiting or running probe adds nothing.
    if (std::any_of(m_probing.begin(), m_probing.end(), sameTarget)) return;
    auto waiting = std::find_if(m_probeQueue.begin(), m_probeQueue.end(), sameTarget);
    if (waiting != m_probeQueue.end()) {
      *waiting = std::move(request);
      return;
    }
    if (m_probeQueue.size() >= MaxWaitingProbes) {
      // The sender with the most records waiting (the new one counted) gives
      // its oldest way, so that one peer's flood never pushes out another's
      // reply.
      std::unordered_map<uint32_t, size_t> perSender;
      for (const ProbeRequest& queued : m_probeQueue) ++perSender[queued.sender];
      ++perSender[request.sender];
      uint32_t most = request.sender;
      for (const auto& [sender, count] : perSender) {
        if (count > perSender[most]) most = sender;
      }
      auto oldest = std::find_if(m_probeQueue.begin(), m_probeQueue.end(),
                                 [most](const ProbeRequest& queued) { return queued.sender == most; });
      dropped = 1;
      if (oldest != m_probeQueue.end()) m_probeQueue.erase(oldest);
    }
    // With none of its sender's to give way, the new record itself goes.
    if (m_probeQueue.size() < MaxWaitingProbes) m_probeQueue.push_back(std::move(request));
    // A thread for each probe that can run now, up to the slots.
    if (m_probeThreads.size() < ProbeSlots && m_probeThreads.size() < m_probing.size() + m_probeQueue.size()) {
      auto* thread = new (std::nothrow) ProbeThread(this);
      if (thread && thread->start()) {
        m_probeThreads.push_back(thread);
      } else {
        delete thread;
      }
    }
    m_probeCondition.wakeAll();
  }
  if (dropped) pCountDropped(dropped);
}

uint32_t KVR_ZelNetBus::getProbesInProgress() {
  KVR_MutexLocker locker(m_probeMutex);
  return static_cast<uint32_t>(m_probeQueue.size() + m_probing.size());
}

bool KVR_ZelNetBus::pTakeProbe(ProbeRequest& out) {
  KVR_MutexLocker locker(m_probeMutex);
  for (;;) {
    if (m_probeStop) return false;
    // The newest record of the sender with the fewest probes running, among
    // the senders under their share.
    auto runningFor = [this](uint32_t sender) {
      return static_cast<uint32_t>(std::count_if(m_probing.begin(), m_probing.end(),
                                                 [sender](const ProbeRequest& p) { return p.sender == sender; }));
    };
    auto chosen = m_probeQueue.end();
    uint32_t fewest = ProbesPerSender;
    for (auto at = m_probeQueue.end(); at != m_probeQueue.begin();) {
      --at;
      const uint32_t running = runningFor(at->sender);
      if (running < fewest) {
        fewest = running;
        chosen = at;
        if (running == 0) break;
      }
    }
    if (chosen != m_probeQueue.end()) {
      out = std::move(*chosen);
      m_probeQueue.erase(chosen);
      m_probing.push_back(out);
      return true;
    }
    // Real time: an idle probe thread spends nothing of the library clock.
    m_probeCondition.wait(&m_probeMutex);
  }
}

void KVR_ZelNetBus::pProbeEnded(const ProbeRequest& request) {
  KVR_MutexLocker locker(m_probeMutex);
  auto at = std::find_if(m_probing.begin(), m_probing.end(), [&request](const ProbeRequest& p) {
    return p.sender == request.sender && p.enumeration == request.enumeration && p.move == request.move &&
           p.entry.address.toIPv4Address() == request.entry.address.toIPv4Address();
  });
  if (at != m_probing.end()) m_probing.erase(at);
  m_probeCondition.wakeAll();
}

namespace {
// The probe's own limit for the reverse connection of an open, on the
// probing thread; none outside a probe.
thread_local uint64_t t_probeLimitMs = UINT64_MAX;

class ProbeLimit {
 public:
  explicit ProbeLimit(uint64_t limitMs) { t_probeLimitMs = limitMs; }
  ~ProbeLimit() { t_probeLimitMs = UINT64_MAX; }
  ProbeLimit(const ProbeLimit&) = delete;
  ProbeLimit& operator=(const ProbeLimit&) = delete;
};
}  // namespace

uint64_t KVR_ZelNetBus::pProbeLimitMs() {
  return t_probeLimitMs;
}

void KVR_ZelNetBus::pRunProbe(const ProbeRequest& request) {
  ProbeLimit limit(ProbeLimitMs);
  if (request.move) {
    pProveMove(request);
  } else if (request.enumeration != 0) {
    t_enumerationProbe = true;
    pHandleEnumeratedEntry(request.entry);
    t_enumerationProbe = false;
  } else {
    pHandleHotPlugEntry(request.entry);
  }
}

void KVR_ZelNetBus::pCloseEnumeration(uint64_t enumeration) {
  uint64_t dropped = 0;
  {
  KVR_MutexLocker locker(m_probeMutex);
  if (m_openEnumeration == enumeration) m_openEnumeration = 0;
  // What a free slot takes now stays; the rest would start after the delay
  // and is dropped, newest kept first as the probe threads take them.
  uint32_t free = ProbeSlots > m_probing.size() ? ProbeSlots - static_cast<uint32_t>(m_probing.size()) : 0;
  std::unordered_map<uint32_t, uint32_t> perSender;
  for (const ProbeRequest& running : m_probing) ++perSender[running.sender];
  std::vector<ProbeRequest> kept;
  for (auto at = m_probeQueue.rbegin(); at != m_probeQueue.rend(); ++at) {
    if (at->enumeration == enumeration) {
      if (free == 0 || perSender[at->sender] >= ProbesPerSender) {
        ++dropped;
        continue;
      }
      --free;
      ++perSender[at->sender];
    }
    kept.push_back(std::move(*at));
  }
  m_probeQueue.assign(std::make_move_iterator(kept.rbegin()), std::make_move_iterator(kept.rend()));
  m_probeCondition.wakeAll();
  const auto ofThis = [enumeration](const ProbeRequest& p) { return p.enumeration == enumeration; };
  // Each probe ends within its own limit.
  while (!m_probeStop && (std::any_of(m_probing.begin(), m_probing.end(), ofThis) ||
                          std::any_of(m_probeQueue.begin(), m_probeQueue.end(), ofThis))) {
    m_probeCondition.wait(&m_probeMutex);
  }
  }
  if (dropped) pCountDropped(dropped);
}

void KVR_ZelNetBus::pCountDropped(uint64_t count) {
  m_droppedProbeTotal.fetch_add(count);
  uint64_t report = 0;
  {
    KVR_MutexLocker locker(m_probeMutex);
    m_droppedSinceLog += count;
    const uint64_t now = nowUs();
    if (m_dropLogged && now - m_lastDropLogUs < DropLogPeriodMs * 1000) return;
    m_dropLogged = true;
    m_lastDropLogUs = now;
    report = m_droppedSinceLog;
    m_droppedSinceLog = 0;
  }
  logErrorLine("[KVR_ZelNetBus::queueDeviceEntry] " + std::to_string(report) +
               " discovery records dropped unprobed (too many waiting)");
}

bool KVR_ZelNetBus::pIsHeldAddress(uint32_t address) {
  const uint64_t now = nowUs();
  KVR_MutexLocker locker(m_probeMutex);
  m_failedProbes.erase(std::remove_if(m_failedProbes.begin(), m_failedProbes.end(),
                                      [now](const FailedProbe& held) { return held.untilUs <= now; }),
                       m_failedProbes.end());
  return std::any_of(m_failedProbes.begin(), m_failedProbes.end(),
                     [address](const FailedProbe& held) { return held.address == address; });
}

void KVR_ZelNetBus::pHoldAddress(uint32_t address) {
  const uint64_t until = nowUs() + FailedProbeHoldMs * 1000;
  KVR_MutexLocker locker(m_probeMutex);
  for (FailedProbe& held : m_failedProbes) {
    if (held.address == address) {
      held.untilUs = until;
      return;
    }
  }
  if (m_failedProbes.size() >= MaxFailedProbes) m_failedProbes.erase(m_failedProbes.begin());
  m_failedProbes.push_back({address, until});
}

void KVR_ZelNetBus::pStopProbes() {
  std::vector<ProbeThread*> threads;
  {
    KVR_MutexLocker locker(m_probeMutex);
    m_probeStop = true;
    m_probeQueue.clear();
    threads.swap(m_probeThreads);
    m_probeCondition.wakeAll();
  }
  for (ProbeThread* thread : threads) delete thread;  // joins it; a probe ends within its limit
}

bool KVR_ZelNetBus::pTakeQueued(QueuedEntry& out) {
  KVR_MutexLocker locker(m_queueMutex);
  if (m_queued.empty()) return false;
  out = std::move(m_queued.back());
  m_queued.pop_back();
  return true;
}

bool KVR_ZelNetBus::pMarkSeen(const DiscoveryEntry& entry) {
  const uint32_t address = entry.address.toIPv4Address();
  KVR_MutexLocker locker(m_seenMutex);
  for (const DiscoveryEntry& seen : m_seen) {
    if (seen.address.toIPv4Address() == address) return false;
  }
  appendBounded(m_seen, withoutPassword(entry));
  return true;
}

void KVR_ZelNetBus::pForgetSeen(KVR_ZelNetBusDevice* device) {
  KVR_MutexLocker locker(m_seenMutex);
  m_seen.erase(std::remove_if(m_seen.begin(), m_seen.end(),
                              [device](const DiscoveryEntry& seen) { return answersFor(device, seen); }),
               m_seen.end());
}

void KVR_ZelNetBus::pClearSeen() {
  KVR_MutexLocker locker(m_seenMutex);
  m_seen.clear();
}

bool KVR_ZelNetBus::pIsListed(const DiscoveryEntry& entry) const {
  KVR_MutexLocker locker(m_devicesMutex);
  return std::any_of(m_devices.begin(), m_devices.end(),
                     [&entry](KVR_ZelNetBusDevice* listed) { return answersFor(listed, entry); });
}

bool KVR_ZelNetBus::pIsManual(const KVR_Device* device) const {
  KVR_MutexLocker locker(m_manualMutex);
  return std::any_of(m_manual.begin(), m_manual.end(),
                     [device](KVR_ZelNetDevice* manual) { return static_cast<const KVR_Device*>(manual) == device; });
}

void KVR_ZelNetBus::pInsertListed(KVR_ZelNetBusDevice* device) {
  {
    KVR_MutexLocker busLocker(this);
    KVR_MutexLocker locker(m_devicesMutex);
    const uint32_t address = device->getCurrentAddress().toIPv4Address();
    auto at = std::find_if(m_devices.begin(), m_devices.end(), [address](KVR_ZelNetBusDevice* listed) {
      return listed->getCurrentAddress().toIPv4Address() >= address;
    });
    m_devices.insert(at, device);
    pAddressesChanged();
    addDevice(&device->zelNetDevice());
  }
  getContext().registerDevice(&device->zelNetDevice());
}

void KVR_ZelNetBus::pDestroyUnlisted(KVR_Device* device) {
  if (device) freeDevice(device);
}

void KVR_ZelNetBus::pHandleEnumeratedEntry(const DiscoveryEntry& entry) {
  if (netModelOf(entry.row, UINT32_MAX) == -2) return;
  if (!pMarkSeen(entry)) return;
  if (pIsListed(entry)) return;
  KVR_ZelNetDevice* device = factoryNetDevice(entry);
  if (!device) return;
  KVR_DeviceState state = KVR_DeviceState_Closed;
  const bool kept = probeDevice(device, &state, m_probeThird, m_probeTooNew, m_probeTooOld);
  // Nobody there: not probed again for a while.
  if (!kept && KVR_Object::getLastError() == KVR_Error_DeviceDisconnected) pHoldAddress(entry.address.toIPv4Address());
  if (kept) pInsertListed(device);
  // No lock of the bus is held while the host hears of it.
  emitDeviceFound(state, "IP: " + dotted(device->getDeviceAddress()), device->getDeviceTypeName());
  if (!kept) pDestroyUnlisted(device);
}

void KVR_ZelNetBus::pHandleHotPlugEntry(const DiscoveryEntry& entry) {
  if (!pMarkSeen(entry)) return;
  const uint32_t address = entry.address.toIPv4Address();
  {
    KVR_MutexLocker locker(m_seenMutex);
    if (std::find(m_hotPlugInProgress.begin(), m_hotPlugInProgress.end(), address) != m_hotPlugInProgress.end()) {
      return;
    }
    m_hotPlugInProgress.push_back(address);
  }
  pHandleNewHotPlugEntry(entry);
  KVR_MutexLocker locker(m_seenMutex);
  m_hotPlugInProgress.erase(std::find(m_hotPlugInProgress.begin(), m_hotPlugInProgress.end(), address));
}

void KVR_ZelNetBus::pHandleNewHotPlugEntry(const DiscoveryEntry& entry) {
  if (pIsListed(entry)) return;
  const uint32_t serial = serialOf(entry.record);
  {
    KVR_MutexLocker locker(m_rejectedMutex);
    for (const DiscoveryEntry& rejected : m_rejected) {
      if (rejected.row == entry.row && serialOf(rejected.record) == serial) return;
    }
  }
  KVR_ZelNetDevice* device = factoryNetDevice(entry);
  if (!device) return;
  KVR_DeviceState state = KVR_DeviceState_Closed;
  bool accepted = false;
  const bool kept = probeDevice(device, &state, m_probeThird, m_probeTooNew, m_probeTooOld);
  if (!kept && KVR_Object::getLastError() == KVR_Error_DeviceDisconnected) pHoldAddress(entry.address.toIPv4Address());
  if (kept) {
    std::string name(reinterpret_cast<const char*>(entry.record.data() + RecordField::Name), RecordField::NameSize);
    name = name.substr(0, name.find('\0'));
    accepted = emitDeviceArrival(device, state, device->getDeviceTypeName(),
                                 "Name: " + name + "\nIP: " + dotted(device->getDeviceAddress()));
  }
  if (accepted) {
    // Another reply of the same device may have listed it meanwhile.
    if (pIsListed(entry)) {
      pDestroyUnlisted(device);
      return;
    }
    pInsertListed(device);
    emitDeviceListChanged();
    return;
  }
  pDestroyUnlisted(device);
  KVR_MutexLocker locker(m_rejectedMutex);
  appendBounded(m_rejected, withoutPassword(entry));
}

void KVR_ZelNetBus::pUpdateListedDevices(const DiscoveryEntry& entry) {
  for (;;) {
    // The devices the record is for, held past the devices mutex: taking
    // the record may change a device's state, whose listeners are host code.
    std::deque<KVR_Device::CallGuard> holds;
    std::vector<KVR_ZelNetDevice*> matching;
    {
      KVR_MutexLocker locker(m_devicesMutex);
      for (KVR_ZelNetBusDevice* listed : m_devices) {
        KVR_ZelNetDevice* net = asNetDevice(listed);
        if (!net || !net->isSameDevice(entry.row, entry.record)) continue;
        holds.emplace_back(*net);
        matching.push_back(net);
      }
    }
    bool retry = false;
    for (KVR_ZelNetDevice* net : matching) {
      const uint32_t current = net->getCurrentAddress().toIPv4Address();
      // Only the device's own address speaks for it: a record sent from
      // elsewhere changes nothing of the listed device (its name, in-use
      // flag, compatibility) and at most asks for a proof of a move.
      const bool fromDevice = entry.sender == 0 || entry.sender == current;
      if (fromDevice && !net->updateFromDeviceRecord(entry.record)) {
        // Busy: the record is given again shortly.
        retry = retry || KVR_Object::getLastError() == KVR_Error_TryAgain;
        continue;
      }
      if (current == entry.address.toIPv4Address()) {
        if (!fromDevice) {
          const std::string why = "it came from " + dotted(KVR_HostAddress(entry.sender));
          pIgnoreClaim(net, entry.address, why.c_str());
        }
        continue;
      }
      // The record names another address: a claim anybody can send. The
      // device moves only once the device there proved itself; it stays
      // where it is meanwhile, and its liveness check alone decides that it
      // is lost.
      if (net->isManual()) {
        pIgnoreClaim(net, entry.address, "a device the host named stays at its address");
      } else if (!getContext().networksManager().getNetworkMaskForAddress(entry.address).isValid()) {
        pIgnoreClaim(net, entry.address, "no adapter reaches it");
      } else if (pTakeExpectedMove(net, entry.address.toIPv4Address())) {
        net->setAddresses(KVR_HostAddress(entry.address.toIPv4Address()),
                          getContext().networksManager().getNetworkMaskForAddress(entry.address));
        pAddressesChanged();
      } else {
        ProbeRequest request;
        request.entry = withoutPassword(entry);
        request.entry.address = KVR_HostAddress(entry.address.toIPv4Address());
        request.sender = entry.sender;
        request.move = net;
        pQueueProbe(std::move(request));
      }
    }
    // Until no listed device is busy any more, or the bus stops its jobs.
    if (!retry || isAboutToBeDestroyed() || isTerminating()) return;
    KVR_Clock::current().sleepMilliSeconds(kBusyRetryMs);
  }
}

void KVR_ZelNetBus::expectAddressChange(KVR_Device* device, const KVR_HostAddress& address) {
  if (!device) return;
  const uint64_t until = nowUs() + FailedProbeHoldMs * 1000;
  KVR_MutexLocker locker(m_probeMutex);
  m_expectedMoves.erase(std::remove_if(m_expectedMoves.begin(), m_expectedMoves.end(),
                                       [device](const ExpectedMove& move) { return move.device == device; }),
                        m_expectedMoves.end());
  if (m_expectedMoves.size() >= MaxFailedProbes) m_expectedMoves.erase(m_expectedMoves.begin());
  m_expectedMoves.push_back({device, address.toIPv4Address(), until});
}

bool KVR_ZelNetBus::pTakeExpectedMove(const KVR_Device* device, uint32_t address) {
  const uint64_t now = nowUs();
  KVR_MutexLocker locker(m_probeMutex);
  auto at = std::find_if(m_expectedMoves.begin(), m_expectedMoves.end(), [&](const ExpectedMove& move) {
    return move.device == device && move.address == address && move.untilUs > now;
  });
  if (at == m_expectedMoves.end()) return false;
  m_expectedMoves.erase(at);
  return true;
}

void KVR_ZelNetBus::pIgnoreClaim(KVR_ZelNetDevice* device, const KVR_HostAddress& claimed, const char* why) {
  ++m_ignoredClaims;
  logErrorLine("[KVR_ZelNetBus::updateListedDevices] the record naming " + dotted(claimed) + " for the device at " +
               dotted(device->getCurrentAddress()) + " was ignored: " + why);
}

// The device at the claimed address must connect back when asked and hand
// over, on that connection, a record of the same device.
void KVR_ZelNetBus::pProveMove(const ProbeRequest& request) {
  std::optional<KVR_Device::CallGuard> hold;
  KVR_ZelNetDevice* device = nullptr;
  {
    KVR_MutexLocker locker(m_devicesMutex);
    for (KVR_ZelNetBusDevice* listed : m_devices) {
      if (&listed->zelNetDevice() != request.move) continue;
      device = asNetDevice(listed);
      if (device) hold.emplace(*device);
    }
  }
  if (!device || device->isClosing()) return;
  const KVR_HostAddress claimed(request.entry.address.toIPv4Address());
  if (device->getCurrentAddress().toIPv4Address() == claimed.toIPv4Address()) return;
  const int row = device->getFamilyIndex();
  bool proved = false;
  if (KVR_TcpSocket* socket = createReverseCommunication(row, claimed)) {
    Record record{};
    socket->setTimeout(static_cast<unsigned int>(KVR_Clock::current().realMilliSeconds(ProbeLimitMs)));
    proved = KVR_ZelNetDevice::requestDeviceRecordOverTcp(socket, row, record) && device->isSameDevice(row, record);
    socket->close();
    delete socket;
  }
  if (!proved) {
    pHoldAddress(claimed.toIPv4Address());
    pIgnoreClaim(device, claimed, "the device there did not prove itself");
    return;
  }
  const KVR_HostAddress mask = getContext().networksManager().getNetworkMaskForAddress(claimed);
  if (!mask.isValid()) return;
  device->setAddresses(claimed, mask);
  pAddressesChanged();
}

void KVR_ZelNetBus::pReportUnreachableDevice(const DiscoveryEntry& entry) {
  if (!m_reportFlag) return;
  std::string name = "Unknown Device";
  if (entry.row >= 0 && entry.row < FamilyCount) {
    std::string recordName(reinterpret_cast<const char*>(entry.record.data() + RecordField::Name),
                           RecordField::NameSize);
    recordName = recordName.substr(0, recordName.find('\0'));
    name = std::string(modelWordOfFamily(entry.row)) + " (" + recordName + ")";
  }
  std::string message = "a " + name + " with IP:" + dotted(entry.address) +
                        "\nis not reacheable, because this device is not properly configured to be reached by one of "
                        "the following network adapter(s):\n";
  for (const KVR_Network* network : getContext().networksManager().getUsedNetworks()) {
    message +=
        network->getName() + " " + dotted(network->getAddress()) + "/" + dotted(network->getNetworkMask()) + "\n";
  }
  emitDeviceFound(KVR_DeviceState_ErrorDisconnected, message, name);
}

KVR_ZelNetDevice* KVR_ZelNetBus::factoryNetDevice(const DiscoveryEntry& entry) {
  const KVR_HostAddress mask = getContext().networksManager().getNetworkMaskForAddress(entry.address);
  if (!mask.isValid()) {
    if (!(KVR_HostAddress(entry.address.toIPv4Address()) == kAccessPointAddress)) pReportUnreachableDevice(entry);
    KVR_FAIL(KVR_Error_DeviceDisconnected, "");
    return nullptr;
  }
  const int model = netModelOf(entry.row, serialOf(entry.record));
  if (model == -1) return nullptr;
  if (model == -2) {
    logErrorLine("[KVR_ZelNetBus::factoryNetDevice] unknown type:" + std::to_string(entry.row));
    KVR_FAIL(KVR_Error_NotSupported, "");
    return nullptr;
  }
  DiscoveryCreator create = models()[model].discovery.load();
  if (!create) {
    KVR_FAIL(KVR_Error_NotSupported, "");
    return nullptr;
  }
  return create(entry, mask, this);
}

KVR_ZelNetDevice* KVR_ZelNetBus::factoryNetDevice(const KVR_ZelNetManualDeviceReference& reference) {
  int row = -1;
  KVR_TcpSocket* socket = createDirectCommunication(reference, &row, nullptr);
  if (!socket) return nullptr;
  KVR_ZelNetDevice* device = nullptr;
  Record record{};
  if (KVR_ZelNetDevice::requestDeviceRecordOverTcp(socket, row, record)) {
    const int model = netModelOf(row, serialOf(record));
    ManualCreator create = model >= 0 ? models()[model].manual.load() : nullptr;
    if (create) {
      device = create(reference, this, record);
    } else {
      logErrorLine("[KVR_ZelNetBus::factoryNetDevice] unknown type:" + std::to_string(row));
      KVR_FAIL(KVR_Error_NotSupported, "");
    }
  }
  socket->close();
  delete socket;
  return device;
}

void KVR_ZelNetBus::pPurgeClosedDevices() {
  std::vector<KVR_ZelNetBusDevice*> purged;
  {
    KVR_MutexLocker busLocker(this);
    KVR_MutexLocker locker(m_devicesMutex);
    for (auto at = m_devices.begin(); at != m_devices.end();) {
      KVR_Device& device = (*at)->zelNetDevice();
      const KVR_DeviceState state = device.getDeviceState();
      const bool closed = state == KVR_DeviceState_Closed || state == KVR_DeviceState_Error ||
                          state == KVR_DeviceState_ErrorDisconnected || state == KVR_DeviceState_Destroyed ||
                          state == KVR_DeviceState_BusyByAnotherApp;
      if (closed && !device.isUserOwnerShip() && !pIsManual(&device) && device.tryLock()) {
        device.unlock();
        purged.push_back(*at);
        at = m_devices.erase(at);
        pAddressesChanged();
      } else {
        ++at;
      }
    }
  }
  for (KVR_ZelNetBusDevice* device : purged) {
    device->zelNetDevice().close(KVR_DeviceState_Closed, KVR_Error_NoError);
    pUnlistDevice(device, false, false);
  }
}

void KVR_ZelNetBus::pUnlistDevice(KVR_ZelNetBusDevice* device, bool announce, bool erase) {
  if (erase) {
    KVR_MutexLocker busLocker(this);
    KVR_MutexLocker locker(m_devicesMutex);
    auto at = std::find(m_devices.begin(), m_devices.end(), device);
    if (at == m_devices.end()) return;
    m_devices.erase(at);
    pAddressesChanged();
  }
  KVR_Device& listed = device->zelNetDevice();
  {
    KVR_MutexLocker locker(m_probeMutex);
    m_expectedMoves.erase(std::remove_if(m_expectedMoves.begin(), m_expectedMoves.end(),
                                         [&listed](const ExpectedMove& move) { return move.device == &listed; }),
                          m_expectedMoves.end());
  }
  removeDevice(&listed);
  getContext().unregisterDevice(&listed);
  pForgetSeen(device);
  if (!pIsManual(&listed)) destroyDevice(&listed);
  if (announce) emitDeviceListChanged();
}

void KVR_ZelNetBus::deviceLeft(KVR_Device* device, bool announce, bool* callerErases) {
  const bool callerErasesEntry = callerErases && *callerErases;
  if (callerErases) *callerErases = false;
  if (!device || device->isClosing()) return;
  KVR_ZelNetBusDevice* listed = nullptr;
  {
    KVR_MutexLocker locker(m_devicesMutex);
    for (KVR_ZelNetBusDevice* candidate : m_devices) {
      if (&candidate->zelNetDevice() == device) listed = candidate;
    }
  }
  // A device that closed itself on the loss keeps that close.
  if (device->getDeviceState() != KVR_DeviceState_ErrorDisconnected) {
    device->close(KVR_DeviceState_ErrorDisconnected, KVR_Error_DeviceDisconnected);
  }
  if (!listed || !emitDeviceLeft(device)) return;
  pUnlistDevice(listed, announce, !callerErasesEntry);
  if (callerErases) *callerErases = true;
}

bool KVR_ZelNetBus::refreshDevices(bool keepUnreachable) {
  bool changed = false;
  if (!keepUnreachable) {
    std::vector<KVR_ZelNetBusDevice*> unreachable;
    {
      KVR_MutexLocker locker(m_devicesMutex);
      for (KVR_ZelNetBusDevice* device : m_devices) {
        if (pIsManual(&device->zelNetDevice())) continue;
        if (!getContext().networksManager().haveReachableNetworks(device->getCurrentAddress())) {
          unreachable.push_back(device);
        }
      }
    }
    for (KVR_ZelNetBusDevice* device : unreachable) {
      changed = true;
      deviceLeft(&device->zelNetDevice(), false, nullptr);
    }
  }
  sendDiscoveryBroadcast();
  pClearSeen();
  if (changed) emitDeviceListChanged();
  return true;
}

void KVR_ZelNetBus::pProbeManualDevices() {
  std::vector<KVR_ZelNetDevice*> manual;
  {
    KVR_MutexLocker locker(m_manualMutex);
    manual = m_manual;
  }
  for (KVR_ZelNetDevice* device : manual) {
    if (hasDevice(device)) continue;
    KVR_DeviceState state = KVR_DeviceState_Closed;
    if (!probeDevice(device, &state, m_probeThird, m_probeTooNew, m_probeTooOld)) continue;
    pInsertListed(device);
    emitDeviceFound(state, "IP: " + dotted(device->getDeviceAddress()), device->getDeviceTypeName());
  }
}

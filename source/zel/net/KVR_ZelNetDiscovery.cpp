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
  return m_searchThread.load() == self || m_searchWorker.load() == self;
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
  std::unique_ptr<WorkerThread> check;
  if (delayMs != 0) {
    m_queueFlag = true;
    check = std::make_unique<WorkerThread>("CheckDeviceThread", [this, delayMs] {
      m_searchWorker = KVR_Thread::callingThreadID();
      const uint64_t start = nowUs();
      while (nowUs() - start < delayMs * 1000ull && !isAboutToBeDestroyed()) {
        QueuedEntry queued;
        if (pTakeQueued(queued)) {
          pHandleEnumeratedEntry(queued.entry);
        } else {
          KVR_Clock::current().sleepMilliSeconds(kQueuePollMs);
        }
      }
    });
    if (!check->start()) check.reset();
  }
  sendDiscoveryBroadcast();
  pProbeManualDevices();
  if (check) check->waitFor(true);
  // What arrived after the check thread ended, in the order of arrival.
  std::vector<QueuedEntry> left;
  {
    KVR_MutexLocker locker(m_queueMutex);
    m_queueFlag = false;
    left.swap(m_queued);
  }
  for (const QueuedEntry& queued : left) pHandleEnumeratedEntry(queued.entry);
  m_reportFlag = false;
  pClearSeen();
  return true;
}

bool KVR_ZelNetBus::findDevice(uint32_t serial, uint64_t* responseTimeUs) {
  if (!getContext().networksManager().isLanAvailable()) return KVR_FAIL(KVR_Error_NetworkUnreachable, "no LAN");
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
    while (!found && nowUs() - start < limitUs && !isAboutToBeDestroyed()) {
      QueuedEntry queued;
      if (!pTakeQueued(queued)) {
        KVR_Clock::current().sleepMilliSeconds(kQueuePollMs);
        continue;
      }
      // A reply counts by when it arrived, not by when it was looked at.
      if (serialOf(queued.entry.record) == serial && queued.receivedUs - start < limitUs) {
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
  bool queued = false;
  {
    KVR_MutexLocker locker(m_queueMutex);
    if (m_queueFlag) {
      QueuedEntry item{entry, nowUs()};
      item.entry.address = KVR_HostAddress(entry.address.toIPv4Address());
      m_queued.push_back(std::move(item));
      queued = true;
    }
  }
  if (!queued) pHandleHotPlugEntry(entry);
  pUpdateListedDevices(entry);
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
  if (probeDevice(device, &state, m_probeThird, m_probeTooNew, m_probeTooOld)) {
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
    std::vector<KVR_ZelNetDevice*> lost;
    for (KVR_ZelNetDevice* net : matching) {
      if (!net->updateFromDeviceRecord(entry.record)) {
        // Busy: the record is given again shortly.
        retry = retry || KVR_Object::getLastError() == KVR_Error_TryAgain;
        continue;
      }
      if (net->getCurrentAddress().toIPv4Address() == entry.address.toIPv4Address()) continue;
      // The device answers from elsewhere now: it moves there when a network
      // reaches the new address, and is lost otherwise.
      const KVR_HostAddress mask = getContext().networksManager().getNetworkMaskForAddress(entry.address);
      if (mask.isValid()) {
        net->setAddresses(KVR_HostAddress(entry.address.toIPv4Address()), mask);
      } else {
        lost.push_back(net);
      }
    }
    for (KVR_ZelNetDevice* device : lost) {
      deviceLeft(device, true, nullptr);
      if (!(KVR_HostAddress(entry.address.toIPv4Address()) == kAccessPointAddress)) pReportUnreachableDevice(entry);
    }
    // Until no listed device is busy any more, or the bus stops its jobs.
    if (!retry || isAboutToBeDestroyed() || isTerminating()) return;
    KVR_Clock::current().sleepMilliSeconds(kBusyRetryMs);
  }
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
  }
  KVR_Device& listed = device->zelNetDevice();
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

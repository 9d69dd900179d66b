#include "kavrone/zel/net/KVR_ZelNetBus.h"

#include <algorithm>
#include <new>
#include <optional>
#include <string>

#include "core/KVR_BusContext.h"
#include "kavrone/core/KVR_Device.h"
#include "kavrone/net/KVR_NetworksManager.h"
#include "kavrone/net/KVR_TcpServer.h"
#include "kavrone/net/KVR_UdpSocket.h"
#include "kavrone/runtime/KVR_MutexLocker.h"
#include "kavrone/runtime/KVR_ThreadPool.h"
#include "kavrone/zel/net/KVR_ZelNetBusDevice.h"
#include "kavrone/zel/net/KVR_ZelNetDevice.h"
#include "runtime/KVR_Clock.h"
#include "runtime/KVR_Fail.h"
#include "runtime/KVR_Seam.h"
#include "zel/base/KVR_ZelNetworkFinder.h"
#include "zel/net/KVR_ZelNetSettings.h"

namespace {

// The singleton and the process-wide stamp clock, each under its own mutex,
// made at load time.
KVR_Mutex g_instanceMutex;
KVR_ZelNetBus* g_instance = nullptr;
KVR_Mutex g_stampMutex{KVR_Mutex::Mode0};
KVR_ZelNetConstant::StampClock g_stampClock;

constexpr uint8_t kHighestOpcodeByte = 201;
constexpr uint64_t kDelayPollMs = 10;
constexpr uint64_t kDelayLimitMs = 100;

uint32_t ipv4Of(KVR_ZelNetBusDevice* device) {
  return device->getCurrentAddress().toIPv4Address();
}

}  // namespace

// One received datagram, classified on a pool worker. From its making to its
// deletion it is linked into the bus's job list and counted among the
// waiting jobs: the pool only unlinks the jobs it withdraws, so the bus frees
// those itself.
class KVR_ZelNetBus::DispatchDataGramJob : public KVR_ThreadPool::Job {
 public:
  DispatchDataGramJob(KVR_ZelNetBus* bus, const uint8_t* data, size_t size, const KVR_HostAddress& sender)
      : KVR_Object("KVR_ZelNetBus::dispatchDatagramWithThreadPool::DispatchDataGramJob"),
        m_bus(bus),
        m_bytes(data, data + size),
        m_sender(sender) {
    setAutoDelete(true);
    addUsedObject(bus);
    KVR_MutexLocker locker(m_bus->m_jobsMutex);
    m_next = m_bus->m_jobs;
    if (m_next) m_next->m_previous = this;
    m_bus->m_jobs = this;
  }
  ~DispatchDataGramJob() override {
    {
      KVR_MutexLocker locker(m_bus->m_jobsMutex);
      (m_previous ? m_previous->m_next : m_bus->m_jobs) = m_next;
      if (m_next) m_next->m_previous = m_previous;
    }
    --m_bus->m_waitingJobs;
  }

  void run() override { m_bus->dispatchDatagram(m_bytes.data(), m_bytes.size(), m_sender); }

  DispatchDataGramJob* m_previous = nullptr;  // the bus's job list, under its jobs mutex
  DispatchDataGramJob* m_next = nullptr;

 private:
  KVR_ZelNetBus* m_bus;
  std::vector<uint8_t> m_bytes;
  KVR_HostAddress m_sender;
};

KVR_ZelNetBus* KVR_ZelNetBus::getInstance() {
  if (KVR_ZelNetBus* installed = KVR_Seam<KVR_ZelNetBus>::installed()) return installed;
  KVR_MutexLocker locker(g_instanceMutex);
  if (!g_instance) {
    g_instance = new (std::nothrow) KVR_ZelNetBus();
    if (!g_instance) KVR_Object::setErrorD(KVR_Error_OutOfMemory, "", true, __FILE__, __LINE__);
  }
  return g_instance;
}

bool KVR_ZelNetBus::findOnNetwork(uint32_t serial, uint64_t* responseTimeUs) {
  KVR_ZelNetBus* bus = getInstance();
  return bus && bus->findDevice(serial, responseTimeUs);
}

namespace {

// The USB transports reach the search through the seam.
const KVR_ZelNetworkFinder g_finder{&KVR_ZelNetBus::findOnNetwork};
const bool g_finderInstalled = [] {
  KVR_Seam<const KVR_ZelNetworkFinder>::install(&g_finder);
  return true;
}();

}  // namespace

uint64_t KVR_ZelNetBus::newStamp() {
  KVR_MutexLocker locker(g_stampMutex);
  return g_stampClock.next();
}

KVR_ZelNetBus::KVR_ZelNetBus()
    : KVR_Object("KVR_ZelNetBus"),
      KVR_UdpBusThread("KVR_ZelNetBus", KVR_ZelNetSettings::current().busPort, SocketBufferSize, ReceiveSize,
                       FailurePauseMs) {}

KVR_ZelNetBus::~KVR_ZelNetBus() {
  shutdown();
  clearDevices();
  removeAllManualDevices();
  purgeDevices();
  delete m_server;
  KVR_MutexLocker locker(g_instanceMutex);
  if (g_instance == this) g_instance = nullptr;
}

// No new jobs once the receive thread has stopped; then none of the bus's
// jobs is left waiting or running.
void KVR_ZelNetBus::pStopDispatch() {
  pStopReceiveThread();
  if (KVR_ThreadPool* pool = getContext().threadPool()) pool->removePendingAndWaitRunningJobUsingObject(this);
  // What is left was withdrawn unrun.
  for (;;) {
    DispatchDataGramJob* job = nullptr;
    {
      KVR_MutexLocker locker(m_jobsMutex);
      job = m_jobs;
    }
    if (!job) break;
    delete job;
  }
}

void KVR_ZelNetBus::shutdown() {
  pStopDispatch();
  pStopProbes();
  pStopLostJobs();
  std::vector<KVR_Device*> devices;
  {
    KVR_MutexLocker locker(m_devicesMutex);
    for (KVR_ZelNetBusDevice* listed : m_devices) devices.push_back(&listed->zelNetDevice());
  }
  {
    KVR_MutexLocker locker(m_manualMutex);
    for (KVR_ZelNetDevice* manual : m_manual) {
      if (std::find(devices.begin(), devices.end(), manual) == devices.end()) devices.push_back(manual);
    }
  }
  // Closing ends a device's poll thread and alive job; its state listeners
  // run without any bus lock.
  for (KVR_Device* device : devices) {
    if (device->isOpen()) device->close(KVR_DeviceState_Closed, KVR_Error_NoError);
  }
}

void KVR_ZelNetBus::pAboutToBeDestroyed() {
  KVR_Bus::pAboutToBeDestroyed();
  std::vector<KVR_ZelNetBusDevice*> listed;
  {
    KVR_MutexLocker locker(m_devicesMutex);
    listed = m_devices;
  }
  // Closed now so that none uses the bus while it goes; freed with it. Their
  // state listeners run without the devices mutex.
  for (KVR_ZelNetBusDevice* device : listed) device->zelNetDevice().close(KVR_DeviceState_Closed, KVR_Error_NoError);
  pStopReceiveThread();
}

// The alive thread stops with the receive thread.
void KVR_ZelNetBus::pStopReceiveThread() {
  stopReceiving();
}

unsigned int KVR_ZelNetBus::getDeviceCount() {
  KVR_MutexLocker locker(m_devicesMutex);
  return static_cast<unsigned int>(m_devices.size());
}

// Only the devices mutex: a found callback may ask while an enumeration runs.
KVR_Device* KVR_ZelNetBus::getDevice(unsigned int index) {
  KVR_MutexLocker locker(m_devicesMutex);
  return index < m_devices.size() ? &m_devices[index]->zelNetDevice() : nullptr;
}

void KVR_ZelNetBus::closeAndCleanDeviceList() {
  clearDevices();
}

bool KVR_ZelNetBus::isValidDevice(const KVR_Device* device) const {
  return hasDevice(device);
}

bool KVR_ZelNetBus::hasDevice(const KVR_Device* device) const {
  if (!device) return false;
  KVR_MutexLocker locker(m_devicesMutex);
  return std::any_of(m_devices.begin(), m_devices.end(),
                     [device](KVR_ZelNetBusDevice* listed) { return &listed->zelNetDevice() == device; });
}

void KVR_ZelNetBus::clearDevices() {
  KVR_MutexLocker busLocker(this);
  std::vector<KVR_ZelNetBusDevice*> removed;
  {
    KVR_MutexLocker locker(m_devicesMutex);
    removed.swap(m_devices);
    pAddressesChanged();
  }
  // Unlisted first, so no datagram reaches them any more; their state
  // listeners run without the devices mutex. A delivery still running holds
  // its device, which outlives it.
  for (KVR_ZelNetBusDevice* device : removed) {
    KVR_Device& listed = device->zelNetDevice();
    listed.close(KVR_DeviceState_Closed, KVR_Error_NoError);
    removeDevice(&listed);
    getContext().unregisterDevice(&listed);
    // The manual list owns its devices.
    if (!pIsManual(&listed)) destroyDevice(&listed);
  }
  clearDeviceList();
}

bool KVR_ZelNetBus::listDevice(KVR_ZelNetBusDevice* device) {
  if (!device) return KVR_FAIL(KVR_Error_UsageError, "");
  {
    KVR_MutexLocker busLocker(this);
    KVR_MutexLocker locker(m_devicesMutex);
    if (std::find(m_devices.begin(), m_devices.end(), device) != m_devices.end()) {
      return KVR_FAIL(KVR_Error_UsageError, "");
    }
    const uint32_t address = ipv4Of(device);
    auto at = std::upper_bound(m_devices.begin(), m_devices.end(), address,
                               [](uint32_t value, KVR_ZelNetBusDevice* listed) { return value < ipv4Of(listed); });
    m_devices.insert(at, device);
    pAddressesChanged();
    addDevice(&device->zelNetDevice());
  }
  getContext().registerDevice(&device->zelNetDevice());
  return true;
}

KVR_ZelNetBusDevice* KVR_ZelNetBus::getDeviceByAddress(const KVR_HostAddress& address) const {
  KVR_MutexLocker locker(m_devicesMutex);
  for (KVR_ZelNetBusDevice* device : m_devices) {
    if (device->getCurrentAddress() == address) return device;
  }
  return nullptr;
}

KVR_UdpSocket* KVR_ZelNetBus::getSocket() {
  return openSocket();
}

bool KVR_ZelNetBus::isOwnThread() const {
  return isRunning() && KVR_Thread::callingThreadID() == getID();
}

bool KVR_ZelNetBus::checkThread(KVR_Device*, bool allowBusThread) {
  if (!allowBusThread && isOwnThread()) {
    return KVR_FAIL(KVR_Error_WrongThread, "");
  }
  return true;
}

// The receive thread delivers DMX input itself and hands every other
// datagram to a dispatch job.
void KVR_ZelNetBus::onDatagram(const uint8_t* data, unsigned int size, const KVR_HostAddress& sender) {
  if (size > FamilyWordSize && data[FamilyWordSize] == OpDmxInput) {
    pDeliverDmxInput(data, size, sender);
  } else {
    pQueueDatagram(data, size, sender);
  }
}

// The same checks as a dispatch job's, then the device's own delivery. The
// device is held outside the devices mutex, so no bus lock is held while its
// DMX-in callbacks run.
void KVR_ZelNetBus::pDeliverDmxInput(const uint8_t* data, size_t size, const KVR_HostAddress& sender) {
  Classification kind;
  if (!classify(data, size, kind)) return;
  // A callback out of memory loses its datagram, not the receive thread, as a
  // pool job would.
  try {
    std::optional<KVR_Device::CallGuard> hold;
    KVR_ZelNetBusDevice* target = pHoldDeviceAt(sender.toIPv4Address(), hold);
    if (!target || target->onDmxInputDatagram(data, size, sender)) return;
  } catch (const std::bad_alloc&) {
    m_droppedDmxInput.fetch_add(1, std::memory_order_relaxed);
    logErrorLine("[KVR_ZelNetBus] out of memory: a DMX-input datagram was dropped");
    return;
  }
  // The device is busy on another thread, which may itself wait for this
  // one: a dispatch job waits for the device instead.
  if (!pQueueDatagram(data, size, sender)) m_droppedDmxInput.fetch_add(1, std::memory_order_relaxed);
}

bool KVR_ZelNetBus::pQueueDatagram(const uint8_t* data, size_t size, const KVR_HostAddress& sender) {
  KVR_ThreadPool* pool = getContext().threadPool();
  if (!pool) return false;
  // A host that floods the port cannot queue jobs without end: past the bound
  // the datagrams are dropped until the pool has caught up.
  if (m_waitingJobs.fetch_add(1) >= MaxWaitingDispatchJobs) {
    --m_waitingJobs;
    return false;
  }
  DispatchDataGramJob* job = nullptr;
  try {
    job = new DispatchDataGramJob(this, data, size, sender);
  } catch (const std::bad_alloc&) {
    --m_waitingJobs;
    return false;
  }
  pool->addJob(job, DispatchPriority);
  return true;
}

KVR_ZelNetBusDevice* KVR_ZelNetBus::pHoldDeviceAt(uint32_t address, std::optional<KVR_Device::CallGuard>& hold) {
  KVR_MutexLocker locker(m_devicesMutex);
  const uint64_t version = m_addressTableVersion.load(std::memory_order_acquire);
  if (version != m_addressTableBuilt) {
    // Only after a change of the list or of an address: a datagram itself
    // allocates nothing.
    m_addressTable.clear();
    for (KVR_ZelNetBusDevice* device : m_devices) m_addressTable.emplace(ipv4Of(device), device);
    m_addressTableBuilt = version;
  }
  auto at = m_addressTable.find(address);
  if (at == m_addressTable.end()) return nullptr;
  hold.emplace(at->second->zelNetDevice());
  return at->second;
}

void KVR_ZelNetBus::dispatchDatagram(const uint8_t* data, size_t size, const KVR_HostAddress& sender) {
  Classification kind;
  if (!classify(data, size, kind)) return;
  const uint8_t opcodeByte = static_cast<uint8_t>(kind.opcode & 0xff);
  if (opcodeByte > kHighestOpcodeByte) return;
  switch (opcodeByte) {
    case OpProbe:
      if (getContext().networksManager().isMineIpAddress(sender)) ++m_ownProbeCount;
      return;
    case OpOldDiscoveryReply:
    case OpDiscoveryReply: {
      DiscoveryEntry entry;
      entry.row = kind.row;
      const bool widened = opcodeByte == OpDiscoveryReply ? widenDiscoveryReply(data, size, entry.record)
                                                          : widenOldDiscoveryReply(data, size, entry.record);
      if (!widened) return;
      entry.address = recordAddress(entry.record, sender);
      entry.sender = sender.toIPv4Address();
      pOnDiscoveryReply(entry);
      return;
    }
    case OpDmxInput:
    case OpZone:
    case OpSubscribeUdpPort: {
      // Held while it handles the datagram, outside the devices mutex: a
      // free meanwhile leaves the deletion to the end of this delivery.
      std::optional<KVR_Device::CallGuard> hold;
      KVR_ZelNetBusDevice* target = pHoldDeviceAt(sender.toIPv4Address(), hold);
      if (!target) return;
      target->onDatagram(data, size, sender);
      return;
    }
    default:
      return;
  }
}

uint32_t KVR_ZelNetBus::delay() {
  const uint32_t seen = m_lastOwnProbeCount.load();
  const KVR_Clock& clock = KVR_Clock::current();
  for (uint64_t waited = 0; waited < kDelayLimitMs && m_ownProbeCount.load() == seen; waited += kDelayPollMs) {
    clock.sleepMilliSeconds(kDelayPollMs);
  }
  const uint32_t now = m_ownProbeCount.load();
  m_lastOwnProbeCount = now;
  return now - seen;
}

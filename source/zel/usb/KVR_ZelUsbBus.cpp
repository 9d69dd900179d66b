#include "kavrone/zel/usb/KVR_ZelUsbBus.h"

#include <algorithm>
#include <mutex>
#include <new>
#include <optional>

#include "core/KVR_BusContext.h"
#include "kavrone/core/KVR_Kavrone.h"
#include "kavrone/runtime/KVR_MutexLocker.h"
#include "kavrone/runtime/KVR_RWLLocker.h"
#include "kavrone/zel/usb/KVR_ZelUsbBootloaderDevice.h"
#include "kavrone/zel/usb/KVR_ZelUsbDevice.h"
#include "runtime/KVR_Clock.h"
#include "runtime/KVR_Fail.h"
#include "zel/base/KVR_ErrorKeeper.h"

namespace {

constexpr int JobPriority = 10;
// An arrival job that meets a busy bus or a refused access comes back after
// this long.
constexpr uint64_t ArrivalRetryMs = 20;
// How long a refused access keeps being tried.
constexpr uint64_t RefusedAccessRetryLimitMs = 5000;
// The pause between two searches for an awaited device when the platform
// reports no removals.
constexpr uint64_t AwaitedSearchPauseMs = 100;

// The product whose class depends on its release, and the one that needs a
// serial number of at least MinimumSerial401.
constexpr uint32_t ReleaseRuledProduct = 0x541;
constexpr uint32_t SerialRuledProduct = 0x401;
constexpr uint32_t MinimumSerial401 = 1000;

constexpr uint32_t OtherMakerVendorId = 0x0962;

const char* const FoundDescription = "USB device: ";
const char* const ArrivalDescription = "Usb Device: ";

struct Registration {
  uint32_t productId;
  KVR_ZelUsbBus::ModelFactory factory;
  uint32_t minimumRelease;
};

// Never destroyed: model classes may unregister while the process exits.
std::mutex& registryMutex() {
  static std::mutex* mutex = new std::mutex;
  return *mutex;
}
std::vector<Registration>& registry() {
  static std::vector<Registration>* registrations = new std::vector<Registration>;
  return *registrations;
}

// The factory of the registration with the highest minimum release not
// above release; null when none applies.
KVR_ZelUsbBus::ModelFactory findFactory(uint32_t productId, uint32_t release) {
  std::lock_guard<std::mutex> lock(registryMutex());
  const Registration* best = nullptr;
  for (const Registration& entry : registry()) {
    if (entry.productId != productId || entry.minimumRelease > release) continue;
    if (!best || entry.minimumRelease >= best->minimumRelease) best = &entry;
  }
  return best ? best->factory : nullptr;
}

// The serial text as a hexadecimal number; false when it is empty or holds
// anything else.
bool parseHexSerial(const std::string& text, uint64_t* value) {
  if (text.empty() || text.size() > 16) return false;
  uint64_t result = 0;
  for (char c : text) {
    int digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else {
      return false;
    }
    result = result * 16 + static_cast<uint64_t>(digit);
  }
  *value = result;
  return true;
}

// Opens the pipe for the caller's scope unless it is open already.
class TemporaryOpen {
 public:
  explicit TemporaryOpen(KVR_UsbTransfert* transfer) : m_transfer(transfer) {
    if (m_transfer->isOpen()) {
      m_ok = true;
    } else {
      m_ok = m_opened = m_transfer->open();
    }
  }
  ~TemporaryOpen() {
    if (m_opened) m_transfer->close();
  }
  TemporaryOpen(const TemporaryOpen&) = delete;
  TemporaryOpen& operator=(const TemporaryOpen&) = delete;
  bool ok() const { return m_ok; }

 private:
  KVR_UsbTransfert* m_transfer;
  bool m_ok = false;
  bool m_opened = false;
};

// The serial a device that left is searched again by: its own, or any for a
// bootloader, which tells none in its descriptor.
std::string searchSerialOf(KVR_ZelUsbDevice* device) {
  return device->getSerialNumberText();
}
std::string searchSerialOf(KVR_ZelUsbBootloaderDevice*) {
  return std::string();
}

bool isAccessRefused(KVR_ErrorCode error) {
  return error == KVR_Error_PermissionDenied || error == KVR_Error_OperationNotPermitted;
}

}  // namespace

// A job of this bus on the library pool: holds one reference of its pipe,
// is known to the bus while alive, and never touches the bus once it asked
// the pool to delete it.
class KVR_ZelUsbBus::BusJob : public KVR_ThreadPool::Job {
 public:
  BusJob(KVR_ZelUsbBus* bus, KVR_UsbTransfert* transfer) : m_bus(bus), m_transfer(transfer) {
    m_transfer->addReference();
    addUsedObject(bus);
    m_bus->pTrackJob(this, true);
  }
  ~BusJob() override { m_transfer->releaseReference(); }

 protected:
  // The last step of a run: the pool deletes the job after it.
  void finish() {
    m_bus->pTrackJob(this, false);
    setAutoDelete(true);
  }

  // Queues next, which carries the work on, 20 ms later: this object may
  // still be on its worker when the next attempt runs.
  void queueAgain(BusJob* next) {
    KVR_ThreadPool* pool = m_bus->getContext().threadPool();
    if (!pool || !next) {
      delete next;
      // Appended piece by piece: g++ 12 at -O3 sees a false overlap in "[" + name.
      std::string line = "[";
      line += getClassName();
      line += "::run] cannot queue the job again; ";
      line += m_transfer->getPath();
      line += " is dropped";
      logErrorLine(line);
      return;
    }
    pool->addDelayedJob(KVR_Clock::current().realMilliSeconds(ArrivalRetryMs), next, JobPriority);
  }

  KVR_ZelUsbBus* const m_bus;
  KVR_UsbTransfert* const m_transfer;
};

class KVR_ZelUsbBus::AddUsbTransferJob : public BusJob {
 public:
  AddUsbTransferJob(KVR_ZelUsbBus* bus, KVR_UsbTransfert* transfer)
      : KVR_Object("KVR_ZelUsbBus::addUsbTransfertWithThreadPool::AddUsbTransferJob"), BusJob(bus, transfer) {}

  void run() override {
    m_bus->pAddUsbTransfert(m_transfer);
    m_bus->pAddJobDone();
    finish();
  }
};

class KVR_ZelUsbBus::JobNewUsbTransfer : public BusJob {
 public:
  JobNewUsbTransfer(KVR_ZelUsbBus* bus, KVR_UsbTransfert* transfer)
      : KVR_Object("JobNewUsbTransfer"), BusJob(bus, transfer) {}

  void run() override {
    std::string refusedName;
    if (m_bus->pNewUsbTransfertArrived(m_transfer, &refusedName) || m_bus->isAboutToBeDestroyed()) {
      finish();
      return;
    }
    const KVR_ErrorCode error = getLastError();
    bool again = error == KVR_Error_TryAgain;
    if (error == KVR_Error_PermissionDenied) {
      const uint64_t now = KVR_Clock::current().getElapsedMilliSeconds();
      if (!m_refused) {
        m_refused = true;
        m_refusedSinceMs = now;
      }
      again = now - m_refusedSinceMs < RefusedAccessRetryLimitMs;
      if (!again) m_bus->emitDeviceFound(FoundRefused, refusedName, FoundDescription + m_transfer->getPath());
    }
    if (again) {
      auto* next = new (std::nothrow) JobNewUsbTransfer(m_bus, m_transfer);
      if (next) {
        next->m_refused = m_refused;
        next->m_refusedSinceMs = m_refusedSinceMs;
      }
      queueAgain(next);
    }
    finish();
  }

 private:
  bool m_refused = false;
  uint64_t m_refusedSinceMs = 0;
};

class KVR_ZelUsbBus::JobUsbTransferLeft : public BusJob {
 public:
  JobUsbTransferLeft(KVR_ZelUsbBus* bus, KVR_UsbTransfert* transfer)
      : KVR_Object("KVR_ZelUsbBus::JobUsbTransferLeft"), BusJob(bus, transfer) {}

  void run() override {
    if (!m_bus->pUsbTransfertLeftStep(m_transfer, m_progress)) {
      auto* next = new (std::nothrow) JobUsbTransferLeft(m_bus, m_transfer);
      if (next) next->m_progress = std::move(m_progress);
      queueAgain(next);
    }
    finish();
  }

 private:
  LeftProgress m_progress;
};

KVR_ZelUsbBus::KVR_ZelUsbBus() : KVR_Object("KVR_ZelUsbBus") {}

void KVR_ZelUsbBus::pStopJobs() {
  if (KVR_ThreadPool* pool = getContext().threadPool()) {
    pool->removePendingAndWaitRunningJobUsingObject(this);
  }
  // What is left was withdrawn from the pool before it could run.
  std::set<KVR_ThreadPool::Job*> orphans;
  {
    KVR_MutexLocker locker(m_jobsLock);
    orphans.swap(m_jobs);
  }
  for (KVR_ThreadPool::Job* job : orphans) delete job;
}

KVR_UsbTransfert* KVR_ZelUsbBus::pTakeListedUsbTransfert(const std::string& path) {
  KVR_RWLLocker locker(&m_listLock, 0);
  for (KVR_UsbTransfert* transfer : m_transfers) {
    if (transfer && transfer->getPath() == path) {
      transfer->addReference();
      return transfer;
    }
  }
  return nullptr;
}

KVR_ZelUsbBus::~KVR_ZelUsbBus() {
  pStopJobs();
  // A platform subclass empties the lists first; anything left is let go
  // without being told (the platform below is gone).
  {
    KVR_RWLLocker locker(&m_listLock, 1);
    for (KVR_UsbTransfert* transfer : m_transfers) {
      if (transfer) transfer->releaseReference();
    }
    m_transfers.clear();
  }
  for (KVR_Device* device : m_devices) {
    if (device) destroyDevice(device);
  }
  m_devices.clear();
  KVR_MutexLocker locker(m_awaitedLock);
  for (KVR_AwaitedUsbDevice* entry : m_awaitedDevices) {
    if (entry->transfer) entry->transfer->releaseReference();
    delete entry->condition;
    delete entry;
  }
  m_awaitedDevices.clear();
}

uint32_t KVR_ZelUsbBus::classifyUsbDevice(uint32_t vendorId, uint32_t productId) {
  static constexpr uint32_t Built[] = {
      0x101, 0x201, 0x301, 0x302, 0x303, 0x400, 0x401, 0x410, 0x411, 0x420, 0x421, 0x430, 0x431, 0x440, 0x441,
      0x450, 0x451, 0x460, 0x461, 0x470, 0x471, 0x480, 0x481, 0x500, 0x501, 0x510, 0x511, 0x520, 0x521, 0x530,
      0x531, 0x540, 0x541, 0x570, 0x571, 0x580, 0x581, 0x590, 0x591, 0x600, 0x601, 0x610, 0x611};
  // The Kelto7C (0x550, 0x551) and the DALI master (0x561) are built only by
  // a device that waits for its own return and asks the factory itself.
  static constexpr uint32_t ListedOnly[] = {0x300, 0x490, 0x491, 0x550, 0x551, 0x561, 0x8613};
  static constexpr uint32_t OtherMakerListed[] = {0x1000, 0x2001, 0x3001};
  auto contains = [productId](const auto& table) {
    return std::find(std::begin(table), std::end(table), productId) != std::end(table);
  };
  if (vendorId == KVR_ZelUsbConstantes::VendorId) {
    if (contains(Built)) return 0;
    if (contains(ListedOnly)) return FoundNotDriven;
    // Another product of the maker: neither built nor reported.
    return 0xFFFFFFFFu;
  }
  if (vendorId == OtherMakerVendorId && contains(OtherMakerListed)) return FoundNotDriven;
  return 11;
}

void KVR_ZelUsbBus::registerUsbModel(uint32_t productId, ModelFactory factory, uint32_t minimumRelease) {
  if (!factory) return;
  std::lock_guard<std::mutex> lock(registryMutex());
  for (Registration& entry : registry()) {
    if (entry.productId == productId && entry.factory == factory) {
      entry.minimumRelease = minimumRelease;
      return;
    }
  }
  registry().push_back({productId, factory, minimumRelease});
}

void KVR_ZelUsbBus::unregisterUsbModel(uint32_t productId, ModelFactory factory) {
  std::lock_guard<std::mutex> lock(registryMutex());
  std::erase_if(registry(),
                [&](const Registration& entry) { return entry.productId == productId && entry.factory == factory; });
}

KVR_Device* KVR_ZelUsbBus::factoryUsbDevice(KVR_UsbTransfert* transfer) {
  if (!transfer) {
    KVR_SET_ERROR(KVR_Error_InternalError, "");
    return nullptr;
  }
  const uint32_t vendorId = transfer->getVendorId();
  const uint32_t productId = transfer->getProductId();
  if (vendorId != KVR_ZelUsbConstantes::VendorId) {
    logErrorLine("[KVR_ZelUsbBus::factoryUsbDevice] try to create a USB device with a wrong VID: return Null " +
                 std::to_string(vendorId));
    return nullptr;
  }
  if (productId == SerialRuledProduct) {
    std::string serial;
    {
      TemporaryOpen open(transfer);
      if (!open.ok()) return nullptr;
      serial = transfer->getSerialNumber();
    }
    uint64_t value = 0;
    if (!parseHexSerial(serial, &value)) {
      KVR_SET_ERROR(KVR_Error_UnsupportedSerialNumber, "serial number \"" + serial + "\" is not hexadecimal");
      return nullptr;
    }
    if (value < MinimumSerial401) {
      KVR_SET_ERROR(KVR_Error_NotSupported, "serial number below " + std::to_string(MinimumSerial401));
      return nullptr;
    }
  }
  uint32_t release = transfer->getDeviceRelease();
  if (productId == ReleaseRuledProduct) {
    TemporaryOpen open(transfer);
    if (!open.ok()) return nullptr;
    release = transfer->getDeviceRelease();
  }
  ModelFactory factory = findFactory(productId, release);
  if (!factory) {
    KVR_SET_ERROR(KVR_Error_InternalError, "unknown PID:VID");
    logErrorLine(
        "[KVR_ZelUsbBus::factoryUsbDevice] try to create a USB device with a wrong PID:VID:, return Null, Pid = " +
        std::to_string(productId) + ", Vid= " + std::to_string(vendorId));
    return nullptr;
  }
  try {
    KVR_Device* device = factory(transfer, this);
    if (!device) KVR_SET_ERROR(KVR_Error_OutOfMemory, "");
    return device;
  } catch (const std::bad_alloc&) {
    KVR_SET_ERROR(KVR_Error_OutOfMemory, "");
    return nullptr;
  }
}

bool KVR_ZelUsbBus::enumerate(bool keepTooOld, bool keepTooNew, bool third) {
  bool ok = false;
  {
    KVR_MutexLocker busLocker(this);
    m_enumerateFlags[0] = keepTooOld;
    m_enumerateFlags[1] = keepTooNew;
    m_enumerateFlags[2] = third;
    {
      KVR_MutexLocker locker(m_addJobsLock);
      m_enumerating = true;
    }
    KVR_Kavrone* library = KVR_Kavrone::getInstancePointer();
    const bool closeAll =
        library && library->getSoftware() != -1 && library->getSoftwareProfile().enumerateCloseAllDevices();
    if (closeAll) {
      closeAndCleanDeviceList();
    } else {
      purgeUnusedDevices();
    }
    ok = fillUsbTransfert();
    const KVR_ErrorCode fillError = getLastError();
    if (ok) {
      KVR_RWLLocker locker(&m_listLock, 1);
      m_devices.resize(m_transfers.size(), nullptr);
    }
    waitForAddJobs();
    {
      KVR_MutexLocker locker(m_addJobsLock);
      m_enumerating = false;
    }
    if (!ok) setErrorD(fillError, "", false, __FILE__, __LINE__);
  }
  // Told without the bus mutex: a listener may ask the bus for its devices.
  KVR_ErrorKeeper keeper;
  pFlushFoundReports();
  return ok;
}

unsigned int KVR_ZelUsbBus::getDeviceCount() {
  KVR_RWLLocker locker(&m_listLock, 0);
  return static_cast<unsigned int>(m_transfers.size());
}

KVR_Device* KVR_ZelUsbBus::getDevice(unsigned int index) {
  KVR_MutexLocker busLocker(this);
  KVR_RWLLocker locker(&m_listLock, 0);
  return index < m_devices.size() ? m_devices[index] : nullptr;
}

bool KVR_ZelUsbBus::isValidDevice(const KVR_Device* device) const {
  if (!device) return false;
  KVR_RWLLocker locker(&m_listLock, 0);
  return std::find(m_devices.begin(), m_devices.end(), device) != m_devices.end();
}

KVR_Device* KVR_ZelUsbBus::getDeviceByPath(const std::string& path) {
  KVR_MutexLocker busLocker(this);
  KVR_RWLLocker locker(&m_listLock, 0);
  for (size_t i = 0; i < m_transfers.size(); ++i) {
    if (m_transfers[i] && m_transfers[i]->getPath() == path) return m_devices[i];
  }
  return nullptr;
}

void KVR_ZelUsbBus::closeAndCleanDeviceList() {
  // The devices close under the bus mutex: enumerate calls this holding it throughout.
  KVR_MutexLocker busLocker(this);
  std::vector<KVR_Device*> devices;
  std::vector<KVR_UsbTransfert*> transfers;
  {
    KVR_RWLLocker locker(&m_listLock, 1);
    devices.swap(m_devices);
    transfers.swap(m_transfers);
  }
  for (KVR_Device* device : devices) {
    if (!device) continue;
    // The close waits for an arrival that still registers the device.
    device->close(KVR_DeviceState_Closed, KVR_Error_NoError);
    getContext().unregisterDevice(device);
    destroyDevice(device);
  }
  for (KVR_UsbTransfert* transfer : transfers) {
    if (transfer) transfer->releaseReference();
  }
  clearDeviceList();
  purgeDevices();
}

void KVR_ZelUsbBus::purgeUnusedDevices() {
  // Taken out of the lists under the bus mutex, closed and destroyed once it
  // is released (inside enumerate its caller still holds it).
  std::vector<KVR_Device*> purged;
  {
    KVR_MutexLocker busLocker(this);
    pTakeUnusedDevices(purged);
  }
  KVR_ErrorKeeper keeper;
  for (KVR_Device* device : purged) {
    device->close(KVR_DeviceState_Closed, KVR_Error_NoError);
    destroyDevice(device);
  }
}

void KVR_ZelUsbBus::pTakeUnusedDevices(std::vector<KVR_Device*>& purged) {
  size_t i = 0;
  for (;;) {
    KVR_Device* device = nullptr;
    {
      KVR_RWLLocker locker(&m_listLock, 0);
      if (i >= m_devices.size()) return;
      device = m_devices[i];
    }
    if (!device || !device->tryLock()) {
      ++i;
      continue;
    }
    const KVR_DeviceState state = device->getDeviceState();
    const bool unused = state == KVR_DeviceState_Closed || state == KVR_DeviceState_Error ||
                        state == KVR_DeviceState_ErrorDisconnected || state == KVR_DeviceState_BusyByAnotherApp;
    if (!unused || device->isUserOwnerShip()) {
      device->unlock();
      ++i;
      continue;
    }
    removeDevice(device);
    getContext().unregisterDevice(device);
    device->unlock();
    pErase(device);
    purged.push_back(device);
  }
}

bool KVR_ZelUsbBus::addUsbTransfertWithThreadPool(KVR_UsbTransfert* transfer) {
  if (!transfer) return true;
  {
    KVR_MutexLocker locker(m_addJobsLock);
    ++m_pendingAddJobs;
  }
  KVR_ThreadPool* pool = getContext().threadPool();
  auto* job = pool ? new (std::nothrow) AddUsbTransferJob(this, transfer) : nullptr;
  if (job) {
    pool->addJob(job, JobPriority);
  } else {
    // Without a pool (or the memory for a job) the device is built here.
    pAddUsbTransfert(transfer);
    pAddJobDone();
  }
  return true;
}

void KVR_ZelUsbBus::pAddJobDone() {
  bool flush = false;
  {
    KVR_MutexLocker locker(m_addJobsLock);
    if (m_pendingAddJobs > 0) --m_pendingAddJobs;
    if (m_pendingAddJobs == 0) {
      m_addJobsDone.wakeAll();
      flush = !m_enumerating;
    }
  }
  if (flush) pFlushFoundReports();
}

void KVR_ZelUsbBus::waitForAddJobs() {
  KVR_MutexLocker locker(m_addJobsLock);
  while (m_pendingAddJobs > 0) m_addJobsDone.wait(&m_addJobsLock);
}

void KVR_ZelUsbBus::pTrackJob(KVR_ThreadPool::Job* job, bool alive) {
  KVR_MutexLocker locker(m_jobsLock);
  if (alive) {
    m_jobs.insert(job);
  } else {
    m_jobs.erase(job);
  }
}

void KVR_ZelUsbBus::pReportFound(int status, std::string name, std::string description) {
  KVR_MutexLocker locker(m_addJobsLock);
  m_foundReports.push_back({status, std::move(name), std::move(description)});
}

void KVR_ZelUsbBus::pFlushFoundReports() {
  std::vector<FoundReport> reports;
  {
    KVR_MutexLocker locker(m_addJobsLock);
    reports.swap(m_foundReports);
  }
  for (FoundReport& report : reports) emitDeviceFound(report.status, report.name, report.description);
}

bool KVR_ZelUsbBus::pIsPathListed(const std::string& path) const {
  return std::any_of(m_transfers.begin(), m_transfers.end(),
                     [&path](KVR_UsbTransfert* transfer) { return transfer && transfer->getPath() == path; });
}

size_t KVR_ZelUsbBus::pInsertPosition(const std::string& path) const {
  size_t i = 0;
  while (i < m_transfers.size() && m_transfers[i] && m_transfers[i]->getPath() < path) ++i;
  return i;
}

bool KVR_ZelUsbBus::pInsert(KVR_UsbTransfert* transfer, KVR_Device* device) {
  const std::string path = transfer->getPath();
  {
    KVR_RWLLocker locker(&m_listLock, 1);
    if (pIsPathListed(path)) return false;
    const size_t position = pInsertPosition(path);
    transfer->addReference();
    m_transfers.insert(m_transfers.begin() + static_cast<std::ptrdiff_t>(position), transfer);
    m_devices.insert(m_devices.begin() + static_cast<std::ptrdiff_t>(position), device);
  }
  addDevice(device);
  getContext().registerDevice(device);
  return true;
}

size_t KVR_ZelUsbBus::pIndexOf(const KVR_Device* device) const {
  return static_cast<size_t>(std::find(m_devices.begin(), m_devices.end(), device) - m_devices.begin());
}

void KVR_ZelUsbBus::pErase(KVR_Device* device) {
  KVR_UsbTransfert* transfer = nullptr;
  {
    // An arrival may have listed a device meanwhile: the position is found
    // again under the lock.
    KVR_RWLLocker locker(&m_listLock, 1);
    const size_t index = pIndexOf(device);
    if (index >= m_transfers.size()) return;
    transfer = m_transfers[index];
    m_transfers.erase(m_transfers.begin() + static_cast<std::ptrdiff_t>(index));
    m_devices.erase(m_devices.begin() + static_cast<std::ptrdiff_t>(index));
  }
  if (transfer) transfer->releaseReference();
}

std::string KVR_ZelUsbBus::pDescriptorName(KVR_UsbTransfert* transfer) {
  TemporaryOpen open(transfer);
  return transfer->getUsbDescriptorProductName();
}

void KVR_ZelUsbBus::pAddUsbTransfert(KVR_UsbTransfert* transfer) {
  const uint32_t kind = classifyUsbDevice(transfer->getVendorId(), transfer->getProductId());
  const std::string path = transfer->getPath();
  {
    KVR_RWLLocker locker(&m_listLock, 0);
    if (pIsPathListed(path)) return;
  }
  if (kind == FoundNotDriven) {
    pReportFound(FoundNotDriven, pDescriptorName(transfer), FoundDescription + path);
    return;
  }
  if (kind != 0) return;

  KVR_DeviceState state = FoundUsable;
  bool kept = false;
  bool duplicate = false;
  KVR_Device* device = factoryUsbDevice(transfer);
  if (!device) {
    state = isAccessRefused(getLastError()) ? FoundRefused : FoundFailed;
  } else {
    KVR_MutexLocker deviceLocker(device);
    kept = probeDevice(device, &state, m_enumerateFlags[2], m_enumerateFlags[1], m_enumerateFlags[0]);
    // An arrival may have listed that path meanwhile: its device stands.
    duplicate = kept && !pInsert(transfer, device);
  }
  if (duplicate) {
    KVR_ErrorKeeper keeper;
    destroyDevice(device);
    return;
  }
  const bool typeName = device && (state < FoundFailed || state == FoundRefused);
  pReportFound(state, typeName ? device->getDeviceTypeName() : pDescriptorName(transfer), FoundDescription + path);
  if (!kept && device) {
    KVR_ErrorKeeper keeper;
    destroyDevice(device);
  }
}

void KVR_ZelUsbBus::pAboutToBeDestroyed() {
  // From here on the hot-plug notices queue nothing and the jobs stop early;
  // the listed devices are told when the lists are emptied (freeing tells
  // each device before it goes).
  KVR_Bus::pAboutToBeDestroyed();
}

// Hot-plug.

void KVR_ZelUsbBus::newUsbTransfertArrived(KVR_UsbTransfert* transfer) {
  if (!transfer || isAboutToBeDestroyed()) return;
  KVR_ThreadPool* pool = getContext().threadPool();
  auto* job = pool ? new (std::nothrow) JobNewUsbTransfer(this, transfer) : nullptr;
  if (!job) {
    logErrorLine("[KVR_ZelUsbBus::newUsbTransfertArrived] no pool job for the arrival of " + transfer->getPath());
    return;
  }
  pool->addJob(job, JobPriority);
}

void KVR_ZelUsbBus::usbTransfertLeft(KVR_UsbTransfert* transfer) {
  if (!transfer || isAboutToBeDestroyed()) return;
  {
    KVR_MutexLocker locker(m_awaitedLock);
    m_claimedPaths.erase(transfer->getPath());
  }
  KVR_ThreadPool* pool = getContext().threadPool();
  auto* job = pool ? new (std::nothrow) JobUsbTransferLeft(this, transfer) : nullptr;
  if (!job) {
    // A device waiting for its own departure still learns it.
    transfer->setLeft();
    logErrorLine("[KVR_ZelUsbBus::usbTransfertLeft] no pool job for the removal of " + transfer->getPath());
    return;
  }
  pool->addJob(job, JobPriority);
}

bool KVR_ZelUsbBus::pNewUsbTransfertArrived(KVR_UsbTransfert* transfer) {
  std::string refusedName;
  return pNewUsbTransfertArrived(transfer, &refusedName);
}

bool KVR_ZelUsbBus::pNewUsbTransfertArrived(KVR_UsbTransfert* transfer, std::string* refusedName) {
  if (!transfer || isAboutToBeDestroyed()) return false;
  // Never blocks a pool worker behind an enumeration, which waits for its
  // own jobs on the same pool.
  if (!tryLock()) {
    setErrorD(KVR_Error_TryAgain, "", false, __FILE__, __LINE__);
    return false;
  }
  Arrival arrival;
  const bool ok = pArriveUnderBusLock(transfer, refusedName, arrival);
  {
    KVR_ErrorKeeper keeper;
    unlock();
  }
  if (!ok || (!arrival.created && !arrival.reused)) return ok;
  return pOfferArrival(transfer, refusedName, arrival);
}

bool KVR_ZelUsbBus::pArriveUnderBusLock(KVR_UsbTransfert* transfer, std::string* refusedName, Arrival& arrival) {
  const std::string path = transfer->getPath();
  if (KVR_MutexLocker awaitedLocker(m_awaitedLock); m_claimedPaths.count(path) != 0) {
    // A waiter found this device by its search and holds its own pipe to it.
    return true;
  }
  if (KVR_MutexLocker awaitedLocker(m_awaitedLock); !m_awaitedDevices.empty()) {
    TemporaryOpen open(transfer);
    for (auto it = m_awaitedDevices.begin(); it != m_awaitedDevices.end(); ++it) {
      KVR_AwaitedUsbDevice* entry = *it;
      if (!transfer->isSameDevice(entry->vendorId, entry->productId, entry->serial)) continue;
      transfer->addReference();
      entry->transfer = transfer;
      if (entry->condition) entry->condition->wakeAll();
      // The waiter destroys the entry.
      m_awaitedDevices.erase(it);
      return true;
    }
  }

  {
    KVR_RWLLocker locker(&m_listLock, 0);
    if (pIsPathListed(path)) return true;
  }
  if (classifyUsbDevice(transfer->getVendorId(), transfer->getProductId()) != 0) return true;
  std::copy(std::begin(m_enumerateFlags), std::end(m_enumerateFlags), arrival.flags);

  KVR_Device* created = factoryUsbDevice(transfer);
  if (!created) {
    KVR_ErrorKeeper keeper;
    *refusedName = pDescriptorName(transfer);
    return false;
  }
  uint32_t serial = 0;
  bool read = false;
  {
    TemporaryOpen open(transfer);
    if (open.ok()) serial = transfer->getSerialNumberValue(&read);
  }
  if (read) {
    const std::string uid =
        "ZEL:" + KVR_Device::getDeviceTypeNameForTypeId(created->getDeviceTypeId()) + ":" + std::to_string(serial);
    auto* existing = dynamic_cast<KVR_ZelUsbDevice*>(KVR_Bus::getDevice(uid));
    if (existing && (existing->getDeviceFirmwareVersion() & 0xFFFFu) == transfer->getDeviceRelease()) {
      freeDevice(created);
      // Its own thread may hold it while it waits for the bus: come back
      // rather than wait with the bus held.
      KVR_Device* base = existing;
      if (!base->tryLock()) {
        setErrorD(KVR_Error_TryAgain, "", false, __FILE__, __LINE__);
        return false;
      }
      // Its mutex stays held from the re-attachment through its probe.
      auto call = std::unique_ptr<KVR_Device::CallGuard>(new (std::nothrow) KVR_Device::CallGuard(*base));
      if (!call || !pReattach(existing, transfer, false, nullptr)) {
        if (!call) KVR_SET_ERROR(KVR_Error_OutOfMemory, "");
        KVR_ErrorKeeper keeper;
        base->unlock();
        return false;
      }
      arrival.reused = existing;
      arrival.call = std::move(call);
      return true;
    }
  }

  // Nobody outside the bus knows the new device yet: its probe may run here.
  KVR_DeviceState state = FoundUsable;
  if (!probeDevice(created, &state, arrival.flags[2], arrival.flags[1], arrival.flags[0])) {
    KVR_ErrorKeeper keeper;
    *refusedName = (state == FoundRefused) ? created->getDeviceTypeName() : pDescriptorName(transfer);
    freeDevice(created);
    return false;
  }
  const bool typeName = state < FoundFailed || state == FoundRefused;
  arrival.name = typeName ? created->getDeviceTypeName() : pDescriptorName(transfer);
  arrival.state = state;
  arrival.created = created;
  return true;
}

bool KVR_ZelUsbBus::pOfferArrival(KVR_UsbTransfert* transfer, std::string* refusedName, Arrival& arrival) {
  const std::string description = ArrivalDescription + transfer->getPath();
  if (KVR_ZelUsbDevice* device = arrival.reused) {
    KVR_Device* base = device;
    // Its state listeners learn it is back, then the probe opens and closes
    // it, with the device mutex held since the re-attachment.
    device->pLeaveDepartedState();
    KVR_DeviceState state = FoundUsable;
    const bool probed = probeDevice(base, &state, arrival.flags[2], arrival.flags[1], arrival.flags[0]);
    {
      KVR_ErrorKeeper keeper;
      base->unlock();
    }
    const bool typeName = state < FoundFailed || state == FoundRefused;
    if (!probed) {
      KVR_ErrorKeeper keeper;
      *refusedName = (state == FoundRefused) ? base->getDeviceTypeName() : pDescriptorName(transfer);
      return false;
    }
    // A listed device stays listed whatever the listeners answer.
    emitDeviceArrival(base, state, typeName ? base->getDeviceTypeName() : pDescriptorName(transfer), description);
    return true;
  }
  KVR_Device* created = arrival.created;
  if (!emitDeviceArrival(created, arrival.state, arrival.name, description)) {
    freeDevice(created);
    return true;
  }
  bool inserted = false;
  {
    // Held while it is listed and registered: a purge or a clean-up under
    // the bus mutex meets it either before or after, never half-registered.
    KVR_MutexLocker deviceLocker(created);
    inserted = pInsert(transfer, created);
  }
  if (!inserted) {
    // Another pipe of the same path was listed while the listeners ran.
    logErrorLine("[KVR_ZelUsbBus::pNewUsbTransfertArrived] " + transfer->getPath() +
                 " was listed meanwhile; the new device is dropped");
    freeDevice(created);
    return true;
  }
  emitDeviceListChanged();
  return true;
}

void KVR_ZelUsbBus::pUsbTransfertLeft(KVR_UsbTransfert* transfer) {
  LeftProgress progress;
  while (!pUsbTransfertLeftStep(transfer, progress)) KVR_Clock::current().sleepMilliSeconds(ArrivalRetryMs);
}

// The removal job never waits for the bus or a device: an enumeration holds
// the bus while it waits for its own jobs on the same pool, and a device's
// own thread may hold its mutex while it waits for the bus.
bool KVR_ZelUsbBus::pUsbTransfertLeftStep(KVR_UsbTransfert* transfer, LeftProgress& progress) {
  if (progress.phase == 0) {
    // First of all: a device waiting for its own departure learns it.
    transfer->setLeft();
    if (isAboutToBeDestroyed()) return true;
    if (!tryLock()) return false;
    KVR_Device* device = nullptr;
    {
      KVR_RWLLocker locker(&m_listLock, 0);
      auto found = std::find(m_transfers.begin(), m_transfers.end(), transfer);
      if (found != m_transfers.end()) device = m_devices[static_cast<size_t>(found - m_transfers.begin())];
      // Keeps the device while the removal goes on without the bus mutex.
      if (device) progress.call.reset(new (std::nothrow) KVR_Device::CallGuard(*device));
    }
    unlock();
    if (!device || !progress.call || !transfer->isCloseDeviceOnRemoval()) return true;
    progress.device = device;
    progress.phase = 1;
  }
  if (isAboutToBeDestroyed()) return true;
  KVR_Device* device = progress.device;
  if (progress.phase == 1) {
    if (!device->tryLock()) return false;
    device->close(KVR_DeviceState_ErrorDisconnected, KVR_Error_DeviceDisconnected);
    device->unlock();
    progress.phase = 2;
  }
  auto* usbDevice = dynamic_cast<KVR_ZelUsbDevice*>(device);
  auto* bootloader = usbDevice ? nullptr : dynamic_cast<KVR_ZelUsbBootloaderDevice*>(device);
  if (progress.phase == 2) {
    // Drops the old pipe and looks for the device again at once.
    bool busy = false;
    if (usbDevice) progress.restore = pReattach(usbDevice, nullptr, true, &busy);
    if (bootloader) progress.restore = pReattach(bootloader, nullptr, true, &busy);
    if (busy) return false;
    progress.phase = 3;
  }
  if (progress.phase == 3) {
    if (progress.restore) {
      // Found again: it leaves state 10 with the bus mutex released.
      if (!device->tryLock()) return false;
      if (usbDevice) usbDevice->pLeaveDepartedState();
      if (bootloader) bootloader->pLeaveDepartedState();
      device->unlock();
      progress.restore = false;
    }
    if (!emitDeviceLeft(device)) return true;
    progress.phase = 4;
  }
  if (!tryLock()) return false;
  bool erased = false;
  {
    KVR_RWLLocker locker(&m_listLock, 0);
    erased = pIndexOf(device) < m_devices.size();
  }
  if (erased) {
    removeDevice(device);
    getContext().unregisterDevice(device);
    pErase(device);
  }
  unlock();
  if (erased) {
    // Unlisted: its state listeners learn it is destroyed without the bus.
    destroyDevice(device);
    emitDeviceListChanged();
  }
  return true;
}

bool KVR_ZelUsbBus::reattachUsbTransfert(KVR_ZelUsbDevice* device, KVR_UsbTransfert* transfer) {
  if (!pReattach(device, transfer, false, nullptr)) return false;
  // The bus mutex is released: the state listeners may run.
  KVR_ErrorKeeper keeper;
  device->pLeaveDepartedState();
  return true;
}

bool KVR_ZelUsbBus::reattachUsbTransfert(KVR_ZelUsbBootloaderDevice* device, KVR_UsbTransfert* transfer) {
  if (!pReattach(device, transfer, false, nullptr)) return false;
  KVR_ErrorKeeper keeper;
  device->pLeaveDepartedState();
  return true;
}

template <class Device>
bool KVR_ZelUsbBus::pReattach(Device* device, KVR_UsbTransfert* transfer, bool tryOnly, bool* busy) {
  if (!device) return KVR_FAIL(KVR_Error_InternalError, "no device");
  KVR_Device* base = device;
  // Releases what it took when the scope ends.
  struct Held {
    KVR_Mutex* mutex = nullptr;
    ~Held() {
      if (mutex) mutex->unlock();
    }
    bool take(KVR_Mutex* m, bool tryOnly) {
      if (tryOnly) {
        if (!m->tryLock()) return false;
      } else {
        m->lock();
      }
      mutex = m;
      return true;
    }
  };
  Held busHeld;
  Held deviceHeld;
  if (!busHeld.take(this, tryOnly)) {
    if (busy) *busy = true;
    return false;
  }
  {
    KVR_RWLLocker locker(&m_listLock, 0);
    if (pIndexOf(base) >= m_devices.size()) return KVR_FAIL(KVR_Error_InternalError, "device not listed");
  }
  if (!deviceHeld.take(base, tryOnly)) {
    if (busy) *busy = true;
    return false;
  }
  device->pSetUsbTransfert(nullptr);
  if (transfer) {
    transfer->addReference();
  } else {
    // The list takes over the reference the search comes with.
    transfer = findUsbTransfert(device->getVendorId(), device->getProductId(), searchSerialOf(device));
  }
  // The old pipe stays listed until the new one takes its place: an arrival
  // lists new devices without the bus mutex and must see the path taken.
  // Only the bus mutex holder unlists, so the position is found again.
  KVR_UsbTransfert* old = nullptr;
  {
    KVR_RWLLocker locker(&m_listLock, 1);
    const size_t index = pIndexOf(base);
    old = m_transfers[index];
    m_transfers[index] = transfer;
  }
  if (old) old->releaseReference();
  if (!transfer) return KVR_FAIL(KVR_Error_DeviceDisconnected, "the device is not present");
  {
    // Listed under its path now, which keeps later arrivals away.
    KVR_MutexLocker locker(m_awaitedLock);
    m_claimedPaths.erase(transfer->getPath());
  }
  device->pSetUsbTransfert(transfer);
  return true;
}

// Awaited devices.

KVR_AwaitedUsbDevice* KVR_ZelUsbBus::addAwaitedDevice(uint32_t vendorId, uint32_t productId,
                                                      const std::string& serial) {
  auto* entry = new (std::nothrow) KVR_AwaitedUsbDevice;
  if (!entry) {
    KVR_SET_ERROR(KVR_Error_OutOfMemory, "");
    return nullptr;
  }
  entry->vendorId = vendorId;
  entry->productId = productId;
  entry->serial = serial;
  if (isRemovalReported()) {
    entry->condition = new (std::nothrow) KVR_WaitCondition;
    if (!entry->condition) {
      delete entry;
      KVR_SET_ERROR(KVR_Error_OutOfMemory, "");
      return nullptr;
    }
  }
  KVR_MutexLocker locker(m_awaitedLock);
  m_awaitedDevices.push_back(entry);
  return entry;
}

void KVR_ZelUsbBus::removeAwaitedDevice(KVR_AwaitedUsbDevice* entry) {
  if (!entry) return;
  {
    KVR_MutexLocker locker(m_awaitedLock);
    m_awaitedDevices.remove(entry);
  }
  // A pipe handed over meanwhile is nobody's now.
  if (entry->transfer) entry->transfer->releaseReference();
  delete entry->condition;
  delete entry;
}

KVR_UsbTransfert* KVR_ZelUsbBus::waitForAwaitedDevice(KVR_AwaitedUsbDevice*& entry, uint32_t timeoutMs) {
  if (!entry) {
    KVR_SET_ERROR(KVR_Error_InternalError, "no awaited device");
    return nullptr;
  }
  const KVR_Clock& clock = KVR_Clock::current();
  const uint64_t start = clock.getElapsedMilliSeconds();
  KVR_UsbTransfert* result = nullptr;
  if (entry->condition) {
    // The hand-over happens under the bus mutex: it cannot fall between the
    // check and the wait.
    KVR_MutexLocker busLocker(this);
    // The device may have come back before the wait began.
    if (!entry->transfer) result = findUsbTransfert(entry->vendorId, entry->productId, entry->serial);
    while (!result && !entry->transfer) {
      const uint64_t elapsed = clock.getElapsedMilliSeconds() - start;
      if (elapsed >= timeoutMs) break;
      clock.waitCondition(*entry->condition, *this, timeoutMs - elapsed);
    }
  } else {
    for (;;) {
      result = findUsbTransfert(entry->vendorId, entry->productId, entry->serial);
      if (result || clock.getElapsedMilliSeconds() - start >= timeoutMs) break;
      {
        KVR_MutexLocker locker(m_awaitedLock);
        if (entry->transfer) break;
      }
      clock.sleepMilliSeconds(AwaitedSearchPauseMs);
    }
  }
  {
    KVR_MutexLocker locker(m_awaitedLock);
    m_awaitedDevices.remove(entry);
    // Found by the search: its arrival job, still to come, must not build a
    // second device for it.
    if (result && !entry->transfer) m_claimedPaths.insert(result->getPath());
  }
  // The entry is this thread's alone now.
  if (entry->transfer) {
    if (result) {
      entry->transfer->releaseReference();
    } else {
      result = entry->transfer;
    }
  }
  delete entry->condition;
  delete entry;
  entry = nullptr;
  if (!result) KVR_SET_ERROR(KVR_Error_KvrTimeout, "the awaited device did not come back");
  return result;
}

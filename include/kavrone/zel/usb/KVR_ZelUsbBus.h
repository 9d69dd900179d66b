#pragma once

#include <kavrone/runtime/KVR_Export.h>
#include <kavrone/runtime/KVR_Mutex.h>
#include <kavrone/runtime/KVR_ReadWriteLock.h>
#include <kavrone/runtime/KVR_ThreadPool.h>
#include <kavrone/runtime/KVR_WaitCondition.h>
#include <kavrone/zel/base/KVR_ZelBus.h>
#include <kavrone/zel/usb/KVR_UsbTransfert.h>

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <set>
#include <string>
#include <vector>

class KVR_ZelUsbBootloaderDevice;
class KVR_ZelUsbDevice;

// A device awaited after a restart: the arrival of a pipe with that identity
// is handed to the entry instead of building a new device.
struct KVR_AwaitedUsbDevice {
  uint32_t vendorId = 0;
  uint32_t productId = 0;
  // Empty: any device of that vendor and product id.
  std::string serial;
  // Owned; only when the bus reports removals.
  KVR_WaitCondition* condition = nullptr;
  // Null until an arrival hands a pipe over; then one reference.
  KVR_UsbTransfert* transfer = nullptr;
};

// The bus of the maker's USB devices. It keeps the pipes the platform found
// (in ascending order of path) and, at the same positions, the devices built
// on them (a position may hold no device). A platform subclass enumerates
// the present devices, searches them, and tells the bus of arrivals and
// removals; each becomes a job on the library pool.
//
// Found and arrival reports carry the library's statuses (KVR_ZelBus::
// FoundStatus): 0 usable, 3 firmware too old, 4 firmware too new, 6 a device
// of the maker that this library lists but does not drive, 7 used by another
// program (the device stays listed), 8 any other failure (the device is
// dropped; also when the factory builds nothing for a reason other than a
// refused access), 9 access refused. A product id of the maker that the
// classification does not list is neither built nor reported. The found
// reports of an enumeration reach the listeners on the enumerating thread
// once the bus mutex is released.
//
// An arrival refused with 10 (no access yet, typically before the system
// granted it) is tried again every 20 ms for at most 5 s and then reported
// found with status 9; one that meets a busy bus (29) is tried again while
// the bus lives.
//
// Lock order: the bus mutex, a device's mutex, the list lock. Enumeration
// holds the bus mutex while the pool builds the devices; an arrival job only
// tries the bus mutex and comes back 20 ms later when it is taken. An
// arrival is decided under the bus mutex (awaited entries, the listed paths,
// the factory, the probe of a new device, the re-attachment of a listed
// one); the hot-plug, state-change, list-changed and found listeners are
// told with neither the bus mutex nor the list lock held. Exceptions: a new
// device nobody knows yet is probed under the bus mutex, and enumerate holds
// it throughout, so the devices it purges or cleans up close under it. A new
// device is listed only once the listeners accepted it, under its own mutex
// and the list lock, without the bus mutex: code that holds the bus finds
// its positions again under the list lock.
//
// Destruction: the platform subclass stops its notices, then calls
// pStopJobs and closeAndCleanDeviceList in its destructor; this destructor
// withdraws what is left of its pool jobs and lets go of what is still
// listed.
class KVR_API KVR_ZelUsbBus : public KVR_ZelBus {
 public:
  // Builds the model object of a pipe; the object retains the pipe.
  using ModelFactory = KVR_Device* (*)(KVR_UsbTransfert* transfer, KVR_ZelUsbBus* bus);

  // What the bus does with a device of that id: 0 built, 6 reported as found
  // and not built, 11 ignored (another value: ignored without a report).
  static uint32_t classifyUsbDevice(uint32_t vendorId, uint32_t productId);
  // The model classes register themselves by product id; releases from
  // minimumRelease up use this factory (the registration with the highest
  // minimum not above the pipe's release wins).
  static void registerUsbModel(uint32_t productId, ModelFactory factory, uint32_t minimumRelease = 0);
  static void unregisterUsbModel(uint32_t productId, ModelFactory factory);

  ~KVR_ZelUsbBus() override;

  bool enumerate(bool keepTooOld, bool keepTooNew, bool third) override;
  // Positions, including those without a device.
  unsigned int getDeviceCount() override;
  using KVR_Bus::getDevice;
  KVR_Device* getDevice(unsigned int index) override;
  void closeAndCleanDeviceList() override;
  bool isValidDevice(const KVR_Device* device) const override;
  KVR_BusConfiguration* getBusConfiguration() override { return nullptr; }
  // Nothing to refresh; true exactly when flag is false.
  bool networksChanged(bool flag) override { return !flag; }
  // The device on the first pipe with that path, or null.
  KVR_Device* getDeviceByPath(const std::string& path);
  KVR_Device* getDeviceByTransportKey(const std::string& key) override { return getDeviceByPath(key); }

  // Platform operations.
  // Whether the platform reports removals.
  virtual bool isRemovalReported() const = 0;
  // Refuses the platform's notification thread (63) unless
  // allowPlatformThread.
  virtual bool checkCallingThread(KVR_Device* device, bool allowPlatformThread) = 0;
  // Searches the present devices now: a new closed pipe (the caller's
  // reference) that isSameDevice accepts, or null.
  virtual KVR_UsbTransfert* findUsbTransfert(uint32_t vendorId, uint32_t productId, const std::string& serial) = 0;
  // Creates one pipe per present device and hands each to
  // addUsbTransfertWithThreadPool; true when the enumeration ran to its end.
  virtual bool fillUsbTransfert() = 0;

  // The model object for the pipe's vendor and product id, or null.
  KVR_Device* factoryUsbDevice(KVR_UsbTransfert* transfer);
  // Queues the building of a device on the pipe (the bus takes a reference).
  bool addUsbTransfertWithThreadPool(KVR_UsbTransfert* transfer);
  void waitForAddJobs();
  // Drops the closed and failed devices the host does not own.
  void purgeUnusedDevices();

  // Awaited devices.
  KVR_AwaitedUsbDevice* addAwaitedDevice(uint32_t vendorId, uint32_t productId, const std::string& serial);
  void removeAwaitedDevice(KVR_AwaitedUsbDevice* entry);
  // Always destroys the entry and nulls the pointer; the pipe of the device
  // that came back (the caller's reference), or null with 17.
  KVR_UsbTransfert* waitForAwaitedDevice(KVR_AwaitedUsbDevice*& entry, uint32_t timeoutMs);
  // Gives a listed device a new pipe, or with null the pipe of the device
  // found again by its identity; 54 for a null or unlisted device. A device
  // in state 10 or 11 that got a pipe returns to state 0 once the bus mutex
  // is released (still under it when the caller holds it).
  bool reattachUsbTransfert(KVR_ZelUsbDevice* device, KVR_UsbTransfert* transfer);
  // The same for a listed bootloader device; with null the pipe is searched
  // by the bootloader's vendor and product id, any serial.
  bool reattachUsbTransfert(KVR_ZelUsbBootloaderDevice* device, KVR_UsbTransfert* transfer);
  // No device: 54.
  bool reattachUsbTransfert(std::nullptr_t, KVR_UsbTransfert* transfer) {
    return reattachUsbTransfert(static_cast<KVR_ZelUsbDevice*>(nullptr), transfer);
  }

 protected:
  KVR_ZelUsbBus();

  // The platform tells of a device interface that came or went; the caller
  // keeps its own reference.
  void newUsbTransfertArrived(KVR_UsbTransfert* transfer);
  void usbTransfertLeft(KVR_UsbTransfert* transfer);
  // The work of the arrival job: false when the device was not taken in,
  // with the reason as last error (29 and 10 bring the job back).
  bool pNewUsbTransfertArrived(KVR_UsbTransfert* transfer);
  void pUsbTransfertLeft(KVR_UsbTransfert* transfer);
  // The work of one enumeration job.
  void pAddUsbTransfert(KVR_UsbTransfert* transfer);
  void pAboutToBeDestroyed() override;

  // For the platform subclass's destructor, once it stopped its notices and
  // before it empties the lists: withdraws this bus's pool jobs, waits for
  // the running ones and deletes those that never ran.
  void pStopJobs();
  // The listed pipe with that path, retained for the caller, or null.
  KVR_UsbTransfert* pTakeListedUsbTransfert(const std::string& path);

 private:
  class BusJob;
  class AddUsbTransferJob;
  class JobNewUsbTransfer;
  class JobUsbTransferLeft;
  struct FoundReport {
    int status;
    std::string name;
    std::string description;
  };

  // How far a removal got: a removal that meets the bus or the device held
  // comes back later and goes on from there (the call guard keeps the
  // device meanwhile).
  struct LeftProgress {
    int phase = 0;
    // The device got a pipe again and is to leave state 10.
    bool restore = false;
    KVR_Device* device = nullptr;
    std::unique_ptr<KVR_Device::CallGuard> call;
  };
  // One go at the removal; false when it is to come back.
  bool pUsbTransfertLeftStep(KVR_UsbTransfert* transfer, LeftProgress& progress);
  // reattachUsbTransfert without the state change; with tryOnly it gives
  // up, with busy set, rather than wait for the bus or the device.
  // Device is a KVR_ZelUsbDevice or a KVR_ZelUsbBootloaderDevice.
  template <class Device>
  bool pReattach(Device* device, KVR_UsbTransfert* transfer, bool tryOnly, bool* busy);

  // The arrival's work; refusedName receives the name a later refusal
  // report would carry.
  bool pNewUsbTransfertArrived(KVR_UsbTransfert* transfer, std::string* refusedName);
  // What an arrival decided under the bus mutex: a new probed device to
  // offer to the listeners, or a listed device re-attached to the pipe
  // (its mutex held, kept by the call guard).
  struct Arrival {
    KVR_Device* created = nullptr;
    KVR_DeviceState state = 0;
    std::string name;
    KVR_ZelUsbDevice* reused = nullptr;
    std::unique_ptr<KVR_Device::CallGuard> call;
    bool flags[3] = {false, false, false};
  };
  // Its steps once the bus mutex is held.
  bool pArriveUnderBusLock(KVR_UsbTransfert* transfer, std::string* refusedName, Arrival& arrival);
  // Its steps once the bus mutex is released: the reused device's state and
  // probe, the listeners, the listing of an accepted new device.
  bool pOfferArrival(KVR_UsbTransfert* transfer, std::string* refusedName, Arrival& arrival);
  // The jobs alive that use this bus, so that the bus deletes those the pool
  // dropped when it goes.
  void pTrackJob(KVR_ThreadPool::Job* job, bool alive);
  void pAddJobDone();
  // Queues a found report, told once no enumeration holds the bus mutex.
  void pReportFound(int status, std::string name, std::string description);
  void pFlushFoundReports();
  // With m_listLock held: whether a pipe with that path is listed; the
  // position a pipe with that path goes to.
  bool pIsPathListed(const std::string& path) const;
  size_t pInsertPosition(const std::string& path) const;
  // Lists the device on the pipe (bookkeeping and the library's registry);
  // false, listing nothing, when a pipe with that path is listed already.
  bool pInsert(KVR_UsbTransfert* transfer, KVR_Device* device);
  // With the bus mutex held: takes the device's position out of the lists
  // and gives back the pipe's reference.
  void pErase(KVR_Device* device);
  // With m_listLock held: the position of the device, or the list size.
  size_t pIndexOf(const KVR_Device* device) const;
  // With the bus mutex held: takes the unused devices out of the lists.
  void pTakeUnusedDevices(std::vector<KVR_Device*>& purged);
  // The descriptor's product name, the pipe opened for the moment.
  static std::string pDescriptorName(KVR_UsbTransfert* transfer);

  std::vector<KVR_Device*> m_devices;
  std::vector<KVR_UsbTransfert*> m_transfers;
  mutable KVR_ReadWriteLock m_listLock;
  std::list<KVR_AwaitedUsbDevice*> m_awaitedDevices;
  // Paths of devices an awaited-device wait found by its own search before
  // their arrival job ran: that job leaves them to the waiter. A path is
  // given back when a listed device takes its pipe or the device leaves.
  std::set<std::string> m_claimedPaths;  // guarded by m_awaitedLock
  KVR_Mutex m_awaitedLock{KVR_Mutex::Mode0};
  uint32_t m_pendingAddJobs = 0;
  KVR_Mutex m_addJobsLock{KVR_Mutex::Mode0};
  KVR_WaitCondition m_addJobsDone;
  bool m_enumerateFlags[3] = {false, false, false};
  // Guarded by m_addJobsLock.
  bool m_enumerating = false;
  std::vector<FoundReport> m_foundReports;
  std::set<KVR_ThreadPool::Job*> m_jobs;
  KVR_Mutex m_jobsLock{KVR_Mutex::Mode0};
};

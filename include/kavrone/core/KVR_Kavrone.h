#pragma once

#include <kavrone/core/KVR_Bus.h>
#include <kavrone/core/KVR_BusConfiguration.h>
#include <kavrone/core/KVR_BusType.h>
#include <kavrone/core/KVR_SoftwareProfile.h>
#include <kavrone/runtime/KVR_ErrorCode.h>
#include <kavrone/runtime/KVR_Export.h>
#include <kavrone/runtime/KVR_HighResolutionTimer.h>
#include <kavrone/runtime/KVR_Listener.h>
#include <kavrone/runtime/KVR_ListenerManager.h>
#include <kavrone/runtime/KVR_Mutex.h>
#include <kavrone/runtime/KVR_ReadWriteLock.h>
#include <kavrone/runtime/KVR_WaitCondition.h>

#include <atomic>
#include <cstdint>
#include <list>
#include <map>
#include <ostream>
#include <set>
#include <string>

class KVR_Device;
class KVR_EnumerateThread;
class KVR_InterCom;
class KVR_InterComSeam;
class KVR_Network;
class KVR_NetworksManager;
class KVR_ThreadPool;

// The library singleton: the one object a host obtains to use the library.
// It is a bus whose devices are the devices of every enabled bus; it owns the
// enabled buses, the library thread pool, the InterCom link to the other
// library instances of the machine and the host's software profile, runs the
// enumerations and relays the buses' hot-plug reports.
//
// The object is the library mutex. Lock order: the library mutex, then each
// bus's mutex in bus-type order, then each device's mutex. The enumeration
// status, the enumeration thread list, the path map and the awaited devices
// have their own locks, taken alone or innermost.
class KVR_API KVR_Kavrone : public KVR_Bus, private KVR_Bus::CallBackOnDeviceFound, private KVR_Bus::CallBackHotPlug {
 public:
  // The host's enumeration listener. onDeviceFound and onBusError come on
  // the enumeration thread of the bus (or a thread of the bus that collects
  // answers); onEndEnumerate comes once per enumeration, on the enumeration
  // thread that finished last (on the caller of the start when no bus is
  // enabled), before a new enumeration can start.
  class CallBackEnumerate : public KVR_Listener {
   public:
    ~CallBackEnumerate() override = default;
    // Once per bus and enumeration; error 0 when its discovery succeeded.
    virtual void onBusError(KVR_BusType busType, KVR_ErrorCode error) = 0;
    // Each device a bus finds (status as for KVR_Bus::CallBackOnDeviceFound).
    virtual void onDeviceFound(KVR_BusType busType, int status, std::string name, std::string description) = 0;
    // After the last bus: 0, or 62 when at least one bus failed.
    virtual void onEndEnumerate(KVR_ErrorCode error) = 0;
  };

  // Version of the library.
  static int getMajorVersion() { return 1; }
  static int getMinorVersion() { return 10; }
  static int getBugCorrectionVersion() { return 5; }
  static int getVersion() { return getMajorVersion() * 65536 + getMinorVersion() * 256 + getBugCorrectionVersion(); }
  static int getBuildVersion() { return 26013; }
  static std::string getCompilationDate() { return "Jan 13 2020"; }
  // "1.10.5-26013-SVN:42698-(Jan 13 2020)".
  static std::string getVersionName();
  static int getBackEndVersionNumber() { return 15; }
  static int getRpcVersion() { return 0; }

  // The singleton, created on the first call.
  static KVR_Kavrone& getInstance();
  // Whether the host asked for hot-plug callbacks (the library's own
  // listener on each bus does not count).
  bool hasHotPlugListeners() { return !m_hotPlugListeners.isEmpty(); }
  // Deletes the singleton (waiting for a running enumeration); the next
  // getInstance creates a new one. Every bus goes, and every device with it:
  // once this returns, a host must not use any device pointer it kept (nor
  // the library reference). A device call already in progress on another
  // thread, or the one whose listener called this, still ends safely: it
  // fails with error 14 where it has a result, and the device is deleted
  // when it returns. A device mutex the calling thread took outside the
  // device's calls (getAndLockDevice) must be released first.
  static void destroyInstance();
  static bool isInstanceStarted();
  // The singleton or null, without creating it.
  static KVR_Kavrone* getInstancePointer();
  // A new standard profile, owned by whoever receives it (null when it cannot
  // be allocated).
  static KVR_SoftwareProfile* StandardSoftwareProfile();

  // Once: stores the software, enables the buses the profile supports and
  // opens the InterCom link. A later call changes nothing and writes an error
  // line; a null profile is refused with error 28.
  void setSoftware(KVR_SoftwareCode code, std::string name, KVR_SoftwareProfile* profile);
  KVR_SoftwareCode getSoftware() const { return m_softwareCode.load(); }
  std::string getSoftwareName() const;
  // Valid once setSoftware has run.
  KVR_SoftwareProfile& getSoftwareProfile() const { return *m_softwareProfile.load(); }

  // The folder of the resource files and firmware images, passed on as
  // given: end it with a separator.
  void setResourcesPath(const std::string& folder);

  static void setErrorStream(std::ostream* stream) { KVR_Object::setClassErrorStream(stream); }
  static void setInfoStream(std::ostream* stream) { KVR_Object::setClassInfoStream(stream); }
  static void setWarningStream(std::ostream* stream) { KVR_Object::setClassWarningStream(stream); }
  std::ostream& getErrorStream() const { return getClassErrorStream(); }
  std::ostream& getInfoStream() const { return getClassInfoStream(); }
  std::ostream& getWarningStream() const { return getClassWarningStream(); }

  void test() {}

  // Enumeration listeners; a listener may be removed from any thread, and
  // once removeCallBackEnumerate returns it is never called again.
  void addCallBackEnumerate(CallBackEnumerate* listener);
  void removeCallBackEnumerate(CallBackEnumerate* listener);

  // KVR_Bus, as the library answers it (buses visited in bus-type order).
  ~KVR_Kavrone() override;
  // enumerateAssyncStart, then enumerateAssyncWaitFor.
  bool enumerate(bool keepTooOld, bool keepTooNew, bool third) override;
  unsigned int getDeviceCount() override;
  KVR_Device* getDevice(const std::string& uid) override;
  KVR_Device* getDevice(unsigned int index) override;
  void closeAndCleanDeviceList() override;
  KVR_BusType getBusType() const override { return KVR_BusType_Library; }
  // Does nothing: hosts register CallBackEnumerate listeners instead.
  void addCallBackOnDeviceFound(KVR_Bus::CallBackOnDeviceFound* listener) override;
  void lockAll() override;
  bool tryLockAll() override;
  void unlockAll() override;
  bool isValidDevice(const KVR_Device* device) const override;
  void purgeDevices() override;
  KVR_BusConfiguration* getBusConfiguration() override { return nullptr; }
  // Error 19, false.
  bool networksChanged(bool flag) override;
  KVR_Device* getDeviceByTransportKey(const std::string& key) override;
  std::list<KVR_Device*> getDeviceByUid(const std::string& uid) override;

  // The device with its mutex locked (the caller unlocks it), or null.
  virtual KVR_Device* getAndLockDevice(const std::string& uid);
  virtual bool enumerateAssyncStart(bool keepTooOld, bool keepTooNew, bool third);
  virtual bool enumerateAssyncIsRunning();
  // Waits up to 60 s for the end; false with 17 when it did not come, with 62
  // when a bus failed.
  virtual bool enumerateAssyncWaitFor();
  virtual bool startRpcServer();
  virtual bool stopRpcServer();
  // -2 enables all four types (true only when all four succeed).
  virtual bool enableBus(KVR_BusType type);
  virtual bool isBusEnabled(KVR_BusType type);
  // -2 disables all four. Refused with error 24 while an enumeration runs,
  // and with error 63 on the bus's own receive thread (a DMX-in callback of
  // an Art-Net node or a ZelNet device): the bus's thread cannot delete it.
  // Until the old bus is deleted, enabling its type again is refused with 24.
  // The bus is deleted before this returns, and its devices with it: a host
  // must not use the pointers of that bus's devices afterwards (it may drop
  // them when told onDeviceListChanged). A device call already in progress
  // on another thread, or the one whose listener called this, still ends
  // safely: it fails with error 14 where it has a result, and the device is
  // deleted when it returns. A device mutex the calling thread took outside
  // the device's calls (getAndLockDevice) must be released first.
  virtual void disableBus(KVR_BusType type);
  // The result of the bus's last enumeration; -1 before one finished on it.
  virtual KVR_ErrorCode getBusEnumerateStatus(KVR_BusType type);
  virtual bool isRpcServerRunning();
  bool isRpcServerRuning() { return isRpcServerRunning(); }

  KVR_BusConfiguration* getBusConfiguration(KVR_BusType type);
  template <KVR_BusType N>
  typename KVR_BusConfigurationClass<N>::Type* getBusConfiguration() {
    return dynamic_cast<typename KVR_BusConfigurationClass<N>::Type*>(getBusConfiguration(N));
  }

  // -2 searches every bus; type 0 falls back to type 1.
  KVR_Device* getDevice(const std::string& uid, KVR_BusType type);
  std::list<KVR_Device*> getDeviceByUid(const std::string& uid, KVR_BusType type);
  KVR_Device* getDeviceByPathUid(const std::string& pathUid) const;
  // Called by the buses when they add or remove a device.
  void registerDevice(KVR_Device* device);
  void unregisterDevice(KVR_Device* device);
  // The device with that UID, waiting up to timeoutMs for it to arrive; null
  // after the time-out (no error recorded). notifyListeners says whether the
  // hot-plug listeners are told of the awaited arrival too. Every hold of the
  // library mutex is released while waiting.
  KVR_Device* waitForDeviceWithUID(const std::string& uid, unsigned int timeoutMs, bool notifyListeners,
                                   bool lockDevice);

  // The InterCom link, from the first setSoftware on; null before it and
  // while this build has no link.
  KVR_InterCom* getInterCom() const;
  // The networks manager, created on first use.
  KVR_NetworksManager& getNetworksManager();
  KVR_NetworksManager& getNetworksManger() { return getNetworksManager(); }
  std::list<const KVR_Network*> getUsedNetworks();
  // Re-reads the used networks, tells every enabled bus, and probes the
  // maker's server again.
  void refreshNetworksList();

  // The library pool, on which buses and devices run their jobs.
  KVR_ThreadPool* getThreadPool() const { return m_threadPool; }

 private:
  friend class KVR_EnumerateThread;
  friend class KVR_InterComSeam;

  struct Waiter;

  KVR_Kavrone();

  // KVR_Bus::CallBackOnDeviceFound and KVR_Bus::CallBackHotPlug, on the
  // reporting bus's thread.
  void onDeviceFound(KVR_BusType busType, int status, std::string name, std::string description) override;
  bool onDeviceArrival(KVR_Device* device, int status, const KVR_BusType& busType, const std::string& typeName,
                       const std::string& description) override;
  bool onDeviceLeft(KVR_Device* device, const KVR_BusType& busType) override;
  void onDeviceListChanged() override;

  // Called by an enumeration thread when its bus's discovery is over.
  void pEnumerateThreadFinished(KVR_EnumerateThread* thread, KVR_BusType busType, KVR_ErrorCode error);
  // Creates and starts the enumeration thread of a bus (thread list locked);
  // 0, or the error when the thread could not run.
  KVR_ErrorCode pStartEnumerateThread(KVR_Bus* bus, bool keepTooOld, bool keepTooNew, bool third);
  // Reports the end of the enumeration and clears the enumerating flag.
  void pEndEnumeration();
  // Waits until every enumeration thread object is gone.
  void pWaitEnumerationThreadsGone();
  void pEnumerationThreadCreated();
  void pEnumerationThreadDeleted();
  // Releases this thread's holds on a bus taken out of the bus map and deletes it.
  void pDeleteBus(KVR_Bus* bus);

  std::map<KVR_BusType, KVR_Bus*> m_buses;
  // Types whose bus disableBus has taken out of the map and not yet deleted.
  std::set<KVR_BusType> m_busesGoingAway;
  std::map<KVR_BusType, KVR_ErrorCode> m_enumerationStatus;
  mutable KVR_ReadWriteLock m_statusLock;
  std::atomic<KVR_SoftwareCode> m_softwareCode{-1};
  std::atomic<KVR_SoftwareProfile*> m_softwareProfile{nullptr};
  std::string m_softwareName;
  mutable KVR_Mutex m_softwareMutex{KVR_Mutex::Mode0};
  KVR_ListenerManager<CallBackEnumerate> m_enumerationListeners;
  std::list<Waiter*> m_awaitedDevices;
  KVR_Mutex m_awaitedMutex{KVR_Mutex::Mode0};
  std::list<KVR_Bus*> m_lockedBuses;
  KVR_ThreadPool* m_threadPool = nullptr;
  std::list<KVR_EnumerateThread*> m_enumerationThreads;
  KVR_ReadWriteLock m_threadListLock;
  // The enumerating flag and the count of enumeration thread objects alive,
  // both guarded by the enumeration mutex; the end condition is woken when
  // either changes.
  bool m_enumerating = false;
  int m_liveEnumerationThreads = 0;
  KVR_Mutex m_enumerationMutex{KVR_Mutex::Mode0};
  KVR_WaitCondition m_enumerationEnded;
  KVR_HighResolutionTimer m_enumerationTimer;
  std::atomic<KVR_InterComSeam*> m_interCom{nullptr};
  KVR_NetworksManager* m_networksManager = nullptr;
  KVR_Mutex m_networksMutex{KVR_Mutex::Mode0};
  std::map<std::string, KVR_Device*> m_pathMap;
  mutable KVR_ReadWriteLock m_pathMapLock;
};

// The singleton under a free name: KVR_Kavrone::getInstance.
KVR_API KVR_Kavrone& libKavrone();

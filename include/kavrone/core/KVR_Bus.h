#pragma once

#include <kavrone/core/KVR_BusType.h>
#include <kavrone/runtime/KVR_ApiObject.h>
#include <kavrone/runtime/KVR_Export.h>
#include <kavrone/runtime/KVR_Listener.h>
#include <kavrone/runtime/KVR_ListenerManager.h>
#include <kavrone/runtime/KVR_Mutex.h>
#include <kavrone/runtime/KVR_ReadWriteLock.h>

#include <list>
#include <map>
#include <set>
#include <string>
#include <vector>

class KVR_BusConfiguration;
class KVR_BusContext;
class KVR_Device;
class KVR_Kavrone;

// One way in which devices reach the host (the maker's USB devices, the same
// through a second driver, the maker's network protocol, Art-Net), and the
// base of the library singleton, which is a bus over all buses.
//
// The bus is its own mutex (recursive). Lock order: the library mutex, then
// the bus mutex, then the devices' mutexes in the order of getDevice(0),
// getDevice(1) and so on. The UID index, the destroyed list and the listener
// managers have their own innermost locks.
//
// A device that leaves the bus is put into state 12 "Device Destroyed" and
// kept until purgeDevices() or the bus's destruction, so a host that still
// holds the pointer reads a destroyed device, not freed memory. Freeing then
// never waits for the device's calls in progress nor for the threads that
// hold or wait for its mutex: the last of them deletes it (KVR_Device,
// "Lifetime").
class KVR_API KVR_Bus : public KVR_ApiObject, public KVR_Mutex {
 public:
  // Told of each device a discovery finds, usable or not (status 0 usable,
  // 3 firmware too old, 4 firmware too new, 6 a device of the maker that the
  // library lists but does not drive, 7 used by another program, 8 not
  // openable, 9 access refused, 10 not reachable from the local adapters), on
  // the thread that runs the discovery or collects its answers. Hot-plug
  // arrivals carry the same statuses.
  class CallBackOnDeviceFound : public KVR_Listener {
   public:
    ~CallBackOnDeviceFound() override = default;
    virtual void onDeviceFound(KVR_BusType busType, int status, std::string name, std::string description) = 0;
  };

  // Told when devices arrive or leave between enumerations, on the bus's own
  // threads (a library pool job for USB, receive or pool threads for the
  // network buses).
  class CallBackHotPlug : public KVR_Listener {
   public:
    ~CallBackHotPlug() override = default;
    virtual bool onDeviceArrival(KVR_Device* device, int status, const KVR_BusType& busType,
                                 const std::string& typeName, const std::string& description) = 0;
    virtual bool onDeviceLeft(KVR_Device* device, const KVR_BusType& busType) = 0;
    virtual void onDeviceListChanged() = 0;
  };

  ~KVR_Bus() override;

  // The bus's discovery. The flags keep devices whose opening fails with
  // error 36 (first) or 37 (second); the third is carried along.
  virtual bool enumerate(bool keepTooOld, bool keepTooNew, bool third) = 0;
  virtual unsigned int getDeviceCount() = 0;
  // The first device indexed under the UID, or null.
  virtual KVR_Device* getDevice(const std::string& uid);
  virtual KVR_Device* getDevice(unsigned int index) = 0;
  // Closes the bus's devices and empties its list.
  virtual void closeAndCleanDeviceList() = 0;
  virtual KVR_BusType getBusType() const = 0;
  // A listener added twice is called twice.
  virtual void addCallBackOnDeviceFound(CallBackOnDeviceFound* listener);
  virtual void removeCallBackOnDeviceFound(CallBackOnDeviceFound* listener);
  virtual void addCallBackHotPlug(CallBackHotPlug* listener);
  virtual void removeCallBackHotPlug(CallBackHotPlug* listener);
  virtual bool hasCallBackHotPlug(CallBackHotPlug* listener);
  // Locks the bus mutex and every live device's mutex; returns with all held.
  virtual void lockAll();
  // The same without blocking; on the first refusal releases what it took.
  virtual bool tryLockAll();
  virtual void unlockAll();
  // Whether the pointer is one of the bus's live devices.
  virtual bool isValidDevice(const KVR_Device* device) const = 0;
  // Frees the destroyed devices.
  virtual void purgeDevices();
  virtual KVR_BusConfiguration* getBusConfiguration() = 0;
  // The local networks changed; a network bus drops the devices it can no
  // longer reach.
  virtual bool networksChanged(bool flag) = 0;
  // The device whose USB transfer identifies itself by the key; null here.
  virtual KVR_Device* getDeviceByTransportKey(const std::string& key);
  // Every device indexed under the UID, in index order.
  virtual std::list<KVR_Device*> getDeviceByUid(const std::string& uid);
  // Whether the calling thread is one the bus runs itself and calls the host
  // back on (a network bus's receive thread, where DMX-in callbacks run). The
  // bus cannot be deleted from there: the thread would outlive its bus.
  virtual bool isOwnThread() const;

  // "ZelUsb", "ZelUsb-Secondary", "ZelNet", "ArtNet", else "Unknown Bus".
  static std::string getNameForBusType(KVR_BusType type);

  // What the bus and its devices use of the library around them (its pool,
  // its networks, its device registry): the context the bus was made with,
  // else the library singleton's.
  KVR_BusContext& getContext() const;

 protected:
  KVR_Bus();

  // Bookkeeping of the concrete buses.
  void addDevice(KVR_Device* device);
  // Drops every index entry that holds this device.
  void removeDevice(KVR_Device* device);
  // Puts the device into state 12 and keeps it in the destroyed list.
  void destroyDevice(KVR_Device* device);
  // Empties the UID index without touching the devices.
  void clearDeviceList();

  void emitDeviceFound(int status, std::string name, std::string description);
  // True when any listener answered true.
  bool emitDeviceArrival(KVR_Device* device, int status, const std::string& typeName, const std::string& description);
  bool emitDeviceLeft(KVR_Device* device);
  void emitDeviceListChanged();

  // Marks the destroyed devices and then the bus itself about to be destroyed.
  void pAboutToBeDestroyed() override;

  // Frees a device: tells it it is about to be destroyed under its mutex,
  // then deletes it, or leaves that to the last thread still in one of its
  // calls or holding or waiting for its mutex.
  static void freeDevice(KVR_Device* device);

  KVR_ListenerManager<CallBackOnDeviceFound> m_deviceFoundListeners;
  KVR_ListenerManager<CallBackHotPlug> m_hotPlugListeners;

 private:
  friend class KVR_Kavrone;
  friend class KVR_BusFactory;

  KVR_BusContext* m_context = nullptr;
  std::vector<KVR_Device*> m_destroyedDevices;
  KVR_ReadWriteLock m_destroyedLock;
  // The devices each lockAll/tryLockAll locked, innermost last; only the
  // thread holding the bus mutex touches it. unlockAll lets go of exactly
  // those: a device listed meanwhile was never locked, and one that left
  // meanwhile is kept (not freed) while it is held.
  std::vector<std::vector<KVR_Device*>> m_lockedDevices;
  std::multimap<std::string, KVR_Device*> m_uidIndex;
  KVR_ReadWriteLock m_indexLock;
  // The registered hot-plug listeners, for hasCallBackHotPlug.
  std::multiset<CallBackHotPlug*> m_hotPlugRegistered;
  KVR_Mutex m_hotPlugRegisteredMutex{KVR_Mutex::Mode0};
};

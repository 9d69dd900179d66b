#pragma once

#include <kavrone/core/KVR_BusType.h>
#include <kavrone/core/KVR_Interface.h>
#include <kavrone/runtime/KVR_ApiObject.h>
#include <kavrone/runtime/KVR_Export.h>
#include <kavrone/runtime/KVR_Listener.h>
#include <kavrone/runtime/KVR_ListenerManager.h>
#include <kavrone/runtime/KVR_Mutex.h>
#include <kavrone/runtime/KVR_WaitCondition.h>
#include <kavrone/runtime/values/KVR_WString.h>

#include <atomic>
#include <cstdint>
#include <string>

// The state of a device. A plain 32-bit integer; names come from
// KVR_Device::getNameForDeviceState.
using KVR_DeviceState = int32_t;

enum : KVR_DeviceState {
  KVR_DeviceState_Closed = 0,
  KVR_DeviceState_OpenNotInitialised = 1,
  KVR_DeviceState_NeedFirmwareUpgrade = 2,
  KVR_DeviceState_NeedFirmwareDowngrade = 3,
  KVR_DeviceState_Open = 5,
  KVR_DeviceState_OpenPartial = 6,
  KVR_DeviceState_Error = 9,
  KVR_DeviceState_ErrorDisconnected = 10,
  KVR_DeviceState_Restarting = 11,
  // Final: the device has left its bus.
  KVR_DeviceState_Destroyed = 12,
  KVR_DeviceState_BusyByAnotherApp = 13,
  // Used by the families; it has no name.
  KVR_DeviceState_Unnamed = 14,
};

// A model (or bootloader variant) of device: an index into the type-name
// table, 0 to 57.
using KVR_DeviceTypeId = int32_t;

// Base of every device: its state and state-change listeners, the open and
// close protocol over the family's transport, the identity texts and the
// capability facets (concrete classes supply them).
//
// The device is its own mutex (recursive). It serialises open, close,
// restart, the state changes and the ownership flags; a bus takes it after
// the bus mutex. State-change listeners are called with the device mutex held
// on the thread that changed the state, and must not wait for another thread
// that needs the device.
//
// Lifetime: a device belongs to its bus, which frees it when it purges its
// destroyed devices, when it is deleted (KVR_Kavrone::disableBus,
// KVR_Kavrone::destroyInstance) or when a discovery drops it. Freeing puts the
// device into state 12 and then never waits: the memory stays while any
// thread still holds the device mutex or is blocked taking it (each recursive
// hold counts; a lost tryLock does not), waits for its state change, or runs a
// call that holds a CallGuard (the calls of this class do), and the last of
// them to let go deletes the device, on its own thread. Such a call ends with
// error 14 (KVR_Error_DeviceDisconnected) where it has a result; a wait for a
// state change on a destroyed device fails at once with that error, as no
// change can come. So a thread that holds the mutex for ever, or never
// returns from a listener, keeps the device's memory but never blocks the
// thread that frees it. A call or a lock begun after the bus let the device go
// reaches freed memory: a host stops using a device once told it left
// (onDeviceLeft, state 12) or once it disabled its bus.
class KVR_API KVR_Device : public KVR_ApiObject, public virtual KVR_Object, public virtual KVR_Mutex {
 public:
  // Marks a call in progress for its scope, so that the device outlives the
  // call when its bus frees it meanwhile. The device's own calls take one;
  // so does any family or facet call that runs without holding the device
  // mutex throughout (a transfer, a DMX send), declared before any lock of
  // the device so that it is left last.
  class CallGuard {
   public:
    explicit CallGuard(KVR_Device& device) : m_device(device) { m_device.pEnterCall(); }
    ~CallGuard() { m_device.pLeaveCall(); }
    CallGuard(const CallGuard&) = delete;
    CallGuard& operator=(const CallGuard&) = delete;

    // The device has left its bus (state 12): the call should stop and fail
    // with KVR_Error_DeviceDisconnected.
    bool deviceGone() const { return m_device.getDeviceState() == KVR_DeviceState_Destroyed; }

   private:
    KVR_Device& m_device;
  };

  class DeviceStateChangeListener : public KVR_Listener {
   public:
    ~DeviceStateChangeListener() override = default;
    virtual void onDeviceStateChange(KVR_Device* device, KVR_DeviceState oldState, KVR_DeviceState newState) = 0;
  };

  // Names of the states 0 to 14 ("Unknown state" for the values without one).
  static const std::string StateName[15];

  ~KVR_Device() override;

  // Capability facets: the base has none (getInterface records error 19).
  virtual bool isInterfaceSupported(KVR_InterfaceType type) const;
  virtual KVR_Interface* getInterface(KVR_InterfaceType type);
  virtual KVR_DeviceTypeId getDeviceTypeId() const = 0;
  virtual KVR_BusType getOwnerBusType() const = 0;
  // The device picture; empty here.
  virtual std::string getSVG() const;
  virtual KVR_WString getDeviceName();
  virtual bool canRestart();
  // open(true) with retries while the device answers 18 or 29; error 17 when
  // the time is up.
  virtual bool open_NoTryAgain(unsigned long long timeoutMs);
  // The family's hook, called under the device mutex after each state change.
  virtual void pOnStateChanged(KVR_DeviceState oldState, KVR_DeviceState newState);
  // The family opens its transport; true here.
  virtual bool pOpenTransport(bool fullOpen);
  virtual bool pRestart(bool first, bool second);
  // Changes the state; families extend it to close their transport.
  virtual void setDeviceState(KVR_DeviceState state, KVR_ErrorCode error);
  virtual bool pIsCommunicationOpen() const = 0;
  // Rebuilds what the device keeps beside its transport after an open: on a
  // full open the file manager is replaced by a new one from
  // pCreateFileManager (the old one is deleted). True.
  virtual bool resetAuxiliaryObject(bool fullOpen);
  // The family's file manager, owned by the device from then on; null here
  // (a device without file storage).
  virtual KVR_FileManagerInterface* pCreateFileManager();
  // The id of the library instance that holds the device (0 for none).
  virtual unsigned long long getBusyApplication();
  // Asks the other library instances to close the device and waits, at most
  // timeoutMs, until it is no longer "Busy by another app" here.
  virtual bool closeDeviceInOtherKvrInstance(unsigned long long timeoutMs);
  virtual bool hack();
  // The maker's families read the configuration from the instance that holds
  // the device and set applicationId to it; error 19 here.
  virtual bool pInitializeBusyDevice(unsigned long long& applicationId);
  // Waits at most timeoutMs for the next state change; true when one came.
  // The caller normally holds the device mutex; it is released while waiting.
  virtual bool waitForStateChange(unsigned long long timeoutMs);
  // "USB" for USB devices, "NET-" and the address for network devices.
  virtual std::string getConnectionName() const = 0;
  // getConnectionName(), "-", pGetUID(): the key of the library's path map.
  virtual std::string getPathUid() const;
  virtual std::string pGetUID() const = 0;

  // The facet of type N cast to its class (see KVR_InterfaceClass), or null
  // when the device has none or it is of another class. A class that
  // overrides getInterface(type) brings this back with
  // `using KVR_Device::getInterface;`.
  template <KVR_InterfaceType N>
  typename KVR_InterfaceClass<N>::Type* getInterface() {
    return dynamic_cast<typename KVR_InterfaceClass<N>::Type*>(getInterface(N));
  }

  // Opens the device fully (true) or without its full initialisation (false).
  bool open(bool fullOpen);
  // Moves an open device to the given state (0 normally, 9 after an error, 10
  // when it disappears, 11 for a restart); a Closed or Busy device ignores it,
  // and so does a close called from within a running close.
  void close(KVR_DeviceState state, KVR_ErrorCode error);
  bool isOpen() const { return m_state.load() == KVR_DeviceState_Open; }
  bool isClosing() const { return m_closing.load(); }
  // True also while a close waits for the device lock: a long exchange that
  // holds the lock ends early when it sees this.
  bool isCloseRequested() const { return m_closing.load() || m_closeRequests.load() > 0; }
  bool isCommunicationOpen() const;
  // Asks the processor for the lines every call under the device mutex
  // reads: the state and the count of calls in progress. Reads and changes
  // nothing.
  void prefetchForCall() const {
    __builtin_prefetch(&m_state);
    __builtin_prefetch(&m_calls);
  }

  KVR_DeviceState getDeviceState() const { return m_state.load(); }
  std::string getDeviceStateName() const { return getNameForDeviceState(getDeviceState()); }
  static std::string getNameForDeviceState(KVR_DeviceState state);

  const std::string& getDeviceTypeName() const { return getDeviceTypeNameForTypeId(getDeviceTypeId()); }
  // The name of the type id; "Unknown" for an id outside the table.
  static const std::string& getDeviceTypeNameForTypeId(KVR_DeviceTypeId id);

  std::string getUID() const { return pGetUID(); }

  // The file manager built by the last full open, or null. A later full open
  // replaces (and deletes) it.
  KVR_FileManagerInterface* fileManagerInterface() const { return m_fileManager; }

  bool restart(bool first, bool second);

  // A null listener is ignored.
  void addDeviceStateChangeListener(DeviceStateChangeListener* listener);
  void removeDeviceStateChangeListener(DeviceStateChangeListener* listener);
  // deferred is set true when the listener was being called at that moment
  // (its removal then completes after the call).
  void removeDeviceStateChangeListener(DeviceStateChangeListener* listener, bool* deferred);
  // Switches the telling of listeners on or off; waiters and the other
  // library instances are still told.
  void setStateChangeNotification(bool on) { m_stateChangeNotification = on; }

  // The host claims the device, so a bus refreshing its list keeps it.
  bool takeOwnerShip();
  bool releaseOwnerShip();
  bool isUserOwnerShip() const { return m_userOwnerShip.load(); }

  void setCredential(const std::string& credential);
  std::string getCredential() const;

  // The state change under the device mutex; a destroyed device never changes.
  void changeState(KVR_DeviceState state);

 protected:
  KVR_Device();

  // Opens the transport and moves the device to state 1.
  bool pOpenCommunication(bool fullOpen);
  // Closes an open device and moves it to state 12 before it is deleted.
  void pAboutToBeDestroyed() override;
  // Each hold of the device mutex, and each thread blocked taking it, counts
  // as a call in progress (see "Lifetime"). A class that overrides these
  // calls them.
  void pHolderEntered() override { pEnterCall(); }
  void pHolderLeft() override { pLeaveCall(); }
  // Right before the device is deleted, with no lock of it held and no call
  // of it in progress: a class whose own threads use the device's virtual
  // functions ends them here, since its destructors run from the most
  // derived class down and such a thread would call into a half-destroyed
  // object. Called on the thread that deletes the device.
  virtual void pBeforeDelete() {}

 private:
  friend class KVR_Bus;
  // Opens a device a factory tool flashed without the full initialisation.
  friend class KVR_DeviceReopenHook;

  void pApplyState(KVR_DeviceState state);
  void pEnterCall();
  // Deletes the device when this was the last call of a device already let go.
  void pLeaveCall();
  // The bus lets the device go: deleted now, or by the last call in progress.
  void pRelease();
  // Records error 14 when the device left its bus during the call; false then.
  bool pStillAttached();

  std::atomic<KVR_DeviceState> m_state{KVR_DeviceState_Closed};
  KVR_WaitCondition m_stateCondition;
  KVR_ListenerManager<DeviceStateChangeListener> m_stateListeners;
  std::atomic<bool> m_userOwnerShip{false};
  std::atomic<bool> m_stateChangeNotification{true};
  std::atomic<unsigned long long> m_busyApplication{0};
  std::string m_credential;
  mutable KVR_Mutex m_credentialMutex{KVR_Mutex::Mode0};
  std::atomic<bool> m_closing{false};
  std::atomic<int> m_closeRequests{0};
  // The DMX universes' I/O modes were saved at a disconnection; guarded by
  // the device mutex.
  bool m_universeModesSaved = false;
  // Owned; replaced under the device mutex.
  KVR_FileManagerInterface* m_fileManager = nullptr;
  // Calls in progress and holds of the device mutex, with flags for a device
  // its bus has let go and for one being deleted.
  std::atomic<uint32_t> m_calls{0};
};

#pragma once

#include <kavrone/core/KVR_Interface.h>
#include <kavrone/runtime/KVR_ErrorCode.h>
#include <kavrone/runtime/KVR_Export.h>
#include <kavrone/runtime/KVR_Listener.h>
#include <kavrone/runtime/KVR_ListenerManager.h>
#include <kavrone/runtime/values/KVR_WString.h>

#include <atomic>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

// The remote-control facet: the host drives a device the way a person at the
// device or at its remote would. It triggers scenes and scene actions, asks
// for the state of the device's zones, sends the device's own events, reads
// files from the device and learns the device's state as named properties.
//
// This class keeps the started flag, the protocol and the listeners, and
// fixes the order of the operations; a transport (the network remote
// control) does the talking and each model supplies its vocabulary of
// properties and events. Implementations do their own work first and call
// startRemoteControlling / stopRemoteControlling of this class last.
//
// Listeners are called on the emitting thread: the stopping thread for
// onConnexionClosed, the transport's receive thread or a library worker for
// properties and zone records. No lock of this class is held meanwhile.
class KVR_API KVR_RemoteControlInterface : public KVR_Interface {
 public:
  enum RemoteControlProtocol : int32_t {
    // A TCP connection (and login) of the remote control's own.
    RemoteControlProtocol_Tcp = 0,
    // Datagrams to the device's port 2430.
    RemoteControlProtocol_Udp = 1,
  };

  enum SceneAction : int32_t {
    SceneOff = 0,
    SceneOn = 1,
    ScenePauseOff = 2,
    ScenePauseOn = 3,
    SceneReset = 4,
    SceneDimmerSet = 5,
    SceneSpeedSet = 6,
    SceneColorSet = 7,
    BlackOutOff = 8,
    BlackOutOn = 9,
    SceneSaturationSet = 10,
    SceneHueSet = 11,
  };

  // The numbered event types; which of them an event takes is the model's
  // answer.
  enum EventType : int32_t {
    EventType1 = 1,
    EventType2 = 2,
    EventType3 = 3,
    EventType4 = 4,
    EventType5 = 5,
    EventType6 = 6,
    EventType7 = 7,
    EventType8 = 8,
  };

  // Implemented by the host; every operation does nothing unless overridden.
  class StateListener : public KVR_Listener {
   public:
    ~StateListener() override = default;
    // A text property changed (or is reported again).
    virtual void onPropertyChange(const std::string& name, const KVR_WString& value) {
      (void)name;
      (void)value;
    }
    // A numeric property changed (or is reported again).
    virtual void onPropertyChange(const std::string& name, int value) {
      (void)name;
      (void)value;
    }
    // A zone record of 22 bytes (the zone number, then its data); the
    // pointer is valid only during the call.
    virtual void onZoneRecord(const unsigned char* record) { (void)record; }
    // Remote control stopped, with the reason (0 without error).
    virtual void onConnexionClosed(KVR_ErrorCode code) { (void)code; }
  };

  // The byte size of the record onZoneRecord receives.
  static constexpr size_t ZoneRecordSize = 22;

  // A facet still started tells its listeners onConnexionClosed(0); the
  // listeners are the host's and are not deleted.
  ~KVR_RemoteControlInterface() override;

  std::string getInterfaceName() const override { return "Remote Control"; }
  virtual std::vector<std::string> getSupportedProperties() = 0;
  virtual std::vector<std::string> pGetSupportedEvent() = 0;
  virtual bool sendEvent(const std::string& event, const EventType& type, bool flag) = 0;
  virtual bool isRemoteControlStarted() { return m_started.load(); }
  virtual bool readRemoteFile(const std::string& name, std::vector<unsigned char>& data) = 0;
  // The model that next parses a status message reports every value it
  // holds, not only those that changed, and clears the request.
  virtual void emitAllStatusValues() { m_emitAll = true; }
  virtual bool pTrigerScene(SceneAction action, unsigned int scene, unsigned short value1, unsigned short value2,
                            unsigned int value3) = 0;
  virtual bool authenticate(const std::string& password) = 0;
  virtual bool updateZone(unsigned short zone) = 0;
  virtual std::set<EventType> pGetSupportedEventType(const std::string& event) = 0;
  // Stores the protocol and sets the started flag.
  virtual bool startRemoteControlling(RemoteControlProtocol protocol);
  // Clears the started flag, then tells every listener onConnexionClosed.
  virtual void stopRemoteControlling(KVR_ErrorCode code);
  virtual bool pUpdateAllZone() = 0;
  virtual RemoteControlProtocol getRemoteControlProtocol() { return m_protocol.load(); }
  virtual unsigned int getModelConstant() = 0;
  virtual bool getModelFlag() = 0;

  // The host's entry points. A null listener is ignored.
  void addListener(StateListener* listener) { m_listeners.addListener(listener); }
  void removeListener(StateListener* listener) { m_listeners.removeListener(listener); }
  bool startRemoteControling(RemoteControlProtocol protocol) { return startRemoteControlling(protocol); }
  void stopRemoteControling(KVR_ErrorCode code) { stopRemoteControlling(code); }
  bool trigerScene(SceneAction action, unsigned int scene, unsigned short value1, unsigned short value2,
                   unsigned int value3) {
    return pTrigerScene(action, scene, value1, value2, value3);
  }
  bool updateAllZone() { return pUpdateAllZone(); }
  std::vector<std::string> getSupportedEvent() { return pGetSupportedEvent(); }
  std::set<EventType> getSupportedEventType(std::string event) { return pGetSupportedEventType(event); }
  // The action's name; empty outside 0 to 11.
  static std::string getSceneActionNames(SceneAction action);
  // Types 1 to 7.
  static std::set<EventType> getDefaultSupportedEventTypes();

 protected:
  KVR_RemoteControlInterface() : KVR_Interface(KVR_InterfaceType_RemoteControl) {}

  // For the transports and the models.
  void emitPropertyChange(const std::string& name, const KVR_WString& value);
  void emitPropertyChange(const std::string& name, int value);
  void emitZoneRecord(const unsigned char* record);
  // The emit-all request, read and cleared by the model.
  bool isEmitAllRequested() const { return m_emitAll.load(); }
  void clearEmitAllRequest() { m_emitAll = false; }

 private:
  std::atomic<bool> m_started{false};
  std::atomic<RemoteControlProtocol> m_protocol{RemoteControlProtocol_Tcp};
  KVR_ListenerManager<StateListener> m_listeners;
  std::atomic<bool> m_emitAll{false};
};

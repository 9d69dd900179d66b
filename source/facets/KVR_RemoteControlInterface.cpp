#include "kavrone/facets/KVR_RemoteControlInterface.h"

#include <array>

namespace {

const std::array<std::string, 12> kSceneActionNames = {
    "SceneOff",      "SceneOn",       "ScenePauseOff", "ScenePauseOn", "SceneReset",         "SceneDimmerSet",
    "SceneSpeedSet", "SceneColorSet", "BlackOutOff",   "BlackOutOn",   "SceneSaturationSet", "SceneHueSet"};

}  // namespace

KVR_RemoteControlInterface::~KVR_RemoteControlInterface() {
  if (m_started.exchange(false)) m_listeners.emit(&StateListener::onConnexionClosed, KVR_Error_NoError);
}

bool KVR_RemoteControlInterface::startRemoteControlling(RemoteControlProtocol protocol) {
  m_protocol = protocol;
  m_started = true;
  return true;
}

void KVR_RemoteControlInterface::stopRemoteControlling(KVR_ErrorCode code) {
  m_started = false;
  m_listeners.emit(&StateListener::onConnexionClosed, code);
}

std::string KVR_RemoteControlInterface::getSceneActionNames(SceneAction action) {
  const auto index = static_cast<int32_t>(action);
  if (index < 0 || index >= static_cast<int32_t>(kSceneActionNames.size())) return "";
  return kSceneActionNames[static_cast<size_t>(index)];
}

std::set<KVR_RemoteControlInterface::EventType> KVR_RemoteControlInterface::getDefaultSupportedEventTypes() {
  return {EventType1, EventType2, EventType3, EventType4, EventType5, EventType6, EventType7};
}

void KVR_RemoteControlInterface::emitPropertyChange(const std::string& name, const KVR_WString& value) {
  void (StateListener::*callback)(const std::string&, const KVR_WString&) = &StateListener::onPropertyChange;
  m_listeners.emit(callback, name, value);
}

void KVR_RemoteControlInterface::emitPropertyChange(const std::string& name, int value) {
  void (StateListener::*callback)(const std::string&, int) = &StateListener::onPropertyChange;
  m_listeners.emit(callback, name, value);
}

void KVR_RemoteControlInterface::emitZoneRecord(const unsigned char* record) {
  m_listeners.emit(&StateListener::onZoneRecord, record);
}

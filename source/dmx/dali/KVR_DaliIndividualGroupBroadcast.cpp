#include "kavrone/dmx/dali/KVR_DaliIndividualGroupBroadcast.h"

#include "kavrone/dmx/dali/KVR_Dali.h"
#include "kavrone/runtime/KVR_MutexLocker.h"

namespace {

constexpr uint16_t kDtr0 = 0xA300;

}  // namespace

bool KVR_DaliIndividualGroupBroadcast::pCommand(uint8_t command, uint8_t& reply) {
  return m_owner->sendAddressedCommand(getDaliAddress(), command, reply);
}

bool KVR_DaliIndividualGroupBroadcast::pWithDtr0(uint8_t value, uint8_t command) {
  KVR_MutexLocker locker(m_owner->getSequenceMutex());
  if (!m_owner->sendSpecialCommand(kDtr0, value, m_reply)) return false;
  return pCommand(command);
}

bool KVR_DaliIndividualGroupBroadcast::sendDirectArcPower(uint8_t level) {
  if (level >= 255) return false;
  return m_owner->sendAddressedArcPower(getDaliAddress(), level, m_reply);
}

bool KVR_DaliIndividualGroupBroadcast::sendOff() {
  return pCommand(0);
}
bool KVR_DaliIndividualGroupBroadcast::sendUp() {
  return pCommand(1);
}
bool KVR_DaliIndividualGroupBroadcast::sendDown() {
  return pCommand(2);
}
bool KVR_DaliIndividualGroupBroadcast::sendStepUp() {
  return pCommand(3);
}
bool KVR_DaliIndividualGroupBroadcast::sendStepDown() {
  return pCommand(4);
}
bool KVR_DaliIndividualGroupBroadcast::sendRecallMaxLevel() {
  return pCommand(5);
}
bool KVR_DaliIndividualGroupBroadcast::sendRecallMinLevel() {
  return pCommand(6);
}
bool KVR_DaliIndividualGroupBroadcast::sendStepDownAndOff() {
  return pCommand(7);
}
bool KVR_DaliIndividualGroupBroadcast::sendOnAndStepUp() {
  return pCommand(8);
}
bool KVR_DaliIndividualGroupBroadcast::sendEnableDapcSequence() {
  return pCommand(9);
}
bool KVR_DaliIndividualGroupBroadcast::sendGoToLastActiveLevel() {
  return pCommand(10);
}

bool KVR_DaliIndividualGroupBroadcast::sendGoToScene(uint8_t scene) {
  return scene < 16 && pCommand(static_cast<uint8_t>(16 + scene));
}

bool KVR_DaliIndividualGroupBroadcast::sendReset() {
  return pCommand(32);
}
bool KVR_DaliIndividualGroupBroadcast::sendStoreActualLevelInDTR0() {
  return pCommand(33);
}

bool KVR_DaliIndividualGroupBroadcast::sendSetOperatingMode(uint8_t value) {
  return value < 255 && pWithDtr0(value, 35);
}

bool KVR_DaliIndividualGroupBroadcast::sendResetMemoryBank(uint8_t value) {
  return value < 255 && pWithDtr0(value, 36);
}

bool KVR_DaliIndividualGroupBroadcast::sendIdentifyDevice() {
  return pCommand(37);
}

bool KVR_DaliIndividualGroupBroadcast::sendSetMaxLevel(uint8_t level) {
  return level < 255 && pWithDtr0(level, 42);
}

bool KVR_DaliIndividualGroupBroadcast::sendSetMinLevel(uint8_t level) {
  KVR_MutexLocker locker(m_owner->getSequenceMutex());
  if (!pCommand(161)) return false;
  if (level >= m_reply) return false;
  return pWithDtr0(level, 43);
}

bool KVR_DaliIndividualGroupBroadcast::sendSetSystemFailureLevel(uint8_t level) {
  return level < 255 && pWithDtr0(level, 44);
}

bool KVR_DaliIndividualGroupBroadcast::sendSetPowerOnLevel(uint8_t level) {
  return level < 255 && pWithDtr0(level, 45);
}

bool KVR_DaliIndividualGroupBroadcast::sendSetFadeTime(uint8_t value) {
  return value < 16 && pWithDtr0(value, 46);
}

bool KVR_DaliIndividualGroupBroadcast::sendSetFadeRate(uint8_t value) {
  return value < 16 && pWithDtr0(value, 47);
}

bool KVR_DaliIndividualGroupBroadcast::sendSetExtendedFadeTime(uint8_t value) {
  return value < 16 && pWithDtr0(value, 48);
}

bool KVR_DaliIndividualGroupBroadcast::sendSetScene(uint8_t scene, uint8_t level) {
  return scene < 16 && pWithDtr0(level, static_cast<uint8_t>(64 + scene));
}

bool KVR_DaliIndividualGroupBroadcast::sendRemoveFromScene(uint8_t scene) {
  return scene < 16 && pCommand(static_cast<uint8_t>(80 + scene));
}

bool KVR_DaliIndividualGroupBroadcast::sendQuerySceneLevel(uint8_t scene, uint8_t& reply) {
  return scene < 16 && pCommand(static_cast<uint8_t>(176 + scene), reply);
}

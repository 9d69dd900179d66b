#include "kavrone/dmx/dali/KVR_DaliFixture.h"

#include "kavrone/dmx/dali/KVR_Dali.h"
#include "kavrone/runtime/KVR_MutexLocker.h"

KVR_DaliFixture::KVR_DaliFixture(uint8_t shortAddress, uint32_t randomAddress, uint16_t groupMask, uint8_t fixtureType,
                                 uint8_t versionNumber, bool connected, KVR_Dali* owner)
    : KVR_Object("KVR_DaliFixture"),
      KVR_DaliIndividualGroupBroadcast(owner),
      m_shortAddress(shortAddress),
      m_randomAddress(randomAddress),
      m_addressByte(static_cast<uint8_t>(shortAddress << 1)),
      m_fixtureType(fixtureType),
      m_groupMask(groupMask),
      m_versionNumber(versionNumber),
      m_connected(connected) {}

KVR_DaliFixture::~KVR_DaliFixture() = default;

bool KVR_DaliFixture::pQuery(uint8_t command, uint8_t& reply) {
  return m_owner->sendCommand(0, m_shortAddress, command, reply);
}

bool KVR_DaliFixture::sendAddToGroup(uint8_t group) {
  if (group >= 16) return false;
  m_groupMask = static_cast<uint16_t>(m_groupMask | (1u << group));
  return pQuery(static_cast<uint8_t>(96 + group), m_ownReply);
}

bool KVR_DaliFixture::sendRemoveFromGroup(uint8_t group) {
  if (group >= 16) return false;
  m_groupMask = static_cast<uint16_t>(m_groupMask & ~(1u << group));
  return pQuery(static_cast<uint8_t>(112 + group), m_ownReply);
}

bool KVR_DaliFixture::sendSetShortAddress(uint8_t address) {
  KVR_MutexLocker locker(m_owner->getSequenceMutex());
  if (!m_owner->sendSpecialCommand(0xA300, address, m_ownReply)) return false;
  return pQuery(128, m_ownReply);
}

bool KVR_DaliFixture::sendEnableWriteMemory() {
  return pQuery(129, m_ownReply);
}

bool KVR_DaliFixture::sendQueryStatus(uint8_t& reply) {
  return pQuery(144, reply);
}
bool KVR_DaliFixture::sendQueryControlGearPresent(uint8_t& reply) {
  return pQuery(145, reply);
}
bool KVR_DaliFixture::sendQueryLampFailure(uint8_t& reply) {
  return pQuery(146, reply);
}
bool KVR_DaliFixture::sendQueryLampPowerOn(uint8_t& reply) {
  return pQuery(147, reply);
}
bool KVR_DaliFixture::sendQueryLimitError(uint8_t& reply) {
  return pQuery(148, reply);
}
bool KVR_DaliFixture::sendQueryResetState(uint8_t& reply) {
  return pQuery(149, reply);
}
bool KVR_DaliFixture::sendQueryMissingShortAddress(uint8_t& reply) {
  return pQuery(150, reply);
}
bool KVR_DaliFixture::sendQueryVersionNumber(uint8_t& reply) {
  return pQuery(151, reply);
}
bool KVR_DaliFixture::sendQueryContentDTR0(uint8_t& reply) {
  return pQuery(152, reply);
}
bool KVR_DaliFixture::sendQueryDeviceType(uint8_t& reply) {
  return pQuery(153, reply);
}
bool KVR_DaliFixture::sendQueryPhysicalMinimum(uint8_t& reply) {
  return pQuery(154, reply);
}
bool KVR_DaliFixture::sendQueryPowerFailure(uint8_t& reply) {
  return pQuery(155, reply);
}
bool KVR_DaliFixture::sendQueryContentDTR1(uint8_t& reply) {
  return pQuery(156, reply);
}
bool KVR_DaliFixture::sendQueryContentDTR2(uint8_t& reply) {
  return pQuery(157, reply);
}
bool KVR_DaliFixture::sendQueryOperatingMode(uint8_t& reply) {
  return pQuery(158, reply);
}
bool KVR_DaliFixture::sendQueryLightSourceType(uint8_t& reply) {
  return pQuery(159, reply);
}
bool KVR_DaliFixture::sendQueryActualLevel(uint8_t& reply) {
  return pQuery(160, reply);
}
bool KVR_DaliFixture::sendQueryMaxLevel(uint8_t& reply) {
  return pQuery(161, reply);
}
bool KVR_DaliFixture::sendQueryMinLevel(uint8_t& reply) {
  return pQuery(162, reply);
}
bool KVR_DaliFixture::sendQueryPowerOnLevel(uint8_t& reply) {
  return pQuery(163, reply);
}
bool KVR_DaliFixture::sendQuerySystemFailureLevel(uint8_t& reply) {
  return pQuery(164, reply);
}
bool KVR_DaliFixture::sendQueryFadeTime_FadeRate(uint8_t& reply) {
  return pQuery(165, reply);
}
bool KVR_DaliFixture::sendQueryManufacturerSpecificMode(uint8_t& reply) {
  return pQuery(166, reply);
}
bool KVR_DaliFixture::sendQueryNextDeviceType(uint8_t& reply) {
  return pQuery(167, reply);
}
bool KVR_DaliFixture::sendQueryExtendedFadeTime(uint8_t& reply) {
  return pQuery(168, reply);
}
bool KVR_DaliFixture::sendQueryControlGearFailure(uint8_t& reply) {
  return pQuery(170, reply);
}
bool KVR_DaliFixture::sendQueryGroup0_7(uint8_t& reply) {
  return pQuery(192, reply);
}
bool KVR_DaliFixture::sendQueryGroup8_15(uint8_t& reply) {
  return pQuery(193, reply);
}
bool KVR_DaliFixture::sendQueryRandomAddressH(uint8_t& reply) {
  return pQuery(194, reply);
}
bool KVR_DaliFixture::sendQueryRandomAddressM(uint8_t& reply) {
  return pQuery(195, reply);
}
bool KVR_DaliFixture::sendQueryRandomAddressL(uint8_t& reply) {
  return pQuery(196, reply);
}
bool KVR_DaliFixture::sendQueryReadMemoryLocation(uint8_t& reply) {
  return pQuery(197, reply);
}
bool KVR_DaliFixture::sendQueryExtendedVersionNumber(uint8_t& reply) {
  return pQuery(255, reply);
}

std::string KVR_DaliFixture::getFixtureTypeToString() const {
  switch (m_fixtureType) {
    case 0:
      return "Low pressure fluorescent";
    case 2:
      return "HID";
    case 3:
      return "Low voltage halogen";
    case 4:
      return "Incandescent";
    case 6:
      return "LED";
    case 7:
      return "OLED";
    case 252:
      return "Other than listed above";
    case 253:
      return "Unknown light source type";
    case 254:
      return "No light source";
    case 255:
      return "Multiple light source types";
    default:
      return "Reserved";
  }
}

#include "kavrone/dmx/dali/KVR_Dali.h"

#include "kavrone/dmx/dali/KVR_DaliBroadcast.h"
#include "kavrone/dmx/dali/KVR_DaliFixture.h"
#include "kavrone/dmx/dali/KVR_DaliGroup.h"
#include "kavrone/runtime/KVR_MutexLocker.h"

namespace {

constexpr uint8_t kBroadcastByte = 0xFE;

// Short, group and broadcast address bytes; the others open special
// commands, which are never repeated here.
bool isAddressingByte(uint8_t addressByte) {
  return (addressByte & 0x80) == 0 || (addressByte & 0xE0) == 0x80 || (addressByte | 1) == 0xFF;
}

bool isConfigurationCommand(uint8_t command) {
  return command >= 32 && command <= 129;
}

uint8_t addressByteOf(uint8_t addressType, uint8_t address) {
  switch (addressType) {
    case 0:
      return static_cast<uint8_t>(address << 1);
    case 0x80:
      return static_cast<uint8_t>(0x80 | (address << 1));
    case 0xFE:
      return kBroadcastByte;
    default:
      return address;
  }
}

}  // namespace

KVR_Dali::KVR_Dali() : KVR_Object("KVR_Dali") {
  for (uint8_t i = 0; i < 16; ++i) m_groups.push_back(new KVR_DaliGroup(i, this));
}

KVR_Dali::~KVR_Dali() {
  pDeleteFixtures();
  for (KVR_DaliGroup* group : m_groups) delete group;
  m_groups.clear();
}

bool KVR_Dali::pFrame(uint16_t frame, uint8_t& reply) {
  reply = 0;
  return sendFrame(frame, reply);
}

bool KVR_Dali::sendAddressedCommand(uint8_t addressByte, uint8_t command, uint8_t& reply) {
  uint16_t frame = static_cast<uint16_t>(((addressByte | 1) << 8) | command);
  if (!isAddressingByte(addressByte) || !isConfigurationCommand(command)) return pFrame(frame, reply);
  KVR_MutexLocker locker(getSequenceMutex());
  return pFrame(frame, reply) && pFrame(frame, reply);
}

bool KVR_Dali::sendAddressedArcPower(uint8_t addressByte, uint8_t level, uint8_t& reply) {
  return pFrame(static_cast<uint16_t>(((addressByte & 0xFE) << 8) | level), reply);
}

bool KVR_Dali::sendSpecialCommand(uint16_t opcode, uint8_t data, uint8_t& reply) {
  return pFrame(static_cast<uint16_t>(opcode | data), reply);
}

bool KVR_Dali::sendCommand(uint8_t addressType, uint8_t address, uint8_t command, uint8_t& reply) {
  return sendAddressedCommand(addressByteOf(addressType, address), command, reply);
}

bool KVR_Dali::sendArcPower(uint8_t addressType, uint8_t address, uint8_t level) {
  uint8_t ignored = 0;
  return sendAddressedArcPower(addressByteOf(addressType, address), level, ignored);
}

KVR_DaliBroadcast* KVR_Dali::getBroadcast() {
  return new KVR_DaliBroadcast(this);
}

uint8_t KVR_Dali::getFixturesCount() {
  return static_cast<uint8_t>(m_fixtures.size());
}

KVR_DaliFixture* KVR_Dali::getFixture(uint8_t index) {
  return index < m_fixtures.size() ? m_fixtures[index] : nullptr;
}

uint8_t KVR_Dali::getGroupsCount() {
  return static_cast<uint8_t>(m_groups.size());
}

KVR_DaliGroup* KVR_Dali::getGroup(uint8_t index) {
  return index < m_groups.size() ? m_groups[index] : nullptr;
}

void KVR_Dali::pDeleteFixtures() {
  for (KVR_DaliFixture* fixture : m_fixtures) delete fixture;
  m_fixtures.clear();
}

void KVR_Dali::pAddFixture(uint8_t shortAddress, uint32_t randomAddress, uint16_t groupMask, uint8_t type,
                           uint8_t version) {
  m_fixtures.push_back(new KVR_DaliFixture(shortAddress, randomAddress, groupMask, type, version, true, this));
}

bool KVR_Dali::scanFixtures() {
  pDeleteFixtures();
  for (uint8_t a = 0; a < 64; ++a) {
    sendCommand(0, a, 145, m_reply);
    if (m_reply != 0xFF) continue;
    uint32_t random = 0;
    for (uint8_t query : {194, 195, 196}) {
      sendCommand(0, a, query, m_reply);
      random = (random << 8) | m_reply;
    }
    sendCommand(0, a, 153, m_reply);
    m_deviceType = m_reply;
    sendCommand(0, a, 192, m_reply);
    m_groupMask = m_reply;
    sendCommand(0, a, 193, m_reply);
    m_groupMask = static_cast<uint16_t>(m_groupMask | (m_reply << 8));
    sendCommand(0, a, 151, m_reply);
    m_versionNumber = m_reply;
    pAddFixture(a, random, m_groupMask, m_deviceType, m_versionNumber);
  }
  sendCommand(0xFE, 0, 5, m_reply);
  return true;
}

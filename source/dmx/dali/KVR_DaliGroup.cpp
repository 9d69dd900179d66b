#include "kavrone/dmx/dali/KVR_DaliGroup.h"

#include "kavrone/dmx/dali/KVR_DaliFixture.h"

KVR_DaliGroup::KVR_DaliGroup(uint8_t index, KVR_Dali* owner)
    : KVR_Object("KVR_DaliGroup"),
      KVR_DaliIndividualGroupBroadcast(owner),
      m_index(index),
      m_address(static_cast<uint8_t>(0x80 | (index << 1))) {}

KVR_DaliGroup::~KVR_DaliGroup() = default;

bool KVR_DaliGroup::addFixture(KVR_DaliFixture* fixture) {
  return fixture && fixture->sendAddToGroup(m_index);
}

bool KVR_DaliGroup::removeFixture(KVR_DaliFixture* fixture) {
  return fixture && fixture->sendRemoveFromGroup(m_index);
}

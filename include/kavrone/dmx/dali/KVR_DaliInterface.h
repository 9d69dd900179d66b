#pragma once

#include <kavrone/core/KVR_Interface.h>
#include <kavrone/runtime/KVR_Export.h>

#include <cstdint>
#include <string>

class KVR_DaliFixture;
class KVR_DaliGroup;
class KVR_DaliBroadcast;

// The DALI facet of a DALI master: the gear it found, the sixteen groups,
// and commands as IEC 62386-102 forward frames.
class KVR_API KVR_DaliInterface : public KVR_Interface {
 public:
  KVR_DaliInterface() : KVR_Interface(KVR_InterfaceType_Dali) {}
  ~KVR_DaliInterface() override = default;

  std::string getInterfaceName() const override { return "DaliInterface"; }
  virtual bool discoverFixtures(bool full) = 0;
  virtual uint8_t getFixturesCount() = 0;
  virtual KVR_DaliFixture* getFixture(uint8_t index) = 0;
  virtual bool scanFixtures() = 0;
  virtual uint8_t getGroupsCount() = 0;
  virtual KVR_DaliGroup* getGroup(uint8_t index) = 0;
  // A new object for the broadcast address; the caller deletes it.
  virtual KVR_DaliBroadcast* getBroadcast() = 0;
  // Address type 0 short address, 0x80 group, 0xFE broadcast; any other
  // type takes address as the complete address byte.
  virtual bool sendCommand(uint8_t addressType, uint8_t address, uint8_t command, uint8_t& reply) = 0;
  virtual bool sendArcPower(uint8_t addressType, uint8_t address, uint8_t level) = 0;
};

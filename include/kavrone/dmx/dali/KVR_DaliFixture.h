#pragma once

#include <kavrone/dmx/dali/KVR_DaliIndividualGroupBroadcast.h>
#include <kavrone/runtime/KVR_ApiObject.h>
#include <kavrone/runtime/KVR_Export.h>

#include <cstdint>
#include <string>

// One DALI control gear, addressed by its short address. Made by its
// KVR_Dali's discovery or scan and owned by it; the accessors do not talk to
// the gear.
class KVR_API KVR_DaliFixture : public virtual KVR_ApiObject, public KVR_DaliIndividualGroupBroadcast {
 public:
  KVR_DaliFixture(uint8_t shortAddress, uint32_t randomAddress, uint16_t groupMask, uint8_t fixtureType,
                  uint8_t versionNumber, bool connected, KVR_Dali* owner);
  ~KVR_DaliFixture() override;

  uint8_t getDaliAddress() override { return m_addressByte; }

  // Updates the group mask first, even when the frame then fails.
  virtual bool sendAddToGroup(uint8_t group);
  virtual bool sendRemoveFromGroup(uint8_t group);
  // DTR0 := address, then SET SHORT ADDRESS; the stored short address stays.
  virtual bool sendSetShortAddress(uint8_t address);
  virtual bool sendEnableWriteMemory();

  virtual bool sendQueryStatus(uint8_t& reply);
  virtual bool sendQueryControlGearPresent(uint8_t& reply);
  virtual bool sendQueryLampFailure(uint8_t& reply);
  virtual bool sendQueryLampPowerOn(uint8_t& reply);
  virtual bool sendQueryLimitError(uint8_t& reply);
  virtual bool sendQueryResetState(uint8_t& reply);
  virtual bool sendQueryMissingShortAddress(uint8_t& reply);
  virtual bool sendQueryVersionNumber(uint8_t& reply);
  virtual bool sendQueryContentDTR0(uint8_t& reply);
  virtual bool sendQueryDeviceType(uint8_t& reply);
  virtual bool sendQueryPhysicalMinimum(uint8_t& reply);
  virtual bool sendQueryPowerFailure(uint8_t& reply);
  virtual bool sendQueryContentDTR1(uint8_t& reply);
  virtual bool sendQueryContentDTR2(uint8_t& reply);
  virtual bool sendQueryOperatingMode(uint8_t& reply);
  virtual bool sendQueryLightSourceType(uint8_t& reply);
  virtual bool sendQueryActualLevel(uint8_t& reply);
  virtual bool sendQueryMaxLevel(uint8_t& reply);
  virtual bool sendQueryMinLevel(uint8_t& reply);
  virtual bool sendQueryPowerOnLevel(uint8_t& reply);
  virtual bool sendQuerySystemFailureLevel(uint8_t& reply);
  virtual bool sendQueryFadeTime_FadeRate(uint8_t& reply);
  virtual bool sendQueryManufacturerSpecificMode(uint8_t& reply);
  virtual bool sendQueryNextDeviceType(uint8_t& reply);
  virtual bool sendQueryExtendedFadeTime(uint8_t& reply);
  virtual bool sendQueryControlGearFailure(uint8_t& reply);
  virtual bool sendQueryGroup0_7(uint8_t& reply);
  virtual bool sendQueryGroup8_15(uint8_t& reply);
  virtual bool sendQueryRandomAddressH(uint8_t& reply);
  virtual bool sendQueryRandomAddressM(uint8_t& reply);
  virtual bool sendQueryRandomAddressL(uint8_t& reply);
  virtual bool sendQueryReadMemoryLocation(uint8_t& reply);
  virtual bool sendQueryExtendedVersionNumber(uint8_t& reply);

  uint8_t getShortAddress() const { return m_shortAddress; }
  uint32_t getRandomAddress() const { return m_randomAddress; }
  uint16_t getFixtureGroup() const { return m_groupMask; }
  bool getFixtureIsConnected() const { return m_connected; }
  void setFixtureIsConnected(bool connected) { m_connected = connected; }
  uint8_t getFixtureType() const { return m_fixtureType; }
  uint8_t getFixtureVersionNumber() const { return m_versionNumber; }
  std::string getFixtureTypeToString() const;

 private:
  bool pQuery(uint8_t command, uint8_t& reply);

  uint8_t m_shortAddress;
  uint32_t m_randomAddress;
  uint8_t m_addressByte;
  uint8_t m_fixtureType;
  uint16_t m_groupMask;
  uint8_t m_versionNumber;
  bool m_connected;
  uint8_t m_ownReply = 0;
};

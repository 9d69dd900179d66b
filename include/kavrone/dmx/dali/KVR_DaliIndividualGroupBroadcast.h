#pragma once

#include <kavrone/runtime/KVR_Export.h>

#include <cstdint>

class KVR_Dali;

// The standard command set shared by one gear, one group and the broadcast
// address. Each command goes to getDaliAddress() through the owner; answers
// nobody asked for land in the object's reply byte. Arguments out of bounds
// return false and send nothing.
class KVR_API KVR_DaliIndividualGroupBroadcast {
 public:
  explicit KVR_DaliIndividualGroupBroadcast(KVR_Dali* owner) : m_owner(owner) {}
  virtual ~KVR_DaliIndividualGroupBroadcast() = default;

  // The address byte with the selector bit clear.
  virtual uint8_t getDaliAddress() = 0;

  virtual bool sendDirectArcPower(uint8_t level);
  virtual bool sendOff();
  virtual bool sendUp();
  virtual bool sendDown();
  virtual bool sendStepUp();
  virtual bool sendStepDown();
  virtual bool sendRecallMaxLevel();
  virtual bool sendRecallMinLevel();
  virtual bool sendStepDownAndOff();
  virtual bool sendOnAndStepUp();
  virtual bool sendEnableDapcSequence();
  virtual bool sendGoToLastActiveLevel();
  virtual bool sendGoToScene(uint8_t scene);
  virtual bool sendReset();
  virtual bool sendStoreActualLevelInDTR0();
  virtual bool sendSetOperatingMode(uint8_t value);
  virtual bool sendResetMemoryBank(uint8_t value);
  virtual bool sendIdentifyDevice();
  virtual bool sendSetMaxLevel(uint8_t level);
  // Asks the gear's maximum first; a level not below it is refused.
  virtual bool sendSetMinLevel(uint8_t level);
  virtual bool sendSetSystemFailureLevel(uint8_t level);
  virtual bool sendSetPowerOnLevel(uint8_t level);
  virtual bool sendSetFadeTime(uint8_t value);
  virtual bool sendSetFadeRate(uint8_t value);
  virtual bool sendSetExtendedFadeTime(uint8_t value);
  virtual bool sendSetScene(uint8_t scene, uint8_t level);
  virtual bool sendRemoveFromScene(uint8_t scene);
  virtual bool sendQuerySceneLevel(uint8_t scene, uint8_t& reply);

 protected:
  bool pCommand(uint8_t command, uint8_t& reply);
  bool pCommand(uint8_t command) { return pCommand(command, m_reply); }
  // DTR0 := value, then the command, with no other frame between them.
  bool pWithDtr0(uint8_t value, uint8_t command);

  uint8_t m_reply = 0;
  KVR_Dali* m_owner;
};

#pragma once

#include <kavrone/dmx/dali/KVR_DaliInterface.h>
#include <kavrone/runtime/KVR_Export.h>
#include <kavrone/runtime/KVR_Mutex.h>
#include <kavrone/runtime/KVR_Object.h>

#include <cstdint>
#include <vector>

// The DALI facet with its frame transport left to the master device. Keeps
// the known gear and the sixteen groups, and finds gear by the random-address
// search or by scanning short addresses 0 to 63; both block the caller.
// The lists are not locked: no discovery or scan while another thread uses
// them.
class KVR_API KVR_Dali : public KVR_DaliInterface, public virtual KVR_Object {
 public:
  // Longest a discovery searches, counted from its INITIALISE.
  static constexpr uint64_t DiscoveryTimeoutMs = 900000;

  KVR_Dali();
  ~KVR_Dali() override;
  KVR_Dali(const KVR_Dali&) = delete;
  KVR_Dali& operator=(const KVR_Dali&) = delete;

  bool discoverFixtures(bool full) override;
  uint8_t getFixturesCount() override;
  KVR_DaliFixture* getFixture(uint8_t index) override;
  bool scanFixtures() override;
  uint8_t getGroupsCount() override;
  KVR_DaliGroup* getGroup(uint8_t index) override;
  KVR_DaliBroadcast* getBroadcast() override;
  bool sendCommand(uint8_t addressType, uint8_t address, uint8_t command, uint8_t& reply) override;
  bool sendArcPower(uint8_t addressType, uint8_t address, uint8_t level) override;

  // One 16-bit forward frame (address byte high) and the gear's answer
  // byte; supplied by the master device.
  virtual bool sendFrame(uint16_t frame, uint8_t& reply) = 0;
  // Configuration commands (32 to 129) go out twice in a row, as gear only
  // accepts them repeated.
  virtual bool sendAddressedCommand(uint8_t addressByte, uint8_t command, uint8_t& reply);
  virtual bool sendAddressedArcPower(uint8_t addressByte, uint8_t level, uint8_t& reply);
  virtual bool sendSpecialCommand(uint16_t opcode, uint8_t data, uint8_t& reply);

  // Held across frames that must reach the line with nothing between them
  // (DTR0 and its command). A master device returns its own device mutex so
  // that its other users wait too; it must be recursive.
  virtual KVR_Mutex* getSequenceMutex() { return &m_sequenceMutex; }

 protected:
  // Frame with the reply byte cleared first, so a failed or unanswered
  // frame never reads as a stale YES.
  bool pFrame(uint16_t frame, uint8_t& reply);

 private:
  void pDeleteFixtures();
  void pAddFixture(uint8_t shortAddress, uint32_t randomAddress, uint16_t groupMask, uint8_t type, uint8_t version);
  // Narrows [L, H] to the lowest random address still answering; true when
  // a gear answered at L == H.
  bool pSearchLowest();
  void pSearchAddress(uint16_t opcode, uint32_t shift);
  // The lowest short address from `from` on that no listed fixture holds;
  // 64 when none is left.
  uint8_t pLowestFreeShortAddress(uint8_t from);

  std::vector<KVR_DaliFixture*> m_fixtures;
  std::vector<KVR_DaliGroup*> m_groups;
  uint8_t m_reply = 0;
  uint32_t m_high = 0;
  uint32_t m_low = 0;
  uint32_t m_probe = 0;
  uint32_t m_lastSearchAddress = 0;
  uint32_t m_foundAddress = 0;
  uint8_t m_nextShortAddress = 0;
  uint8_t m_deviceType = 0;
  uint8_t m_versionNumber = 0;
  uint16_t m_groupMask = 0;
  KVR_Mutex m_sequenceMutex{KVR_Mutex::Mode0};
};

#pragma once

#include <kavrone/runtime/KVR_Export.h>
#include <kavrone/shows/KVR_TimeTrigger.h>

// Starts its scene every day from a starting time to an ending time, again
// after each repeat period (kind byte 0x41). Base of the repeated kinds that
// run on some days only.
class KVR_API KVR_TtEveryDayBetween2hourRepeatedly : public KVR_TimeTrigger {
 public:
  KVR_TtEveryDayBetween2hourRepeatedly();
  ~KVR_TtEveryDayBetween2hourRepeatedly() override;

  uint16_t getStartingHour() const { return m_startingHour; }
  void setStartingHour(uint16_t codedHour) { m_startingHour = codedHour; }
  uint16_t getEndingHour() const { return m_endingHour; }
  void setEndingHour(uint16_t codedHour) { m_endingHour = codedHour; }
  // The period in minutes.
  uint16_t getRepeatHour() const { return m_repeatHour; }
  void setRepeatHour(uint16_t minutes) { m_repeatHour = minutes; }

  std::string toString() const override;

 protected:
  // High nibble of the kind byte: 0x4 every day, 0x2 one day, 0x1 between two.
  virtual uint8_t pDayNibble() const { return 0x4; }
  // " And " between the times, then " every " and the period.
  std::string pTimesText() const;

  uint8_t pKindByte() const override { return static_cast<uint8_t>(pDayNibble() << 4 | 0x1); }
  bool pIsOwnKindByte(uint8_t byte) const override { return byte == pKindByte(); }
  const char* pXmlType() const override { return "EveryDayBetween2hourRepeatedly"; }
  std::vector<uint16_t> pRecordValues() const override { return {m_startingHour, m_endingHour, m_repeatHour}; }
  void pSetRecordValues(const std::vector<uint16_t>& values) override;
  unsigned pDayCount() const override { return 0; }
  void pAppendTimeChildren(_xmlNode* node) const override;
  std::vector<std::string> pTimeChildNames() const override {
    return {"fromHour", "fromMinute", "toHour", "toMinute", "frequency"};
  }
  bool pTimesFromXml(const std::vector<uint64_t>& values, std::vector<uint16_t>& times) const override;

 private:
  uint16_t m_repeatHour = 0;
  uint16_t m_endingHour = 0;
  uint16_t m_startingHour = 0;
};

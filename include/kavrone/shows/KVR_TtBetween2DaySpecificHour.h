#pragma once

#include <kavrone/runtime/KVR_Export.h>
#include <kavrone/shows/KVR_TtEveryDaySpecificHour.h>

// Starts its scene every day from one coded day to another at one time: kind
// byte 0x12, or 0x14 relative to the sun.
class KVR_API KVR_TtBetween2DaySpecificHour : public KVR_TtEveryDaySpecificHour {
 public:
  KVR_TtBetween2DaySpecificHour();
  ~KVR_TtBetween2DaySpecificHour() override;

  uint16_t getStartingDay() const { return m_startingDay; }
  void setStartingDay(uint16_t codedDay) { m_startingDay = codedDay; }
  uint16_t getEndingDay() const { return m_endingDay; }
  void setEndingDay(uint16_t codedDay) { m_endingDay = codedDay; }

  std::string toString() const override;

 protected:
  uint8_t pDayNibble() const override { return 0x1; }
  const char* pXmlType() const override { return "Between2DaySpecificHour"; }
  std::vector<uint16_t> pRecordValues() const override { return {m_startingDay, m_endingDay, getTriggerHour()}; }
  void pSetRecordValues(const std::vector<uint16_t>& values) override;
  unsigned pDayCount() const override { return 2; }

 private:
  uint16_t m_startingDay = 0;
  uint16_t m_endingDay = 0;
};

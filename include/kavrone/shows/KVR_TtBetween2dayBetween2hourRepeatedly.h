/*
 * Adds a first and a last coded day to the daily repeated trigger, which keeps the times, the
 * period and their XML children.
 */
#pragma once

#include <kavrone/runtime/KVR_Export.h>
#include <kavrone/shows/KVR_TtEveryDayBetween2hourRepeatedly.h>

// Starts its scene repeatedly between two times on every day from one coded
// day to another (kind byte 0x11).
class KVR_API KVR_TtBetween2dayBetween2hourRepeatedly : public KVR_TtEveryDayBetween2hourRepeatedly {
 public:
  KVR_TtBetween2dayBetween2hourRepeatedly();
  ~KVR_TtBetween2dayBetween2hourRepeatedly() override;

  uint16_t getStartingDay() const { return m_startingDay; }
  // Stored unchecked: 25 December is 12 x 100 + 25 = 1225.
  void setStartingDay(uint16_t codedDay) { m_startingDay = codedDay; }
  uint16_t getEndingDay() const { return m_endingDay; }
  void setEndingDay(uint16_t codedDay) { m_endingDay = codedDay; }

  std::string toString() const override;

 protected:
  // The inherited pKindByte shifts this up: 0x1 << 4 | 0x1 = 0x11.
  uint8_t pDayNibble() const override { return 0x1; }
  const char* pXmlType() const override { return "Between2dayBetween2hourRepeatedly"; }
  std::vector<uint16_t> pRecordValues() const override;
  void pSetRecordValues(const std::vector<uint16_t>& values) override;
  // Must match the number of days that lead pRecordValues.
  unsigned pDayCount() const override { return 2; }

 private:
  uint16_t m_startingDay = 0;
  uint16_t m_endingDay = 0;
};

/*
 * Ties the daily repeated trigger to a single coded day by overriding the day hooks, while times
 * and period stay in the base class.
 */
#pragma once

#include <kavrone/runtime/KVR_Export.h>
#include <kavrone/shows/KVR_TtEveryDayBetween2hourRepeatedly.h>

// Starts its scene repeatedly between two times on one coded day (kind byte
// 0x21).
class KVR_API KVR_TtSpecificDayBetween2hourRepeatedly : public KVR_TtEveryDayBetween2hourRepeatedly {
 public:
  KVR_TtSpecificDayBetween2hourRepeatedly();
  ~KVR_TtSpecificDayBetween2hourRepeatedly() override;

  uint16_t getTriggedDay() const { return m_triggerDay; }
  // No range check here; every Sunday is 0 x 100 + 32 = 32.
  void setTriggerDay(uint16_t codedDay) { m_triggerDay = codedDay; }

  std::string toString() const override;

 protected:
  uint8_t pDayNibble() const override { return 0x2; }
  const char* pXmlType() const override { return "SpecificDayBetween2hourRepeatedly"; }
  std::vector<uint16_t> pRecordValues() const override;
  void pSetRecordValues(const std::vector<uint16_t>& values) override;
  unsigned pDayCount() const override { return 1; }

 private:
  // 0 is EveryMonth with NoDay, so it names no day until set.
  uint16_t m_triggerDay = 0;
};

#pragma once

#include <kavrone/runtime/KVR_Export.h>
#include <kavrone/shows/KVR_TtEveryDaySpecificHour.h>

// Starts its scene on one coded day (a day of a month, of every month, or a
// day of the week) at one time: kind byte 0x22, or 0x24 relative to the sun.
class KVR_API KVR_TtSpecificDaySpecificHour : public KVR_TtEveryDaySpecificHour {
 public:
  KVR_TtSpecificDaySpecificHour();
  KVR_TtSpecificDaySpecificHour(uint16_t codedDay, uint16_t codedHour);
  KVR_TtSpecificDaySpecificHour(Days day, Months month, unsigned hour, unsigned minute);
  ~KVR_TtSpecificDaySpecificHour() override;

  uint16_t getTriggedDay() const { return m_triggerDay; }
  void setTriggerDay(uint16_t codedDay) { m_triggerDay = codedDay; }

  std::string toString() const override;

 protected:
  uint8_t pDayNibble() const override { return 0x2; }
  const char* pXmlType() const override { return "SpecificDay"; }
  std::vector<uint16_t> pRecordValues() const override { return {m_triggerDay, getTriggerHour()}; }
  void pSetRecordValues(const std::vector<uint16_t>& values) override;
  unsigned pDayCount() const override { return 1; }

 private:
  uint16_t m_triggerDay = 0;
};

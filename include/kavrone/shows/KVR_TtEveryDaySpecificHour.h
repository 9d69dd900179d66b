#pragma once

#include <kavrone/runtime/KVR_Export.h>
#include <kavrone/shows/KVR_TimeTrigger.h>

// Starts its scene every day at one time (kind byte 0x42), or at a time
// relative to sunrise or sunset (0x44). Base of the kinds that start at one
// time on some days.
class KVR_API KVR_TtEveryDaySpecificHour : public KVR_TimeTrigger {
 public:
  // How triggerHour is read: a clock time, or relative to sunrise or sunset.
  enum SunHourMode : int32_t { FixedHour = 0, RelativeToSunrise = 1, RelativeToSunset = 2 };

  KVR_TtEveryDaySpecificHour();
  explicit KVR_TtEveryDaySpecificHour(uint16_t codedHour);
  KVR_TtEveryDaySpecificHour(unsigned hour, unsigned minute);
  ~KVR_TtEveryDaySpecificHour() override;

  uint16_t getTriggerHour() const { return m_triggerHour; }
  void setTriggerHour(uint16_t codedHour) { m_triggerHour = codedHour; }
  void setTriggerHour(unsigned hour, unsigned minute) { m_triggerHour = toCodedHour(hour, minute); }
  // Both sun flags set read as FixedHour.
  SunHourMode getSunHourMode() const;
  // Sets the sun flags of triggerHour; the minutes stay.
  void setSunHourMode(SunHourMode mode);

  std::string toString() const override;

  // Coded hours h hours and m minutes after or before sunrise or sunset.
  static uint16_t AfterSunrise(unsigned hours, unsigned minutes);
  static uint16_t AfterSunset(unsigned hours, unsigned minutes);
  static uint16_t BeforeSunrise(unsigned hours, unsigned minutes);
  static uint16_t BeforeSunset(unsigned hours, unsigned minutes);

 protected:
  // High nibble of the kind byte: 0x4 every day, 0x2 one day, 0x1 between two.
  virtual uint8_t pDayNibble() const { return 0x4; }
  std::string pHourText() const { return CodedHourToString(m_triggerHour); }

  uint8_t pKindByte() const override;
  bool pIsOwnKindByte(uint8_t byte) const override;
  const char* pXmlType() const override { return "EveryDay"; }
  std::vector<uint16_t> pRecordValues() const override { return {m_triggerHour}; }
  void pSetRecordValues(const std::vector<uint16_t>& values) override { m_triggerHour = values.back(); }
  unsigned pDayCount() const override { return 0; }
  void pAppendTimeChildren(_xmlNode* node) const override;
  std::vector<std::string> pTimeChildNames() const override { return {"hour", "minute"}; }
  bool pTimesFromXml(const std::vector<uint64_t>& values, std::vector<uint16_t>& times) const override;

 private:
  uint16_t m_triggerHour = 0;
};

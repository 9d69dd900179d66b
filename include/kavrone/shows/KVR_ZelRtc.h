#pragma once

#include <kavrone/runtime/KVR_Export.h>
#include <kavrone/runtime/KVR_Object.h>
#include <kavrone/runtime/values/KVR_SettingUids.h>
#include <kavrone/shows/KVR_RtcInterface.h>

#include <cstdint>
#include <string>

class KVR_Device;
class KVR_SettingItem;
class KVR_SettingItemChanger;
class KVR_ZelSettingsInterface;

// The clock facet of the maker's devices, over their setting items: time
// zone, position, the two daylight-saving dates and the time server live in
// the device's settings (category "RTC") and are read and written there on
// every call. The USB and network variants supply the clock itself and the
// rule level (1: the rule is always read as two fixed dates).
//
// A daylight-saving day byte is a day of the month (bit 7 clear, 1-31) or a
// weekday rule: bit 7 set, bits 4-6 the week of the month (0 first ... 4
// last), bits 0-3 the weekday (0 Sunday).
//
// No state beyond the owner; the settings interface guards its list and the
// family's changer its values.
class KVR_API KVR_ZelRtc : public KVR_RtcInterface, public virtual KVR_Object {
 public:
  // The owner is not owned; its settings facet holds the clock items.
  explicit KVR_ZelRtc(KVR_Device* owner);
  ~KVR_ZelRtc() override;
  KVR_ZelRtc(const KVR_ZelRtc&) = delete;
  KVR_ZelRtc& operator=(const KVR_ZelRtc&) = delete;

  // Adds the seven clock items, in id order 4, 3, 2, 5, 6, 7, 8, working
  // through the given changer; without withNtp the time-server items 7 and 8
  // are left out.
  static void appendSettingItems(KVR_ZelSettingsInterface* settings, KVR_SettingItemChanger* changer,
                                 bool withNtp = true);

  // The raw day and month bytes of the summer (start) and winter (end) items.
  bool getSimpleDstParam(uint8_t& startDay, uint8_t& startMonth, uint8_t& endDay, uint8_t& endMonth);
  bool setSimpleDstParam(const uint8_t& startDay, const uint8_t& startMonth, const uint8_t& endDay,
                         const uint8_t& endMonth);

  bool getSunriseSunsetParam(int& timeZoneMinutes, double& latitude, double& longitude) override;
  // Nothing is written unless all three items are there.
  bool setSunriseSunsetParam(const int& timeZoneMinutes, const double& latitude, const double& longitude) override;
  bool isWeekdayDstRule() override;
  // Error 19 while a weekday rule is stored.
  bool getSimpleDstRule(uint8_t& startDay, uint8_t& startMonth, uint8_t& endDay, uint8_t& endMonth) override;
  // Error 19 while two fixed dates are stored.
  bool getFullDstRule(FullDstParamStruct& rule) override;
  bool setSimpleDstRule(const uint8_t& startDay, const uint8_t& startMonth, const uint8_t& endDay,
                        const uint8_t& endMonth) override;
  bool setFullDstRule(const FullDstParamStruct& rule) override;
  // The device has the time-server item.
  bool isNtpSupported() override;
  // Error 19 unless both time-server items are there.
  bool setNtp(bool enable, const std::string& server) override;
  bool getNtp(bool& enable, std::string& server) override;

 protected:
  // The owner makes its settings available before they are read (on the
  // maker's devices, KVR_ZelDevice::isConfigReady); false fails the read
  // with error 54.
  virtual bool pIsOwnerConfigReady(bool force) = 0;

 private:
  bool pOwnerReady();
  KVR_ZelSettingsInterface* pSettings() const;
  // The item of that id when it has that value type, else a line "[method]
  // name not supported" on the error stream, error 19 and null.
  KVR_SettingItem* pItem(KVR_ZelSettingsInterface* settings, uint32_t id, const char* method, const char* name) const;

  KVR_Device* m_owner;
};

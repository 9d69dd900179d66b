/*
 * Tests the clock logic of KVR_ZelRtc against a fake device that keeps its settings in memory.
 * ClockDevice lets the clock declare its items and can withhold or retype some of them; TestZelRtc
 * supplies the overrides, with switches for rule level and readiness. The tests write summer time
 * rules, position and time server, then look at stored values, the count of stores and what
 * reading gives back. The static last error tells failures apart: 19 where an item, the settings
 * or a suitable rule is missing, 54 where the owner is not ready or a value cannot be used.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "kavrone/shows/KVR_ZelRtc.h"
#include "support/LogCapture.h"
#include "support/SettingsFakes.h"

namespace {

using RtcData = KVR_RtcInterface::RtcData;

RtcData at(int year, int month, int day, int hour, int minute = 0, int second = 0) {
  RtcData d;
  d.year = year;
  d.month = month;
  d.day = day;
  d.hour = hour;
  d.minute = minute;
  d.second = second;
  return d;
}

// A device of the maker whose settings hold the clock items; the ids in
// `without` are left out, or (also in `mistyped`) come with a value type no
// clock item has. It counts the stores.
class ClockDevice : public FakeSettingsZelDevice {
 public:
  // KVR_Object is a virtual base, so the most derived class has to initialise it. The builder has
  // to run later than this constructor: tests fill without and mistyped on the finished object,
  // and the items still come out filtered.
  ClockDevice() : KVR_Object("ClockDevice") {
    builder = [](FakeSettingsZelDevice& device) { KVR_ZelRtc::appendSettingItems(&device, &device); };
  }
  bool storeSettings() override {
    ++stores;
    return true;
  }
  // Takes ownership of the item: one that is left out is deleted here instead of being handed on
  // to the base.
  void addSettingItem(KVR_SettingItem* item) override {
    // The id is copied first because the item may be deleted or replaced below.
    const uint32_t id = item->getID();
    if (without.count(id)) {
      delete item;
      if (!mistyped.count(id)) return;
      item = new KVR_SettingItem(id, this, "RTC", "other", "", KVR_Variant::ByteArrayType);
    }
    KVR_ZelSettingsInterface::addSettingItem(item);
  }

  std::set<uint32_t> without;
  std::set<uint32_t> mistyped;
  // A setter that writes several values is still expected to raise this by one.
  int stores = 0;
};

// The clock as a variant builds it: the rule level and the owner's readiness
// are the test's.
class TestZelRtc : public KVR_ZelRtc {
 public:
  explicit TestZelRtc(KVR_Device* owner) : KVR_Object("TestZelRtc"), KVR_ZelRtc(owner) {}
  bool getRtc(RtcData& out) override {
    out = RtcData();
    return true;
  }
  bool setRtc(const RtcData&) override { return true; }
  int getDstRuleLevel() override { return level; }

  int level = 1;
  bool ready = true;

 protected:
  // Demands force, so a read that asked without it would fail even while ready is set.
  bool pIsOwnerConfigReady(bool force) override { return force && ready; }
};

// The last error is static and outlives a call, so it is reset before a call whose error code is
// checked.
void clearError() {
  KVR_Object::setErrorD(0, "", false, "", 0);
}

TEST(KVR_ZelRtcTest, DeclaresTheClockItems) {
  ClockDevice device;
  // Items are fetched by position, so these rows have to follow the order in which
  // appendSettingItems adds them, which is not the order of the ids.
  struct Item {
    uint32_t id;
    const char* name;
    const char* unit;
    KVR_Variant::VariantType type;
  } expected[] = {
      {4, "Longitude", "", KVR_Variant::DoubleType},
      {3, "Latitude", "", KVR_Variant::DoubleType},
      {2, "Time Zone", "min", KVR_Variant::IntType},
      {5, "Simple Summer DST", "", KVR_Variant::DayMonthType},
      {6, "Simple Winter DST", "", KVR_Variant::DayMonthType},
      {7, "NTP", "", KVR_Variant::StringType},
      {8, "NTP Enable", "", KVR_Variant::BoolType},
  };
  ASSERT_EQ(device.getSettingsCount(), std::size(expected));
  for (uint32_t i = 0; i < std::size(expected); ++i) {
    const KVR_SettingItem* item = device.getSettingItem(i);
    EXPECT_EQ(item->getID(), expected[i].id);
    EXPECT_EQ(item->getName(), expected[i].name);
    EXPECT_EQ(item->getUnit(), expected[i].unit);
    EXPECT_EQ(item->getPropertyType(), expected[i].type);
    EXPECT_EQ(item->getCategoryName(), "RTC");
    EXPECT_EQ(item->getHint(), "");
    // The time zone is the one item with limits, 720 minutes or 12 hours either way.
    EXPECT_EQ(item->isInRange(), expected[i].id == 2);
  }
  const KVR_SettingItem* zone = device.getSettingItemByUID(SUID_TimeZone);
  EXPECT_EQ(zone->getMinValue(), KVR_Variant(-720));
  EXPECT_EQ(zone->getMaxValue(), KVR_Variant(720));
}

TEST(KVR_ZelRtcTest, WeekdayRuleIsStoredInTheDayBytes) {
  ClockDevice device;
  TestZelRtc rtc(&device);
  ASSERT_TRUE(rtc.setFullDstRule({0, 4, 3, 0, 4, 10}));
  EXPECT_EQ(device.stores, 1);
  // A weekday rule is packed into the day byte as 0x80 | week << 4 | weekday: week 4 and weekday 0
  // give 0x80 | 0x40 = 0xC0. The month stays a plain number beside it.
  EXPECT_EQ(device.values[5].to_KVR_DayMonth(), (KVR_DayMonth{0xC0, 3}));
  EXPECT_EQ(device.values[6].to_KVR_DayMonth(), (KVR_DayMonth{0xC0, 10}));

  KVR_RtcInterface::FullDstParamStruct rule;
  ASSERT_TRUE(rtc.getFullDstRule(rule));
  EXPECT_EQ(rule.startDayOfWeek, 0);
  EXPECT_EQ(rule.startWeekOfMonth, 4);
  EXPECT_EQ(rule.startMonth, 3);
  EXPECT_EQ(rule.endDayOfWeek, 0);
  EXPECT_EQ(rule.endWeekOfMonth, 4);
  EXPECT_EQ(rule.endMonth, 10);
  EXPECT_TRUE(rtc.isWeekdayDstRule());

  uint8_t sd = 0, sm = 0, ed = 0, em = 0;
  clearError();
  EXPECT_FALSE(rtc.getSimpleDstRule(sd, sm, ed, em));
  EXPECT_EQ(KVR_Object::getLastError(), 19);

  // The devices' own level reads the rule as fixed dates: no summer time can
  // be told, the test fails with 19.
  clearError();
  EXPECT_FALSE(rtc.isDst(at(2026, 7, 1, 12)));
  EXPECT_EQ(KVR_Object::getLastError(), 19);
  // From level 2 the weekday rule places the change at 29 March 02:00.
  rtc.level = 2;
  // The Sundays of March 2026 are 1, 8, 15, 22 and 29, so weekday 0 in week 4 lands on the 29th.
  // Summer time begins after 02:00:00, not at it.
  EXPECT_FALSE(rtc.isDst(at(2026, 3, 29, 2, 0, 0)));
  EXPECT_TRUE(rtc.isDst(at(2026, 3, 29, 2, 0, 1)));
}

TEST(KVR_ZelRtcTest, FixedDatesRule) {
  ClockDevice device;
  TestZelRtc rtc(&device);
  ASSERT_TRUE(rtc.setSimpleDstRule(29, 3, 25, 10));
  // A plain day of the month stays below 0x80, so the top bit tells the two forms apart. With
  // dates on both sides the rule cannot be read as a weekday rule, and the attempt gives 19.
  EXPECT_EQ(device.values[5].to_KVR_DayMonth(), (KVR_DayMonth{29, 3}));
  EXPECT_EQ(device.values[6].to_KVR_DayMonth(), (KVR_DayMonth{25, 10}));
  EXPECT_FALSE(rtc.isWeekdayDstRule());

  KVR_RtcInterface::FullDstParamStruct rule;
  clearError();
  EXPECT_FALSE(rtc.getFullDstRule(rule));
  EXPECT_EQ(KVR_Object::getLastError(), 19);

  uint8_t sd = 0, sm = 0, ed = 0, em = 0;
  ASSERT_TRUE(rtc.getSimpleDstRule(sd, sm, ed, em));
  EXPECT_EQ((std::vector<int>{sd, sm, ed, em}), (std::vector<int>{29, 3, 25, 10}));
  EXPECT_FALSE(rtc.isDst(at(2026, 3, 29, 2, 0, 0)));
  EXPECT_TRUE(rtc.isDst(at(2026, 3, 29, 2, 0, 1)));

  // A weekday byte on one side only: that side is decoded, the other keeps
  // its bits as they stand.
  ASSERT_TRUE(rtc.setSimpleDstRule(0x92, 4, 25, 10));
  // One weekday byte is enough for this read to succeed. 0x92 is 0x80 | 1 << 4 | 2, so week 1 and
  // weekday 2, while 25 is 0x19 and comes out as day 9 and week 1.
  ASSERT_TRUE(rtc.getFullDstRule(rule));
  EXPECT_EQ(rule.startDayOfWeek, 2);
  EXPECT_EQ(rule.startWeekOfMonth, 1);
  EXPECT_EQ(rule.endDayOfWeek, 25 & 0x0F);
  EXPECT_EQ(rule.endWeekOfMonth, (25 >> 4) & 7);
}

TEST(KVR_ZelRtcTest, PositionAndZoneGiveTheDeviceSunrise) {
  ClockDevice device;
  TestZelRtc rtc(&device);
  ASSERT_TRUE(rtc.setSunriseSunsetParam(60, 48.85, 2.35));
  EXPECT_EQ(device.stores, 1);
  ASSERT_TRUE(rtc.setSimpleDstRule(29, 3, 25, 10));
  int zone = 0;
  double latitude = 0, longitude = 0;
  ASSERT_TRUE(rtc.getSunriseSunsetParam(zone, latitude, longitude));
  EXPECT_EQ(zone, 60);
  EXPECT_DOUBLE_EQ(latitude, 48.85);
  EXPECT_DOUBLE_EQ(longitude, 2.35);
  // 60 minutes of zone plus 60 of summer time, as the fixed dates put 1 July inside the period.
  EXPECT_EQ(rtc.getGmtOffset(at(2026, 7, 1, 12)), 120);

  RtcData rise, set;
  ASSERT_TRUE(rtc.getSunriseAndSunset(at(2026, 6, 21, 0), rise, set));
  // Hour and minute are packed into one number for the comparison, so 5:48 becomes 548.
  EXPECT_EQ(rise.hour * 100 + rise.minute, 548);
  EXPECT_EQ(set.hour * 100 + set.minute, 2156);
}

TEST(KVR_ZelRtcTest, MissingOrMistypedItemsAreReportedAndNothingIsStored) {
  struct Case {
    // The ids are those of the declared items: 2 time zone, 4 longitude, 5 and 6 the summer and
    // winter dates. A mistyped item exists but holds a byte array, and it is reported just like a
    // missing one.
    uint32_t missing;
    bool mistyped;
    const char* operation;
    const char* line;
  } cases[] = {
      {5, false, "getSimpleDstParam", "[KVR_ZelRtc::getSimpleDstParam] SUID_SimpleSummerDST not supported"},
      {6, false, "getSimpleDstParam", "[KVR_ZelRtc::getSimpleDstParam] SUID_SimpleWinterDST not supported"},
      {5, false, "setSimpleDstParam", "[KVR_ZelRtc::setSimpleDstParam] SUID_SimpleSummerDST not supported"},
      {6, false, "setSimpleDstParam", "[KVR_ZelRtc::setSimpleDstParam] SUID_SimpleWinterDST not supported"},
      {2, false, "getSunriseSunsetParam", "[KVR_ZelRtc::getSunriseSunsetParam] SUID_TimeZone not supported"},
      {2, true, "getSunriseSunsetParam", "[KVR_ZelRtc::getSunriseSunsetParam] SUID_TimeZone not supported"},
      {2, false, "setSunriseSunsetParam", "[KVR_ZelRtc::getSunriseSunsetParam] SUID_TimeZone not supported"},
      {4, false, "setSunriseSunsetParam", "[KVR_ZelRtc::setSunriseSunsetParam] SUID_Longitude not supported"},
  };
  for (const Case& c : cases) {
    ClockDevice device;
    device.without = {c.missing};
    if (c.mistyped) device.mistyped = {c.missing};
    TestZelRtc rtc(&device);
    LogCapture log;
    clearError();
    // A std::string makes the comparisons below look at the text and not at pointers. Since result
    // starts as true, a name that matches none of them fails the test.
    const std::string operation = c.operation;
    uint8_t sd = 1, sm = 2, ed = 3, em = 4;
    int zone = 0;
    double latitude = 0, longitude = 0;
    bool result = true;
    if (operation == "getSimpleDstParam") result = rtc.getSimpleDstParam(sd, sm, ed, em);
    if (operation == "setSimpleDstParam") result = rtc.setSimpleDstParam(sd, sm, ed, em);
    if (operation == "getSunriseSunsetParam") result = rtc.getSunriseSunsetParam(zone, latitude, longitude);
    if (operation == "setSunriseSunsetParam") result = rtc.setSunriseSunsetParam(60, 48.85, 2.35);
    EXPECT_FALSE(result) << c.line;
    EXPECT_EQ(KVR_Object::getLastError(), 19) << c.line;
    const std::vector<std::string> lines = LogCapture::lines(log.errors);
    ASSERT_EQ(lines.size(), 1u) << c.line;
    EXPECT_NE(lines[0].find("[Erro]"), std::string::npos);
    EXPECT_TRUE(lines[0].ends_with(c.line)) << lines[0];
    // With 4 or 6 missing the partner items are still there, so a setter has to look up each item
    // before it writes the first value; otherwise half a rule or position would be left on the
    // device.
    EXPECT_TRUE(device.writes.empty()) << c.line;
    EXPECT_EQ(device.stores, 0) << c.line;
  }
}

TEST(KVR_ZelRtcTest, ReadsNeedTheOwnerReadyAndEverythingNeedsSettings) {
  ClockDevice device;
  TestZelRtc rtc(&device);
  ASSERT_TRUE(rtc.setSunriseSunsetParam(60, 48.85, 2.35));
  ASSERT_TRUE(rtc.setSimpleDstRule(29, 3, 25, 10));
  ASSERT_TRUE(rtc.setNtp(true, "pool.ntp.org"));
  // The values are already stored and readable, so the failures that follow come from readiness
  // alone.
  rtc.ready = false;
  int zone = 0;
  double latitude = 0, longitude = 0;
  uint8_t sd = 0, sm = 0, ed = 0, em = 0;
  bool enable = false;
  std::string server;
  clearError();
  EXPECT_FALSE(rtc.getSunriseSunsetParam(zone, latitude, longitude));
  EXPECT_EQ(KVR_Object::getLastError(), 54);
  clearError();
  EXPECT_FALSE(rtc.getSimpleDstParam(sd, sm, ed, em));
  EXPECT_EQ(KVR_Object::getLastError(), 54);
  clearError();
  EXPECT_FALSE(rtc.getNtp(enable, server));
  EXPECT_EQ(KVR_Object::getLastError(), 54);
  EXPECT_TRUE(rtc.setSimpleDstRule(1, 4, 1, 10));  // writes do not read

  ClockDevice bare;
  bare.hasSettings = false;
  TestZelRtc noSettings(&bare);
  clearError();
  EXPECT_FALSE(noSettings.getSunriseSunsetParam(zone, latitude, longitude));
  EXPECT_EQ(KVR_Object::getLastError(), 19);
  clearError();
  EXPECT_FALSE(noSettings.setSimpleDstRule(29, 3, 25, 10));
  EXPECT_EQ(KVR_Object::getLastError(), 19);
  clearError();
  EXPECT_FALSE(noSettings.isNtpSupported());
  EXPECT_EQ(KVR_Object::getLastError(), 19);
  // A null owner is accepted at construction, and the write then returns false.
  TestZelRtc noOwner(nullptr);
  EXPECT_FALSE(noOwner.setSunriseSunsetParam(60, 0, 0));
}

TEST(KVR_ZelRtcTest, ValueThatIsNoDateIsAnInternalError) {
  ClockDevice device;
  TestZelRtc rtc(&device);
  // Item 6 gets a good date, so the failure is down to the byte array in item 5. The item itself
  // exists, which is why the code is 54 and not 19.
  device.values[5] = KVR_Variant(std::vector<uint8_t>{1, 2, 3});
  device.values[6] = KVR_Variant(KVR_DayMonth{25, 10});
  uint8_t sd = 0, sm = 0, ed = 0, em = 0;
  clearError();
  EXPECT_FALSE(rtc.getSimpleDstParam(sd, sm, ed, em));
  EXPECT_EQ(KVR_Object::getLastError(), 54);
  int zone = 0;
  double latitude = 0, longitude = 0;
  clearError();
  EXPECT_FALSE(rtc.getSunriseSunsetParam(zone, latitude, longitude));  // no values at all
  EXPECT_EQ(KVR_Object::getLastError(), 54);
}

TEST(KVR_ZelRtcTest, TimeServerSettings) {
  ClockDevice device;
  TestZelRtc rtc(&device);
  EXPECT_TRUE(rtc.isNtpSupported());
  ASSERT_TRUE(rtc.setNtp(true, "pool.ntp.org"));
  EXPECT_EQ(device.stores, 1);
  bool enable = false;
  std::string server;
  ASSERT_TRUE(rtc.getNtp(enable, server));
  EXPECT_TRUE(enable);
  EXPECT_EQ(server, "pool.ntp.org");

  ClockDevice withoutServer;
  withoutServer.without = {7};
  TestZelRtc noNtp(&withoutServer);
  EXPECT_FALSE(noNtp.isNtpSupported());
  clearError();
  EXPECT_FALSE(noNtp.setNtp(true, "pool.ntp.org"));
  EXPECT_EQ(KVR_Object::getLastError(), 19);
  clearError();
  EXPECT_FALSE(noNtp.getNtp(enable, server));
  EXPECT_EQ(KVR_Object::getLastError(), 19);

  // The server item alone: nothing is written.
  ClockDevice withoutEnable;
  withoutEnable.without = {8};
  TestZelRtc half(&withoutEnable);
  LogCapture log;
  // Support is judged by the server item alone, while setNtp needs both items and has to find the
  // enable item before it writes the server.
  EXPECT_TRUE(half.isNtpSupported());
  clearError();
  EXPECT_FALSE(half.setNtp(true, "pool.ntp.org"));
  EXPECT_EQ(KVR_Object::getLastError(), 19);
  EXPECT_TRUE(withoutEnable.writes.empty());
  EXPECT_EQ(withoutEnable.stores, 0);
}

}  // namespace

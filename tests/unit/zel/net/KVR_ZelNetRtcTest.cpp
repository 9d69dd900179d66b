#include <gtest/gtest.h>

#include "unit/zel/net/ZelNetAtFixture.h"

namespace {

using RtcData = KVR_RtcInterface::RtcData;

class ZelNetRtcTest : public ZelNetAtFixture {
 protected:
  ZelNetRtcTest() : ZelNetAtFixture(51) {}
  KVR_RtcInterface& rtc() { return *dynamic_cast<KVR_RtcInterface*>(model->getInterface(KVR_InterfaceType_Rtc)); }
};

TEST_F(ZelNetRtcTest, TheDeviceClockIsRefusedWithoutAFrame) {
  const size_t before = sim.log().count([](const SimZelNetLog::Entry& e) { return e.direction == Dir::ToDevice; });
  RtcData time;
  time.year = 2031;
  KVR_Object::setErrorD(0, "", false, __FILE__, __LINE__);
  EXPECT_FALSE(rtc().getRtc(time));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_NotSupported);
  EXPECT_EQ(time.year, 2031);
  KVR_Object::setErrorD(0, "", false, __FILE__, __LINE__);
  EXPECT_FALSE(rtc().setRtc(time));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_NotSupported);
  EXPECT_EQ(sim.log().count([](const SimZelNetLog::Entry& e) { return e.direction == Dir::ToDevice; }), before);
  EXPECT_EQ(rtc().getDstRuleLevel(), 1);
}

TEST_F(ZelNetRtcTest, TimeZoneAndSummerTimeGoThroughTheSettings) {
  ASSERT_TRUE(rtc().setSunriseSunsetParam(60, 48.85, 2.35)) << KVR_Object::getLastError();
  int zone = 0;
  double latitude = 0, longitude = 0;
  ASSERT_TRUE(rtc().getSunriseSunsetParam(zone, latitude, longitude)) << KVR_Object::getLastError();
  EXPECT_EQ(zone, 60);
  EXPECT_DOUBLE_EQ(latitude, 48.85);
  EXPECT_DOUBLE_EQ(longitude, 2.35);

  ASSERT_TRUE(rtc().setSimpleDstRule(28, 3, 31, 10)) << KVR_Object::getLastError();
  uint8_t startDay = 0, startMonth = 0, endDay = 0, endMonth = 0;
  ASSERT_TRUE(rtc().getSimpleDstRule(startDay, startMonth, endDay, endMonth));
  EXPECT_EQ(std::vector<int>({startDay, startMonth, endDay, endMonth}), std::vector<int>({28, 3, 31, 10}));
  EXPECT_FALSE(model->values.writes.empty());
  EXPECT_EQ(model->stores.load(), 2);
}

TEST_F(ZelNetRtcTest, AWeekdayRuleGivesNoDstChangeAtLevelOne) {
  KVR_RtcInterface::FullDstParamStruct rule;
  rule.startDayOfWeek = 0, rule.startWeekOfMonth = 4, rule.startMonth = 3;
  rule.endDayOfWeek = 0, rule.endWeekOfMonth = 4, rule.endMonth = 10;
  ASSERT_TRUE(rtc().setFullDstRule(rule)) << KVR_Object::getLastError();
  RtcData start, end;
  EXPECT_FALSE(rtc().getDstChange(2026, start, end));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_NotSupported);
}

class ZelNetInternetTest : public ZelNetDeviceFixture {};

TEST_F(ZelNetInternetTest, TheReferenceTellsHowTheDeviceIsReached) {
  SimZelNetDevice sim(52, 0, identity("pw"));
  m_settings.devicePort = sim.port();
  auto* discovered = new TestNetInternetModel(KVR_HostAddress(sim.address()), bus.get());
  ASSERT_TRUE(bus->listDevice(discovered));
  EXPECT_FALSE(discovered->getInternetStatus());
  EXPECT_FALSE(discovered->getInternetStatusAddress().isValid());
  EXPECT_EQ(discovered->getInternetStatusPort(), 0);

  KVR_ZelNetManualDeviceReference reference;
  reference.address = KVR_HostAddress(10, 1, 2, 3);
  reference.port = 4711;
  reference.name = "admin";
  auto* manual = new TestNetInternetModel(reference, bus.get());
  ASSERT_TRUE(bus->listDevice(manual));
  KVR_InternetInterface& internet = *manual;
  EXPECT_TRUE(internet.getInternetStatus());
  EXPECT_EQ(internet.getInternetStatusAddress(), KVR_HostAddress(10, 1, 2, 3));
  EXPECT_EQ(internet.getInternetStatusPort(), 4711);
}

}  // namespace

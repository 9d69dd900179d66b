/*
 * Sets and reads the clock of a USB device through its KVR_RtcInterface, against a simulated clock
 * chip. The fixture installs the chip in the firmware before the device is opened, and the tests
 * compare the eight bytes exchanged with the fields of RtcData. Failed and refused reads are told
 * apart by what they leave in the caller's structure.
 */
#include <gtest/gtest.h>

#include <array>

#include "sim/usb/capabilities/SimUsbClock.h"
#include "sim/usb/models/SimFileStoreModel.h"
#include "support/ManualClock.h"
#include "support/TestErrors.h"

namespace {

using RtcData = KVR_RtcInterface::RtcData;

class UsbRtcTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(rig.build(false));
    rig.sim->withFirmware([&](SimFirmware& firmware) { chip.install(firmware); });
    ASSERT_TRUE(rig.open()) << KVR_Object::getLastError();
  }
  void TearDown() override { EXPECT_TRUE(rig.destroy()); }

  KVR_RtcInterface& rtc() { return *dynamic_cast<KVR_RtcInterface*>(rig.model->getInterface(KVR_InterfaceType_Rtc)); }

  ManualClock clock;
  SimFileStoreRig rig;
  SimUsbClock chip;
};

TEST_F(UsbRtcTest, SetsTheEightClockBytes) {
  RtcData time;
  time.year = 2024, time.month = 3, time.day = 9, time.hour = 14, time.minute = 5, time.second = 30;
  time.dayOfWeek = 6;
  ASSERT_TRUE(rtc().setRtc(time)) << KVR_Object::getLastError();
  // Seconds come first and the year is sent as its distance from 2000, so 2024 becomes 24.
  EXPECT_EQ(rig.sim->log().count(simusb::out(0x07, 0, 0, {30, 5, 14, 9, 6, 3, 24, 0})), 1u) << rig.sim->log().dump();
  EXPECT_EQ(rig.sim->log().controls().size(), 1u);
}

TEST_F(UsbRtcTest, ReadsTheClockWithASignedYearAndNoDayOfYear) {
  // The year byte is signed: 0xFF is -1 and gives 1999, 0x80 is -128 and gives 1872.
  struct Case {
    uint8_t yearByte;
    int32_t year;
  } const cases[] = {{24, 2024}, {0xFF, 1999}, {0x80, 1872}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.year);
    chip.setBytes({59, 58, 23, 31, 2, 12, c.yearByte, 0});
    RtcData time;
    // A marker, as the read must reset this field to 0.
    time.dayOfYear = 77;
    ASSERT_TRUE(rtc().getRtc(time)) << KVR_Object::getLastError();
    EXPECT_EQ(time.second, 59);
    EXPECT_EQ(time.minute, 58);
    EXPECT_EQ(time.hour, 23);
    EXPECT_EQ(time.day, 31);
    EXPECT_EQ(time.dayOfWeek, 2);
    EXPECT_EQ(time.month, 12);
    EXPECT_EQ(time.year, c.year);
    EXPECT_EQ(time.dayOfYear, 0);
  }
}

TEST_F(UsbRtcTest, AFailedReadKeepsTheTimeAndAClosedDeviceSendsNothing) {
  rig.sim->addFault(SimFault::requestIn(0x07).timeout());
  RtcData time;
  time.year = 2030, time.dayOfYear = 5;
  clearError();
  EXPECT_FALSE(rtc().getRtc(time));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_KvrTimeout);
  EXPECT_EQ(time.year, 2030);
  EXPECT_EQ(time.dayOfYear, 0) << "the request was sent";
  // A time-out closes the device in its error state.
  EXPECT_FALSE(rig.model->isCommunicationOpen());

  rig.sim->log().clear();
  clearError();
  // Set again because a closed device is refused before the field is reset, so 5 must survive.
  time.dayOfYear = 5;
  EXPECT_FALSE(rtc().getRtc(time));
  EXPECT_FALSE(rtc().setRtc(time));
  EXPECT_EQ(time.dayOfYear, 5);
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_NoError);
  EXPECT_EQ(rig.sim->log().controls().size(), 0u);
}

}  // namespace

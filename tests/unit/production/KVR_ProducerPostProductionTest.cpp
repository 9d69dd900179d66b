#include <gtest/gtest.h>

#include <memory>

#include "support/DefaultPasswords.h"
#include "unit/production/ProducerTestSupport.h"

using production_sim::Peripheral;
using production_sim::ProgressReport;
using production_sim::SimProductionDevice;

namespace {

// A device of the Kelto7B range, whose MAC addresses start at base 20000.
class ProducerPostProduction : public ProducerFixture {
 protected:
  ProducerPostProduction() : kelto7B(14, 107001, 131500) {}
  TestProducer kelto7B;
};

const std::vector<uint8_t> FirstKelto7BMac = {0x18, 0x86, 0x3A, 0x00, 0x4E, 0x20};

}  // namespace

TEST_F(ProducerPostProduction, MacAddressIsRewrittenOnlyWhenWrong) {
  struct Case {
    std::vector<uint8_t> stored;
    bool written;
  };
  const Case cases[] = {
      {FirstKelto7BMac, false},
      {{0x18, 0x86, 0x3A, 0x00, 0x4E}, true},
      {{0x00, 0x86, 0x3A, 0x00, 0x4E, 0x20}, true},
      {{0x18, 0x86, 0x3A, 0x00, 0x4E, 0x21}, true},
  };
  for (const Case& c : cases) {
    SimProductionDevice device(107001);
    device.offer({KVR_InterfaceType_Ethernet});
    device.ethernet.mac = c.stored;
    EXPECT_TRUE(kelto7B.checkMacAddress(device, 20000));
    EXPECT_EQ(device.ethernet.macsWritten.size(), c.written ? 1u : 0u);
    EXPECT_EQ(device.ethernet.mac, FirstKelto7BMac);
  }
}

TEST_F(ProducerPostProduction, MacAddressFailures) {
  SimProductionDevice locked(107001);
  locked.offer({KVR_InterfaceType_Ethernet});
  locked.ethernet.macModifiable = false;
  EXPECT_FALSE(kelto7B.checkMacAddress(locked, 20000));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_TestFailed);
  EXPECT_EQ(lastErrorMessage(), "Mac Address Misconfigured");

  // 2^24 and, computed wide, a serial below the range: no address.
  for (uint32_t serial : {uint32_t{107001 - 20000 + (1u << 24)}, uint32_t{80000}}) {
    SimProductionDevice device(serial);
    device.offer({KVR_InterfaceType_Ethernet});
    EXPECT_FALSE(kelto7B.checkMacAddress(device, 20000)) << serial;
    EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_InternalError);
    EXPECT_TRUE(device.ethernet.macsWritten.empty());
  }

  SimProductionDevice noEthernet(107001);
  EXPECT_FALSE(kelto7B.checkMacAddress(noEthernet, 20000));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_NotSupported);
}

TEST_F(ProducerPostProduction, CardIsFormattedOnlyWhenPresent) {
  SimProductionDevice device(175001);
  device.offer({KVR_InterfaceType_FileManager});
  device.storage.memorySize = 0;
  EXPECT_FALSE(producer.checkSdAndFormat(device));
  EXPECT_TRUE(device.storage.operations.empty());
  device.storage.memorySize = 1 << 20;
  EXPECT_TRUE(producer.checkSdAndFormat(device));
  EXPECT_EQ(device.storage.operations, std::vector<std::string>{"format"});

  SimProductionDevice noCard(175001);
  EXPECT_FALSE(producer.checkSdAndFormat(noCard));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_InternalError);
}

TEST_F(ProducerPostProduction, ClockIsSetToTheHostTime) {
  SimProductionDevice device(175001);
  EXPECT_FALSE(producer.setClock(device));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_NotSupported);
  device.offer({KVR_InterfaceType_Rtc});
  ASSERT_TRUE(producer.setClock(device));
  ASSERT_EQ(device.rtc.written.size(), 1u);
  KVR_RtcInterface::RtcData expected;
  ASSERT_TRUE(expected.fromTime(producer.hostTime));
  EXPECT_EQ(device.rtc.written[0].toTime(false), expected.toTime(false));
}

TEST_F(ProducerPostProduction, PeripheralsUpToDateAreAnnouncedAndLeftAlone) {
  SimProductionDevice device(175001);
  device.peripherals = {{"Capsens"}, {"Color-Wheel", false}, {"ESP82xx"}};
  unsigned int step = 3;
  EXPECT_TRUE(producer.postProductionWritePeripheral(device, step, 11));
  EXPECT_EQ(step, 5u);
  EXPECT_TRUE(device.updated.empty());
  EXPECT_EQ(listener.reports,
            (std::vector<ProgressReport>{{3, 11, "Post Production: Capsens is already up to date", false},
                                         {4, 11, "Post Production: ESP82xx is already up to date", false}}));
}

TEST_F(ProducerPostProduction, PeripheralUpdatesRelayProgressAndStopAtTheFirstFailure) {
  SimProductionDevice device(175001);
  Peripheral failing{"Capsens", true, true, false};
  device.peripherals = {{"ESP82xx", true, true}, failing, {"Color-Wheel", true, true}};
  unsigned int step = 0;
  EXPECT_FALSE(producer.postProductionWritePeripheral(device, step, 4));
  EXPECT_EQ(device.updated, std::vector<std::string>{"ESP82xx"});
  EXPECT_EQ(listener.reports,
            (std::vector<ProgressReport>{{0, 4, "Post Production: Write ESP82xx", false},
                                         {1, 8, "Post Production: Write ESP82xx> Programming ESP82xx", true},
                                         {1, 4, "Post Production: Write Capsens", false},
                                         {3, 8, "Post Production: Write Capsens> Programming Capsens", true},
                                         {1, 4, "Write Capsens...ERROR", false}}));
  // The producer no longer listens to the facet.
  listener.reports.clear();
  device.emitProgress(&device, 1, 2, KVR_WString("late"));
  EXPECT_TRUE(listener.reports.empty());
}

TEST_F(ProducerPostProduction, ShowZeroErasesSilentlyAndDemoShowsComeFromTheProvider) {
  SimProductionDevice device(175001);
  device.offer({KVR_InterfaceType_DmxComputedStandAlone});
  EXPECT_TRUE(producer.postProductionWriteShow(device, 0));
  EXPECT_EQ(device.standAlone.operations, std::vector<std::string>{"erase"});
  EXPECT_TRUE(listener.reports.empty());

  EXPECT_FALSE(producer.postProductionWriteShow(device, 3));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_CommunicationError);

  std::vector<int> asked;
  producer.setDemoShowProvider([&asked](int id) {
    asked.push_back(id);
    auto show = std::make_unique<KVR_CsaShow>(512, 1);
    show->setName("Demo " + std::to_string(id));
    return id == 2 ? std::move(show) : nullptr;
  });
  EXPECT_FALSE(producer.postProductionWriteShow(device, 5));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_CommunicationError);
  EXPECT_TRUE(producer.postProductionWriteShow(device, 2));
  EXPECT_EQ(asked, (std::vector<int>{5, 2}));
  EXPECT_EQ(device.standAlone.operations, (std::vector<std::string>{"erase", "write Demo 2 in Show1"}));
  EXPECT_EQ(listener.reports, (std::vector<ProgressReport>{{1, 1, "Demo 2", false}}));
}

TEST_F(ProducerPostProduction, WifiSetUpTakesFivePositionsAndStopsAtTheFirstFailure) {
  SimProductionDevice device(175001);
  device.offer({KVR_InterfaceType_Wifi});
  unsigned int step = 3;
  ASSERT_TRUE(producer.postProductionConfigureWifi(device, step, 11));
  EXPECT_EQ(step, 8u);
  EXPECT_EQ(device.wifi.calls,
            (std::vector<std::string>{"wait 60000", "restore", "wait 60000", "mode 3 default", "access point -1"}));
  EXPECT_EQ(listener.mainTexts(),
            (std::vector<std::string>{"Post Production: Wait ESP82xx ready ",
                                      "Post Production: Set default configuration to ESP82xx",
                                      "Post Production: Wait ESP82xx ready ", "Post Production: set dual mode ",
                                      "Post Production: Configure Autoconnect AP "}));

  struct Case {
    const char* failing;
    int occurrence;
    size_t callsMade;
    ProgressReport last;
  };
  const Case cases[] = {
      {"wait 60000", 1, 1, {0, 5, "Wait ESP82xx ready ...ERROR", false}},
      {"restore", 1, 2, {1, 5, "Set default configuration to ESP82xx ...ERROR", false}},
      {"wait 60000", 2, 3, {2, 5, "Wait ESP82xx ready ...ERROR", false}},
      {"mode 3 default", 1, 4, {3, 5, "set dual mode ...ERROR", false}},
      {"access point -1", 1, 5, {4, 5, "Configure Autoconnect AP ...ERROR", false}},
  };
  for (const Case& c : cases) {
    SimProductionDevice failing(175001);
    failing.offer({KVR_InterfaceType_Wifi});
    failing.wifi.failing = c.failing;
    failing.wifi.failingOccurrence = c.occurrence;
    listener.reports.clear();
    unsigned int counter = 0;
    EXPECT_FALSE(producer.postProductionConfigureWifi(failing, counter, 5)) << c.failing;
    EXPECT_EQ(failing.wifi.calls.size(), c.callsMade);
    EXPECT_EQ(listener.reports.back(), c.last);
  }

  SimProductionDevice none(175001);
  EXPECT_FALSE(producer.postProductionConfigureWifi(none, step, 11));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_InternalError);
}

// A build without the generic default password: the Wi-Fi set-up fails with
// 19 naming the setting before its first step.
TEST_F(ProducerPostProduction, WifiSetUpWithoutTheDefaultPasswordRunsNoStep) {
  testpasswords::Missing missing(KVR_DefaultPasswords::WifiAccessPoint);
  SimProductionDevice device(175001);
  device.offer({KVR_InterfaceType_Wifi});
  unsigned int step = 3;
  EXPECT_FALSE(producer.postProductionConfigureWifi(device, step, 11));
  EXPECT_TRUE(testpasswords::failedForMissing(KVR_DefaultPasswords::WifiAccessPoint));
  EXPECT_EQ(step, 3u);
  EXPECT_TRUE(device.wifi.calls.empty());
  EXPECT_TRUE(listener.reports.empty());
}

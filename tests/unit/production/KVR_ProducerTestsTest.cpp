#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/LogCapture.h"
#include "unit/production/ProducerTestSupport.h"

using production_sim::SimProductionDevice;

namespace {

// An opened device with the facets the tests use, and an operator who does
// what each "Press ..." prompt asks.
class ProducerTests : public ProducerFixture {
 protected:
  void SetUp() override {
    ProducerFixture::SetUp();
    device.offer({KVR_InterfaceType_DmxIo, KVR_InterfaceType_IoPort, KVR_InterfaceType_Rtc,
                  KVR_InterfaceType_DmxComputedStandAlone});
    ASSERT_TRUE(device.open(true));
    listener.onPrompt = [this](const std::string& prompt) { operate(prompt); };
  }

  void operate(const std::string& prompt) {
    const std::string button = "Press Button ";
    const std::string port = "Press Port ";
    if (prompt.rfind(button, 0) == 0 && prompt.find("s", prompt.size() - 1) == std::string::npos) {
      std::string name = prompt.substr(button.size());
      const size_t orPort = name.find(" or Port 1");
      if (orPort != std::string::npos) name.resize(orPort);
      if (!ignored(name)) device.io.pressOnly(name);
    } else if (prompt.rfind(port, 0) == 0 && prompt.find(' ', port.size()) == std::string::npos) {
      const unsigned int number = static_cast<unsigned int>(std::stoul(prompt.substr(port.size())));
      device.io.pressOnly("");
      device.io.portStates = (1u << (number - 1)) | extraPortBits;
    }
  }
  bool ignored(const std::string& name) const {
    for (const std::string& entry : neverPressed) {
      if (entry == name) return true;
    }
    return false;
  }

  SimProductionDevice device{175001};
  std::vector<std::string> neverPressed;
  uint32_t extraPortBits = 0;
};

}  // namespace

TEST_F(ProducerTests, LoopbackPassesOnFourMatchingRoundsAndFailsOnAMismatch) {
  ASSERT_TRUE(producer.testDmxLoopback(device));
  EXPECT_EQ(device.universe(0)->sentPackets().size(), 12u);
  EXPECT_EQ(device.universe(1)->getIoMode(), KVR_DmxUniverse::IoMode_Input);

  device.corruptedSends = 3;
  EXPECT_FALSE(producer.testDmxLoopback(device));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_TestFailed);
  EXPECT_EQ(lastErrorMessage(), "Test DMX In to Dmx Out Failed");
}

TEST_F(ProducerTests, LoopbackComparesTheLengthOfUniverseOne) {
  SimProductionDevice shorter(175001, {SimProductionDevice::output(100), SimProductionDevice::input(512)});
  shorter.offer({KVR_InterfaceType_DmxIo});
  shorter.padToInputLength = true;
  ASSERT_TRUE(shorter.open(true));
  EXPECT_TRUE(producer.testDmxLoopback(shorter));

  SimProductionDevice single(175001, {SimProductionDevice::output()});
  single.offer({KVR_InterfaceType_DmxIo});
  ASSERT_TRUE(single.open(true));
  EXPECT_FALSE(producer.testDmxLoopback(single));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_InternalError);

  SimProductionDevice none(175001);
  EXPECT_FALSE(producer.testDmxLoopback(none));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_NotSupported);
}

TEST_F(ProducerTests, LoopbackRetryNeedsOneMatchInFourAttempts) {
  device.corruptedSends = 3;
  EXPECT_TRUE(producer.testDmxLoopbackRetry(device));
  EXPECT_EQ(device.universe(0)->sentPackets().size(), 4u);
  device.corruptedSends = 4;
  EXPECT_FALSE(producer.testDmxLoopbackRetry(device));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_TestFailed);
  EXPECT_EQ(device.universe(0)->sentPackets().size(), 8u);
}

TEST_F(ProducerTests, PatternChasesRedGreenBlueFourTimes) {
  ASSERT_TRUE(producer.testDmxPattern(device));
  const std::vector<std::vector<uint8_t>> sent = device.universe(0)->sentPackets();
  ASSERT_EQ(sent.size(), 12u);
  for (unsigned int frame = 0; frame < 3; ++frame) {
    ASSERT_EQ(sent[frame].size(), 512u);
    for (unsigned int slot = 1; slot <= 512; ++slot) {
      const bool lit = slot <= 510 && (slot - 1) % 3 == frame;
      EXPECT_EQ(sent[frame][slot - 1], lit ? 255 : 0) << frame << " " << slot;
    }
    EXPECT_EQ(sent[frame + 9], sent[frame]);
  }
  EXPECT_EQ(device.universe(1)->sentPackets(), sent) << "every universe shows the chase";
}

TEST_F(ProducerTests, DmxTestsNeedTheDmxFacet) {
  SimProductionDevice none(175001);
  ASSERT_TRUE(none.open(true));
  EXPECT_FALSE(producer.testDmxPattern(none));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_NotSupported);
  EXPECT_FALSE(producer.startDmxOutput(none));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_NotSupported);
}

TEST_F(ProducerTests, StartDmxOutputSendsOneBlackFrame) {
  ASSERT_TRUE(producer.startDmxOutput(device));
  EXPECT_EQ(device.universe(0)->sentPackets(), (std::vector<std::vector<uint8_t>>{std::vector<uint8_t>(512, 0)}));
}

TEST_F(ProducerTests, ClockToleratesTwoSecondsEitherWay) {
  device.rtc.hostTime = producer.hostTime;
  for (int64_t offset : {-2, 0, 2}) {
    device.rtc.offsetSeconds = offset;
    EXPECT_TRUE(producer.testDeviceClock(device)) << offset;
  }
  for (int64_t offset : {-3, 3}) {
    device.rtc.offsetSeconds = offset;
    EXPECT_FALSE(producer.testDeviceClock(device)) << offset;
    EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_TestFailed);
    EXPECT_EQ(lastErrorMessage(), "Clock");
  }
}

TEST_F(ProducerTests, AClockThatCannotBeReadFailsWithAnErrorLine) {
  device.rtc.readFails = true;
  LogCapture logs;
  EXPECT_FALSE(producer.testDeviceClock(device));
  const std::vector<std::string> texts = LogCapture::errorLineTexts(logs.errors);
  EXPECT_NE(std::find(texts.begin(), texts.end(), "[KVR_ZelDeviceProducer::testDeviceClock]Error occure during getRtc"),
            texts.end())
      << logs.errors.str();
}

TEST_F(ProducerTests, StandAloneStartsAndStopsPlay) {
  EXPECT_TRUE(producer.testStandAlone(device));
  EXPECT_EQ(device.standAlone.operations, (std::vector<std::string>{"enter", "leave"}));
}

TEST_F(ProducerTests, ButtonsHeldDuringTheReleasePhaseAreNamed) {
  device.io.setButtons({"A", "B", "C"});
  device.io.down = {true, true, false};
  listener.onPrompt = nullptr;
  EXPECT_FALSE(producer.testButtons(device, 0xFFFF));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_TestFailed);
  EXPECT_EQ(lastErrorMessage(), "Test failed: Button \"A ,B , \" is / are always down");
  EXPECT_EQ(producer.getHintText(), "Please Check Button:A ,B ,");
  EXPECT_EQ(listener.prompts.front(), "Leave All Buttons ");
  EXPECT_EQ(listener.prompts[1], "Leave All Buttons 20s");
  EXPECT_EQ(listener.prompts.back(), "Leave All Buttons 1s");
}

TEST_F(ProducerTests, ButtonsAreTestedOneByOneUpToTheLimit) {
  std::vector<std::string> names;
  for (int i = 0; i < 24; ++i) names.push_back("K" + std::to_string(i));
  device.io.setButtons(names);
  EXPECT_TRUE(producer.testButtons(device, 2));
  EXPECT_EQ(listener.prompts, (std::vector<std::string>{"Leave All Buttons ", "Press Button K0", "Press Button K1"}));
  EXPECT_EQ(device.io.reads.count(2), 0u);
}

TEST_F(ProducerTests, AButtonNeverPressedFailsWithItsName) {
  device.io.setButtons({"A", "X"});
  neverPressed = {"X"};
  EXPECT_FALSE(producer.testButtons(device, 0xFFFF));
  EXPECT_EQ(lastErrorMessage(), "Test button Failed, no action detected on button: \"X\"");
  EXPECT_EQ(listener.prompts[3], "Press Button X 20s");
}

TEST_F(ProducerTests, ButtonsAndPortsNeedBothAndTakeEachPortAlone) {
  device.io.setButtons({"A", "B"});
  EXPECT_FALSE(producer.testButtonsAndPorts(device, 3));
  EXPECT_EQ(lastErrorMessage(), "Test failed: need at least 1 port to run");

  device.io.portMask = 0b1011;
  device.io.portStates = 0;
  listener.prompts.clear();
  EXPECT_TRUE(producer.testButtonsAndPorts(device, 3));
  EXPECT_EQ(listener.prompts, (std::vector<std::string>{"Leave All Buttons And Port ", "Press Button A or Port 1",
                                                        "Press Button B", "Press Port 2", "Press Port 4"}));

  // The operator closes port 2 with port 1 still closed: not port 2 alone.
  device.io.portStates = 0;
  extraPortBits = 1;
  EXPECT_FALSE(producer.testButtonsAndPorts(device, 3));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_TestFailed);
}

TEST_F(ProducerTests, APortLeftClosedIsNamedInTheReleasePhase) {
  device.io.setButtons({"A"});
  device.io.portMask = 1;
  device.io.portStates = 4;
  EXPECT_FALSE(producer.testButtonsAndPorts(device, 3));
  EXPECT_EQ(lastErrorMessage(), "Test failed: Button \"port: 4 , \" is / are always down");
}

TEST_F(ProducerTests, EthernetChecksThreeTimesASecondApart) {
  EXPECT_FALSE(producer.testEthernet(device));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_NotSupported);
  device.offer({KVR_InterfaceType_Ethernet});
  const uint64_t start = clock.getElapsedMilliSeconds();
  EXPECT_FALSE(producer.testEthernet(device));
  EXPECT_EQ(device.ethernet.linkChecksRun, 3);
  EXPECT_EQ(clock.getElapsedMilliSeconds() - start, 2000u);
  device.ethernet.linkChecksRun = 0;
  device.ethernet.linkChecks = {false, true, false};
  EXPECT_TRUE(producer.testEthernet(device));
  EXPECT_EQ(device.ethernet.linkChecksRun, 2);
}

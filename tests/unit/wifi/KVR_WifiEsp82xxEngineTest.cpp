#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "kavrone/runtime/KVR_MutexLocker.h"
#include "support/LogCapture.h"
#include "unit/wifi/WifiRig.h"
#include "wifi/KVR_Esp82xxReply.h"

namespace {

class EventRecorder : public KVR_WifiInterface::WifiEventListener {
 public:
  explicit EventRecorder(KVR_WifiInterface* wifi = nullptr) : m_wifi(wifi) {}
  void onWifiEvent(KVR_Device*, uint32_t event) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    events.push_back(event);
    // A listener that commands the module is refused on the delivering thread.
    if (m_wifi) callbackResult = m_wifi->testAt() ? 0 : KVR_Object::getLastError();
  }
  std::vector<uint32_t> snapshot() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return events;
  }
  std::atomic<KVR_ErrorCode> callbackResult{-1};

 private:
  KVR_WifiInterface* m_wifi;
  std::mutex m_mutex;
  std::vector<uint32_t> events;
};

bool probe(WifiRig& rig) {
  KVR_MutexLocker locker(rig.device);
  return rig.driver.pTestAt();
}

TEST(WifiEsp82xxEngine, ProbeSendsAtAndSwitchesCommandModeAroundIt) {
  WifiRig rig;
  rig.module.setChunkSize(3);
  ASSERT_TRUE(probe(rig));
  EXPECT_EQ(rig.sent(), std::vector<std::string>{"AT\r\n"});
  EXPECT_EQ(rig.module.modeSwitches(), (std::vector<bool>{true, false}));
}

TEST(WifiEsp82xxEngine, ProbeFailuresGiveTheReplyClass) {
  struct Case {
    const char* name;
    std::string reply;  // sent raw, without echo unless written
    KVR_ErrorCode error;
  } cases[] = {
      {"no echo", "OK\r\n", 17},
      {"ok inside a line", "AT\r\r\nNOK\r\n", 17},
      {"tab drops the echo", "AT\r\r\n\t\r\nOK\r\n", 17},
      {"busy", "AT\r\r\nbusy p...\r\n", 29},
      {"error", "AT\r\r\nERROR\r\n", 1},
      {"fail", "AT\r\r\nFAIL\r\n", 34},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WifiRig rig(200);
    rig.module.onRaw("AT\r\n", c.reply);
    EXPECT_FALSE(probe(rig));
    EXPECT_EQ(rig.error(), c.error);
  }
}

TEST(WifiEsp82xxEngine, WaitAtReadyRetriesOnlyOnBusyAndTimeOut) {
  {
    WifiRig rig(100);
    rig.module.on("AT\r\n", "busy p...\r\n");
    KVR_MutexLocker locker(rig.device);
    EXPECT_FALSE(rig.driver.waitAtReady(1000));
    EXPECT_EQ(rig.error(), 17);
    // Probes at 0, 50, ... 1000 ms of module time.
    EXPECT_EQ(rig.timing.sleeps(), std::vector<uint64_t>(20, 50));
    EXPECT_EQ(rig.sent().size(), 21u);
  }
  {
    WifiRig rig(100);
    rig.module.on("AT\r\n", "FAIL\r\n");
    KVR_MutexLocker locker(rig.device);
    EXPECT_FALSE(rig.driver.waitAtReady(1000));
    EXPECT_EQ(rig.error(), 34);
    EXPECT_EQ(rig.sent().size(), 1u);
  }
  {
    WifiRig rig(1000);
    rig.module.on("AT\r\n", "busy p...\r\n");
    KVR_MutexLocker locker(rig.device);
    EXPECT_FALSE(rig.driver.waitAtReady(60000));
    EXPECT_EQ(rig.timing.sleeps(), std::vector<uint64_t>(100, 600));
  }
}

TEST(WifiEsp82xxEngine, ProbeWithTheDeviceLockHeldTwiceLogsTheCountAndRefuses) {
  LogCapture log;
  WifiRig rig;
  KVR_MutexLocker outer(rig.device);
  EXPECT_FALSE(probe(rig));
  EXPECT_EQ(rig.error(), 63);
  EXPECT_NE(log.errors.str().find("[KVR_WifiEsp82xx::pTestAt] Lock count:2"), std::string::npos);
  EXPECT_TRUE(rig.sent().empty());
}

TEST(WifiEsp82xxEngine, ProbeNeedsACommunicatingDeviceAndAStartedChannel) {
  WifiRig rig;
  rig.device.setCommunicating(false);
  EXPECT_FALSE(probe(rig));
  EXPECT_EQ(rig.error(), 12);
  rig.device.setCommunicating(true);
  rig.module.stopAt();
  EXPECT_FALSE(probe(rig));
  EXPECT_EQ(rig.error(), 153);
  EXPECT_TRUE(rig.sent().empty());
}

TEST(WifiEsp82xxEngine, EventsArriveOnlyWhileACommandListens) {
  WifiRig rig;
  EventRecorder recorder(&rig.driver);
  rig.driver.addWifiEventListener(&recorder);
  rig.module.inject("WIFI DISCONNECT\r\n");
  ASSERT_TRUE(rig.module.waitIdle());
  EXPECT_TRUE(recorder.snapshot().empty());

  rig.module.on("AT\r\n", "WIFI GOT IP\r\n\r\nOK\r\n");
  EXPECT_TRUE(rig.driver.testAt());
  EXPECT_EQ(recorder.snapshot(), std::vector<uint32_t>{KVR_WifiInterface::WifiEvent_GotIp});
  EXPECT_EQ(recorder.callbackResult.load(), 63);
  rig.driver.removeWifiEventListener(&recorder);
}

TEST(WifiEsp82xxEngine, AFailedSendLeavesCommandModeOff) {
  WifiRig rig;
  rig.module.failSends(true);
  EXPECT_FALSE(probe(rig));
  EXPECT_EQ(rig.error(), 34);
  EXPECT_FALSE(rig.module.inCommandMode());
}

TEST(Esp82xxReply, DecimalTextWritesUpToTwoDigits) {
  std::string text;
  for (auto [number, expected] :
       std::vector<std::pair<unsigned, std::string>>{{0, "0"}, {9, "9"}, {10, "10"}, {99, "99"}}) {
    EXPECT_TRUE(KVR_Esp82xx_DecimalText(number, text));
    EXPECT_EQ(text, expected);
  }
  EXPECT_FALSE(KVR_Esp82xx_DecimalText(100, text));
  EXPECT_TRUE(text.empty());
}

TEST(Esp82xxReply, StatusLinesAreClassifiedWhereTheyStartALine) {
  struct Case {
    std::string reply;
    bool ok;
    KVR_ErrorCode error;
  } cases[] = {
      {"x\r\nOK\r\n", true, 0},          {"x\r\nno change\r\n", true, 0}, {"x\r\nERROR\r\n", false, 1},
      {"x\r\nbusy p...\r\n", false, 29}, {"x\r\nFAIL\r\n", false, 34},    {"xOK\r\n", false, 34},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply);
    KVR_Object::setErrorD(0, "", false, __FILE__, __LINE__);
    size_t cursor = 0;
    EXPECT_EQ(KVR_Esp82xx_ExpectOk(cursor, c.reply), c.ok);
    EXPECT_EQ(KVR_Object::getLastError(), c.error);
  }
  size_t cursor = 1;
  EXPECT_FALSE(KVR_Esp82xx_SkipPast(cursor, "abc", "zz"));
  EXPECT_EQ(cursor, 1u);
}

TEST(Esp82xxReply, TextParametersAreEscapedAndLineEndsRefused) {
  std::string out;
  ASSERT_TRUE(KVR_Esp82xx_QuoteText("a\"b,c\\d", "SSID", out));
  EXPECT_EQ(out, "\"a\\\"b\\,c\\\\d\"");
  for (std::string bad : {std::string("x\r"), std::string("x\n"), std::string("x\0y", 3)}) {
    EXPECT_FALSE(KVR_Esp82xx_QuoteText(bad, "SSID", out));
    EXPECT_EQ(KVR_Object::getLastError(), 28);
  }
  EXPECT_TRUE(KVR_Esp82xx_CheckMacText("0a:1B:2c:3D:4e:5F", "MAC"));
  EXPECT_FALSE(KVR_Esp82xx_CheckMacText("0a:1B:2c:3D:4e", "MAC"));
  EXPECT_FALSE(KVR_Esp82xx_CheckMacText("0a:1B:2c:3D:4e:5G", "MAC"));
  EXPECT_TRUE(KVR_Esp82xx_CheckDottedQuad("192.168.4.1", "address"));
  EXPECT_FALSE(KVR_Esp82xx_CheckDottedQuad("192.168.4.256", "address"));
  EXPECT_FALSE(KVR_Esp82xx_CheckDottedQuad("192.168.4.1\"", "address"));
}

}  // namespace

/*
 * Checks how the driver joins, queries, scans and leaves access points and how it runs WPS, using
 * replies scripted per command on a simulated module. A test scripts the replies first, then calls
 * the driver, and then compares the result, the last error and the exact command text. WPS results
 * arrive later as unsolicited text, so those tests inject it and wait for the module to be idle
 * before they look at the events.
 */
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "support/LogCapture.h"
#include "unit/wifi/WifiRig.h"

namespace {

using Sent = std::vector<std::string>;

// Collects events under a lock, so they may arrive on another thread than the one that reads them;
// events() hands out a copy for the same reason.
class EventLog : public KVR_WifiInterface::WifiEventListener {
 public:
  void onWifiEvent(KVR_Device*, uint32_t event) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_events.push_back(event);
  }
  std::vector<uint32_t> events() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_events;
  }

 private:
  std::mutex m_mutex;
  std::vector<uint32_t> m_events;
};

TEST(WifiEsp82xxJoin, JoinReplyDecidesTheResult) {
  struct Case {
    const char* name;
    std::string body;
    bool joined;
    KVR_ErrorCode error;  // -1: none recorded
  } cases[] = {
      {"joined", "WIFI CONNECTED\r\nWIFI GOT IP\r\n\r\nOK\r\n", true, -1},
      {"only ok", "\r\nOK\r\n", true, -1},
      {"wrong password", "WIFI DISCONNECT\r\n+CWJAP:2\r\n\r\nFAIL\r\n", false, 147},
      {"not found", "+CWJAP:3\r\n\r\nFAIL\r\n", false, 148},
      {"time-out", "+CWJAP:1\r\n\r\nFAIL\r\n", false, 17},
      {"other code", "+CWJAP:7\r\n\r\nFAIL\r\n", false, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    WifiRig rig;
    // With pieces of 4 bytes no status line arrives whole, so the driver has to find its words
    // across piece borders.
    rig.module.setChunkSize(4);
    rig.module.on("AT+CWJAP_CUR=", c.body);
    // The marker shows whether a failed join records an error at all. Code 7 must leave 99 in
    // place, while codes 1, 2 and 3 replace it with 17, 148 or 147 as listed.
    KVR_Object::setErrorD(99, "marker", false, __FILE__, __LINE__);
    EXPECT_EQ(rig.driver.STA_joinAccessPoint("Home Net", "Pa55,word", false), c.joined);
    if (!c.joined) {
      EXPECT_EQ(rig.error(), c.error == -1 ? 99 : c.error);
    }
    // The comma in the password goes out with a backslash before it; the space in the network name
    // is sent as it is.
    EXPECT_EQ(rig.sent(), Sent{"AT+CWJAP_CUR=\"Home Net\",\"Pa55\\,word\"\r\n"});
    // The log is searched in every case, so the password must stay out of it after a failed join
    // too.
    EXPECT_EQ(log.errors.str().find("Pa55"), std::string::npos);
  }
}

TEST(WifiEsp82xxJoin, ACraftedSsidIsRefusedAndNothingIsSent) {
  WifiRig rig;
  // A quote followed by a line end would close the argument and begin a second command. The call
  // has to fail before anything is sent or the module's mode is switched.
  EXPECT_FALSE(rig.driver.STA_joinAccessPoint("x\"\r\nAT+RST", "pw", true));
  EXPECT_EQ(rig.error(), 28);
  // The explicit length of 3 keeps the zero byte in the string; built from the literal alone it
  // would be just "p".
  EXPECT_FALSE(rig.driver.STA_joinAccessPoint("x", std::string("p\0w", 3), true));
  EXPECT_TRUE(rig.sent().empty());
  EXPECT_TRUE(rig.module.modeSwitches().empty());
}

TEST(WifiEsp82xxJoin, JoinedAccessPointQuery) {
  struct Case {
    const char* name;
    std::string body;
    bool ok;
    bool valid;
    KVR_ErrorCode error;
  } cases[] = {
      {"joined", "+CWJAP_CUR:\"Home\",\"a0:B1:c2:d3:e4:f5\",6,-61\r\n\r\nOK\r\n", true, true, 0},
      {"no ap", "No AP\r\n\r\nOK\r\n", true, false, 0},
      {"neither", "\r\nOK\r\n", false, false, 1},
      {"busy", "busy p...\r\n", false, false, 29},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WifiRig rig;
    rig.module.on("AT+CWJAP_CUR?", c.body);
    KVR_WifiEsp82xx::AccessPointRecord record;
    // Preset to the opposite of the expected value, so the check below passes only if the driver
    // really writes the field.
    record.valid = !c.valid;
    // The result tells whether the module gave a usable answer, and record.valid whether it is
    // joined. "No AP" is therefore a success with valid false, while a bare OK is a failure.
    ASSERT_EQ(rig.driver.STA_getJoinedAccessPoint(record, false), c.ok);
    if (!c.ok) {
      EXPECT_EQ(rig.error(), c.error);
      continue;
    }
    EXPECT_EQ(record.valid, c.valid);
    if (!c.valid) continue;
    EXPECT_EQ(record.ssid, "Home");
    EXPECT_EQ(record.bssid, (std::vector<uint8_t>{0xa0, 0xb1, 0xc2, 0xd3, 0xe4, 0xf5}));
    EXPECT_EQ(record.channel, 6);
    EXPECT_FLOAT_EQ(record.rssi, -61.0F);
  }
}

TEST(WifiEsp82xxJoin, ScanReadsEveryEntryAndFailsOnError) {
  WifiRig rig;
  rig.module.on("AT+CWLAP\r\n",
                "+CWLAP:(4,\"Alpha\",-52,\"aa:bb:cc:dd:ee:ff\",1,-3,0)\r\n"
                "+CWLAP:(9,\"Beta\",-80.5,\"AA:BB:CC:DD:EE:FF\",11,x,2)\r\n\r\nOK\r\n");
  // The list starts with two stale entries. The scan has to replace them, because appending would
  // give four.
  std::vector<KVR_WifiEsp82xx::AccessPointRecord> list(2);
  ASSERT_TRUE(rig.driver.STA_scanAccessPoints(list));
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].encryption, 4);
  EXPECT_EQ(list[0].ssid, "Alpha");
  EXPECT_FLOAT_EQ(list[0].rssi, -52.0F);
  EXPECT_EQ(list[0].bssid, (std::vector<uint8_t>{0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff}));
  EXPECT_EQ(list[0].channel, 1);
  EXPECT_EQ(list[0].frequencyOffset, -3);
  EXPECT_TRUE(list[0].valid);
  EXPECT_EQ(list[1].encryption, 4);  // an unknown code keeps the previous entry's
  EXPECT_EQ(list[1].bssid, list[0].bssid);
  // The field "x" is not a number and reads as 0, without stopping the next field from being read
  // as 2.
  EXPECT_EQ(list[1].frequencyOffset, 0);
  EXPECT_EQ(list[1].frequencyCalibration, 2);

  rig.module.on("AT+CWLAP\r\n", "\r\nOK\r\n");
  ASSERT_TRUE(rig.driver.STA_scanAccessPoints(list));
  EXPECT_TRUE(list.empty());
  // A complete entry came in before the ERROR, yet the scan as a whole has to fail.
  rig.module.on("AT+CWLAP\r\n", "+CWLAP:(4,\"Alpha\",-52,\"aa:bb:cc:dd:ee:ff\",1,-3,0)\r\nERROR\r\n");
  EXPECT_FALSE(rig.driver.STA_scanAccessPoints(list));
  EXPECT_EQ(rig.error(), 34);
}

TEST(WifiEsp82xxJoin, ScanOptionsAndQuit) {
  WifiRig rig;
  rig.module.on("AT+CWLAPOPT=", "\r\nOK\r\n");
  rig.module.on("AT+CWQAP", "\r\nOK\r\n");
  EXPECT_TRUE(rig.driver.STA_setScanOptions(true));
  EXPECT_TRUE(rig.driver.STA_setScanOptions(false));
  EXPECT_TRUE(rig.driver.STA_quitAccessPoint());
  // Only the first number follows the argument; 127 is sent both times.
  EXPECT_EQ(rig.sent(), (Sent{"AT+CWLAPOPT=1,127\r\n", "AT+CWLAPOPT=0,127\r\n", "AT+CWQAP\r\n"}));
}

TEST(WifiEsp82xxJoin, WpsStartsInStationModeAndRestoresTheModeWhenStopped) {
  WifiRig rig;
  EventLog log;
  rig.driver.addWifiEventListener(&log);
  // Stopping without a start is an error of its own and must not reach the module.
  EXPECT_FALSE(rig.driver.STA_stopWps());
  EXPECT_EQ(rig.error(), 24);
  EXPECT_TRUE(rig.sent().empty());

  // The module reports mode 3, so the start has to switch it to 1 and the stop has to write 3
  // back.
  rig.module.on("AT+CWMODE_CUR?", "+CWMODE_CUR:3\r\n\r\nOK\r\n");
  rig.module.on("AT+CWMODE_CUR=", "\r\nOK\r\n");
  rig.module.on("AT+WPS=1", "wps started\r\n\r\nOK\r\n");
  rig.module.on("AT+WPS=0", "wps stoped\r\n\r\nOK\r\n");
  ASSERT_TRUE(rig.driver.STA_startWps());
  // The module stays in command mode between start and stop, so that the text injected next can be
  // received.
  EXPECT_TRUE(rig.module.inCommandMode());
  rig.module.inject("wps success,connecting ap ...");
  ASSERT_TRUE(rig.module.waitIdle());
  EXPECT_EQ(log.events(), std::vector<uint32_t>{KVR_WifiInterface::WifiEvent_WpsSucceeded});
  ASSERT_TRUE(rig.driver.STA_stopWps());
  EXPECT_FALSE(rig.module.inCommandMode());
  // The mode query is 14 characters, a line end of 2 and a zero byte, 17 in all; without the
  // explicit length the zero byte would be lost from the expected string. The order matters too:
  // WPS is stopped before the old mode is restored.
  EXPECT_EQ(rig.sent(), (Sent{std::string("AT+CWMODE_CUR?\r\n\0", 17), "AT+CWMODE_CUR=1\r\n", "AT+WPS=1\r\n",
                              "AT+WPS=0\r\n", "AT+CWMODE_CUR=3\r\n"}));
  // The log is declared after the rig and so destroyed before it, which is why it has to be
  // removed by hand while both exist.
  rig.driver.removeWifiEventListener(&log);
}

TEST(WifiEsp82xxJoin, AFailedWpsStartStopsListening) {
  WifiRig rig;
  EventLog log;
  rig.driver.addWifiEventListener(&log);
  rig.module.on("AT+CWMODE_CUR?", "+CWMODE_CUR:1\r\n\r\nOK\r\n");
  // An OK without "wps started" does not count as a start.
  rig.module.on("AT+WPS=1", "\r\nOK\r\n");
  EXPECT_FALSE(rig.driver.STA_startWps());
  EXPECT_EQ(rig.error(), 1);
  EXPECT_FALSE(rig.module.inCommandMode());
  // The text comes after the failed start and must not raise an event, as nobody is waiting for a
  // WPS result any more.
  rig.module.inject("wps fail");
  ASSERT_TRUE(rig.module.waitIdle());
  EXPECT_TRUE(log.events().empty());
  // A new start begins clean.
  rig.module.on("AT+WPS=1", "wps started\r\n\r\nOK\r\n");
  EXPECT_TRUE(rig.driver.STA_startWps());
  rig.module.inject("wps fail");
  ASSERT_TRUE(rig.module.waitIdle());
  EXPECT_EQ(log.events(), std::vector<uint32_t>{KVR_WifiInterface::WifiEvent_WpsFailed});
  rig.driver.removeWifiEventListener(&log);
}

}  // namespace

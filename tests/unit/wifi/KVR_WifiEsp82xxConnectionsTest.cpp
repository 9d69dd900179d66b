#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "unit/wifi/WifiRig.h"

namespace {

using Sent = std::vector<std::string>;

TEST(WifiEsp82xxConnections, StartConnectionCommandForms) {
  WifiRig rig;
  rig.module.on("AT+CIPSTART=", "CONNECT\r\n\r\nOK\r\n");
  EXPECT_TRUE(rig.driver.startConnection(255, "UDP", "192.168.4.2", "5000", "", "6000", "0"));
  EXPECT_TRUE(rig.driver.startConnection(255, "UDP", "192.168.4.2", "5000", "", "", "0"));
  EXPECT_TRUE(rig.driver.startConnection(2, "TCP", "example.org", "80", "60", "6000", "0"));
  EXPECT_EQ(rig.sent(),
            (Sent{"AT+CIPSTART=\"UDP\",\"192.168.4.2\",5000,6000,0\r\n", "AT+CIPSTART=\"UDP\",\"192.168.4.2\",5000\r\n",
                  "AT+CIPSTART=2,\"TCP\",\"example.org\",80,60\r\n"}));
  // Refused before anything is sent.
  KVR_Object::setErrorD(0, "", false, __FILE__, __LINE__);
  EXPECT_FALSE(rig.driver.startConnection(255, "tcp", "192.168.4.2", "5000", "", "", ""));
  EXPECT_FALSE(rig.driver.startConnection(5, "TCP", "192.168.4.2", "5000", "", "", ""));
  EXPECT_EQ(rig.error(), 0);
  EXPECT_FALSE(rig.driver.startConnection(255, "TCP", "192.168.4.2\",80\r\nAT+RST", "5000", "", "", ""));
  EXPECT_FALSE(rig.driver.startConnection(255, "TCP", "192.168.4.2", "70000", "", "", ""));
  EXPECT_EQ(rig.error(), 28);
  EXPECT_EQ(rig.sent().size(), 3u);
}

TEST(WifiEsp82xxConnections, StartConnectionWaitsForTheVerdictAfterBusy) {
  struct Case {
    const char* name;
    std::string followUp;
    bool ok;
  } cases[] = {{"ok follows", "OK\r\n", true}, {"error follows", "ERROR\r\n", false}, {"nothing follows", "", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WifiRig rig;
    rig.module.onThen("AT+CIPSTART=", "busy p...\r\n", c.followUp, 50);
    EXPECT_EQ(rig.driver.startConnection(0, "TCP", "192.168.4.2", "8000", "", "", ""), c.ok);
    EXPECT_FALSE(rig.module.inCommandMode());
    ASSERT_TRUE(rig.module.waitIdle());
  }
}

TEST(WifiEsp82xxConnections, SendDataSendsExactlyTheAnnouncedBytes) {
  WifiRig rig;
  rig.module.on("AT+CIPSEND=", "\r\nOK\r\n> ");
  rig.module.onRaw("he\r\no", "\r\nRecv 5 bytes\r\n\r\nSEND OK\r\n");
  ASSERT_TRUE(rig.driver.sendData(true, 0, 5, false, "he\r\no", ""));
  EXPECT_EQ(rig.sent(), (Sent{"AT+CIPSEND=0,5\r\n", "he\r\no"}));
  EXPECT_EQ(rig.module.modeSwitches(), (std::vector<bool>{true, false}));
  // A length that differs from the data, or one that cannot be written,
  // sends nothing.
  EXPECT_FALSE(rig.driver.sendData(true, 0, 3, false, "he\r\no", ""));
  EXPECT_EQ(rig.error(), 28);
  EXPECT_FALSE(rig.driver.sendData(true, 0, 120, false, std::string(120, 'x'), ""));
  EXPECT_EQ(rig.sent().size(), 2u);
  rig.module.onRaw("abc", "\r\nSEND FAIL\r\n");
  EXPECT_FALSE(rig.driver.sendData(false, 0, 3, true, "abc", "192.168.4.2:5000"));
  EXPECT_EQ(rig.error(), 34);
  EXPECT_EQ(rig.sent()[2], "AT+CIPSEND=3,\"192.168.4.2\",5000\r\n");
  EXPECT_FALSE(rig.module.inCommandMode());
}

TEST(WifiEsp82xxConnections, ModesAndClose) {
  WifiRig rig;
  rig.module.on("AT+CIPMUX=", "\r\nOK\r\n");
  rig.module.onRaw("AT+CIPMODE=", "\r\nOK\r\n");
  rig.module.on("AT+CIPCLOSE", "2,CLOSED\r\n\r\nOK\r\n");
  EXPECT_TRUE(rig.driver.setMultipleConnections(1));
  EXPECT_FALSE(rig.driver.setMultipleConnections(100));
  EXPECT_TRUE(rig.driver.setTransparentMode(false));
  EXPECT_TRUE(rig.driver.closeConnection(true, 2));
  EXPECT_TRUE(rig.driver.closeConnection(false, 2));
  EXPECT_EQ(rig.sent(), (Sent{"AT+CIPMUX=1\r\n", "AT+CIPMODE=0\r\n", "AT+CIPCLOSE=2\r\n", "AT+CIPCLOSE\r\n"}));

  rig.module.on("AT+CIPMUX?", "+CIPMUX:1\r\n\r\nOK\r\n");
  bool enabled = false;
  ASSERT_TRUE(rig.driver.getMultipleConnections(enabled));
  EXPECT_TRUE(enabled);
  rig.module.on("AT+CIPMUX?", "\r\nOK\r\n");
  EXPECT_FALSE(rig.driver.getMultipleConnections(enabled));
  EXPECT_TRUE(enabled);
  rig.module.on("AT+CIPMODE?", "+CIPMODE:1\r\n\r\nERROR\r\n");
  unsigned char mode = 0;
  EXPECT_FALSE(rig.driver.getTransparentMode(mode));
  EXPECT_EQ(mode, 1);
  EXPECT_EQ(rig.error(), 1);
}

TEST(WifiEsp82xxConnections, StatusListsTheLinks) {
  WifiRig rig;
  rig.module.on("AT+CIPSTATUS",
                "STATUS:3\r\n+CIPSTATUS:0,\"TCP\",\"192.168.4.2\",8000,1234,0\r\n"
                "+CIPSTATUS:1,\"UDP\",\"192.168.4.3\",5000,6000,1\r\n\r\nOK\r\n");
  unsigned char status = 0;
  std::vector<KVR_WifiEsp82xx::ConnectionRecord> list(4);
  ASSERT_TRUE(rig.driver.getConnectionStatus(status, list));
  EXPECT_EQ(status, 3);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].linkId, 0);
  EXPECT_EQ(list[0].type, "TCP");
  EXPECT_EQ(list[0].remoteAddress, "192.168.4.2");
  EXPECT_EQ(list[0].remotePort, "8000");
  EXPECT_EQ(list[0].localPort, "1234");
  EXPECT_FALSE(list[0].server);
  EXPECT_EQ(list[1].linkId, 1);
  EXPECT_TRUE(list[1].server);

  rig.module.on("AT+CIPSTATUS", "STATUS:2\r\n\r\nOK\r\n");
  ASSERT_TRUE(rig.driver.getConnectionStatus(status, list));
  EXPECT_EQ(status, 2);
  EXPECT_TRUE(list.empty());

  list.resize(2);
  rig.module.failSends(true);
  EXPECT_FALSE(rig.driver.getConnectionStatus(status, list));
  EXPECT_TRUE(list.empty());
}

}  // namespace

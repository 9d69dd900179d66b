#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <sys/socket.h>
#include <unistd.h>

#include <sstream>

#include "kavrone/net/KVR_TcpSocket.h"
#include "unit/zel/net/ZelNetDeviceFixture.h"

namespace {

using C = KVR_ZelNetConstant;
using Dir = SimZelNetLog::Direction;
using Fault = SimZelNetDevice::Fault;
using FaultKind = SimZelNetDevice::FaultKind;

class ZelNetSessionTest : public ZelNetDeviceFixture {};

std::vector<SimZelNetLog::Entry> framesOf(SimZelNetDevice& sim, Dir direction, int opcode) {
  std::vector<SimZelNetLog::Entry> found;
  const auto matcher = SimZelNetLog::tcpOpcodeIs(direction, opcode);
  for (const SimZelNetLog::Entry& entry : sim.log().entries()) {
    if (matcher(entry)) found.push_back(entry);
  }
  return found;
}

TEST_F(ZelNetSessionTest, ADirectOpenLogsInAsSoftwareWithTheHmacOfPrefixAndPassword) {
  for (const std::string password : {"s3cret", ""}) {
    SCOPED_TRACE(password);
    SimZelNetDevice sim(21, 0, identity(password));
    ASSERT_TRUE(sim.isUp());
    TestNetDevice* device = manualDevice(sim, password);
    ASSERT_TRUE(device->open(true)) << KVR_Object::getLastError();
    EXPECT_EQ(sim.lastLoginUser(), "software");
    EXPECT_TRUE(sim.lastLoginValid());

    const auto logins = framesOf(sim, Dir::ToDevice, C::OpLogin);
    ASSERT_EQ(logins.size(), 1u);
    const std::vector<uint8_t>& login = logins[0].bytes;
    ASSERT_EQ(login.size(), 114u);
    EXPECT_EQ(C::familyOfWord(login.data()), 0);
    const std::array<uint8_t, 32> salt = sim.lastSalt();
    EXPECT_TRUE(std::equal(salt.begin(), salt.end(), login.begin() + 50));
    const std::string key = std::string(Prefix) + password;
    uint8_t mac[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), login.data(), 82, mac, &length);
    EXPECT_TRUE(std::equal(mac, mac + 32, login.begin() + 82));

    device->close(KVR_DeviceState_Closed, KVR_Error_NoError);
    // The close notice: a whole fixed frame.
    ASSERT_TRUE(sim.log().waitFor(SimZelNetLog::tcpOpcodeIs(Dir::ToDevice, C::OpCloseNotice), 1));
    EXPECT_EQ(framesOf(sim, Dir::ToDevice, C::OpCloseNotice)[0].bytes.size(), 600u);
    EXPECT_FALSE(device->isCommunicationOpen());
    bus->clearDevices();
  }
}

TEST_F(ZelNetSessionTest, FailedLoginsGiveTheirErrors) {
  struct Case {
    const char* name;
    std::string credential;
    bool faulty;
    uint16_t opcode;
    Fault fault;
    KVR_ErrorCode error;
    size_t saltRequests;
  };
  const Case cases[] = {
      {"wrong password", "wrong", false, 0, {}, KVR_Error_InvalidLogin, 1},
      {"unknown status", "pw", true, C::OpLogin, {FaultKind::Status, -1, 0, 200}, KVR_Error_UnknownError, 1},
      {"salt out of step", "pw", true, C::OpSalt, {FaultKind::WrongOpcode}, KVR_Error_CommunicationError, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::ostringstream warnings;
    KVR_Object::setClassWarningStream(&warnings);
    SimZelNetDevice sim(22, 0, identity("pw"));
    if (c.faulty) sim.setFault(c.opcode, c.fault);
    TestNetDevice* device = manualDevice(sim, c.credential);
    EXPECT_FALSE(device->open(true));
    EXPECT_EQ(KVR_Object::getLastError(), c.error);
    EXPECT_EQ(device->getDeviceState(), KVR_DeviceState_Closed);
    EXPECT_EQ(framesOf(sim, Dir::ToDevice, C::OpSalt).size(), c.saltRequests);
    if (c.error == KVR_Error_UnknownError) {
      EXPECT_NE(warnings.str().find("that is unknown"), std::string::npos);
    }
    // No salt or password reaches the log.
    EXPECT_EQ(warnings.str().find(c.credential), std::string::npos);
    KVR_Object::setClassWarningStream(nullptr);
    bus->clearDevices();
  }
}

TEST_F(ZelNetSessionTest, ASessionServerThatDropsOrIgnoresTheConnectionFailsTheOpen) {
  struct Case {
    const char* name;
    FaultKind kind;
  };
  const Case cases[] = {{"closed", FaultKind::ClosedConnection}, {"silent", FaultKind::SilentAccept}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimZelNetDevice sim(26, 0, identity("pw"));
    sim.setFault(SimZelNetDevice::AcceptKey, {c.kind});
    TestNetDevice* device = manualDevice(sim, "pw");
    EXPECT_FALSE(device->open(true));
    EXPECT_EQ(device->getDeviceState(), KVR_DeviceState_Closed);
    EXPECT_EQ(sim.acceptedSessions(), 1);
    // The silent server never answers: the salt's wait runs out.
    if (c.kind == FaultKind::SilentAccept) {
      EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_Timeout);
    }
    EXPECT_EQ(sim.lastLoginUser(), "");
    bus->clearDevices();
  }
}

TEST_F(ZelNetSessionTest, WithoutTheLoginKeyPrefixADirectOpenFailsNamingIt) {
  KVR_ModelKeyData::getInstance().unregisterItem(KVR_ZelNetDevice::LoginKeyHolder,
                                                 KVR_ModelKeyData::ZelNetLoginKeyPrefix);
  SimZelNetDevice sim(23, 0, identity("pw"));
  TestNetDevice* device = manualDevice(sim, "pw");
  EXPECT_FALSE(device->open(true));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_NotSupported);
  EXPECT_NE(KVR_Object::getLastErrorDescription().find("ZELNET_LOGIN_KEY_PREFIX"), std::string::npos);
}

TEST_F(ZelNetSessionTest, AReverseOpenKeepsOnlyThePeerWithTheDevicesAddress) {
  SimZelNetDevice sim(24, 0, identity("pw"));
  TestNetDevice* device = discoveredDevice(sim);
  const unsigned short serverPort = bus->getTcpServerPort();
  ASSERT_NE(serverPort, 0);

  // A stranger waits in the server's queue before the device is asked.
  const int stranger = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in own{};
  own.sin_family = AF_INET;
  own.sin_addr.s_addr = htonl(0x7F000009);
  sockaddr_in server{};
  server.sin_family = AF_INET;
  server.sin_addr.s_addr = htonl(0x7F000001);
  server.sin_port = htons(serverPort);
  ASSERT_EQ(::bind(stranger, reinterpret_cast<sockaddr*>(&own), sizeof own), 0);
  ASSERT_EQ(::connect(stranger, reinterpret_cast<sockaddr*>(&server), sizeof server), 0);

  ASSERT_TRUE(device->open(true)) << KVR_Object::getLastError();
  ASSERT_TRUE(sim.waitForSession(true));
  EXPECT_EQ(sim.reverseSessions(), 1);
  EXPECT_EQ(framesOf(sim, Dir::ToDevice, C::OpLogin).size(), 0u);
  uint8_t byte = 0;
  EXPECT_EQ(::recv(stranger, &byte, 1, 0), 0);  // closed by the host
  ::close(stranger);

  // The request: the host's words and the server's port.
  const auto requests = sim.log().entries();
  const auto request = std::find_if(requests.begin(), requests.end(), SimZelNetLog::udpOpcodeIs(Dir::ToDevice, 7));
  ASSERT_NE(request, requests.end());
  ASSERT_EQ(request->bytes.size(), 16u);
  EXPECT_EQ(C::readU16(request->bytes.data() + 10), 127 * 256 + 0);
  EXPECT_EQ(C::readU16(request->bytes.data() + 12), 0 * 256 + 1);
  EXPECT_EQ(C::readU16(request->bytes.data() + 14), serverPort);
}

TEST_F(ZelNetSessionTest, AReverseOpenNobodyAnswersGivesUpAfterFourRequests) {
  SimZelNetDevice sim(25, 0, identity("pw"));
  sim.setFault(C::OpReverseConnection, {FaultKind::Silence});
  TestNetDevice* device = discoveredDevice(sim);
  ASSERT_NE(bus->getTcpServerPort(), 0);
  EXPECT_FALSE(device->open(true));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_DeviceDisconnected);
  EXPECT_TRUE(sim.log().waitFor(SimZelNetLog::udpOpcodeIs(Dir::ToDevice, 7), 4));
  EXPECT_EQ(sim.log().count(SimZelNetLog::udpOpcodeIs(Dir::ToDevice, 7)), 4u);
  EXPECT_EQ(clock.waitsAmong({2000, 3000, 4000, 5000}), (std::vector<uint64_t>{2000, 3000, 4000, 5000}));
  EXPECT_EQ(clock.sleeps(), (std::vector<uint64_t>{600, 900, 1200, 1500}));
}

TEST_F(ZelNetSessionTest, TheServerTakesTheNextPortWhenTheFirstIsTaken) {
  const int holder = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in any{};
  any.sin_family = AF_INET;
  socklen_t length = sizeof any;
  ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&any), sizeof any), 0);
  ASSERT_EQ(::listen(holder, 1), 0);
  ASSERT_EQ(::getsockname(holder, reinterpret_cast<sockaddr*>(&any), &length), 0);
  const unsigned short taken = ntohs(any.sin_port);
  m_settings.serverPorts = {taken, 0};
  const unsigned short port = bus->getTcpServerPort();
  EXPECT_NE(port, 0);
  EXPECT_NE(port, taken);
  ::close(holder);
}

// With every port taken the server does not start, and the port the bus
// answers is the last one tried.
TEST_F(ZelNetSessionTest, AServerThatCannotStartLeavesTheLastPortTried) {
  std::vector<int> holders;
  std::vector<unsigned short> taken;
  for (int i = 0; i < 2; ++i) {
    const int holder = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in any{};
    any.sin_family = AF_INET;
    socklen_t length = sizeof any;
    ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&any), sizeof any), 0);
    ASSERT_EQ(::listen(holder, 1), 0);
    ASSERT_EQ(::getsockname(holder, reinterpret_cast<sockaddr*>(&any), &length), 0);
    holders.push_back(holder);
    taken.push_back(ntohs(any.sin_port));
  }
  m_settings.serverPorts = {taken[0], taken[1]};
  EXPECT_EQ(bus->getTcpServerPort(), taken[1]);
  for (int holder : holders) ::close(holder);
}

TEST(ZelNetStatusTest, AStatusBecomesTheErrorBelow155AndUnknownAbove) {
  struct Case {
    uint32_t status;
    KVR_ErrorCode error;
    const char* warning;
  };
  const Case cases[] = {{29, KVR_Error_TryAgain, ""},
                        {154, static_cast<KVR_ErrorCode>(154), ""},
                        {155, KVR_Error_UnknownError, "Trying to set error 155 that is unknown"},
                        {0xFFFFFFFFu, KVR_Error_UnknownError, "KVR_Error_NotSet"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    std::ostringstream warnings;
    KVR_Object::setClassWarningStream(&warnings);
    KVR_ZelNetDevice::setErrorFromStatus(c.status);
    KVR_Object::setClassWarningStream(nullptr);
    EXPECT_EQ(KVR_Object::getLastError(), c.error);
    if (*c.warning) {
      EXPECT_NE(warnings.str().find(c.warning), std::string::npos) << warnings.str();
    } else {
      EXPECT_EQ(warnings.str(), "");
    }
  }
}

}  // namespace

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "unit/zel/net/ZelNetRemoteFixture.h"

namespace {

using C = KVR_ZelNetConstant;
using RC = KVR_RemoteControlInterface;

class KVR_ZelNetRemoteExchangeTest : public ZelNetRemoteFixture {
 protected:
  void startTcp() {
    makeDevice();
    ASSERT_TRUE(remote().startRemoteControling(RC::RemoteControlProtocol_Tcp));
  }
  static std::vector<uint8_t> fileOf(size_t size) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 1);
    return bytes;
  }
};

TEST_F(KVR_ZelNetRemoteExchangeTest, LoginOutcomes) {
  const struct {
    const char* name;
    const char* password;
    int64_t forcedStatus;
    bool silentSalt;
    bool staleSalt;
    bool ok;
    KVR_ErrorCode error;
    size_t logins;
  } cases[] = {
      {"right password", Password, -1, false, false, true, KVR_Error_NoError, 1},
      {"wrong password", "nope", -1, false, false, false, KVR_Error_PermissionDenied, 1},
      {"status 200", Password, 200, false, false, false, KVR_Error_UnknownError, 1},
      {"no salt answer", Password, -1, true, false, false, KVR_Error_KvrTimeout, 0},
      {"salt of another stamp", Password, -1, false, true, false, KVR_Error_CommunicationError, 0},
  };
  startTcp();
  size_t logins = 0;
  for (const auto& each : cases) {
    SCOPED_TRACE(each.name);
    simRemote.loginStatus = each.forcedStatus;
    simRemote.staleSaltStamp = each.staleSalt;
    if (each.silentSalt) simRemote.silence(C::OpSalt, 1);
    EXPECT_EQ(remote().authenticate(each.password), each.ok);
    if (!each.ok) {
      EXPECT_EQ(KVR_Object::getLastError(), each.error);
    }
    logins += each.logins;
    EXPECT_EQ(tcpToDevice(C::OpLogin).size(), logins);
  }
  EXPECT_EQ(simRemote.lastLoginUser(), "remote");
  EXPECT_EQ(tcpToDevice(C::OpLogin)[0].bytes.size(), C::LoginRequest::Size);
  // The salt request and the login carry the zero family word.
  EXPECT_EQ(C::familyOfWord(tcpToDevice(C::OpSalt)[0].bytes.data()), 0);
  EXPECT_EQ(C::familyOfWord(tcpToDevice(C::OpLogin)[0].bytes.data()), 0);
}

TEST_F(KVR_ZelNetRemoteExchangeTest, LoginNeedsAStartedRemoteControl) {
  makeDevice();
  EXPECT_FALSE(remote().authenticate(Password));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_UsageError);
  EXPECT_EQ(simRemote.acceptedConnections(), 0);
}

TEST_F(KVR_ZelNetRemoteExchangeTest, FileReadsPartByPart) {
  const struct {
    const char* name;
    size_t size;
    size_t requests;
  } cases[] = {{"two whole parts", 1024, 3}, {"one short part", 300, 1}, {"empty", 0, 1}};
  startTcp();
  // Every read here ends with the device's answer: the silence budget is
  // kept in real time, which the other threads' shortened waits would
  // otherwise spend within a few milliseconds on a loaded machine.
  fastClock.waitInRealTime();
  size_t requests = 0;
  for (const auto& each : cases) {
    SCOPED_TRACE(each.name);
    simRemote.setFile(each.name, fileOf(each.size));
    std::vector<unsigned char> data(5, 9);
    ASSERT_TRUE(remote().readRemoteFile(each.name, data));
    EXPECT_EQ(data, fileOf(each.size));
    const auto sent = tcpToDevice(C::OpFileBlockRead);
    ASSERT_EQ(sent.size(), requests + each.requests);
    EXPECT_EQ(sent[requests].bytes.size(), 560u);
    EXPECT_EQ(sent[requests].bytes[42], 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(sent[requests].bytes.data() + 10)), each.name);
    for (size_t i = requests + 1; i < sent.size(); ++i) {
      EXPECT_EQ(sent[i].bytes.size(), 600u);
      EXPECT_EQ(sent[i].bytes[42], 1);
    }
    requests = sent.size();
  }
  // Each further request waited 10 ms after its part.
  const std::vector<uint64_t> sleeps = fastClock.sleeps();
  EXPECT_EQ(std::count(sleeps.begin(), sleeps.end(), 10u), 2);
}

TEST_F(KVR_ZelNetRemoteExchangeTest, FileReadFailures) {
  startTcp();
  // The reads that end with an answer keep the silence budget in real time
  // (see FileReadsPartByPart); only the silenced one runs on shortened waits.
  fastClock.waitInRealTime();
  simRemote.setFile("show.bin", fileOf(1024));
  simRemote.setFile("big.bin", fileOf(1500));
  std::vector<unsigned char> data;

  EXPECT_FALSE(remote().readRemoteFile("missing.bin", data));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_FileNotFound);
  simRemote.firstPartMissing = true;
  EXPECT_FALSE(remote().readRemoteFile("show.bin", data));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_FileNotFound);
  simRemote.firstPartMissing = false;

  EXPECT_FALSE(remote().readRemoteFile(std::string(32, 'a'), data));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_UsageError);

  simRemote.partLengthOverride = 513;
  EXPECT_FALSE(remote().readRemoteFile("show.bin", data));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_CommunicationError);
  simRemote.partLengthOverride = 0;

  // Past the device's storage nothing is kept.
  remote().storageSize = 1000;
  EXPECT_FALSE(remote().readRemoteFile("big.bin", data));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_OutOfMemory);
  EXPECT_TRUE(data.empty());
  remote().storageSize = KVR_ZelNetRemoteControl::DefaultStorageSize;

  std::ostringstream errors;
  KVR_Object::setClassErrorStream(&errors);
  simRemote.silence(C::OpFileBlockRead, 1);
  fastClock.shortenWaits();
  EXPECT_FALSE(remote().readRemoteFile("show.bin", data));
  fastClock.waitInRealTime();
  KVR_Object::setClassErrorStream(nullptr);
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_KvrTimeout);
  EXPECT_NE(errors.str().find("[KVR_ZelNetRemoteControl::waitReadingFile] Device didn't replied during 2 seconds. "
                              "Raise a timeout error"),
            std::string::npos);

  // The connection is still in step for the next read.
  ASSERT_TRUE(remote().readRemoteFile("show.bin", data));
  EXPECT_EQ(data, fileOf(1024));
}

TEST_F(KVR_ZelNetRemoteExchangeTest, FileReadNeedsTcp) {
  makeDevice();
  std::vector<unsigned char> data;
  EXPECT_FALSE(remote().readRemoteFile("show.bin", data));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_UsageError);
  ASSERT_TRUE(remote().startRemoteControling(RC::RemoteControlProtocol_Udp));
  EXPECT_FALSE(remote().readRemoteFile("show.bin", data));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_NotSupported);
}

}  // namespace

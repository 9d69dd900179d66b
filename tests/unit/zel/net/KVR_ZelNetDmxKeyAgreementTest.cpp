#include <gtest/gtest.h>

#include "unit/zel/net/ZelNetDmxFixture.h"

namespace {

using C = KVR_ZelNetConstant;
using Dir = SimZelNetLog::Direction;
using Fault = SimZelNetDevice::Fault;
using FaultKind = SimZelNetDevice::FaultKind;

class ZelNetDmxKeyAgreementTest : public ZelNetDmxFixture {
 protected:
  ZelNetDmxKeyAgreementTest() : ZelNetDmxFixture(61) {}

  size_t sessionFrames(Dir direction, int opcode) {
    return sim.log().count(SimZelNetLog::tcpOpcodeIs(direction, opcode));
  }
  size_t tcpTraffic() {
    return sim.log().count([](const SimZelNetLog::Entry& entry) { return entry.tcp(); });
  }
  static std::vector<uint8_t> plain(size_t size) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 3);
    return bytes;
  }
};

TEST_F(ZelNetDmxKeyAgreementTest, AnAgreementGivesBothSidesTheSameKey) {
  dmx.setStates({1, 1, 3});
  ASSERT_TRUE(device->exchangeKeys()) << KVR_Object::getLastError();
  for (const SimZelNetLog::Entry& entry : sim.log().entries()) {
    if (!entry.tcp()) continue;
    const size_t expected = entry.opcode() == C::OpHostPublicKey ? (entry.direction == Dir::ToDevice ? 82 : 86)
                            : entry.opcode() == C::OpCryptoState || entry.opcode() == C::OpCryptoActivate
                                ? (entry.direction == Dir::ToDevice ? 18 : 22)
                                : entry.bytes.size();
    EXPECT_EQ(entry.bytes.size(), expected) << entry.opcode();
  }
  EXPECT_EQ(sessionFrames(Dir::ToDevice, C::OpHostPublicKey), 1u);

  // State 3: confirmed (opcode 17), then state 4 and enciphered.
  const std::vector<uint8_t> clear = plain(544);
  std::vector<uint8_t> frame = clear;
  ASSERT_TRUE(device->process(frame));
  EXPECT_EQ(sessionFrames(Dir::ToDevice, C::OpCryptoActivate), 1u);
  EXPECT_NE(frame, clear);
  EXPECT_EQ(dmx.decipherWithSessionKey(frame), clear);

  // Once state 4 is known, frames go without any exchange.
  const size_t traffic = tcpTraffic();
  for (int i = 0; i < 3; ++i) {
    frame = clear;
    ASSERT_TRUE(device->process(frame));
    EXPECT_EQ(dmx.decipherWithSessionKey(frame), clear);
  }
  EXPECT_EQ(tcpTraffic(), traffic);
}

TEST_F(ZelNetDmxKeyAgreementTest, ABusyOrUnreadableDeviceRefusesAnAgreement) {
  struct Case {
    int32_t state;
    KVR_ErrorCode error;
  };
  for (const Case& c : {Case{0, KVR_Error_TryAgain}, Case{2, KVR_Error_TryAgain}, Case{7, KVR_Error_NoError},
                        Case{-1, KVR_Error_NoError}}) {
    SCOPED_TRACE(c.state);
    dmx.setStates({c.state});
    const size_t states = sessionFrames(Dir::ToDevice, C::OpCryptoState);
    KVR_Object::setErrorD(KVR_Error_NoError, "", false, __FILE__, __LINE__);
    EXPECT_EQ(device->getDeviceCryptoState(), c.state >= 0 && c.state <= 4 ? c.state : -1);
    EXPECT_FALSE(device->exchangeKeys());
    if (c.error != KVR_Error_NoError) {
      EXPECT_EQ(KVR_Object::getLastError(), c.error);
    }
    EXPECT_EQ(sessionFrames(Dir::ToDevice, C::OpCryptoState), states + 2);
  }
  EXPECT_EQ(sessionFrames(Dir::ToDevice, C::OpHostPublicKey), 0u);
  EXPECT_FALSE(dmx.hasSessionKey());
}

TEST_F(ZelNetDmxKeyAgreementTest, RepliesOutOfStepAreRefused) {
  // A public key answered with an earlier stamp is not taken: no key to
  // encipher with afterwards.
  sim.setFault(C::OpHostPublicKey, {FaultKind::StaleStamp, 1});
  EXPECT_FALSE(device->exchangeKeys());
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_CommunicationError);
  std::vector<uint8_t> frame = plain(544);
  EXPECT_FALSE(device->process(frame));
  EXPECT_EQ(frame, plain(544));

  sim.setFault(C::OpCryptoState, {FaultKind::WrongWord, 1});
  EXPECT_EQ(device->getDeviceCryptoState(), -1);
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_CommunicationError);
  sim.setFault(C::OpCryptoActivate, {FaultKind::WrongOpcode, 1});
  EXPECT_FALSE(device->confirmDeviceKey());
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_CommunicationError);
}

TEST_F(ZelNetDmxKeyAgreementTest, ARefusedConfirmationLeavesTheDevicesStatus) {
  for (const auto& [status, error] : {std::pair<uint32_t, KVR_ErrorCode>{10, KVR_ErrorCode(10)},
                                      std::pair<uint32_t, KVR_ErrorCode>{300, KVR_ErrorCode(1)}}) {
    sim.setFault(C::OpCryptoActivate, {FaultKind::Status, 1, 0, status});
    EXPECT_FALSE(device->confirmDeviceKey());
    EXPECT_EQ(KVR_Object::getLastError(), error);
  }
  EXPECT_TRUE(device->confirmDeviceKey());
}

// The reply parsers read nothing past what they are given.
TEST_F(ZelNetDmxKeyAgreementTest, TheReplyParsersCheckLengthWordOpcodeAndStamp) {
  std::vector<uint8_t> reply(86, 0);
  std::copy_n(C::familyWord(3), 8, reply.begin());
  C::writeU16(reply.data() + 8, C::OpHostPublicKey);
  C::writeU64(reply.data() + 10, 77);
  reply[22] = 0xAB;
  uint8_t key[64] = {};
  EXPECT_TRUE(KVR_ZelNetEccAesCryptography::parsePublicKeyReply(reply.data(), 86, 3, 77, key));
  EXPECT_EQ(key[0], 0xAB);
  EXPECT_FALSE(KVR_ZelNetEccAesCryptography::parsePublicKeyReply(reply.data(), 85, 3, 77, key));
  EXPECT_FALSE(KVR_ZelNetEccAesCryptography::parsePublicKeyReply(reply.data(), 86, 2, 77, key));
  EXPECT_FALSE(KVR_ZelNetEccAesCryptography::parsePublicKeyReply(reply.data(), 86, 3, 76, key));
  int state = 0;
  C::writeU16(reply.data() + 8, C::OpCryptoState);
  C::writeU32(reply.data() + 18, 0xFFFFFFFF);
  EXPECT_TRUE(KVR_ZelNetEccAesCryptography::parseStateReply(reply.data(), 22, 3, 77, state));
  EXPECT_EQ(state, -1);
  EXPECT_FALSE(KVR_ZelNetEccAesCryptography::parseStateReply(reply.data(), 21, 3, 77, state));
  uint32_t status = 0;
  EXPECT_FALSE(KVR_ZelNetEccAesCryptography::parseConfirmReply(reply.data(), 22, 3, 77, status));
}

}  // namespace

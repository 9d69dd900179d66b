#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "kavrone/zel/net/KVR_ZelNetCryptDmxUniverse.h"
#include "support/LogCapture.h"
#include "unit/zel/net/ZelNetDmxFixture.h"

namespace {

// 29 says another exchange (the device's alive job) holds the session for
// the moment: a host asks again.
bool statistics(KVR_ZelNetCryptDmxUniverse* port, unsigned long long& frames, unsigned long long& dropped,
                float& ratio) {
  for (int attempt = 0; attempt < 200; ++attempt) {
    if (port->getFramesStatistics(frames, dropped, ratio)) return true;
    if (KVR_Object::getLastError() != KVR_Error_TryAgain) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

using C = KVR_ZelNetConstant;
using U = KVR_DmxUniverse;
using Dir = SimZelNetLog::Direction;

class ZelNetDmxCryptUniverseTest : public ZelNetDmxFixture {
 protected:
  ZelNetDmxCryptUniverseTest() : ZelNetDmxFixture(62, true) {}
  KVR_ZelNetCryptDmxUniverse* crypt(uint16_t number, U::KVR_IoMode mode) {
    return universe<KVR_ZelNetCryptDmxUniverse>(number, mode);
  }
};

TEST_F(ZelNetDmxCryptUniverseTest, AFrameIsEncipheredBehindItsClearHeader) {
  ASSERT_TRUE(device->exchangeKeys()) << KVR_Object::getLastError();
  dmx.setStates({4});
  KVR_ZelNetCryptDmxUniverse* port = crypt(1, U::IoMode_Output);
  const KVR_DmxSecuredBuffer slots = buffer(600, 5);
  ASSERT_TRUE(port->sendDmx(slots));
  ASSERT_TRUE(port->sendDmx(slots));
  ASSERT_TRUE(port->sendDmx(buffer(24, 9)));
  ASSERT_TRUE(dmx.waitForFrames(1, 3));
  const auto frames = dmx.frames(1);
  for (size_t i = 0; i < frames.size(); ++i) {
    const std::vector<uint8_t>& f = frames[i];
    ASSERT_EQ(f.size(), 576u);
    EXPECT_EQ(C::readU16(f.data() + 8), C::OpCryptDmxOutput);
    EXPECT_EQ(C::readU16(f.data() + 18), 1);
    EXPECT_EQ(C::readU16(f.data() + 20), i < 2 ? 512 : 24);
    EXPECT_EQ(f[22], 100);
    EXPECT_EQ(f[23], i);
    // Deciphered by the simulator: the stamp, the random bytes, zeros, slots.
    EXPECT_TRUE(std::equal(f.begin() + 10, f.begin() + 18, f.begin() + 32));
    EXPECT_TRUE(std::equal(f.begin() + 24, f.begin() + 32, f.begin() + 40));
    EXPECT_TRUE(std::all_of(f.begin() + 48, f.begin() + 64, [](uint8_t b) { return b == 0; }));
    EXPECT_EQ(f[64], i < 2 ? 5 : 9);
  }
  EXPECT_EQ(frames[0][64 + 511], static_cast<uint8_t>(5 + 511));
  EXPECT_TRUE(std::all_of(frames[2].begin() + 64 + 24, frames[2].end(), [](uint8_t b) { return b == 0; }));
  // The same buffer twice: other stamps and random bytes, so other cipher text.
  const auto sent = sim.log().entries();
  std::vector<std::vector<uint8_t>> wire;
  for (const auto& entry : sent) {
    if (!entry.tcp() && entry.opcode() == C::OpCryptDmxOutput) wire.push_back(entry.bytes);
  }
  ASSERT_EQ(wire.size(), 3u);
  EXPECT_TRUE(std::equal(wire[0].begin(), wire[0].begin() + 10, wire[1].begin()));
  for (size_t block = 32; block < 576; block += 16) {
    EXPECT_FALSE(std::equal(wire[0].begin() + block, wire[0].begin() + block + 16, wire[1].begin() + block));
  }
}

TEST_F(ZelNetDmxCryptUniverseTest, TheSequenceByteWrapsAfter255) {
  ASSERT_TRUE(device->exchangeKeys());
  dmx.setStates({4});
  KVR_ZelNetCryptDmxUniverse* port = crypt(2, U::IoMode_Output);
  for (int i = 0; i < 257; ++i) {
    ASSERT_TRUE(port->sendDmx(buffer(8, 0)));
    // Paced, so that the simulator's socket never overflows.
    if (i % 32 == 31) {
      ASSERT_TRUE(dmx.waitForFrames(2, i + 1));
    }
  }
  ASSERT_TRUE(dmx.waitForFrames(2, 257));
  const auto frames = dmx.frames(2);
  EXPECT_EQ(frames[255][23], 255);
  EXPECT_EQ(frames[256][23], 0);
}

TEST_F(ZelNetDmxCryptUniverseTest, AFrameTheCipherRefusesIsDroppedNotSentInClear) {
  // No agreement yet: the cipher has no key.
  KVR_ZelNetCryptDmxUniverse* port = crypt(3, U::IoMode_Output);
  EXPECT_FALSE(port->sendDmx(buffer(512, 1)));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_UsageError);
  EXPECT_EQ(port->KVR_DmxUniverse::getDroppedFramesCount(), 1u);
  // A device whose state cannot be read within the first 60 s. No alive
  // requests meanwhile: each moves the test clock by its whole period.
  device->enabledSendAlive(false);
  ASSERT_TRUE(device->exchangeKeys());
  dmx.setStates({-1});
  EXPECT_FALSE(port->sendDmx(buffer(512, 1)));
  EXPECT_EQ(port->KVR_DmxUniverse::getDroppedFramesCount(), 2u);
  EXPECT_EQ(sim.log().count(SimZelNetLog::udpOpcodeIs(Dir::ToDevice, C::OpCryptDmxOutput)), 0u);
}

TEST_F(ZelNetDmxCryptUniverseTest, StatisticsCountFromTheBaselines) {
  ASSERT_TRUE(device->exchangeKeys());
  dmx.setStates({4});
  dmx.setLost(4, 7);
  dmx.setReceived(4, 100);
  KVR_ZelNetCryptDmxUniverse* port = crypt(4, U::IoMode_Input);
  ASSERT_TRUE(port->setIoMode(U::IoMode_Output));
  unsigned long long frames = 9, dropped = 9;
  float ratio = 1;
  ASSERT_TRUE(statistics(port, frames, dropped, ratio)) << KVR_Object::getLastError();
  EXPECT_EQ(frames, 0u);
  EXPECT_EQ(dropped, 0u);
  EXPECT_EQ(ratio, 0.0f);
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(port->sendDmx(buffer(8, 0)));
  ASSERT_TRUE(dmx.waitForFrames(4, 4));
  dmx.setReceived(4, 102);  // two of four arrived
  dmx.setLost(4, 8);
  ASSERT_TRUE(statistics(port, frames, dropped, ratio)) << KVR_Object::getLastError();
  EXPECT_EQ(frames, 4u);
  EXPECT_EQ(dropped, 3u);
  EXPECT_FLOAT_EQ(ratio, 0.75f);
  // A device counter below its baseline: rebased, only the lost frames add.
  dmx.setReceived(4, 1);
  ASSERT_TRUE(statistics(port, frames, dropped, ratio)) << KVR_Object::getLastError();
  EXPECT_EQ(dropped, 1u);
}

TEST_F(ZelNetDmxCryptUniverseTest, TurningToInputNeedsTheSubscription) {
  KVR_ZelNetCryptDmxUniverse* port = crypt(5, U::IoMode_Output);
  sim.setFault(C::OpSubscribeUdpPort, {SimZelNetDevice::FaultKind::Silence});
  LogCapture errors;
  EXPECT_FALSE(port->setIoMode(U::IoMode_Input));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_CommunicationError);
  EXPECT_EQ(port->getIoMode(), U::IoMode_Output);
  EXPECT_NE(errors.errors.str().find("[KVR_ZelNetCryptDmxUniverse::setIoMode] pSubscribeUdpPort failed"),
            std::string::npos);
  EXPECT_TRUE(dmx.directions().empty());
  sim.clearFaults();
  clock.waitInRealTime();
  ASSERT_TRUE(port->setIoMode(U::IoMode_EventInput)) << KVR_Object::getLastError();
  ASSERT_TRUE(dmx.waitForDirections(1));
  EXPECT_EQ(dmx.directions(), (std::vector<std::pair<uint16_t, uint16_t>>{{5, 0}}));
}

}  // namespace

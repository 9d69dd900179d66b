#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <memory>

#include "FakeCipherChannel.h"
#include "crypto/KVR_ZelEccAesCryptography.h"
#include "crypto/KVR_ZelEccStreamCryptography.h"
#include "support/LogCapture.h"

using namespace crypto_test;

namespace {

const std::vector<uint8_t> kInitVector = fromHex("0f0e0d0c0b0a09080706050403020100");

class AesChannel : public FakeCipherChannel<KVR_ZelEccAesCryptography> {
 public:
  explicit AesChannel(ManualClock& clock) : KVR_Object("AesChannel"), FakeCipherChannel(clock) {}
  const unsigned char* getInitVector() override { return kInitVector.data(); }
};
using StreamChannel = FakeCipherChannel<KVR_ZelEccStreamCryptography>;

std::vector<uint8_t> aesCbc(const std::vector<uint8_t>& key, const std::vector<uint8_t>& input) {
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> context(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  EVP_EncryptInit_ex(context.get(), EVP_aes_256_cbc(), nullptr, key.data(), kInitVector.data());
  EVP_CIPHER_CTX_set_padding(context.get(), 0);
  std::vector<uint8_t> output(input.size());
  int written = 0;
  EVP_EncryptUpdate(context.get(), output.data(), &written, input.data(), int(input.size()));
  return output;
}

// What the device expects from the next frames: each frame enciphered alone
// (AES) or XORed with the continuing key stream (stream cipher).
std::vector<std::vector<uint8_t>> expectedFrames(const AesChannel& channel,
                                                 const std::vector<std::vector<uint8_t>>& frames) {
  std::vector<std::vector<uint8_t>> out;
  for (const auto& frame : frames) out.push_back(aesCbc(channel.expectedSessionKey(), frame));
  return out;
}

std::vector<std::vector<uint8_t>> expectedFrames(const StreamChannel& channel,
                                                 const std::vector<std::vector<uint8_t>>& frames) {
  Issac<256> stream;
  std::vector<uint8_t> key = channel.expectedSessionKey();
  stream.init(1, key.data());
  std::vector<std::vector<uint8_t>> out;
  for (auto frame : frames) {
    for (size_t i = 0; i + 4 <= frame.size(); i += 4) {
      uint32_t word = stream.rgn();
      for (int j = 0; j < 4; ++j) frame[i + j] ^= uint8_t(word >> (8 * j));
    }
    out.push_back(frame);
  }
  return out;
}

}  // namespace

template <class Channel>
class EccChannelTest : public ::testing::Test {
 protected:
  ManualClock clock;
  Channel channel{clock};
  std::vector<uint8_t> frame = randomBytes(512, 77);
};
using Channels = ::testing::Types<AesChannel, StreamChannel>;
TYPED_TEST_SUITE(EccChannelTest, Channels);

// The device derives the same session key from the host's public key: x of
// its session key times ours XOR x of its static key times ours. Once the
// device reports 4, frames go without any state request.
TYPED_TEST(EccChannelTest, AgreedKeyIsTheOneTheDeviceDerives) {
  LogCapture logs;
  this->channel.states = {1, 4};
  ASSERT_TRUE(this->channel.exchangeKeys());
  EXPECT_EQ(this->channel.exchanges, 1);
  const int readsAfterAgreement = this->channel.stateReads;

  std::vector<std::vector<uint8_t>> frames{this->frame, randomBytes(512, 78), this->frame};
  auto expected = expectedFrames(this->channel, frames);
  for (size_t i = 0; i < frames.size(); ++i) {
    ASSERT_TRUE(this->channel.process(frames[i])) << i;
    EXPECT_EQ(toHex(frames[i]), toHex(expected[i])) << "frame " << i;
  }
  EXPECT_EQ(this->channel.stateReads, readsAfterAgreement);
  EXPECT_EQ(this->channel.sleeps(), 0);
  // No key material reaches the logs.
  EXPECT_EQ(logs.errors.str() + logs.infos.str() + logs.warnings.str(), "");
}

// Agreements that cannot run or fail: the error each leaves, whether a key
// exchange was attempted. None leaves a key, so frames are refused even
// after the 60 s in which an unconfirmed device would be enciphered for.
TYPED_TEST(EccChannelTest, FailedAgreementsLeaveNoKeyToEncipherWith) {
  struct Case {
    const char* name;
    int state;
    bool exchangeSucceeds;
    int corruptDeviceKey;  // 1: device key off the curve, 2: static key invalid
    int error;             // expected last error; -1: unchanged
    int exchanges;
  };
  const Case cases[] = {
      {"state -1", -1, true, 0, -1, 0},
      {"state 0", 0, true, 0, KVR_Error_TryAgain, 0},
      {"state 2", 2, true, 0, KVR_Error_TryAgain, 0},
      {"exchange fails", 1, false, 0, 34, 1},
      {"device key off the curve", 1, true, 1, KVR_Error_InternalError, 1},
      {"static key not a point", 1, true, 2, KVR_Error_InternalError, 1},
  };
  for (const Case& c : cases) {
    ManualClock clock;
    TypeParam channel(clock);
    channel.states = {c.state};
    channel.exchangeSucceeds = c.exchangeSucceeds;
    if (c.corruptDeviceKey == 1) channel.devicePublic[40] ^= 1;
    if (c.corruptDeviceKey == 2) channel.staticCompressed[0] = 0x05;
    KVR_Object::setErrorD(46, "", false, __FILE__, __LINE__);
    EXPECT_FALSE(channel.exchangeKeys()) << c.name;
    EXPECT_EQ(KVR_Object::getLastError(), c.error == -1 ? 46 : c.error) << c.name;
    EXPECT_EQ(channel.exchanges, c.exchanges) << c.name;

    channel.states = {4};
    channel.advance(61'000);
    std::vector<uint8_t> buffer = this->frame;
    EXPECT_FALSE(channel.process(buffer)) << c.name;
    EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_UsageError) << c.name;
    EXPECT_EQ(buffer, this->frame) << c.name;
  }
}

// A device that cannot report its state: refused at once, without an error
// of the cipher's own, until more than 60 s have passed since the agreement.
TYPED_TEST(EccChannelTest, StalledDeviceIsEncipheredForOnlyAfterSixtySeconds) {
  this->channel.states = {1, 1, -1};
  ASSERT_TRUE(this->channel.exchangeKeys());
  auto expected = expectedFrames(this->channel, {this->frame});
  for (uint64_t at : {10'000u, 60'000u}) {
    this->channel.advance(at - this->channel.nowMs());
    KVR_Object::setErrorD(46, "", false, __FILE__, __LINE__);
    std::vector<uint8_t> buffer = this->frame;
    EXPECT_FALSE(this->channel.process(buffer)) << at;
    EXPECT_EQ(KVR_Object::getLastError(), 46) << at;
    EXPECT_EQ(buffer, this->frame) << at;
  }
  EXPECT_EQ(this->channel.sleeps(), 0);
  this->channel.advance(1'000);
  std::vector<uint8_t> buffer = this->frame;
  ASSERT_TRUE(this->channel.process(buffer));
  EXPECT_EQ(toHex(buffer), toHex(expected[0]));
}

TEST(KVR_ZelEccAesCryptographyTest, ConfirmsTheNewKeyThenEnciphers) {
  ManualClock clock;
  AesChannel channel(clock);
  // Two reads by the agreement, then 1, 1, 3 and 4 once confirmed.
  channel.states = {1, 1, 1, 1, 3, 4};
  ASSERT_TRUE(channel.exchangeKeys());
  std::vector<uint8_t> frame = randomBytes(512, 5);
  auto expected = expectedFrames(channel, {frame, frame});
  ASSERT_TRUE(channel.process(frame));
  EXPECT_EQ(channel.sleeps(), 2);
  EXPECT_EQ(channel.confirms, 1);
  EXPECT_EQ(toHex(frame), toHex(expected[0]));

  const int reads = channel.stateReads;
  std::vector<uint8_t> next = randomBytes(512, 5);
  ASSERT_TRUE(channel.process(next));
  EXPECT_EQ(channel.stateReads, reads);
  EXPECT_EQ(toHex(next), toHex(expected[1]));
}

TEST(KVR_ZelEccAesCryptographyTest, WaitsForAStuckDeviceUntilSixtySecondsAfterTheAgreement) {
  ManualClock clock;
  AesChannel channel(clock);
  channel.states = {1};
  channel.advance(5'000);
  ASSERT_TRUE(channel.exchangeKeys());
  std::vector<uint8_t> frame = randomBytes(544, 6);
  auto expected = expectedFrames(channel, {frame});
  ASSERT_TRUE(channel.process(frame));
  EXPECT_GT(channel.nowMs(), 65'000u);
  EXPECT_LE(channel.nowMs(), 65'100u);
  EXPECT_EQ(toHex(frame), toHex(expected[0]));
}

TEST(KVR_ZelEccAesCryptographyTest, RefusesPartialBlocks) {
  ManualClock clock;
  AesChannel channel(clock);
  ASSERT_TRUE(channel.exchangeKeys());
  std::vector<uint8_t> frame = randomBytes(520, 7);
  const std::vector<uint8_t> before = frame;
  EXPECT_FALSE(channel.process(frame.data(), 513));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_InvalidArgument);
  EXPECT_EQ(frame, before);
}

TEST(KVR_ZelEccStreamCryptographyTest, GivesUpOnAStuckDeviceAfterFiveSeconds) {
  ManualClock clock;
  StreamChannel channel(clock);
  channel.states = {1};
  ASSERT_TRUE(channel.exchangeKeys());
  std::vector<uint8_t> frame = randomBytes(512, 8);
  const std::vector<uint8_t> before = frame;
  EXPECT_FALSE(channel.process(frame));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_KvrTimeout);
  EXPECT_EQ(channel.nowMs(), 5'000u);
  EXPECT_EQ(frame, before);
}

// Whole words only: a 10-byte buffer takes two stream words and keeps its
// last two bytes; the next frame continues the stream; a new agreement
// restarts it from the new key.
TEST(KVR_ZelEccStreamCryptographyTest, XorsWholeWordsAndRestartsWithEachAgreement) {
  ManualClock clock;
  StreamChannel channel(clock);
  ASSERT_TRUE(channel.exchangeKeys());
  std::vector<uint8_t> shortFrame = randomBytes(10, 9), frame = randomBytes(512, 10);
  auto expected = expectedFrames(channel, {shortFrame, frame});
  std::vector<uint8_t> buffer = shortFrame;
  ASSERT_TRUE(channel.process(buffer));
  EXPECT_EQ(toHex(buffer), toHex(expected[0]));
  EXPECT_EQ(buffer[8], shortFrame[8]);
  EXPECT_EQ(buffer[9], shortFrame[9]);
  buffer = frame;
  ASSERT_TRUE(channel.process(buffer));
  EXPECT_EQ(toHex(buffer), toHex(expected[1]));

  ASSERT_TRUE(channel.exchangeKeys());
  auto restarted = expectedFrames(channel, {frame});
  buffer = frame;
  ASSERT_TRUE(channel.process(buffer));
  EXPECT_EQ(toHex(buffer), toHex(restarted[0]));
}

// A copy of an agreed cipher holds its own key: it enciphers as the device
// expects after the original is gone, and its next agreement replaces it.
TEST(KVR_ZelEccAesCryptographyTest, ACopyKeepsItsOwnKey) {
  ManualClock clock;
  auto original = std::make_unique<AesChannel>(clock);
  ASSERT_TRUE(original->exchangeKeys());
  std::vector<uint8_t> frame = randomBytes(512, 12);
  auto expected = expectedFrames(*original, {frame});
  AesChannel copy(*original);
  original.reset();
  std::vector<uint8_t> buffer = frame;
  ASSERT_TRUE(copy.process(buffer));
  EXPECT_EQ(toHex(buffer), toHex(expected[0]));

  ASSERT_TRUE(copy.exchangeKeys());
  auto renewed = expectedFrames(copy, {frame});
  ASSERT_NE(renewed[0], expected[0]);
  buffer = frame;
  ASSERT_TRUE(copy.process(buffer));
  EXPECT_EQ(toHex(buffer), toHex(renewed[0]));
}

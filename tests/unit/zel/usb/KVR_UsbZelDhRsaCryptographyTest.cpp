#include <gtest/gtest.h>

#include <deque>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kavrone/facets/KVR_ModelKeyData.h"
#include "kavrone/runtime/KVR_MutexLocker.h"
#include "kavrone/zel/usb/KVR_UsbZelDhRsaCryptography.h"
#include "sim/usb/SimUsbHost.h"
#include "sim/usb/SimUsbModels.h"
#include "sim/usb/SimUsbTransfert.h"
#include "sim/usb/capabilities/SimDhPeer.h"
#include "support/ManualClock.h"
#include "support/TestErrors.h"

namespace {

constexpr uint8_t RequestDh = 0x21;
constexpr uint32_t SimSerial = 0x12A;
const char* const Holder = "SimDhModel";

// An enciphered model as the maker's models are built: the USB device part
// and the cipher's transport in one object, the modulus from the key data.
// Secrets queued in drawnSecrets are used before random ones.
template <int BITS>
class DhModel : public SimUsbModel, public KVR_UsbZelDhRsaCryptography<BITS> {
 public:
  explicit DhModel(KVR_UsbTransfert* pipe)
      : KVR_Object("DhModel"), SimUsbModel(simmodels::Plain, pipe, nullptr), KVR_UsbZelDhRsaCryptography<BITS>(this) {}

  const unsigned char* getPublicModulus() override { return this->pLoadPublicModulus(Holder); }

  // The DMX send: enciphered under the device mutex, then the bulk write.
  bool sendFrame(std::vector<uint8_t> frame) {
    KVR_MutexLocker locker(static_cast<KVR_Mutex*>(this));
    uint32_t sent = 0;
    return this->process(frame) &&
           getUsbTransfert()->bulkTransfer(0x02, frame.data(), uint32_t(frame.size()), &sent, 1000);
  }

  std::deque<std::vector<uint8_t>> drawnSecrets;
  int draws = 0;

 protected:
  bool pDrawSecret(unsigned char* secret, unsigned int length) override {
    ++draws;
    if (drawnSecrets.empty()) return KVR_UsbZelDhRsaCryptography<BITS>::pDrawSecret(secret, length);
    std::vector<uint8_t> next = drawnSecrets.front();
    drawnSecrets.pop_front();
    next.resize(length);
    std::copy(next.begin(), next.end(), secret);
    return true;
  }
};

// A simulated device with the cipher's device half, whose bulk endpoint
// 0x02 keeps each frame as it arrives and as the device deciphers it; the
// model on it, opened (without an agreement), the key data registered.
template <int BITS>
class DhFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    sim = std::make_shared<SimUsbDevice>(0x6244, 0x0481, 0x0210, "Sim Interface", "00012a");
    sim->withFirmware([&](SimFirmware& firmware) {
      std::vector<uint8_t> serial = simLittleEndian(SimSerial, 4);
      std::copy(serial.begin(), serial.end(), firmware.settingsBlock.begin());
      peer.install(firmware);
      firmware.onBulk(0x02, [this](uint8_t, const uint8_t* data, uint32_t length) {
        std::vector<uint8_t> frame(data, data + length);
        wire.push_back(frame);
        if (peerDeciphers && peer.decipher(frame)) deciphered.push_back(frame);
        return SimAnswer::ack();
      });
    });
    host.plug(sim);
    ASSERT_TRUE(host.waitIdle());
    SimUsbTransfert* pipe = host.createTransfert(sim->path());
    ASSERT_NE(pipe, nullptr);
    model = std::make_unique<DhModel<BITS>>(pipe);
    pipe->releaseReference();
    ASSERT_TRUE(model->open(true)) << KVR_Object::getLastError();
    peer.registerKeyData(Holder);
    sim->log().clear();
  }
  void TearDown() override {
    peer.unregisterKeyData(Holder);
    model.reset();
    host.unplug(sim);
    EXPECT_TRUE(host.waitIdle());
  }

  size_t count(const SimUsbMatch& match) { return sim->log().count(match); }
  static std::vector<uint8_t> pattern(size_t size, uint8_t seed) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = uint8_t(seed + i * 7);
    return bytes;
  }

  ManualClock clock;
  SimDhPeer peer{BITS};
  SimUsbHost host;
  std::shared_ptr<SimUsbDevice> sim;
  std::unique_ptr<DhModel<BITS>> model;
  std::vector<std::vector<uint8_t>> wire, deciphered;
  // Whether the device deciphers the frames it receives.
  bool peerDeciphers = true;
};

template <class T>
class UsbZelDhRsaCryptographyKeySizeTest : public DhFixture<T::value> {};
using KeySizes = ::testing::Types<std::integral_constant<int, 512>, std::integral_constant<int, 1024>>;
TYPED_TEST_SUITE(UsbZelDhRsaCryptographyKeySizeTest, KeySizes);

// The whole agreement: the state, the device's value in 64-byte pieces read
// before the host's goes out in one transfer, the state again. The device
// unwraps the host's value with its private key and derives the same key:
// every enciphered frame deciphers to the slots sent.
TYPED_TEST(UsbZelDhRsaCryptographyKeySizeTest, TheDeviceDerivesTheHostsKeyAndDeciphersEveryFrame) {
  constexpr uint16_t N = TypeParam::value / 8;
  ASSERT_TRUE(this->model->performHandshake()) << KVR_Object::getLastError();
  std::vector<SimUsbMatch> expected{simusb::in(RequestDh, 0, 1, 1)};
  for (uint16_t piece = 0; piece < N / 64; ++piece) expected.push_back(simusb::in(RequestDh, piece, 0, 64));
  expected.push_back(simusb::out(RequestDh, 0, 0));
  expected.push_back(simusb::in(RequestDh, 0, 1, 1));
  const std::vector<SimUsbLogEntry> agreement = this->sim->log().controls();
  ASSERT_EQ(agreement.size(), expected.size()) << this->sim->log().dump();
  for (size_t i = 0; i < agreement.size(); ++i) EXPECT_TRUE(expected[i].matches(agreement[i])) << i;
  EXPECT_EQ(agreement[expected.size() - 2].data.size(), N);
  EXPECT_EQ(this->peer.agreements(), 1);

  this->peer.setState(4);
  std::vector<std::vector<uint8_t>> sent;
  for (int i = 0; i < 1000; ++i) {
    sent.push_back(this->pattern(512, uint8_t(i)));
    ASSERT_TRUE(this->model->sendFrame(sent.back())) << i;
  }
  EXPECT_EQ(this->deciphered, sent);
  EXPECT_NE(this->wire.front(), sent.front());
  // State 4 once read is kept: one read for the first frame, none after.
  EXPECT_EQ(this->count(simusb::in(RequestDh, 0, 1, 1)), 3u);
}

using UsbZelDhRsaCryptographyTest = DhFixture<1024>;

// A device in state 3 is switched before the frame (0 to wIndex 1), read
// again, and the frame goes enciphered once it reads 4; a 513-byte frame
// keeps its last byte plain.
TEST_F(UsbZelDhRsaCryptographyTest, StateThreeIsSwitchedToFourBeforeTheFrame) {
  ASSERT_TRUE(model->performHandshake());
  peer.setState(3);
  sim->log().clear();
  const std::vector<uint8_t> frame = pattern(513, 9);
  ASSERT_TRUE(model->sendFrame(frame));
  const std::vector<SimUsbLogEntry> controls = sim->log().controls();
  ASSERT_EQ(controls.size(), 3u) << sim->log().dump();
  EXPECT_TRUE(simusb::in(RequestDh, 0, 1, 1).matches(controls[0]));
  EXPECT_TRUE(simusb::out(RequestDh, 0, 1, {0}).matches(controls[1]));
  EXPECT_TRUE(simusb::in(RequestDh, 0, 1, 1).matches(controls[2]));
  ASSERT_EQ(deciphered.size(), 1u);
  EXPECT_EQ(deciphered[0], frame);
  EXPECT_NE(wire[0], frame);
  EXPECT_EQ(wire[0].back(), frame.back());
}

// A device that stays in state 1 gets plain frames for 60 s after the
// agreement and enciphered ones from the 61st second on.
TEST_F(UsbZelDhRsaCryptographyTest, StateOneGetsPlainFramesForSixtySeconds) {
  ASSERT_TRUE(model->performHandshake());
  const std::vector<uint8_t> frame = pattern(512, 4);
  peerDeciphers = false;
  clock.advanceMilliSeconds(60'000);
  ASSERT_TRUE(model->sendFrame(frame));
  EXPECT_EQ(wire.back(), frame);
  peerDeciphers = true;
  clock.advanceMilliSeconds(1'000);
  ASSERT_TRUE(model->sendFrame(frame));
  EXPECT_NE(wire.back(), frame);
  ASSERT_EQ(deciphered.size(), 1u);
  EXPECT_EQ(deciphered.back(), frame) << "the plain frame used no key stream";
}

// A frame the cipher refuses (state unreadable or above 4) is not sent and
// stays plain, even past the 60 s, and takes nothing of the key stream: the
// next frame still deciphers.
TEST_F(UsbZelDhRsaCryptographyTest, ARefusedFrameStaysPlainAndUsesNoKeyStream) {
  ASSERT_TRUE(model->performHandshake());
  clock.advanceMilliSeconds(120'000);
  std::vector<uint8_t> frame = pattern(512, 5);
  struct Case {
    const char* name;
    uint8_t state;
    std::optional<SimFault> fault;
  } const cases[] = {
      {"state 5", 5, {}},
      {"state 255", 255, {}},
      {"state read stalls", 1, SimFault::requestIn(RequestDh).stall()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    peer.setState(c.state);
    if (c.fault) sim->addFault(*c.fault);
    std::vector<uint8_t> buffer = frame;
    EXPECT_FALSE(model->process(buffer));
    EXPECT_EQ(buffer, frame);
  }
  peer.setState(4);
  ASSERT_TRUE(model->sendFrame(frame));
  ASSERT_EQ(deciphered.size(), 1u);
  EXPECT_EQ(deciphered[0], frame);
}

// Agreements the device cannot take now or whose numbers are wrong: the
// error, and how far the traffic went. Nothing is agreed (no frame is
// enciphered afterwards) and a later agreement in state 1 works.
TEST_F(UsbZelDhRsaCryptographyTest, RefusedAgreementsLeaveNoKeyAndCanBeRetried) {
  struct Case {
    const char* name;
    uint8_t state;
    std::optional<std::vector<uint8_t>> deviceValue;
    KVR_ErrorCode error;
    size_t valuesSent;
  };
  std::vector<uint8_t> one(128, 0), zero(128, 0);
  one[0] = 1;
  const Case cases[] = {
      {"state 0", 0, {}, KVR_Error_TryAgain, 0},
      {"state 2", 2, {}, KVR_Error_TryAgain, 0},
      {"B = 0", 1, zero, KVR_Error_InternalError, 1},
      {"B = 1", 1, one, KVR_Error_InternalError, 1},
      {"B = p - 1", 1, peer.primeMinusOne(), KVR_Error_InternalError, 1},
      {"B = p", 1, peer.prime(), KVR_Error_InternalError, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim->log().clear();
    peer.setState(c.state);
    peer.setDeviceValue(c.deviceValue);
    clearError();
    EXPECT_FALSE(model->performHandshake());
    EXPECT_EQ(KVR_Object::getLastError(), c.error);
    EXPECT_EQ(count(simusb::out(RequestDh, 0, 0)), c.valuesSent);
  }
  peer.setDeviceValue(std::nullopt);
  peer.setState(4);
  const std::vector<uint8_t> frame = pattern(64, 1);
  ASSERT_TRUE(model->sendFrame(frame));
  EXPECT_EQ(wire.back(), frame) << "no key was agreed";
  peer.setState(1);
  ASSERT_TRUE(model->performHandshake()) << KVR_Object::getLastError();
  peer.setState(4);
  ASSERT_TRUE(model->sendFrame(frame));
  ASSERT_EQ(deciphered.size(), 2u);
  EXPECT_EQ(deciphered.back(), frame);
}

// Without the numbers the device is not asked anything.
TEST_F(UsbZelDhRsaCryptographyTest, MissingKeyDataFailsWith19BeforeAnyRequest) {
  for (auto item : {KVR_ModelKeyData::DhPrime, KVR_ModelKeyData::RsaExponent, KVR_ModelKeyData::RsaModulus}) {
    SCOPED_TRACE(KVR_ModelKeyData::getItemName(item));
    peer.unregisterKeyData(Holder);
    peer.registerKeyData(Holder);
    KVR_ModelKeyData::getInstance().unregisterItem(item == KVR_ModelKeyData::RsaModulus ? Holder : "KVR_ZelDh1024",
                                                   item);
    sim->log().clear();
    clearError();
    EXPECT_FALSE(model->performHandshake());
    EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_NotSupported);
    EXPECT_EQ(count(simusb::in(RequestDh, 0, 1, 1)) + count(simusb::in(RequestDh, 0, 0, 64)), 0u);
  }
}

// A host value at or above n would reach the device reduced mod n, as
// another key: x is drawn again, at most MaxDraws times. With g = p - 1 an odd x
// gives A = p - 1 (above this n) and an even one A = 1.
TEST_F(UsbZelDhRsaCryptographyTest, AHostValueNotBelowTheModulusIsDrawnAgain) {
  std::vector<uint8_t> n = peer.modulus(), pMinusOne = peer.primeMinusOne();
  ASSERT_TRUE(std::lexicographical_compare(n.rbegin(), n.rend(), pMinusOne.rbegin(), pMinusOne.rend()))
      << "the test key's modulus lies below p - 1";
  ASSERT_TRUE(KVR_ModelKeyData::getInstance().registerItem("KVR_ZelDh1024", KVR_ModelKeyData::DhGenerator, pMinusOne));
  const std::vector<uint8_t> odd{1}, even{2};

  constexpr int maxDraws = KVR_ZelDhRsaCryptography<1024>::MaxDraws;
  model->drawnSecrets.assign(maxDraws, odd);
  clearError();
  EXPECT_FALSE(model->performHandshake());
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_InternalError);
  EXPECT_EQ(model->draws, maxDraws);
  EXPECT_EQ(count(simusb::out(RequestDh, 0, 0)), 0u);

  model->draws = 0;
  model->drawnSecrets = {odd, odd, even};
  model->performHandshake();
  EXPECT_EQ(model->draws, 3);
  std::vector<uint8_t> a(128, 0);
  a[0] = 1;
  EXPECT_EQ(peer.hostValue(), a) << "the value that went out is the redrawn one, unwrapped by the device";
}

}  // namespace

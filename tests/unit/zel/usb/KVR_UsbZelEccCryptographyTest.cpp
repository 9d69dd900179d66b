#include <gtest/gtest.h>

#include <atomic>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "crypto/KVR_Ecc.h"
#include "kavrone/runtime/KVR_MutexLocker.h"
#include "sim/usb/SimUsbHost.h"
#include "sim/usb/SimUsbModels.h"
#include "sim/usb/SimUsbTransfert.h"
#include "sim/usb/capabilities/SimEccCapability.h"
#include "support/LogCapture.h"
#include "support/ManualClock.h"
#include "support/TestErrors.h"
#include "zel/usb/KVR_UsbZelEccCryptography.h"

namespace {

constexpr uint32_t SimSerial = 0x12A;
constexpr uint8_t RequestEcc = 0x21;

// An enciphered model as the maker's models are built: the USB device part
// and the transport of the key agreement in one object, the device's static
// key given by the model (here the simulated device's, made at run time).
class EccModel : public SimUsbModel, public KVR_UsbZelEccCryptography {
 public:
  EccModel(KVR_UsbTransfert* pipe, std::vector<uint8_t> staticKey)
      : KVR_Object("EccModel"),
        SimUsbModel(simmodels::Plain, pipe, nullptr),
        KVR_UsbZelEccCryptography(this),
        m_staticKey(std::move(staticKey)) {}

  const unsigned char* getDeviceStaticPublicKey() override { return m_staticKey.data(); }
  bool waitWhileBusy() override { return SimUsbModel::waitWhileBusy() && busyWaitSucceeds.load(); }

  // The outcome of the model's busy wait.
  std::atomic<bool> busyWaitSucceeds{true};

  // The model's DMX send: the frame is enciphered under the device mutex,
  // then goes out on the bulk endpoint.
  bool sendFrame(std::vector<uint8_t> frame) {
    KVR_MutexLocker locker(static_cast<KVR_Mutex*>(this));
    uint32_t sent = 0;
    return process(frame) && getUsbTransfert()->bulkTransfer(0x02, frame.data(), uint32_t(frame.size()), &sent, 1000) &&
           sent == frame.size();
  }

 private:
  std::vector<uint8_t> m_staticKey;
};

// A simulated device with the key agreement's device half, whose bulk
// endpoint 0x02 keeps each frame as it arrives and as the device deciphers
// it; the model on it, opened. The clock moves only by the code's waits.
class UsbZelEccCryptographyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sim = std::make_shared<SimUsbDevice>(0x6244, 0x0481, 0x0210, "Sim Interface", "00012a");
    sim->withFirmware([&](SimFirmware& firmware) {
      std::vector<uint8_t> serial = simLittleEndian(SimSerial, 4);
      std::copy(serial.begin(), serial.end(), firmware.settingsBlock.begin());
      ecc.install(firmware);
      firmware.onBulk(0x02, [this](uint8_t, const uint8_t* data, uint32_t length) {
        std::vector<uint8_t> frame(data, data + length);
        wire.push_back(frame);
        if (!ecc.decipher(frame)) return SimAnswer::stall();
        deciphered.push_back(frame);
        return SimAnswer::ack();
      });
    });
    host.plug(sim);
    ASSERT_TRUE(host.waitIdle());
    SimUsbTransfert* pipe = host.createTransfert(sim->path());
    ASSERT_NE(pipe, nullptr);
    model = std::make_unique<EccModel>(pipe, ecc.staticCompressedKey());
    pipe->releaseReference();
    ASSERT_TRUE(model->open(true)) << KVR_Object::getLastError();
    sim->log().clear();
  }
  void TearDown() override {
    model.reset();
    host.unplug(sim);
    EXPECT_TRUE(host.waitIdle());
    EXPECT_EQ(host.livePipes(), 0);
  }

  void closeModel() {
    model->close(KVR_DeviceState_Closed, KVR_Error_NoError);
    sim->log().clear();
  }
  size_t count(const SimUsbMatch& match) { return sim->log().count(match); }
  static std::vector<uint8_t> pattern(size_t size, uint8_t seed) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = uint8_t(seed + i * 7);
    return bytes;
  }

  ManualClock clock;
  SimEccCapability ecc;
  SimUsbHost host;
  std::shared_ptr<SimUsbDevice> sim;
  std::unique_ptr<EccModel> model;
  // Written by the simulator's bulk handler, read once the send returned.
  std::vector<std::vector<uint8_t>> wire, deciphered;
};

// The whole agreement over the device: state, the device's key read before
// the host's is sent, the state again; the first frame confirms the key
// (state 3 to 4), and the device gets back every slot sent, in order.
TEST_F(UsbZelEccCryptographyTest, AfterTheAgreementTheDeviceDeciphersTheSlotsSent) {
  ASSERT_TRUE(model->exchangeKeys()) << KVR_Object::getLastError();
  const std::vector<SimUsbLogEntry> agreement = sim->log().controls();
  const SimUsbMatch expected[] = {
      simusb::in(RequestEcc, 0, 1, 1),
      simusb::in(RequestEcc, 0, 0, 64),
      simusb::out(RequestEcc, 0, 0),
      simusb::in(RequestEcc, 0, 1, 1),
  };
  ASSERT_EQ(agreement.size(), std::size(expected)) << sim->log().dump();
  for (size_t i = 0; i < agreement.size(); ++i) EXPECT_TRUE(expected[i].matches(agreement[i])) << i;
  EXPECT_EQ(agreement[2].data.size(), 64u);
  EXPECT_EQ(ecc.state(), 3);

  // A full frame, one whose last 2 bytes are not a whole word, a full frame.
  const std::vector<std::vector<uint8_t>> frames{pattern(512, 1), pattern(130, 2), pattern(512, 1)};
  for (const auto& frame : frames) ASSERT_TRUE(model->sendFrame(frame)) << KVR_Object::getLastError();
  EXPECT_EQ(deciphered, frames);
  EXPECT_NE(wire[0], frames[0]);
  EXPECT_NE(wire[2], wire[0]) << "the key stream goes on from frame to frame";
  EXPECT_EQ(ecc.state(), 4);
  EXPECT_EQ(count(simusb::out(RequestEcc, 0, 1, {0})), 1u);
  // Two reads around the confirmation, then none once state 4 was read.
  EXPECT_EQ(count(simusb::in(RequestEcc, 0, 1, 1)), 4u) << sim->log().dump();
}

// Exchanges that fail: the error, and whether the host's key went out. The
// device's key always comes first.
TEST_F(UsbZelEccCryptographyTest, AFailedKeyReadSendsNothing) {
  uint8_t hostKey[KVR_Ecc::PublicKeySize], hostPrivate[KVR_Ecc::PrivateKeySize];
  ASSERT_TRUE(KVR_Ecc::makeKey(hostKey, hostPrivate));
  struct Case {
    const char* name;
    std::optional<SimFault> fault;
    bool busyWaitFails;
    bool closed;
    KVR_ErrorCode error;
    size_t keyReads, hostKeysSent;
  } const cases[] = {
      {"short device key", SimFault::requestIn(RequestEcc).shortAnswer(60), false, false, KVR_Error_InternalUsbError, 1,
       0},
      {"device key stalls", SimFault::requestIn(RequestEcc).stall(), false, false, KVR_Error_InternalUsbPipeError, 1,
       0},
      {"host key stalls", SimFault::requestOut(RequestEcc).stall(), false, false, KVR_Error_InternalUsbPipeError, 1, 1},
      {"busy wait fails", {}, true, false, KVR_Error_NoError, 1, 1},
      {"closed", {}, false, true, KVR_Error_NoError, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.closed) closeModel();
    sim->log().clear();
    if (c.fault) sim->addFault(*c.fault);
    model->busyWaitSucceeds = !c.busyWaitFails;
    uint8_t deviceKey[KVR_Ecc::PublicKeySize];
    clearError();
    EXPECT_FALSE(model->exchangePublicKeys(hostKey, deviceKey));
    EXPECT_EQ(KVR_Object::getLastError(), c.error);
    EXPECT_EQ(count(simusb::in(RequestEcc, 0, 0, 64)), c.keyReads);
    EXPECT_EQ(count(simusb::out(RequestEcc, 0, 0)), c.hostKeysSent) << sim->log().dump();
    EXPECT_EQ(model->getDeviceState(), c.closed ? KVR_DeviceState_Closed : KVR_DeviceState_Open)
        << "the USB error handler is not called";
  }
}

TEST_F(UsbZelEccCryptographyTest, ADeviceKeyOffTheCurveFailsTheAgreementWith54) {
  ecc.setKeyOffCurve(true);
  clearError();
  EXPECT_FALSE(model->exchangeKeys());
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_InternalError);
  EXPECT_FALSE(model->sendFrame(pattern(512, 3)));
  EXPECT_TRUE(wire.empty());
}

// State reads: the byte as the device gives it, or -1 with the error and
// the error line, without a close.
TEST_F(UsbZelEccCryptographyTest, StateReadsGiveTheByteOrMinusOne) {
  struct Case {
    const char* name;
    int state;
    std::optional<SimFault> fault;
    bool closed;
    int expected;
    KVR_ErrorCode error;
    const char* line;  // in the error log, or empty
  } const cases[] = {
      {"state 0", 0, {}, false, 0, KVR_Error_NoError, ""},
      {"state 3", 3, {}, false, 3, KVR_Error_NoError, ""},
      {"above 4 unchanged", 200, {}, false, 200, KVR_Error_NoError, ""},
      {"stall", 1, SimFault::requestIn(RequestEcc).stall(), false, -1, KVR_Error_InternalUsbPipeError,
       "[KVR_UsbZelEccCryptography::getDeviceCryptoState]Try to check Crypto State and readCEP retrun False"},
      {"empty answer", 1, SimFault::requestIn(RequestEcc).shortAnswer(0), false, -1, KVR_Error_InternalUsbError,
       "[KVR_UsbZelEccCryptography::getDeviceCryptoState]Try to check Crypto State and readCEP retrun False"},
      {"closed",
       1,
       {},
       true,
       -1,
       KVR_Error_DeviceNotOpened,
       "[KVR_UsbZelEccCryptography::getDeviceCryptoState]Try to check Crypto State and CheckAll retrun False"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture logs;
    ecc.setState(uint8_t(c.state));
    if (c.fault) sim->addFault(*c.fault);
    if (c.closed) closeModel();
    sim->log().clear();
    clearError();
    EXPECT_EQ(model->getDeviceCryptoState(), c.expected);
    EXPECT_EQ(KVR_Object::getLastError(), c.error);
    EXPECT_EQ(count(simusb::in(RequestEcc, 0, 1, 1)), c.closed ? 0u : 1u);
    EXPECT_EQ(sim->log().controls().size(), c.closed ? 0u : 1u) << sim->log().dump();
    EXPECT_EQ(model->getDeviceState(), c.closed ? KVR_DeviceState_Closed : KVR_DeviceState_Open);
    const std::string errors = logs.errors.str();
    if (*c.line) {
      EXPECT_NE(errors.find(c.line), std::string::npos) << errors;
    } else {
      EXPECT_EQ(errors, "");
    }
  }
}

// The confirmation: one byte 0 with wIndex 1; its failure is not reported
// (the next state read shows state 3 still); a closed device sends nothing.
// Each gives the busy wait's result.
TEST_F(UsbZelEccCryptographyTest, ConfirmationResultIsTheBusyWaits) {
  struct Case {
    const char* name;
    bool fails;
    bool busyWaitFails;
    bool closed;
    uint8_t stateAfter;
    size_t sent;
  } const cases[] = {
      {"confirmed", false, false, false, 4, 1},
      {"busy wait fails", false, true, false, 4, 1},
      {"request stalls", true, false, false, 3, 1},
      {"closed", false, false, true, 3, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture logs;
    ecc.setState(3);
    if (c.fails) sim->addFault(SimFault::requestOut(RequestEcc).stall());
    if (c.closed) closeModel();
    sim->log().clear();
    model->busyWaitSucceeds = !c.busyWaitFails;
    const int busyWaits = model->busyWaits.load();
    EXPECT_EQ(model->askDeviceState3toState4(), !c.busyWaitFails);
    EXPECT_EQ(model->busyWaits.load(), busyWaits + 1);
    EXPECT_EQ(count(simusb::out(RequestEcc, 0, 1)), c.sent) << sim->log().dump();
    EXPECT_EQ(ecc.state(), c.stateAfter);
    EXPECT_EQ(model->getDeviceState(), c.closed ? KVR_DeviceState_Closed : KVR_DeviceState_Open);
    if (!c.closed) {
      EXPECT_EQ(model->getDeviceCryptoState(), c.stateAfter);
    }
    EXPECT_EQ(logs.errors.str().find("askDeviceState3toState4 isCommunicationOpen return False") != std::string::npos,
              c.closed);
  }
}

}  // namespace

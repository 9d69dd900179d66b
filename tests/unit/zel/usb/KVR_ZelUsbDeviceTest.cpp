/*
 * Drives one model object over a simulated pipe and checks the exact requests it sends, and the
 * state, pipe and last error that failures leave behind. SetUp() calls build(), which plugs a
 * device and puts a model on its pipe; openModel() then opens it and empties the log, so that a
 * test sees just its own traffic. Tests shape the device through withFirmware() for lasting
 * behaviour and addFault() for a single failure. A test that needs another release or serial
 * number, or a device unspoilt by an earlier case, calls destroy() before it builds again.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "sim/usb/SimUsbHost.h"
#include "sim/usb/SimUsbModels.h"
#include "sim/usb/SimUsbTransfert.h"
#include "support/ManualClock.h"
#include "support/TestErrors.h"

namespace {

// Equals the descriptor text "00012a" read as hexadecimal, so the device made by SetUp() has two
// serial numbers that agree.
constexpr uint32_t SimSerial = 0x12A;

// The plain stub model on a simulated device whose settings block declares
// the descriptor's serial number; no bus, so the device's own requests are
// what runs. The clock moves only by the code's own waits.
class ZelUsbDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(build(0x0210, "00012a", SimSerial)); }
  // The pipes are counted after the model is gone, so a reference it failed to give back shows up
  // as a live pipe.
  void TearDown() override {
    destroy();
    EXPECT_TRUE(host.waitIdle());
    EXPECT_EQ(host.livePipes(), 0);
  }

  // Takes the descriptor's serial number and the one declared in the settings block separately, so
  // that tests can make them disagree.
  void build(uint16_t release, const std::string& serial, uint32_t declared) {
    sim = std::make_shared<SimUsbDevice>(0x6244, 0x0481, release, "Sim Interface", serial);
    sim->withFirmware([&](SimFirmware& firmware) {
      // The declared number fills the first four bytes of the block, low byte first: 0x12A becomes
      // 2A 01 00 00.
      std::vector<uint8_t> bytes = simLittleEndian(declared, 4);
      std::copy(bytes.begin(), bytes.end(), firmware.settingsBlock.begin());
    });
    host.plug(sim);
    ASSERT_TRUE(host.waitIdle());
    SimUsbTransfert* pipe = host.createTransfert(sim->path());
    ASSERT_NE(pipe, nullptr);
    // With a null bus nobody reports removals or gives the model a new pipe.
    model = new SimUsbModel(simmodels::Plain, pipe, nullptr);
    // The device holds its own reference.
    pipe->releaseReference();
  }
  // Can be called twice, and after a disconnect: deleting null does nothing, and a device that
  // already left the host is not unplugged again. The model goes before the device, so it does not
  // see the removal.
  void destroy() {
    delete model;
    model = nullptr;
    if (sim && sim->isPresent()) host.unplug(sim);
  }
  void openModel() {
    ASSERT_TRUE(model->open(true)) << KVR_Object::getLastError();
    ASSERT_EQ(model->getDeviceState(), KVR_DeviceState_Open);
    sim->log().clear();
  }
  std::vector<SimUsbLogEntry> controls() { return sim->log().controls(); }

  ManualClock clock;
  SimUsbHost host;
  std::shared_ptr<SimUsbDevice> sim;
  // Owned by the test and deleted in destroy().
  SimUsbModel* model = nullptr;
};

TEST_F(ZelUsbDeviceTest, ChunkedReadsAreCutIntoPiecesOf64NumberedInWValue) {
  sim->withFirmware([](SimFirmware& firmware) {
    // Each byte holds its own offset, so a piece stored at the wrong place in the buffer is
    // noticed.
    for (size_t i = 0; i < firmware.settingsBlock.size(); ++i) firmware.settingsBlock[i] = static_cast<uint8_t>(i);
  });
  ASSERT_NO_FATAL_FAILURE(openModel());
  // The piece number goes up in wValue while wIndex stays as given. For 130 bytes that makes 64 as
  // piece 0, 64 as piece 1 and the remaining 2 as piece 2. A length of 0 succeeds without any
  // request.
  struct Case {
    uint32_t length;
    std::vector<std::pair<uint16_t, uint16_t>> pieces;  // wValue, wLength
  } const cases[] = {
      {0, {}},
      {64, {{0, 64}}},
      {65, {{0, 64}, {1, 1}}},
      {130, {{0, 64}, {1, 64}, {2, 2}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    sim->log().clear();
    // One byte more than asked for, holding a mark that must survive the read.
    std::vector<uint8_t> buffer(c.length + 1, 0xEE);
    ASSERT_TRUE(model->vendorRequestChunked(0x02, 7, c.length, buffer.data()));
    std::vector<SimUsbLogEntry> sent = controls();
    ASSERT_EQ(sent.size(), c.pieces.size()) << sim->log().dump();
    for (size_t i = 0; i < sent.size(); ++i) {
      // 0xC0 is a vendor request to the device with data coming back to the host.
      EXPECT_EQ(sent[i].requestType(), 0xC0);
      EXPECT_EQ(sent[i].request(), 0x02);
      EXPECT_EQ(sent[i].wValue(), c.pieces[i].first);
      EXPECT_EQ(sent[i].wIndex(), 7);
      EXPECT_EQ(sent[i].wLength(), c.pieces[i].second);
    }
    for (uint32_t i = 0; i < c.length; ++i) ASSERT_EQ(buffer[i], static_cast<uint8_t>(i)) << i;
    EXPECT_EQ(buffer[c.length], 0xEE) << "nothing is written past the length";
  }
  // Each piece has one second.
  sim->addFault(SimFault::requestIn(0x02).timeout());
  uint8_t buffer[64];
  // The manual clock advances just by the waits of the code, so the time-out can be compared
  // exactly and not as a lower limit.
  const uint64_t before = clock.getElapsedMilliSeconds();
  clearError();
  EXPECT_FALSE(model->vendorRequestChunked(0x02, 0, 64, buffer));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_KvrTimeout);
  EXPECT_EQ(clock.getElapsedMilliSeconds() - before, 1000u);
}

TEST_F(ZelUsbDeviceTest, AShortPieceFailsWith18AndAClosedDeviceSendsNothing) {
  ASSERT_NO_FATAL_FAILURE(openModel());
  // 60 bytes arrive where 64 were asked for. A short piece counts as a failure of the whole read,
  // since the pieces after it would no longer line up.
  sim->addFault(SimFault::requestIn(0x02).shortAnswer(60));
  std::vector<uint8_t> buffer(128);
  clearError();
  EXPECT_FALSE(model->vendorRequestChunked(0x02, 0, 128, buffer.data()));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_InternalUsbError);
  EXPECT_EQ(controls().size(), 1u) << "the second piece is not asked for";

  model->close(KVR_DeviceState_Closed, KVR_Error_NoError);
  sim->log().clear();
  // On a closed device these three calls fail without setting a last error, so callers have just
  // the return value to go by. The error code variable is still written, with all bits set.
  clearError();
  EXPECT_FALSE(model->vendorRequestChunked(0x02, 0, 64, buffer.data()));
  const uint8_t byte = 1;
  EXPECT_FALSE(model->vendorRequestOut(0x47, 0, 1, &byte, 5000));
  uint32_t code = 0;
  EXPECT_FALSE(model->getLastDeviceError(code));
  EXPECT_EQ(code, 0xFFFFFFFFu);
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_NoError);
  EXPECT_TRUE(controls().empty());
}

TEST_F(ZelUsbDeviceTest, VendorRequestOutSendsWIndexAndTheBytes) {
  ASSERT_NO_FATAL_FAILURE(openModel());
  std::vector<SimControl> seen;
  sim->withFirmware([&](SimFirmware& firmware) {
    firmware.onRequest(0x47, false, [&](const SimControl& control) {
      seen.push_back(control);
      return SimAnswer::ack();
    });
  });
  const uint8_t data[3] = {5, 6, 7};
  // The two bytes of 0x0102 differ, so a swapped wIndex would be caught; wValue stays 0 for this
  // kind of request.
  ASSERT_TRUE(model->vendorRequestOut(0x47, 0x0102, 3, data, 5000));
  EXPECT_EQ(sim->log().count(simusb::out(0x47, 0, 0x0102, {5, 6, 7})), 1u) << sim->log().dump();
  ASSERT_EQ(seen.size(), 1u);
}

TEST_F(ZelUsbDeviceTest, LastDeviceErrorReadsTheLibraryCodesAndMapsOthersTo1) {
  ASSERT_NO_FATAL_FAILURE(openModel());
  // 154 is the last code passed on as it is, and 155 the first one turned into 1.
  const std::pair<uint32_t, uint32_t> cases[] = {{0, 0}, {130, 130}, {154, 154}, {155, 1}, {0xFFFFFF00, 1}};
  for (const auto& [device, expected] : cases) {
    sim->withFirmware([&](SimFirmware& firmware) { firmware.lastError = device; });
    // Preset to a value that no case expects, so a call that leaves it untouched fails the test.
    uint32_t code = 7;
    ASSERT_TRUE(model->getLastDeviceError(code)) << device;
    EXPECT_EQ(code, expected) << device;
  }
  EXPECT_EQ(sim->log().count(simusb::in(0x09, 0, 0, 4)), std::size(cases));
}

// A failed request goes through the error handler: the state the device is
// left in, its pipe, and the reason the caller reads.
TEST_F(ZelUsbDeviceTest, TheErrorHandlerTurnsFailuresIntoStates) {
  // After a stall the handler asks the device for its last error with request 0x09, and the answer
  // decides. A reason such as 130 is handed to the caller and the device stays open; 200 lies
  // above 154 and becomes the unknown error. When the device names the pipe error itself, or does
  // not answer, the device goes to Error. Time-outs go to Error as well, and a disconnect has its
  // own state.
  struct Case {
    const char* what;
    std::vector<SimFault> faults;
    KVR_ErrorCode error;
    KVR_DeviceState state;
  };
  const Case cases[] = {
      {"stall, device names 130", {SimFault::requestOut(0x06).stall(130)}, 130, KVR_DeviceState_Open},
      {"stall, device names 200",
       {SimFault::requestOut(0x06).stall(200)},
       KVR_Error_UnknownError,
       KVR_DeviceState_Open},
      {"stall, device names none",
       {SimFault::requestOut(0x06).stall(KVR_Error_NoError)},
       KVR_Error_InternalUsbPipeError,
       KVR_DeviceState_Open},
      {"stall, device names 44",
       {SimFault::requestOut(0x06).stall(KVR_Error_InternalUsbPipeError)},
       KVR_Error_InternalUsbPipeError,
       KVR_DeviceState_Error},
      {"stall, device does not answer",
       {SimFault::requestOut(0x06).stall(130), SimFault::requestIn(0x09).timeout()},
       KVR_Error_InternalUsbPipeError,
       KVR_DeviceState_Error},
      {"time-out", {SimFault::requestOut(0x06).timeout()}, KVR_Error_KvrTimeout, KVR_DeviceState_Error},
      {"short", {SimFault::requestOut(0x06).shortAnswer(0)}, KVR_Error_NoError, KVR_DeviceState_Open},
      {"disconnect",
       {SimFault::requestOut(0x06).disconnect()},
       KVR_Error_DeviceDisconnected,
       KVR_DeviceState_ErrorDisconnected},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The previous case may have left the model without a pipe or the device unplugged, so each
    // case starts on a new pair.
    destroy();
    ASSERT_NO_FATAL_FAILURE(build(0x0210, "00012a", SimSerial));
    ASSERT_NO_FATAL_FAILURE(openModel());
    for (const SimFault& fault : c.faults) sim->addFault(fault);
    clearError();
    const bool set = model->setDmxIoMode(2);
    EXPECT_EQ(set, c.error == KVR_Error_NoError);
    EXPECT_EQ(KVR_Object::getLastError(), c.error);
    EXPECT_EQ(model->getDeviceState(), c.state);
    // The error states let the pipe go; an open device keeps it.
    EXPECT_EQ(model->getUsbTransfert() != nullptr, c.state == KVR_DeviceState_Open);
  }
}

TEST_F(ZelUsbDeviceTest, AQuietHandlerReportsAnUnknownRequestAndKeepsTheDeviceOpen) {
  ASSERT_NO_FATAL_FAILURE(openModel());
  // The same two answers put the device into Error in the test above. With the quiet flag they are
  // read as a request the firmware does not know, which gives NotSupported and leaves the device
  // open.
  const std::vector<SimFault> answers[] = {
      {},                                     // the device names 44 itself
      {SimFault::requestIn(0x09).timeout()},  // no answer
  };
  for (const auto& faults : answers) {
    sim->withFirmware([](SimFirmware& firmware) { firmware.lastError = KVR_Error_InternalUsbPipeError; });
    for (const SimFault& fault : faults) sim->addFault(fault);
    clearError();
    model->pHandleUsbError(KVR_Error_InternalUsbPipeError, true);
    EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_NotSupported);
    EXPECT_EQ(model->getDeviceState(), KVR_DeviceState_Open);
  }
  // Codes the handler does not know leave everything as it is.
  clearError();
  model->pHandleUsbError(KVR_Error_UsbTransferCanceled, false);
  EXPECT_EQ(model->getDeviceState(), KVR_DeviceState_Open);
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_NoError);
}

TEST_F(ZelUsbDeviceTest, ClosingSendsMode3FirstAndTheSamePipeOpensAgain) {
  ASSERT_NO_FATAL_FAILURE(openModel());
  KVR_UsbTransfert* pipe = model->getUsbTransfert();
  model->close(KVR_DeviceState_Closed, KVR_Error_NoError);
  EXPECT_EQ(model->getDeviceState(), KVR_DeviceState_Closed);
  // Takes the whole log and not just the control requests, because the closing of the pipe has to
  // be seen after the mode request.
  std::vector<SimUsbLogEntry> entries = sim->log().entries();
  ASSERT_EQ(entries.size(), 2u) << sim->log().dump();
  EXPECT_TRUE(simusb::out(0x06, 3, 0).matches(entries[0])) << sim->log().dump();
  EXPECT_EQ(entries[1].kind, SimUsbLogEntry::Close);
  // An ordinary close keeps the pipe, unlike the error states, and this is what makes the second
  // opening possible.
  EXPECT_EQ(model->getUsbTransfert(), pipe);
  EXPECT_FALSE(model->isCommunicationOpen());

  ASSERT_TRUE(model->open(true));
  EXPECT_EQ(model->getDeviceState(), KVR_DeviceState_Open);
  EXPECT_EQ(model->getUsbTransfert(), pipe);
  // A device that never reached state 5 closes without the mode request.
  model->close(KVR_DeviceState_Closed, KVR_Error_NoError);
  ASSERT_TRUE(model->open(false));
  sim->log().clear();
  model->close(KVR_DeviceState_Closed, KVR_Error_NoError);
  EXPECT_EQ(sim->log().count(simusb::out(0x06, 3, 0)), 0u);
}

TEST_F(ZelUsbDeviceTest, WithoutAPipeOpeningFailsWith15AndTheGettersAreEmpty) {
  ASSERT_NO_FATAL_FAILURE(openModel());
  // A time-out is used to get rid of the pipe: the handler moves the device to Error and lets the
  // pipe go.
  sim->addFault(SimFault::requestOut(0x06).timeout());
  model->setDmxIoMode(2);
  ASSERT_EQ(model->getUsbTransfert(), nullptr);
  clearError();
  EXPECT_FALSE(model->open(true));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_NoUsbTransferMethod);
  EXPECT_EQ(model->getDeviceState(), KVR_DeviceState_Error);
  // -1 is the answer when there is no mode to report, as 0 and above are taken by real modes.
  EXPECT_EQ(model->getDmxIoMode(), -1);
  const std::function<std::string()> getters[] = {
      [&] { return model->getPath(); },
      [&] { return model->getUsbDescriptorProductName(); },
  };
  for (const auto& getter : getters) {
    clearError();
    EXPECT_EQ(getter(), "");
    EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_NoUsbTransferMethod);
  }
  clearError();
  // The date getter gives another reason than the two text getters: it reports a device that is
  // not open, not a missing pipe.
  EXPECT_EQ(model->getDeviceFirmwareDate(), 0u);
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_DeviceNotOpened);
}

TEST_F(ZelUsbDeviceTest, IdentityOfTheUsbFacet) {
  // The pipe already exists here, so its presence alone is not enough for the name: the device has
  // to be open.
  EXPECT_EQ(model->getUsbDescriptorProductName(), "") << "empty while closed";
  ASSERT_NO_FATAL_FAILURE(openModel());
  EXPECT_EQ(model->getPath(), sim->path());
  EXPECT_EQ(model->getUsbDescriptorProductName(), "Sim Interface");
  EXPECT_EQ(model->getVendorId(), 0x6244u);
  EXPECT_EQ(model->getDeviceFirmwareVersion(), 0x0210u);
  EXPECT_EQ(model->getConnectionName(), "USB");
  ASSERT_TRUE(model->isInterfaceSupported(KVR_InterfaceType_Usb));
  // The cast goes through KVR_UsbInterface to pick the KVR_Interface that belongs to the USB side,
  // as the model offers more than one interface.
  EXPECT_EQ(model->getInterface(KVR_InterfaceType_Usb),
            static_cast<KVR_Interface*>(static_cast<KVR_UsbInterface*>(model)));
  EXPECT_NE(model->getInterface(KVR_InterfaceType_ZelSettings), nullptr);
}

TEST_F(ZelUsbDeviceTest, SerialNumberTextKeepsTheLeadingZeros) {
  // The text is 12 upper-case hexadecimal digits. A 32-bit number fills at most 8 of them, so the
  // first four are zeros even for 0xFFFFFFFF.
  const std::pair<uint32_t, const char*> cases[] = {
      {0x1A2B, "000000001A2B"}, {0, "000000000000"}, {0xFFFFFFFF, "0000FFFFFFFF"}, {0xABCDEF01, "0000ABCDEF01"}};
  for (const auto& [serial, text] : cases) {
    model->pSetSerialNumber(serial);
    EXPECT_EQ(model->getSerialNumberText(), text);
  }
}

// The descriptor's serial number against the one the settings block declares.
TEST_F(ZelUsbDeviceTest, ADescriptorSerialUnlikeTheDeclaredOneOpensButIsFlagged) {
  // The descriptor is compared as a number, so the case of its letters does not matter, while
  // "00012b" is one too high. Text that is empty or not hexadecimal counts as a problem too. In
  // each case the model reports the declared number and stays usable.
  struct Case {
    const char* descriptor;
    uint32_t declared;
    bool problem;
  } const cases[] = {
      {"00012a", SimSerial, false}, {"00012A", SimSerial, false}, {"00012b", SimSerial, true},
      {"", SimSerial, true},        {"zz", SimSerial, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.descriptor);
    destroy();
    ASSERT_NO_FATAL_FAILURE(build(0x0210, c.descriptor, c.declared));
    ASSERT_NO_FATAL_FAILURE(openModel());
    EXPECT_EQ(model->getSerialNumber(), c.declared);
    EXPECT_EQ(model->hasDescriptorSerialProblem(), c.problem);
    uint8_t uid[16];
    EXPECT_TRUE(model->readHardwareUid(uid)) << "the device works";
  }
}

TEST_F(ZelUsbDeviceTest, AFirmwareOutsideTheRangeKeepsTheCommunicationAndTheDescriptorSerial) {
  destroy();
  // The block is never read: the firmware is older than the model's range.
  ASSERT_NO_FATAL_FAILURE(build(0x0050, "00012a", 0));
  clearError();
  // A false result does not mean that the communication is closed here: it stays up in the state
  // that asks for a firmware upgrade.
  EXPECT_FALSE(model->open(true));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_FirmwareTooOld);
  EXPECT_EQ(model->getDeviceState(), KVR_DeviceState_NeedFirmwareUpgrade);
  EXPECT_TRUE(model->isCommunicationOpen());
  EXPECT_EQ(model->getSerialNumber(), SimSerial);
}

TEST_F(ZelUsbDeviceTest, BackEndVersionAndCompatibility) {
  ASSERT_NO_FATAL_FAILURE(openModel());
  model->backEndCheck = true;
  // The result tells whether the device answered, and the compatible flag what it said. An answer
  // of 0 is thus a successful call with an incompatible device, while a stall fails the call and
  // also clears the flag.
  struct Case {
    uint32_t answer;
    bool stalls;
    bool result;
    bool compatible;
  } const cases[] = {{1, false, true, true}, {0, false, true, false}, {1, true, false, false}};
  for (const Case& c : cases) {
    sim->withFirmware([&](SimFirmware& firmware) { firmware.backEndAnswer = c.answer; });
    if (c.stalls) sim->addFault(SimFault::requestIn(0x31).stall(130));
    sim->log().clear();
    // Starts as the opposite of the expected value, so the call has to write it.
    bool compatible = !c.compatible;
    EXPECT_EQ(model->checkDeviceFirmwareCompatible(compatible), c.result);
    EXPECT_EQ(compatible, c.compatible);
    // The library's back-end version, 15, travels in wValue and the device answers with four
    // bytes.
    EXPECT_EQ(sim->log().count(simusb::in(0x31, 15, 0, 4)), 1u) << sim->log().dump();
    EXPECT_EQ(model->getDeviceState(), KVR_DeviceState_Open) << "no handler closes it";
  }
  EXPECT_TRUE(model->pSendBackEndVersion());
  sim->withFirmware([](SimFirmware& firmware) { EXPECT_EQ(firmware.backEndVersion, 15u); });
  sim->addFault(SimFault::requestIn(0x31).timeout());
  clearError();
  EXPECT_FALSE(model->pSendBackEndVersion());
  EXPECT_EQ(model->getDeviceState(), KVR_DeviceState_Error) << "the resend goes through the handler";
  // The device is already in Error at this point, yet the reason given is NotSupported, because
  // the model no longer has a back-end check.
  model->backEndCheck = false;
  clearError();
  EXPECT_FALSE(model->pSendBackEndVersion());
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_NotSupported);
}

// Requests an older firmware may not know give 19 and keep the device open.
TEST_F(ZelUsbDeviceTest, ReadinessAndHardwareIdentifier) {
  ASSERT_NO_FATAL_FAILURE(openModel());
  uint8_t uid[16] = {};
  sim->withFirmware([](SimFirmware& firmware) {
    for (int i = 0; i < 16; ++i) firmware.hardwareUid[i] = static_cast<uint8_t>(0xA0 + i);
  });
  ASSERT_TRUE(model->readHardwareUid(uid));
  EXPECT_EQ(uid[0], 0xA0);
  EXPECT_EQ(uid[15], 0xAF);
  EXPECT_TRUE(model->isDeviceReady(false));
  // A device that answers "not ready" and a request that fails both return false; the last error
  // and the device state tell them apart.
  sim->withFirmware([](SimFirmware& firmware) { firmware.stateByte = 1; });
  EXPECT_FALSE(model->isDeviceReady(false));

  // The true selects the device-to-host direction: 0x55 asks for readiness and 0x23 for the
  // hardware identifier.
  sim->withFirmware([](SimFirmware& firmware) {
    firmware.removeRequest(0x55, true);
    firmware.removeRequest(0x23, true);
  });
  const std::function<bool()> calls[] = {[&] { return model->isDeviceReady(false); },
                                         [&] { return model->readHardwareUid(uid); }};
  for (const auto& call : calls) {
    clearError();
    EXPECT_FALSE(call());
    EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_NotSupported);
    EXPECT_EQ(model->getDeviceState(), KVR_DeviceState_Open);
  }
  // Only an unknown request is forgiven; a device that does not answer in time still ends up in
  // Error.
  sim->addFault(SimFault::requestIn(0x55).timeout());
  EXPECT_FALSE(model->isDeviceReady(false));
  EXPECT_EQ(model->getDeviceState(), KVR_DeviceState_Error);
}

TEST_F(ZelUsbDeviceTest, FirmwareDateIsEightLittleEndianBytes) {
  ASSERT_NO_FATAL_FAILURE(openModel());
  // Eight different bytes show any mix-up in their order; on the wire this value starts with 08
  // and ends with 01.
  sim->withFirmware([](SimFirmware& firmware) { firmware.firmwareDate = 0x0102030405060708ULL; });
  EXPECT_EQ(model->getDeviceFirmwareDate(), 0x0102030405060708ULL);
  EXPECT_EQ(sim->log().count(simusb::in(0x25, 0, 0, 8)), 1u);
  // A stall leaves the device open; a time-out closes it.
  sim->addFault(SimFault::requestIn(0x25).stall(130));
  EXPECT_EQ(model->getDeviceFirmwareDate(), 0u);
  EXPECT_EQ(model->getDeviceState(), KVR_DeviceState_Open);
  sim->addFault(SimFault::requestIn(0x25).timeout());
  EXPECT_EQ(model->getDeviceFirmwareDate(), 0u);
  EXPECT_EQ(model->getDeviceState(), KVR_DeviceState_Error);
}

TEST_F(ZelUsbDeviceTest, SettingsBlockTravelsInOneTransferAndARefusalGivesTheDevicesReason) {
  ASSERT_NO_FATAL_FAILURE(openModel());
  std::vector<uint8_t> block(64);
  // Counts from 1 to 64, so no byte could pass for one that was never written.
  for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<uint8_t>(i + 1);
  ASSERT_TRUE(model->writeSettingsBlock(block.data(), 64));
  EXPECT_EQ(sim->log().count(simusb::out(0x02, 0, 0, block)), 1u) << sim->log().dump();
  std::vector<uint8_t> read(64);
  ASSERT_TRUE(model->readSettingsBlock(read.data(), 64));
  EXPECT_EQ(read, block);
  EXPECT_EQ(sim->log().count(simusb::in(0x02, 0, 0, 64)), 1u);

  // 123 lies within the codes that are passed on, so the caller reads the device's own reason and
  // the device stays open.
  sim->addFault(SimFault::requestOut(0x02).stall(123));
  clearError();
  EXPECT_FALSE(model->writeSettingsBlock(block.data(), 64));
  EXPECT_EQ(KVR_Object::getLastError(), 123);
  EXPECT_EQ(model->getDeviceState(), KVR_DeviceState_Open);

  model->close(KVR_DeviceState_Closed, KVR_Error_NoError);
  // Unlike the plain vendor requests, the settings calls do set an error on a closed device.
  clearError();
  EXPECT_FALSE(model->readSettingsBlock(read.data(), 64));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_DeviceNotOpened);
  clearError();
  EXPECT_FALSE(model->writeSettingsBlock(block.data(), 64));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_DeviceNotOpened);
}

TEST_F(ZelUsbDeviceTest, DmxModeIsSentInWValueAndABusyDeviceTakesUniversesOutOfRdm) {
  ASSERT_NO_FATAL_FAILURE(openModel());
  model->pollsBusyFlag = true;
  // The flag reads busy twice and idle on the third read, which is where the count of 3 below
  // comes from.
  sim->withFirmware([](SimFirmware& firmware) { firmware.busyPolls = 2; });
  KVR_DmxUniverse* first = model->getDmxUniverse(0);
  ASSERT_NE(first, nullptr);
  // Puts the universe into RDM beforehand, so that its return to output further down is a real
  // change.
  ASSERT_TRUE(first->setIoMode(KVR_DmxUniverse::IoMode_Rdm));
  ASSERT_TRUE(model->setDmxIoMode(2));
  EXPECT_EQ(model->getDmxIoMode(), 2);
  EXPECT_EQ(sim->log().count(simusb::out(0x06, 2, 0, {})), 1u) << sim->log().dump();
  sim->withFirmware([](SimFirmware& firmware) {
    EXPECT_EQ(firmware.dmxIoMode, 2);
    EXPECT_EQ(firmware.busyReads, 3u) << "busy twice, then idle";
  });
  EXPECT_EQ(first->getIoMode(), KVR_DmxUniverse::IoMode_Output);
  // This lookup does not create a universe, whereas getDmxUniverse(0) above made the first one.
  EXPECT_EQ(model->pGetExistingDmxUniverse(1), nullptr) << "a universe not made stays so";
}

TEST_F(ZelUsbDeviceTest, TheSwitchToTheBootloaderClosesTheDeviceWhenNoRemovalIsReported) {
  sim->setBootloader(std::make_shared<SimFirmware>(true), 0x0480);
  ASSERT_NO_FATAL_FAILURE(openModel());
  KVR_UsbTransfert* old = model->getUsbTransfert();
  // The model lets its pipe go during the switch; this extra reference keeps the object alive so
  // that its flag can still be read.
  old->addReference();
  const uint64_t before = clock.getElapsedMilliSeconds();
  ASSERT_TRUE(model->enterBootloaderMode(true));
  EXPECT_EQ(sim->log().count(simusb::out(0x01, 0, 0, {0x00})), 1u) << sim->log().dump();
  // No removal is reported without a bus, so the switch has to wait out a fixed delay, which the
  // manual clock makes visible.
  EXPECT_GE(clock.getElapsedMilliSeconds() - before, 500u) << "the restart delay";
  EXPECT_EQ(model->getDeviceState(), KVR_DeviceState_Restarting);
  EXPECT_EQ(model->getUsbTransfert(), nullptr);
  EXPECT_TRUE(old->isCloseDeviceOnRemoval());
  old->releaseReference();
  // The device comes back on the host's side on its own, so its mode is checked only once the host
  // has finished.
  ASSERT_TRUE(host.waitIdle());
  EXPECT_TRUE(sim->isInBootloader());

  clearError();
  // The first switch took the pipe away, so a second one is refused as on a device that is not
  // open.
  EXPECT_FALSE(model->enterBootloaderMode(false));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_DeviceNotOpened);
}

TEST_F(ZelUsbDeviceTest, ASwitchRefusedForAnotherReasonFailsThroughTheHandler) {
  ASSERT_NO_FATAL_FAILURE(openModel());
  // The device does not answer the switch in time, so it counts as failed: the state is Error and
  // not the Restarting of a switch that went through.
  sim->addFault(SimFault::requestOut(0x01).timeout());
  clearError();
  EXPECT_FALSE(model->enterBootloaderMode(true));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_KvrTimeout);
  EXPECT_EQ(model->getDeviceState(), KVR_DeviceState_Error);
}

TEST_F(ZelUsbDeviceTest, ADeviceHeldElsewhereWithoutALinkStaysAsItWas) {
  // The fault hits one opening only. That failure must leave the state at Closed and keep the
  // pipe, since a model in Error without a pipe could not be opened again.
  sim->addFault(SimFault::opening().busy(KVR_Error_DeviceUsedByAnotherProgram));
  clearError();
  EXPECT_FALSE(model->open(true));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_DeviceUsedByAnotherProgram);
  EXPECT_EQ(model->getDeviceState(), KVR_DeviceState_Closed);
  EXPECT_NE(model->getUsbTransfert(), nullptr);
  ASSERT_TRUE(model->open(true)) << "the next opening works once the other program let go";
}

}  // namespace

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

#include "kavrone/runtime/KVR_MutexLocker.h"
#include "kavrone/zel/models/kelto5/KVR_Kelto5A.h"
#include "kavrone/zel/models/kelto5/KVR_Kelto5C.h"
#include "kavrone/zel/models/kelto5/KVR_Kelto5D.h"
#include "sim/usb/SimUsbHost.h"
#include "sim/usb/SimUsbModels.h"
#include "sim/usb/SimUsbTransfert.h"
#include "sim/usb/capabilities/SimLegacyFirmware.h"
#include "unit/zel/usb/SimUsbBusFixture.h"
#include "unit/zel/usb/SimUsbFixture.h"

namespace {

using Universe = KVR_Kelto5::KVR_Kelto5DmxUniverse;
using Bytes = std::vector<uint8_t>;

// A Kelto5C serial number; the other models get one of their own ranges.
constexpr uint32_t Serial = 562180000;  // 0x21822FA0

uint32_t serialFor(uint16_t productId) {
  if (productId == KVR_Kelto5A::ProductId) return 293750000;
  if (productId == KVR_Kelto5D::ProductId) return 61900500;
  return Serial;
}
constexpr uint16_t ParameterArea = 0x0190;
constexpr uint16_t Release136 = 136;

// A Kelto5-generation model on a simulated legacy device, opened in full
// (device mode 2), without a bus. The library clock moves only by the code's
// own pauses.
class Kelto5Test : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(build(KVR_Kelto5C::ProductId, Release136)); }
  void TearDown() override {
    destroy();
    EXPECT_TRUE(host.waitIdle());
    EXPECT_EQ(host.livePipes(), 0);
  }

  void build(uint16_t productId, uint16_t release, bool mirrored = false) {
    destroy();
    auto firmware = std::make_shared<SimLegacyFirmware>();
    firmware->mirrored = mirrored;
    // Distinct bytes at 64 KB: a 128 KB memory that does not repeat itself.
    if (!mirrored) firmware->writeMemory(0x10000, {0x55});
    firmware->parameterArea = ParameterArea;
    const uint32_t serial = serialFor(productId);
    firmware->writeMemory(ParameterArea + 32,
                          {uint8_t(serial), uint8_t(serial >> 8), uint8_t(serial >> 16), uint8_t(serial >> 24)});
    char serialText[13];
    std::snprintf(serialText, sizeof serialText, "0000%08X", serial);
    sim = std::make_shared<SimUsbDevice>(0x6244, productId, release, "Kelto5", serialText, firmware);
    host.plug(sim);
    ASSERT_TRUE(host.waitIdle());
    SimUsbTransfert* pipe = host.createTransfert(sim->path());
    ASSERT_NE(pipe, nullptr);
    if (productId == KVR_Kelto5D::ProductId) {
      model = new KVR_Kelto5D(pipe, nullptr);
    } else if (productId == KVR_Kelto5A::ProductId) {
      model = new KVR_Kelto5A(pipe, nullptr);
    } else {
      model = new KVR_Kelto5C(pipe, nullptr);
    }
    pipe->releaseReference();
  }
  void destroy() {
    if (model) model->close(KVR_DeviceState_Closed, KVR_Error_NoError);
    delete model;
    model = nullptr;
    if (sim && sim->isPresent()) host.unplug(sim);
    host.waitIdle();
  }
  void openModel() {
    ASSERT_TRUE(model->open(true)) << KVR_Object::getLastError();
    sim->log().clear();
  }
  Universe* universe(unsigned int index) { return dynamic_cast<Universe*>(model->getDmxUniverse(index)); }
  size_t bulks(uint8_t endpoint, int error = -1) {
    SimUsbMatch match = simusb::bulk(endpoint);
    match.error = error;
    return sim->log().count(match);
  }
  std::vector<SimLegacyFrame> frames() {
    return withLegacy(*sim, [](SimLegacyFirmware& f) { return f.sentFrames(); });
  }
  static KVR_DmxSecuredBuffer slots(unsigned int count, uint8_t first) {
    KVR_DmxSecuredBuffer frame(count);
    for (unsigned int i = 0; i < count; ++i) frame.setValue(i, static_cast<uint8_t>(first + i));
    return frame;
  }
  // Universe 1 in Input with a silent line.
  void startSilentInput() {
    simSilenceLine(*sim, 0x86);
    const size_t before = bulks(0x86, KVR_Error_KvrTimeout);
    ASSERT_TRUE(universe(1)->setIoMode(KVR_DmxUniverse::IoMode_Input)) << KVR_Object::getLastError();
    ASSERT_TRUE(pollUntil([&] { return bulks(0x86, KVR_Error_KvrTimeout) >= before + 3; })) << sim->log().dump();
  }

  WakeOnlyClock clock;
  SimUsbHost host;
  std::shared_ptr<SimUsbDevice> sim;
  KVR_Kelto5* model = nullptr;
};

TEST_F(Kelto5Test, OpeningReadsTheSerialAtTheParameterAreaAndSetsDeviceMode2) {
  ASSERT_TRUE(model->open(true)) << KVR_Object::getLastError();
  SimUsbLog& log = sim->log();
  EXPECT_EQ(log.count(simusb::in(0x23, 0, 0, 2)), 1u);
  // 0x0190 + 32 = 0x01B0, word address 0xD8.
  EXPECT_EQ(log.count(simusb::in(0x24, 0x01B0 / 2, 1, 4)), 1u) << log.dump();
  EXPECT_EQ(log.count(simusb::out(0x22, 2, 0, {0})), 1u);
  EXPECT_EQ(model->getParameterAreaAddress(), ParameterArea);
  EXPECT_EQ(model->getSerialNumber(), Serial);
  EXPECT_EQ(model->getDmxIoMode(), 2);
  EXPECT_EQ(model->getDeviceFirmwareVersion(), 0x136u);
  EXPECT_EQ(model->getFirmwareCompatibilityStatus(), KVR_ZelDevice::FirmwareIsLibraryVersion);
  // Parameters are read once per open.
  EXPECT_TRUE(model->updateParameters(true));
  EXPECT_EQ(log.count(simusb::in(0x23, 0, 0, 2)), 1u);
}

TEST_F(Kelto5Test, FirmwareReleaseIsReadAsDecimalAgainstEachModelsRange) {
  struct Case {
    uint16_t productId;
    uint16_t release;
    bool opens;
    int32_t status;
  };
  const Case cases[] = {
      {KVR_Kelto5C::ProductId, 131, true, KVR_ZelDevice::FirmwareInRange},
      {KVR_Kelto5C::ProductId, 136, true, KVR_ZelDevice::FirmwareIsLibraryVersion},
      {KVR_Kelto5C::ProductId, 130, false, KVR_ZelDevice::FirmwareOlder},
      {KVR_Kelto5D::ProductId, 137, true, KVR_ZelDevice::FirmwareIsLibraryVersion},
      {KVR_Kelto5D::ProductId, 136, false, KVR_ZelDevice::FirmwareOlder},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.productId << " release " << std::dec << c.release);
    ASSERT_NO_FATAL_FAILURE(build(c.productId, c.release));
    EXPECT_EQ(model->open(true), c.opens) << KVR_Object::getLastError();
    EXPECT_EQ(model->getFirmwareCompatibilityStatus(), c.status);
  }
}

TEST_F(Kelto5Test, FramesArePacedTo25msAndSentAs512BytesWithoutStartCode) {
  ASSERT_NO_FATAL_FAILURE(openModel());
  Universe* out = universe(0);
  ASSERT_NE(out, nullptr);
  ASSERT_TRUE(out->setIoMode(KVR_DmxUniverse::IoMode_Output)) << KVR_Object::getLastError();
  ASSERT_TRUE(out->sendDmx(slots(24, 1))) << KVR_Object::getLastError();
  clock.sleepMilliSeconds(10);
  KVR_Object::setErrorD(KVR_Error_NoError, "", false, __FILE__, __LINE__);
  EXPECT_TRUE(out->sendDmx(slots(24, 50)));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_TryAgain);
  EXPECT_EQ(bulks(0x02), 1u);
  EXPECT_EQ(out->getFramesCount(), 1u);

  std::vector<SimLegacyFrame> sent = frames();
  ASSERT_EQ(sent.size(), 1u);
  ASSERT_EQ(sent[0].bytes.size(), 512u);
  for (unsigned int i = 0; i < 512; ++i) EXPECT_EQ(sent[0].bytes[i], i < 24 ? i + 1 : 0) << i;

  // 25 ms after the first frame the next one goes out.
  clock.sleepMilliSeconds(15);
  EXPECT_TRUE(out->sendDmx(slots(512, 7))) << KVR_Object::getLastError();
  EXPECT_EQ(bulks(0x02), 2u);
  EXPECT_EQ(out->getFramesCount(), 2u);
}

TEST_F(Kelto5Test, FramesNeedOutputOnAnOutputUniverseAndDeviceMode2) {
  ASSERT_NO_FATAL_FAILURE(openModel());
  // Universe 1 only receives.
  EXPECT_FALSE(universe(1)->sendDmx(slots(10, 1)));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_UsageError);
  EXPECT_FALSE(universe(1)->isIoModeSupported(KVR_DmxUniverse::IoMode_Output));
  EXPECT_FALSE(universe(0)->setIoMode(KVR_DmxUniverse::IoMode_Input));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_NotSupported);
  // Not yet in Output.
  clock.sleepMilliSeconds(30);
  EXPECT_FALSE(universe(0)->sendDmx(slots(10, 1)));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_UsageError);

  ASSERT_TRUE(universe(0)->setIoMode(KVR_DmxUniverse::IoMode_Output));
  ASSERT_TRUE(model->setDmxIoMode(3));
  EXPECT_EQ(sim->log().count(simusb::out(0x22, 3, 0, {0})), 1u);
  clock.sleepMilliSeconds(30);
  EXPECT_FALSE(universe(0)->sendDmx(slots(10, 1)));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_UsageError);
  EXPECT_FALSE(universe(0)->setIoMode(KVR_DmxUniverse::IoMode_SelfTest));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_UsageError);
  EXPECT_EQ(bulks(0x02), 0u);
  EXPECT_EQ(universe(0)->getPortGender(), 0);
  EXPECT_EQ(universe(1)->getPortGender(), 1);
}

TEST_F(Kelto5Test, SilentInputIsPolledEvery40msAndReadsAsTheConstructedFrame) {
  ASSERT_NO_FATAL_FAILURE(openModel());
  const uint64_t start = clock.getElapsedMilliSeconds();
  ASSERT_NO_FATAL_FAILURE(startSilentInput());
  KVR_DmxSecuredBuffer frame(3);
  ASSERT_TRUE(universe(1)->receiveDmx(frame));
  EXPECT_EQ(frame, KVR_DmxSecuredBuffer(512));
  // Input again changes nothing.
  EXPECT_TRUE(universe(1)->setIoMode(KVR_DmxUniverse::IoMode_Input));
  EXPECT_TRUE(universe(1)->isReceiving());

  model->close(KVR_DeviceState_Closed, KVR_Error_NoError);
  EXPECT_FALSE(universe(1)->isReceiving());
  const size_t polls = bulks(0x86, KVR_Error_KvrTimeout);
  // Each silent poll: the 10 ms read, then the 30 ms pause.
  EXPECT_GE(clock.getElapsedMilliSeconds() - start, 40 * polls - 30);
  // Receiving was only ever for the input universe.
  EXPECT_EQ(bulks(0x82), 0u);
}

TEST_F(Kelto5Test, ReceiveGivesTheLastFrameAndAZeroLengthReadEmptiesIt) {
  ASSERT_NO_FATAL_FAILURE(openModel());
  withLegacy(*sim, [](SimLegacyFirmware& f) { f.lines[0x86] = {9, 8, 7, 6}; });
  ASSERT_TRUE(universe(1)->setIoMode(KVR_DmxUniverse::IoMode_Input));
  KVR_DmxSecuredBuffer frame;
  ASSERT_TRUE(pollUntil([&] { return universe(1)->receiveDmx(frame) && frame.getSize() == 4; }));
  EXPECT_EQ(frame.getValue(0), 9u);
  EXPECT_EQ(frame.getValue(3), 6u);
  withLegacy(*sim, [](SimLegacyFirmware& f) { f.lines[0x86] = {}; });
  ASSERT_TRUE(pollUntil([&] { return universe(1)->receiveDmx(frame) && frame.getSize() == 0; }));
  // No DMX-in callback path: Output is not allowed there, and leaving Input
  // makes receiveDmx refuse.
  EXPECT_FALSE(universe(0)->receiveDmx(frame));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_UsageError);
}

TEST_F(Kelto5Test, EventInputWhileInInputIsRefusedAndStopsTheThread) {
  ASSERT_NO_FATAL_FAILURE(openModel());
  ASSERT_NO_FATAL_FAILURE(startSilentInput());
  EXPECT_FALSE(universe(1)->setIoMode(KVR_DmxUniverse::IoMode_EventInput));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_NotSupported);
  EXPECT_EQ(universe(1)->getIoMode(), KVR_DmxUniverse::IoMode_Input);
  EXPECT_FALSE(universe(1)->isReceiving());
  // Input again starts a new thread.
  const size_t before = bulks(0x86);
  ASSERT_TRUE(universe(1)->setIoMode(KVR_DmxUniverse::IoMode_Input));
  EXPECT_TRUE(universe(1)->isReceiving());
  EXPECT_TRUE(pollUntil([&] { return bulks(0x86) > before; }));
}

// The stop is asked with the device mutex held while other threads wait for
// it: the receiving thread must not wait for that mutex once asked to stop.
TEST_F(Kelto5Test, LeavingInputAndClosingEndWhileAnotherThreadWaitsForTheDevice) {
  ASSERT_NO_FATAL_FAILURE(openModel());
  ASSERT_TRUE(universe(0)->setIoMode(KVR_DmxUniverse::IoMode_Output));
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round == 0 ? "leaving Input" : "closing");
    ASSERT_NO_FATAL_FAILURE(startSilentInput());
    std::atomic<pid_t> waiter{0};
    std::thread sender;
    {
      KVR_MutexLocker locker(static_cast<KVR_Mutex*>(model));
      sender = std::thread([&] {
        waiter = currentThreadId();
        universe(0)->sendDmx(slots(8, 1));
      });
      ASSERT_TRUE(waitUntilBlocked(waiter));
      if (round == 0) {
        EXPECT_FALSE(universe(1)->setIoMode(KVR_DmxUniverse::IoMode_EventInput));
      } else {
        model->close(KVR_DeviceState_Closed, KVR_Error_NoError);
      }
      EXPECT_FALSE(universe(1)->isReceiving());
    }
    sender.join();
  }
  EXPECT_EQ(model->getDeviceState(), KVR_DeviceState_Closed);
}

TEST_F(Kelto5Test, UnplugWhileReceivingClosesDisconnectedAndEndsTheThread) {
  ASSERT_NO_FATAL_FAILURE(openModel());
  SimDeviceStateLog states;
  model->addDeviceStateChangeListener(&states);
  ASSERT_NO_FATAL_FAILURE(startSilentInput());
  host.unplug(sim);
  ASSERT_TRUE(pollUntil([&] { return model->getDeviceState() == KVR_DeviceState_ErrorDisconnected; }));
  EXPECT_TRUE(pollUntil([&] { return !universe(1)->isReceiving(); }));
  model->removeDeviceStateChangeListener(&states);
  EXPECT_EQ(states.states().back(), KVR_DeviceState_ErrorDisconnected);
  // The thread that closed the device is deleted with its universe.
  delete model;
  model = nullptr;
}

TEST_F(Kelto5Test, MemoryGoesByWordAddressedChunksAndStaysBelow128KB) {
  ASSERT_NO_FATAL_FAILURE(openModel());
  Bytes pattern(2500);
  for (size_t i = 0; i < pattern.size(); ++i) pattern[i] = static_cast<uint8_t>(i * 7);
  withLegacy(*sim, [&](SimLegacyFirmware& f) { f.writeMemory(0x3280, pattern); });
  Bytes read(2500);
  ASSERT_TRUE(model->readMemory(0x3280, 2500, read.data())) << KVR_Object::getLastError();
  EXPECT_EQ(read, pattern);
  std::vector<SimUsbLogEntry> controls = sim->log().controls();
  ASSERT_EQ(controls.size(), 3u) << sim->log().dump();
  const uint16_t words[] = {0x1940, 0x1B40, 0x1D40};
  const uint16_t lengths[] = {1024, 1024, 452};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(controls[i].request(), 0x24);
    EXPECT_EQ(controls[i].requestType() & 0x80, 0x80);
    EXPECT_EQ(controls[i].wValue(), words[i]);
    EXPECT_EQ(controls[i].wIndex(), 1);
    EXPECT_EQ(controls[i].wLength(), lengths[i]);
  }

  Bytes written(1500, 0x5C);
  ASSERT_TRUE(model->writeMemory(0x8000, 1500, written.data()));
  EXPECT_EQ(withLegacy(*sim, [](SimLegacyFirmware& f) { return f.readMemory(0x8000, 1500); }), written);

  struct Range {
    uint32_t address;
    uint32_t length;
    bool accepted;
  };
  const Range ranges[] = {
      {0x1FC00, 1024, true}, {0x1FFFF, 1, true}, {0x1FC01, 1024, false}, {0x20000, 0, false}, {0x3280, 0x40000, false}};
  Bytes buffer(0x40000);
  for (const Range& r : ranges) {
    SCOPED_TRACE(testing::Message() << std::hex << r.address << " + " << r.length);
    sim->log().clear();
    EXPECT_EQ(model->readMemory(r.address, r.length, buffer.data()), r.accepted);
    EXPECT_EQ(model->writeMemory(r.address, r.length, buffer.data()), r.accepted);
    if (!r.accepted) {
      EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_OutOfBounds);
      EXPECT_TRUE(sim->log().controls().empty());
    }
  }
  model->close(KVR_DeviceState_Closed, KVR_Error_NoError);
  EXPECT_FALSE(model->readMemory(0, 4, buffer.data()));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_DeviceNotOpened);
}

TEST_F(Kelto5Test, Kelto5CReadsBothPortBytesAtEveryQueryAndNamesNoFunctions) {
  ASSERT_NO_FATAL_FAILURE(openModel());
  withLegacy(*sim, [](SimLegacyFirmware& f) {
    f.ports[0] = 0x5A;
    f.ports[1] = 0xFE;
  });
  ASSERT_TRUE(model->isInterfaceSupported(KVR_InterfaceType_IoPort));
  auto* ports = model->getInterface<KVR_InterfaceType_IoPort>();
  ASSERT_NE(ports, nullptr);
  uint32_t states = 0;
  ASSERT_TRUE(ports->getInputStates(states));
  EXPECT_EQ(states, 0x5Au);
  ASSERT_TRUE(ports->getInputStates(states));
  EXPECT_EQ(sim->log().count(simusb::in(0x17, 0, 0, 1)), 2u);
  EXPECT_EQ(sim->log().count(simusb::in(0x19, 0, 0, 1)), 2u);
  EXPECT_EQ(ports->getFunctionCount(), 0u);
  bool active = false;
  EXPECT_FALSE(ports->getFunctionState(0, active));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_NotSupported);
  EXPECT_EQ(ports->getInputMask(), 255u);
}

TEST_F(Kelto5Test, Kelto5DHasNoPortFacetButNamesThreeFunctions) {
  ASSERT_NO_FATAL_FAILURE(build(KVR_Kelto5D::ProductId, 137));
  ASSERT_NO_FATAL_FAILURE(openModel());
  EXPECT_EQ(model->getDeviceTypeName(), "KELTO6D");
  EXPECT_FALSE(model->isInterfaceSupported(KVR_InterfaceType_IoPort));
  EXPECT_TRUE(model->isInterfaceSupported(KVR_InterfaceType_DmxIo));
  EXPECT_EQ(model->getInterface(KVR_InterfaceType_IoPort), nullptr);
  EXPECT_EQ(model->getFunctionName(0), "Next");
  EXPECT_EQ(model->getFunctionName(2), "Zone");
  EXPECT_EQ(model->getFunctionName(3), "");
  withLegacy(*sim, [](SimLegacyFirmware& f) { f.ports[1] = 0xFD; });
  bool active = false;
  ASSERT_TRUE(model->getFunctionState(1, active));
  EXPECT_TRUE(active);
  ASSERT_TRUE(model->getFunctionState(0, active));
  EXPECT_FALSE(active);
}

TEST_F(Kelto5Test, SettingsFirmwareUpdateAndAThirdUniverseAreNotThere) {
  ASSERT_NO_FATAL_FAILURE(openModel());
  uint8_t block[16] = {};
  std::vector<unsigned char> vector;
  const std::vector<std::pair<const char*, std::function<bool()>>> refused = {
      {"storeSettings", [&] { return model->storeSettings(true); }},
      {"restoreDefaultSettings", [&] { return model->restoreDefaultSettings(true); }},
      {"writeSettingsBlock", [&] { return model->writeSettingsBlock(block, 16); }},
      {"readSettingsBlock", [&] { return model->readSettingsBlock(block, 16); }},
      {"readConfigurationBlock", [&] { return model->readConfigurationBlock(vector); }},
      {"readHardwareUid", [&] { return model->readHardwareUid(block); }},
      {"updateFirmware", [&] { return model->updateFirmware(KVR_FirmwareChannel_Stable); }},
  };
  for (const auto& [name, call] : refused) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(call());
    EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_NotSupported);
  }
  EXPECT_TRUE(sim->log().controls().empty()) << sim->log().dump();
  EXPECT_FALSE(model->isInterfaceSupported(KVR_InterfaceType_ZelSettings));
  EXPECT_EQ(model->pCreateDmxUniverse(2), nullptr);
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_UsageError);
  model->close(KVR_DeviceState_Closed, KVR_Error_NoError);
  EXPECT_FALSE(model->isInterfaceSupported(KVR_InterfaceType_DmxIo));
}

TEST_F(Kelto5Test, Kelto5AProbesItsShowMemoryAtOpening) {
  for (bool mirrored : {true, false}) {
    SCOPED_TRACE(mirrored ? "64 KB seen twice" : "128 KB");
    ASSERT_NO_FATAL_FAILURE(build(KVR_Kelto5A::ProductId, 136, mirrored));
    ASSERT_TRUE(model->open(true)) << KVR_Object::getLastError();
    EXPECT_EQ(sim->log().count(simusb::in(0x24, 0, 1, 10)), 1u);
    EXPECT_EQ(sim->log().count(simusb::in(0x24, 0x8000, 1, 10)), 1u);
    auto* csa = model->getInterface<KVR_InterfaceType_DmxComputedStandAlone>();
    ASSERT_NE(csa, nullptr);
    EXPECT_TRUE(model->isInterfaceSupported(KVR_InterfaceType_DmxComputedStandAlone));
    EXPECT_EQ(csa->getMaxShowSize(), mirrored ? 52607u : 118143u);
    EXPECT_EQ(model->getFunctionCount(), 3u);
  }
}

TEST_F(Kelto5Test, Kelto5AShowLandsAt0x3280AndReadsBackWhole) {
  ASSERT_NO_FATAL_FAILURE(build(KVR_Kelto5A::ProductId, 136, true));
  ASSERT_NO_FATAL_FAILURE(openModel());
  auto* csa = model->getInterface<KVR_InterfaceType_DmxComputedStandAlone>();
  ASSERT_NE(csa, nullptr);
  // A format 2 image of two kilobytes: its byte 4 holds 1.
  Bytes image(2048);
  for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 13 + 1);
  image[0] = 2;
  image[4] = 1;
  ASSERT_TRUE(csa->writeShow(image)) << KVR_Object::getLastError();
  EXPECT_EQ(withLegacy(*sim, [](SimLegacyFirmware& f) { return f.readMemory(0x3280, 2048); }), image);
  EXPECT_EQ(sim->log().count(simusb::out(0x24, 0x3280 / 2, 1)), 1u);
  Bytes back;
  ASSERT_TRUE(csa->readShow(back)) << KVR_Object::getLastError();
  EXPECT_EQ(back, image);

  // One byte above the memory: refused before anything is sent.
  sim->log().clear();
  EXPECT_FALSE(csa->writeShow(Bytes(52608, 1)));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_ShowTooBig);
  EXPECT_TRUE(sim->log().controls().empty());
  EXPECT_TRUE(csa->writeShow(Bytes(52607, 0)));
}

TEST_F(Kelto5Test, Kelto5AErasedSizeByteIsRefusedWithoutReadingPastTheMemory) {
  ASSERT_NO_FATAL_FAILURE(build(KVR_Kelto5A::ProductId, 136, true));
  ASSERT_NO_FATAL_FAILURE(openModel());
  withLegacy(*sim, [](SimLegacyFirmware& f) { f.writeMemory(0x3284, {0xFF}); });
  auto* csa = model->getInterface<KVR_InterfaceType_DmxComputedStandAlone>();
  ASSERT_NE(csa, nullptr);
  Bytes back;
  EXPECT_FALSE(csa->readShow(back));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_ShowLoadFailed);
  std::vector<SimUsbLogEntry> controls = sim->log().controls();
  ASSERT_EQ(controls.size(), 1u) << sim->log().dump();
  EXPECT_EQ(controls[0].wValue(), 0x3284 / 2);
  EXPECT_EQ(controls[0].wLength(), 1);
  // The stored format byte can only be read with the whole image.
  auto* stored = dynamic_cast<KVR_CsaForCsaDevices*>(csa);
  ASSERT_NE(stored, nullptr);
  uint8_t byte = 0;
  EXPECT_FALSE(stored->readBinaryShowPart(0, &byte, 1));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_NotSupported);
  model->close(KVR_DeviceState_Closed, KVR_Error_NoError);
  EXPECT_FALSE(model->isInterfaceSupported(KVR_InterfaceType_DmxComputedStandAlone));
}

}  // namespace

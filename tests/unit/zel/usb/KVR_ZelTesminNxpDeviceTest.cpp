#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "sim/usb/SimUsbHost.h"
#include "sim/usb/SimUsbTransfert.h"
#include "sim/usb/capabilities/SimUsbClock.h"
#include "sim/usb/models/SimTesminModels.h"
#include "support/ManualClock.h"
#include "support/TestErrors.h"

namespace {

using Universe = KVR_ZelTesminNxpDevice::KVR_ZelTesminNxpDmxUniverse;
using Bytes = std::vector<uint8_t>;

constexpr uint32_t SimSerial = 0x12A;
constexpr uint8_t RequestSettingsBlock = 0x02;
constexpr uint8_t RequestDmxIoMode = 0x06;
constexpr uint8_t RequestUniverseIoCode = 0x11;
constexpr uint8_t RequestArmDmxIn = 0x12;
constexpr uint8_t RequestSunBlock = 0x16;
constexpr size_t WireFrameSize = 576;

// The test model on a simulated device, without a bus. The clock moves only
// by the code's own waits and the test's steps.
class ZelTesminNxpTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(build(false)); }
  void TearDown() override {
    destroy();
    EXPECT_TRUE(host.waitIdle());
    EXPECT_EQ(host.livePipes(), 0);
  }

  void build(bool kelto7, uint32_t declared = SimSerial) {
    destroy();
    SimTesminFirmware made = simTesminFirmware(declared);
    dmx = made.dmx;
    chip.install(*made.firmware);
    sim = std::make_shared<SimUsbDevice>(0x6244, SimTesminModel::ProductId, 0x0210, "Sim Tesmin", "00012a",
                                         made.firmware);
    host.plug(sim);
    ASSERT_TRUE(host.waitIdle());
    pipe = host.createTransfert(sim->path());
    ASSERT_NE(pipe, nullptr);
    model = new SimTesminModel(pipe, nullptr, kelto7);
    pipe->releaseReference();
  }
  void destroy() {
    if (model) model->close(KVR_DeviceState_Closed, KVR_Error_NoError);
    host.waitIdle();
    delete model;
    model = nullptr;
    if (sim && sim->isPresent()) host.unplug(sim);
    host.waitIdle();
  }
  // Open, in DMX mode 2, the universe in the mode given, the log cleared.
  void openModel(uint32_t transferMode, KVR_DmxUniverse::KVR_IoMode mode = KVR_DmxUniverse::IoMode_Output) {
    model->transferMode = transferMode;
    ASSERT_TRUE(model->open(true)) << KVR_Object::getLastError();
    ASSERT_TRUE(model->setDmxIoMode()) << KVR_Object::getLastError();
    ASSERT_TRUE(universe()->setIoMode(mode)) << KVR_Object::getLastError();
    sim->log().clear();
    model->cipherCalls.clear();
  }
  Universe* universe() { return static_cast<Universe*>(model->getDmxUniverse(0)); }
  size_t count(const SimUsbMatch& match) { return sim->log().count(match); }
  static KVR_DmxSecuredBuffer numbered(unsigned int count) {
    KVR_DmxSecuredBuffer frame(count);
    for (unsigned int i = 0; i < count; ++i) frame.setValue(i, static_cast<uint8_t>(i + 1));
    return frame;
  }

  ManualClock clock;
  SimUsbClock chip;
  SimUsbHost host;
  std::shared_ptr<SimUsbDevice> sim;
  std::shared_ptr<SimTesminCapability> dmx;
  SimUsbTransfert* pipe = nullptr;
  SimTesminModel* model = nullptr;
};

// Packet k: k, three random bytes, the slots 57k on (56 in the last), zeros,
// 0xFF closing the last; each packet enciphered alone (the simulator
// deciphers them one by one), so that what goes on the wire is not the
// plain frame.
TEST_F(ZelTesminNxpTest, FrameIsNinePacketsEachEncipheredOnItsOwn) {
  ASSERT_NO_FATAL_FAILURE(openModel(0));
  ASSERT_TRUE(universe()->sendDmx(numbered(100))) << KVR_Object::getLastError();
  SimUsbMatch bulk = simusb::bulk(0x02);
  bulk.length = WireFrameSize;
  EXPECT_EQ(count(bulk), 1u) << sim->log().dump();
  EXPECT_EQ(model->cipherCalls, std::vector<uint32_t>(9, 64));
  const std::vector<Bytes> frames = dmx->frames(0);
  ASSERT_EQ(frames.size(), 1u);
  const Bytes& frame = frames[0];
  ASSERT_EQ(frame.size(), WireFrameSize);
  EXPECT_NE(dmx->wireFrames(0)[0], frame);
  for (unsigned int k = 0; k < 9; ++k) {
    const uint8_t* packet = frame.data() + 64 * k;
    EXPECT_EQ(packet[0], k);
    for (unsigned int byte = 4; byte < 64; ++byte) {
      const unsigned int slot = 57 * k + byte - 4;
      const bool carried = byte < (k < 8 ? 61u : 60u) && slot < 100;
      const uint8_t expected = carried ? static_cast<uint8_t>(slot + 1) : (k == 8 && byte == 63 ? 0xFF : 0);
      EXPECT_EQ(packet[byte], expected) << "packet " << k << " byte " << byte;
    }
  }
}

TEST_F(ZelTesminNxpTest, EqualFramesDifferOnlyInTheirRandomBytes) {
  ASSERT_NO_FATAL_FAILURE(openModel(0));
  ASSERT_TRUE(universe()->sendDmx(numbered(512)));
  clock.advanceMilliSeconds(25);
  ASSERT_TRUE(universe()->sendDmx(numbered(512)));
  const std::vector<Bytes> frames = dmx->frames(0);
  ASSERT_EQ(frames.size(), 2u);
  Bytes random[2];
  for (int f = 0; f < 2; ++f) {
    Bytes rest = frames[f];
    for (size_t at = 0; at < WireFrameSize; at += 64) {
      random[f].insert(random[f].end(), rest.begin() + at + 1, rest.begin() + at + 4);
      std::fill(rest.begin() + at + 1, rest.begin() + at + 4, 0);
    }
    if (f == 1) {
      Bytes first = frames[0];
      for (size_t at = 0; at < WireFrameSize; at += 64) std::fill(first.begin() + at + 1, first.begin() + at + 4, 0);
      EXPECT_EQ(rest, first);
    }
  }
  EXPECT_NE(random[0], random[1]);
}

// A frame within 25 ms of the last one that went is dropped without a
// failure; the drop does not restart the 25 ms.
TEST_F(ZelTesminNxpTest, FramesCloserThan25MsAreDroppedWithoutTouchingUsb) {
  ASSERT_NO_FATAL_FAILURE(openModel(2));
  ASSERT_TRUE(universe()->sendDmx(numbered(10)));
  ASSERT_TRUE(host.waitIdle());
  clock.advanceMilliSeconds(10);
  sim->log().clear();
  clearError();
  EXPECT_TRUE(universe()->sendDmx(numbered(10)));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_TryAgain);
  EXPECT_EQ(universe()->getDroppedFramesCount(), 1u);
  EXPECT_TRUE(sim->log().entries().empty()) << sim->log().dump();
  clock.advanceMilliSeconds(20);
  EXPECT_TRUE(universe()->sendDmx(numbered(10))) << KVR_Object::getLastError();
  ASSERT_TRUE(host.waitIdle());
  EXPECT_EQ(dmx->frames(0).size(), 2u);
  EXPECT_EQ(universe()->getFramesCount(), 2u);
}

// The pending write still reads its packets: the dropped frame must not be
// built over them, so the device gets the first frame as it was sent.
TEST_F(ZelTesminNxpTest, FrameWhosePredecessorIsPendingIsDroppedInMode2) {
  ASSERT_NO_FATAL_FAILURE(openModel(2));
  sim->addFault(SimFault::endpoint(0x02).hold());
  ASSERT_TRUE(universe()->sendDmx(numbered(10)));
  clock.advanceMilliSeconds(30);
  clearError();
  KVR_DmxSecuredBuffer other(10);
  for (unsigned int i = 0; i < 10; ++i) other.setValue(i, 0xA0);
  EXPECT_FALSE(universe()->sendDmx(other));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_TryAgain);
  EXPECT_EQ(universe()->getDroppedFramesCount(), 1u);
  host.releaseHeld();
  ASSERT_TRUE(host.waitIdle());
  const std::vector<Bytes> frames = dmx->frames(0);
  ASSERT_EQ(frames.size(), 1u);
  ASSERT_EQ(frames[0].size(), WireFrameSize);
  // The first packet carries slots 1-10 from its fifth byte.
  for (unsigned int i = 0; i < 10; ++i) EXPECT_EQ(frames[0][4 + i], i + 1) << "slot " << i;
}

TEST_F(ZelTesminNxpTest, FrameTheCipherRefusesIsNotSentInTheClear) {
  ASSERT_NO_FATAL_FAILURE(openModel(0));
  model->cipherFails = true;
  clearError();
  EXPECT_FALSE(universe()->sendDmx(numbered(100)));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_InternalError);
  EXPECT_TRUE(dmx->frames(0).empty());
}

TEST_F(ZelTesminNxpTest, FrameNeedsTheDeviceModeAndAnOutputPort) {
  ASSERT_NO_FATAL_FAILURE(openModel(0, KVR_DmxUniverse::IoMode_Input));
  clearError();
  EXPECT_FALSE(universe()->sendDmx(numbered(10)));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_UsageError);
  ASSERT_TRUE(model->setDmxIoMode(0));
  EXPECT_FALSE(universe()->setIoMode(KVR_DmxUniverse::IoMode_Output));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_UsageError);
  EXPECT_TRUE(dmx->frames(0).empty());
}

// The device mode and each port mode go with one zero data byte.
TEST_F(ZelTesminNxpTest, ModeRequestsAndTheirRefusals) {
  model->transferMode = 0;
  ASSERT_TRUE(model->open(true));
  sim->log().clear();
  ASSERT_TRUE(model->setDmxIoMode());
  EXPECT_EQ(count(simusb::out(RequestDmxIoMode, 2, 0, {0})), 1u) << sim->log().dump();
  struct Case {
    KVR_DmxUniverse::KVR_IoMode mode;
    bool ok;
    KVR_ErrorCode error;
    int code;  // wValue of request 0x11, -1 for none
  };
  const Case cases[] = {
      {KVR_DmxUniverse::IoMode_NotSet, true, KVR_Error_NoError, -1},
      {KVR_DmxUniverse::IoMode_EventInput, false, KVR_Error_NotSupported, -1},
      {KVR_DmxUniverse::IoMode_Rdm, false, KVR_Error_NotSupported, -1},
      {KVR_DmxUniverse::IoMode_Input, true, KVR_Error_NoError, 2},
      {KVR_DmxUniverse::IoMode_Input, true, KVR_Error_NoError, -1},
      {KVR_DmxUniverse::IoMode_Output, true, KVR_Error_NoError, 1},
  };
  for (const Case& c : cases) {
    sim->log().clear();
    clearError();
    EXPECT_EQ(universe()->setIoMode(c.mode), c.ok) << c.mode;
    EXPECT_EQ(KVR_Object::getLastError(), c.error) << c.mode;
    const std::vector<SimUsbLogEntry> controls = sim->log().controls();
    if (c.code < 0) {
      EXPECT_TRUE(controls.empty()) << c.mode << sim->log().dump();
    } else {
      EXPECT_EQ(count(simusb::out(RequestUniverseIoCode, static_cast<uint16_t>(c.code), 0, {0})), 1u) << c.mode;
    }
  }
  EXPECT_EQ(universe()->getIoMode(), KVR_DmxUniverse::IoMode_Output);
}

TEST_F(ZelTesminNxpTest, ReadArmsEachFrameWithRequest0x12AndATimeOutKeepsTheDeviceOpen) {
  ASSERT_NO_FATAL_FAILURE(openModel(0, KVR_DmxUniverse::IoMode_Input));
  for (uint8_t value : {7, 9}) {
    dmx->dmx().queueIn(0, Bytes(512, value));
    KVR_DmxSecuredBuffer in(100);
    ASSERT_TRUE(universe()->receiveDmx(in)) << KVR_Object::getLastError();
    EXPECT_EQ(in.getValue(99), value);
  }
  EXPECT_EQ(count(simusb::out(RequestArmDmxIn, 1, 0, {0})), 2u) << sim->log().dump();
  // A read that sees no frame in its second leaves the device open.
  sim->addFault(SimFault::endpoint(0x82).timeout());
  KVR_DmxSecuredBuffer none(10);
  clearError();
  EXPECT_FALSE(universe()->receiveDmx(none));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_KvrTimeout);
  EXPECT_EQ(model->getDeviceState(), KVR_DeviceState_Open);
}

// The Kelto7 read waits in one-second slices, letting others at the device
// between them, until a frame comes or the device closes.
TEST_F(ZelTesminNxpTest, Kelto7ReadWaitsInSlicesWithoutArmingAndStopsOnClose) {
  ASSERT_NO_FATAL_FAILURE(build(true));
  ASSERT_NO_FATAL_FAILURE(openModel(0, KVR_DmxUniverse::IoMode_Input));
  sim->addFault(SimFault::endpoint(0x82).timeout().times(3));
  dmx->dmx().queueIn(0, Bytes(40, 5));
  KVR_DmxSecuredBuffer in(100);
  const uint64_t start = clock.getElapsedMilliSeconds();
  ASSERT_TRUE(universe()->receiveDmx(in)) << KVR_Object::getLastError();
  EXPECT_EQ(clock.getElapsedMilliSeconds() - start, 3000u);
  EXPECT_EQ(in.getValue(39), 5);
  EXPECT_EQ(in.getValue(40), 0) << "only the bytes read";
  EXPECT_EQ(count(simusb::out(RequestArmDmxIn, 1, 0)), 0u);

  sim->addFault(SimFault::endpoint(0x82).timeout().always());
  bool received = true;
  KVR_ErrorCode error = KVR_Error_NoError;
  std::thread reader([&] {
    received = universe()->receiveDmx(in);
    error = KVR_Object::getLastError();
  });
  // The reader holds the device mutex only during a slice.
  while (clock.getElapsedMilliSeconds() - start < 6000) std::this_thread::yield();
  model->close(KVR_DeviceState_Closed, KVR_Error_NoError);
  reader.join();
  EXPECT_FALSE(received);
  EXPECT_EQ(error, KVR_Error_DeviceNotOpened);
}

TEST_F(ZelTesminNxpTest, SettingsBlockGoesInPiecesOf64) {
  ASSERT_TRUE(model->open(true));
  sim->log().clear();
  Bytes block(96);
  for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<uint8_t>(0x80 + i);
  ASSERT_TRUE(model->writeSettingsBlock(block.data(), 96));
  Bytes area = block;
  area.resize(256, 0);
  for (uint16_t offset = 0; offset < 256; offset += 64) {
    const Bytes piece(area.begin() + offset, area.begin() + offset + 64);
    EXPECT_EQ(count(simusb::out(RequestSettingsBlock, offset, 0, piece)), 1u) << offset << sim->log().dump();
  }
  EXPECT_EQ(sim->log().controls().size(), 4u);

  sim->log().clear();
  const int sleeps = clock.sleeps();
  const uint64_t start = clock.getElapsedMilliSeconds();
  Bytes back(96);
  ASSERT_TRUE(model->readSettingsBlock(back.data(), 96));
  EXPECT_EQ(back, block);
  const std::vector<SimUsbLogEntry> controls = sim->log().controls();
  ASSERT_EQ(controls.size(), 2u);
  EXPECT_TRUE(SimUsbMatch(simusb::in(RequestSettingsBlock, 0, 0, 64)).matches(controls[0]));
  EXPECT_TRUE(SimUsbMatch(simusb::in(RequestSettingsBlock, 1, 0, 32)).matches(controls[1]));
  EXPECT_EQ(clock.sleeps() - sleeps, 1);
  EXPECT_EQ(clock.getElapsedMilliSeconds() - start, 10u);
}

TEST_F(ZelTesminNxpTest, ErasedRecordsBecomeZeros) {
  struct Case {
    Bytes record;
    bool cleared;
  };
  const Case cases[] = {
      {Bytes(10, 0xFF), true},
      {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 'A', 'B'}, true},
      {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 'A', 0xFF, 0xFF}, false},
  };
  for (const Case& c : cases) {
    for (uint32_t offset : {KVR_ZelDevice::NameOffset, KVR_ZelDevice::PasswordOffset}) {
      uint8_t header[KVR_ZelDevice::SettingsHeaderSize] = {};
      std::fill(header, header + sizeof header, 0x11);
      std::copy(c.record.begin(), c.record.end(), header + offset);
      model->pTakeSettingsHeader(header);
      model->pClearErasedSettings();
      uint8_t after[KVR_ZelDevice::SettingsHeaderSize] = {};
      model->pPutSettingsHeader(after);
      const Bytes expected = c.cleared ? Bytes(10, 0) : c.record;
      EXPECT_EQ(Bytes(after + offset, after + offset + 10), expected) << offset;
      // The other record, not erased, stays.
      const uint32_t other =
          offset == KVR_ZelDevice::NameOffset ? KVR_ZelDevice::PasswordOffset : KVR_ZelDevice::NameOffset;
      EXPECT_EQ(Bytes(after + other, after + other + 10), Bytes(10, 0x11));
    }
  }
}

TEST_F(ZelTesminNxpTest, SunriseBlockCarriesTimeZoneLatitudeAndLongitude) {
  auto stored = std::make_shared<Bytes>();
  sim->withFirmware([stored](SimFirmware& firmware) {
    firmware.onRequest(RequestSunBlock, false, [stored](const SimControl& control) {
      *stored = control.data;
      return SimAnswer::ack();
    });
    firmware.onRequest(RequestSunBlock, true, [stored](const SimControl&) { return SimAnswer::bytes(*stored); });
  });
  ASSERT_TRUE(model->open(true));
  ASSERT_TRUE(model->setSunriseSunsetParam_SpecificVR(-7200, 48.8566, -2.3522)) << KVR_Object::getLastError();
  ASSERT_EQ(stored->size(), 24u);
  EXPECT_EQ(Bytes(stored->begin(), stored->begin() + 8), Bytes({0xE0, 0xE3, 0xFF, 0xFF, 0, 0, 0, 0}));
  double latitude = 0;
  std::memcpy(&latitude, stored->data() + 8, 8);
  EXPECT_EQ(latitude, 48.8566);
  int32_t zone = 0;
  double lat = 0, lon = 0;
  ASSERT_TRUE(model->getSunriseSunsetParam_SpecificVR(zone, lat, lon)) << KVR_Object::getLastError();
  EXPECT_EQ(zone, -7200);
  EXPECT_EQ(lat, 48.8566);
  EXPECT_EQ(lon, -2.3522);

  sim->addFault(SimFault::requestIn(RequestSunBlock).stall(KVR_Error_NotSupported));
  EXPECT_FALSE(model->getSunriseSunsetParam_SpecificVR(zone, lat, lon));
}

TEST_F(ZelTesminNxpTest, RestartWithAnUnreadableDescriptorSerialSendsNothing) {
  ASSERT_NO_FATAL_FAILURE(build(false, SimSerial + 1));
  ASSERT_TRUE(model->open(true)) << KVR_Object::getLastError();
  sim->log().clear();
  clearError();
  EXPECT_FALSE(model->pRestart(false, true));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_NotSupported);
  EXPECT_TRUE(sim->log().controls().empty()) << sim->log().dump();
}

// The clock chip answers through the device's own clock facet.
TEST_F(ZelTesminNxpTest, ClockIsTheDeviceItself) {
  ASSERT_TRUE(model->isInterfaceSupported(KVR_InterfaceType_Rtc));
  auto* rtc = dynamic_cast<KVR_RtcInterface*>(model->getInterface(KVR_InterfaceType_Rtc));
  ASSERT_NE(rtc, nullptr);
  EXPECT_EQ(dynamic_cast<KVR_ZelTesminNxpDevice*>(rtc), model);
  KVR_RtcInterface::RtcData time;
  EXPECT_FALSE(rtc->getRtc(time)) << "closed";
  ASSERT_TRUE(model->open(true)) << KVR_Object::getLastError();
  sim->log().clear();
  time.year = 2024, time.month = 3, time.day = 9, time.hour = 14, time.minute = 5, time.second = 30;
  time.dayOfWeek = 6;
  ASSERT_TRUE(rtc->setRtc(time)) << KVR_Object::getLastError();
  EXPECT_EQ(chip.bytes(), (std::array<uint8_t, 8>{30, 5, 14, 9, 6, 3, 24, 0}));
  chip.setBytes({1, 2, 3, 4, 5, 6, 0xFF, 0});
  time.dayOfYear = 40;
  ASSERT_TRUE(rtc->getRtc(time)) << KVR_Object::getLastError();
  EXPECT_EQ(time.year, 1999);
  EXPECT_EQ(time.month, 6);
  EXPECT_EQ(time.second, 1);
  EXPECT_EQ(time.dayOfYear, 0);
  EXPECT_EQ(sim->log().controls().size(), 2u) << sim->log().dump();
}

// The device's block: serial, identity words 0x01020304 and 0xA0B0C0D0,
// name "OLD", word 36 0x77.
class ZelTesminNxpWriterTest : public ZelTesminNxpTest {
 protected:
  static constexpr uint32_t Word1 = 0x01020304;
  static constexpr uint32_t Word2 = 0xA0B0C0D0;

  void SetUp() override {
    ZelTesminNxpTest::SetUp();
    sim->withFirmware([](SimFirmware& firmware) {
      uint8_t* block = firmware.settingsBlock.data();
      for (int i = 0; i < 4; ++i) {
        block[4 + i] = static_cast<uint8_t>(Word1 >> (8 * i));
        block[8 + i] = static_cast<uint8_t>(Word2 >> (8 * i));
      }
      std::memcpy(block + 12, "OLD", 3);
      block[36] = 0x77;
    });
    ASSERT_TRUE(model->open(true)) << KVR_Object::getLastError();
    ASSERT_EQ(model->word36.load(), 0x77u);
    sim->log().clear();
  }
  // A model's copy as it may stand: the device's serial and word 1, stale
  // or foreign bytes everywhere else.
  template <size_t N>
  static std::array<uint8_t, N> copyOf(uint32_t serial, uint32_t word1) {
    std::array<uint8_t, N> block;
    for (size_t i = 0; i < N; ++i) block[i] = static_cast<uint8_t>(0xC0 + i);
    for (int i = 0; i < 4; ++i) {
      block[i] = static_cast<uint8_t>(serial >> (8 * i));
      block[4 + i] = static_cast<uint8_t>(word1 >> (8 * i));
    }
    return block;
  }
  Bytes deviceBlock() {
    Bytes stored;
    sim->withFirmware([&](SimFirmware& firmware) { stored = firmware.settingsBlock; });
    return stored;
  }
  template <size_t N>
  void checkWrite() {
    SCOPED_TRACE(N);
    sim->log().clear();
    const std::array<uint8_t, N> copy = copyOf<N>(SimSerial, Word1);
    ASSERT_TRUE(model->writeSettingsBlock(copy, 0x100000005ull)) << KVR_Object::getLastError();
    Bytes expected(copy.begin(), copy.end());
    expected.resize(256, 0);
    const uint8_t header[] = {0xD0, 0xC0, 0xB0, 0xA0, 'N', 'E', 'W', 0, 0, 0, 0, 0, 0, 0};
    std::copy(std::begin(header), std::end(header), expected.begin() + 8);
    std::fill(expected.begin() + 22, expected.begin() + 32, 0);
    const uint8_t word36[] = {0x05, 0, 0, 0};
    std::copy(std::begin(word36), std::end(word36), expected.begin() + 36);
    const std::vector<SimUsbLogEntry> controls = sim->log().controls();
    ASSERT_EQ(controls.size(), 4u) << sim->log().dump();
    for (uint16_t offset = 0; offset < 256; offset += 64) {
      const Bytes piece(expected.begin() + offset, expected.begin() + offset + 64);
      EXPECT_TRUE(SimUsbMatch(simusb::out(RequestSettingsBlock, offset, 0, piece)).matches(controls[offset / 64]))
          << offset;
    }
    EXPECT_EQ(deviceBlock(), expected);
  }
};

// Whatever the copy holds at 8 to 39 gives way to the device's words and
// the name set since the read; the device gets 256 bytes, zeros after N.
TEST_F(ZelTesminNxpWriterTest, WritesTheDevicesOwnFieldsOverTheCopy) {
  model->setName("NEW");
  checkWrite<96>();
  checkWrite<104>();
  checkWrite<112>();
}

TEST_F(ZelTesminNxpWriterTest, RefusesACopyOfAnotherDeviceWithoutSending) {
  const Bytes before = deviceBlock();
  struct Case {
    uint32_t serial;
    uint32_t word1;
  } const cases[] = {{0xFFFFFFFF, Word1}, {SimSerial + 1, Word1}, {SimSerial, Word1 ^ 0x100}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.serial);
    clearError();
    EXPECT_FALSE(model->writeSettingsBlock(copyOf<112>(c.serial, c.word1), 5));
    EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_OperationNotPermitted);
  }
  EXPECT_TRUE(sim->log().controls().empty()) << sim->log().dump();
  EXPECT_EQ(deviceBlock(), before);
}

TEST_F(ZelTesminNxpWriterTest, AnErasedIdentityWord2ReadsAsZero) {
  sim->withFirmware([](SimFirmware& firmware) { std::fill_n(firmware.settingsBlock.begin() + 8, 4, 0xFF); });
  model->pSetSettingsSynchronized(false);
  ASSERT_TRUE(model->updateParameters(false)) << KVR_Object::getLastError();
  uint8_t header[KVR_ZelDevice::SettingsHeaderSize] = {};
  model->pPutSettingsHeader(header);
  EXPECT_EQ(Bytes(header + 8, header + 12), Bytes(4, 0));
  EXPECT_EQ(Bytes(header + 4, header + 8), Bytes({0x04, 0x03, 0x02, 0x01}));
}

}  // namespace

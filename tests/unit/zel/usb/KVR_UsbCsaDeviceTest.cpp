#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "kavrone/zel/usb/KVR_UsbCsaDevice.h"
#include "sim/usb/SimUsbHost.h"
#include "sim/usb/SimUsbModels.h"
#include "sim/usb/SimUsbTransfert.h"
#include "sim/usb/capabilities/SimShowMemory.h"
#include "support/ManualClock.h"
#include "support/TestErrors.h"
#include "support/shows/CsaTestSpecification.h"
#include "support/shows/OwnedCsaShow.h"

namespace {

using Bytes = std::vector<unsigned char>;
using Progress = std::tuple<bool, uint32_t, uint32_t, std::string>;  // writing, progress, max, text

constexpr uint8_t RequestShowMemory = 0x15;
constexpr uint32_t MemoryBytes = 0x48000;  // beyond 64 KiB and 256 KiB

// The facet of a model whose limits the test sets.
class CsaTestFacet : public CsaTestSpecification, public KVR_UsbCsaDevice {
 public:
  explicit CsaTestFacet(KVR_ZelUsbDevice* device)
      : KVR_Object("CsaTestFacet"), KVR_CsaForCsaDevices(device), KVR_UsbCsaDevice(device) {}
};

// The plain stub model with DMX universes and the computed stand-alone facet.
class CsaTestModel : public SimUsbModel {
 public:
  explicit CsaTestModel(KVR_UsbTransfert* transfer)
      : KVR_Object("CsaTestModel"), SimUsbModel(simmodels::Plain, transfer, nullptr), facet(this) {}

  using SimUsbModel::getInterface;
  bool isInterfaceSupported(KVR_InterfaceType type) const override {
    return type == KVR_InterfaceType_DmxIo || type == KVR_InterfaceType_DmxComputedStandAlone ||
           SimUsbModel::isInterfaceSupported(type);
  }
  KVR_Interface* getInterface(KVR_InterfaceType type) override {
    if (type == KVR_InterfaceType_DmxComputedStandAlone)
      return static_cast<KVR_DmxComputedStandAloneInterface*>(&facet);
    if (type == KVR_InterfaceType_DmxIo) return static_cast<KVR_DmxIoInterface*>(this);
    return SimUsbModel::getInterface(type);
  }

  CsaTestFacet facet;
};

class ProgressLog : public KVR_DmxComputedStandAloneInterface::CallBackOnProgress {
 public:
  void onStandAloneWritingProgress(KVR_Device*, uint32_t progress, uint32_t max, const KVR_WString& text) override {
    entries.emplace_back(true, progress, max, text.toUtf8String());
  }
  void onStandAloneReadingProgress(KVR_Device*, uint32_t progress, uint32_t max, const KVR_WString& text) override {
    entries.emplace_back(false, progress, max, text.toUtf8String());
  }
  std::vector<Progress> entries;
};

Bytes pattern(size_t size) {
  Bytes bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<unsigned char>(i * 7 + 1);
  return bytes;
}

// An open test model over a simulated device with a show memory; the device
// drives DMX from the host (mode 2). The clock moves only by the code's own
// pauses.
class UsbCsaDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sim = std::make_shared<SimUsbDevice>(0x6244, 0x0481, 0x0210, "Sim Interface", "00012a");
    sim->withFirmware([&](SimFirmware& firmware) { memory = SimShowMemory::install(firmware, MemoryBytes); });
    host.plug(sim);
    ASSERT_TRUE(host.waitIdle());
    SimUsbTransfert* pipe = host.createTransfert(sim->path());
    ASSERT_NE(pipe, nullptr);
    model = std::make_unique<CsaTestModel>(pipe);
    pipe->releaseReference();
    ASSERT_TRUE(model->open(true)) << KVR_Object::getLastError();
    ASSERT_TRUE(model->setDmxIoMode(2));
    facet = dynamic_cast<KVR_UsbCsaDevice*>(model->getInterface(KVR_InterfaceType_DmxComputedStandAlone));
    ASSERT_EQ(facet, &model->facet);
    facet->addCallBackOnProgress(&progress);
    sim->log().clear();
  }
  void TearDown() override {
    facet->removeCallBackOnProgress(&progress);
    model.reset();
    host.unplug(sim);
    EXPECT_TRUE(host.waitIdle());
    EXPECT_EQ(host.livePipes(), 0);
  }

  void store(const Bytes& image) {
    sim->withFirmware([&](SimFirmware&) { std::copy(image.begin(), image.end(), memory->bytes.begin()); });
  }
  Bytes stored(size_t size) {
    return sim->withFirmware([&](SimFirmware&) { return Bytes(memory->bytes.begin(), memory->bytes.begin() + size); });
  }
  std::vector<SimUsbLogEntry> memoryRequests(bool in) {
    std::vector<SimUsbLogEntry> found;
    for (const SimUsbLogEntry& entry : sim->log().controls()) {
      if (entry.request() == RequestShowMemory && ((entry.requestType() & 0x80) != 0) == in) found.push_back(entry);
    }
    return found;
  }
  void reset() {
    sim->log().clear();
    progress.entries.clear();
    clearError();
  }

  ManualClock clock;
  SimUsbHost host;
  std::shared_ptr<SimUsbDevice> sim;
  std::shared_ptr<SimShowMemory> memory;
  std::unique_ptr<CsaTestModel> model;
  KVR_UsbCsaDevice* facet = nullptr;
  ProgressLog progress;
};

uint32_t addressOf(const SimUsbLogEntry& entry) {
  return entry.wValue() | static_cast<uint32_t>(entry.wIndex()) << 16;
}

TEST_F(UsbCsaDeviceTest, AnImageIsWrittenIn256ByteBlocksWithAZeroPaddedTail) {
  struct Case {
    uint32_t size;
    uint32_t blocks;  // full ones
    bool tail;
  } const cases[] = {{300, 1, true}, {512, 2, false}, {100, 0, true}, {0x10000 + 44, 0x100, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    const Bytes image = pattern(c.size);
    reset();
    ASSERT_TRUE(facet->writeShow(image)) << KVR_Object::getLastError();
    const std::vector<SimUsbLogEntry> sent = memoryRequests(false);
    ASSERT_EQ(sent.size(), c.blocks + (c.tail ? 1 : 0));
    for (size_t i = 0; i < sent.size(); ++i) {
      ASSERT_EQ(sent[i].requestType(), 0x40);
      ASSERT_EQ(addressOf(sent[i]), i * 256) << i;
      ASSERT_EQ(sent[i].wLength(), 256);
    }
    Bytes expected = image;
    expected.resize(sent.size() * 256, 0);
    EXPECT_EQ(stored(expected.size()), expected) << "data, then zeros up to the block's end";
    std::vector<Progress> reports;
    for (uint32_t i = 0; i <= c.blocks; ++i) reports.emplace_back(true, i, c.blocks, "Writing Flash");
    EXPECT_EQ(progress.entries, reports);
  }
}

TEST_F(UsbCsaDeviceTest, AnImageIsReadIn64ByteBlocksAndOneTail) {
  const Bytes image = pattern(200);
  store(image);
  struct Case {
    uint32_t size;
    std::vector<std::pair<uint32_t, uint16_t>> reads;  // address, length
  } const cases[] = {
      {130, {{0, 64}, {64, 64}, {128, 2}}},
      {128, {{0, 64}, {64, 64}}},
      {30, {{0, 30}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    reset();
    Bytes read(c.size + 1, 0xEE);
    ASSERT_TRUE(facet->readFlash(c.size, read.data())) << KVR_Object::getLastError();
    const std::vector<SimUsbLogEntry> asked = memoryRequests(true);
    ASSERT_EQ(asked.size(), c.reads.size());
    for (size_t i = 0; i < asked.size(); ++i) {
      EXPECT_EQ(addressOf(asked[i]), c.reads[i].first) << i;
      EXPECT_EQ(asked[i].wLength(), c.reads[i].second) << i;
    }
    EXPECT_EQ(Bytes(read.begin(), read.begin() + c.size), Bytes(image.begin(), image.begin() + c.size));
    EXPECT_EQ(read[c.size], 0xEE) << "nothing is written past the size";
    const uint32_t blocks = c.size / 64;
    std::vector<Progress> reports;
    for (uint32_t i = 0; i <= blocks; ++i) reports.emplace_back(false, i, blocks, "Reading Flash");
    EXPECT_EQ(progress.entries, reports);
  }
  // Only the low 32 bits of an address reach the device.
  const uint32_t address = 0x10004;
  sim->withFirmware([&](SimFirmware&) { memory->bytes[address] = 0x5A; });
  reset();
  uint8_t byte = 0;
  ASSERT_TRUE(facet->readBinaryShowPart(0x100000000ull + address, &byte, 1));
  EXPECT_EQ(byte, 0x5A);
  EXPECT_EQ(sim->log().count(simusb::in(RequestShowMemory, 4, 1, 1)), 1u) << sim->log().dump();
}

// The memory is written only while the host drives DMX.
TEST_F(UsbCsaDeviceTest, AShowIsRefusedWith31OutsideHostDrivenMode) {
  OwnedShow show;
  show.add(1);
  const std::pair<const char*, std::function<void()>> modes[] = {
      {"stand-alone", [&] { ASSERT_TRUE(facet->enterStandAloneMode()); }},
      {"not set", [&] { model->KVR_ZelDevice::pSetDmxIoMode(-1); }},
      {"mode 1", [&] { ASSERT_TRUE(model->setDmxIoMode(1)); }},
  };
  for (const auto& [name, enter] : modes) {
    SCOPED_TRACE(name);
    enter();
    reset();
    EXPECT_FALSE(facet->writeShow(show, "Show1", true));
    EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_OperationNotPermitted);
    EXPECT_TRUE(memoryRequests(false).empty()) << sim->log().dump();
    // An image is refused before any request.
    reset();
    EXPECT_FALSE(facet->writeShow(Bytes(300, 1)));
    EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_OperationNotPermitted);
    EXPECT_TRUE(sim->log().controls().empty()) << sim->log().dump();
    EXPECT_EQ(memory->writes, 0u);
  }
}

// A stall sends the whole image again, three attempts in all, 200 ms apart;
// any other failure ends the write. The busy wait follows every attempt.
TEST_F(UsbCsaDeviceTest, AStalledWriteIsTriedThreeTimesAndOtherFailuresOnce) {
  struct Case {
    const char* what;
    SimFault fault;
    bool written;
    int attempts;
    KVR_ErrorCode error;
    KVR_DeviceState state;
  } const cases[] = {
      {"stalls twice", SimFault::requestOut(RequestShowMemory).stall().times(2), true, 3, KVR_Error_NoError,
       KVR_DeviceState_Open},
      {"always stalls", SimFault::requestOut(RequestShowMemory).stall().always(), false, 3,
       KVR_Error_InternalUsbPipeError, KVR_DeviceState_Open},
      {"times out", SimFault::requestOut(RequestShowMemory).timeout(), false, 1, KVR_Error_KvrTimeout,
       KVR_DeviceState_Error},
  };
  const Bytes image = pattern(300);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NO_FATAL_FAILURE(TearDown());
    ASSERT_NO_FATAL_FAILURE(SetUp());
    sim->addFault(c.fault);
    reset();
    const int waitsBefore = model->busyWaits.load();
    const uint64_t before = clock.getElapsedMilliSeconds();
    EXPECT_EQ(facet->writeShow(image), c.written);
    if (!c.written) {
      EXPECT_EQ(KVR_Object::getLastError(), c.error);
    }
    int attempts = 0;
    for (const Progress& report : progress.entries) attempts += std::get<1>(report) == 0 ? 1 : 0;
    EXPECT_EQ(attempts, c.attempts);
    EXPECT_EQ(model->busyWaits.load() - waitsBefore, c.attempts);
    EXPECT_EQ(model->getDeviceState(), c.state);
    if (c.fault.action == SimFault::Action::Stall) {
      EXPECT_EQ(clock.getElapsedMilliSeconds() - before, 200u * (c.attempts - 1));
    }
    if (c.written) {
      EXPECT_EQ(stored(image.size()), image);
    }
  }
}

TEST_F(UsbCsaDeviceTest, AStoredImageIsReadToTheSizeItsHeaderGives) {
  auto imageOf = [&](uint32_t format) {
    CsaTestSpecification spec;
    spec.format = format;
    OwnedShow show;
    show.add(1);
    Bytes image;
    EXPECT_TRUE(show.exportToByteArray(image, spec));
    return image;
  };
  const Bytes v2 = imageOf(2);
  const Bytes v3 = imageOf(3);
  Bytes v2Largest = v2;
  v2Largest[4] = 0xFF;
  struct Case {
    const char* what;
    Bytes image;
    uint32_t reportedSize;
    uint64_t modelLimit;
    size_t readSize;  // 0: refused
    KVR_ErrorCode error;
    const char* message;
  } const cases[] = {
      {"format 3", v3, MemoryBytes, MemoryBytes, v3.size(), KVR_Error_NoError, ""},
      {"format 2", v2, MemoryBytes, MemoryBytes, (v2[4] + 1u) * 1024u, KVR_Error_NoError, ""},
      {"format 2, 0xFF, no memory check", v2Largest, 1024, 1024, 256 * 1024, KVR_Error_NoError, ""},
      {"format 3 beyond the memory", v3, static_cast<uint32_t>(v3.size() - 1), MemoryBytes, 0, KVR_Error_UnknownError,
       "Show seems corrupted"},
      {"format 3 beyond the model", v3, MemoryBytes, v3.size() - 1, 0, KVR_Error_UnknownError, "Show seems corrupted"},
      {"erased", Bytes(16, 0xFF), MemoryBytes, MemoryBytes, 0, KVR_Error_NotSupported,
       "This show version is currently not supported by this software"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sim->withFirmware([&](SimFirmware&) {
      std::fill(memory->bytes.begin(), memory->bytes.end(), 0xFF);
      memory->reportedSize = c.reportedSize;
    });
    store(c.image);
    model->facet.memory = c.modelLimit;
    reset();
    Bytes read;
    EXPECT_EQ(facet->readShow(read), c.readSize != 0);
    EXPECT_EQ(KVR_Object::getLastError(), c.error);
    EXPECT_NE(KVR_Object::getLastErrorDescription().find(c.message), std::string::npos)
        << KVR_Object::getLastErrorDescription();
    EXPECT_EQ(read.size(), c.readSize);
    if (c.readSize == 0) {
      // Only the header was read.
      EXPECT_LE(memoryRequests(true).size(), 2u) << sim->log().dump();
      continue;
    }
    EXPECT_EQ(Bytes(read.begin(), read.begin() + c.image.size()), c.image);
    if (c.image[4] == 0xFF) continue;
    OwnedShow show(512);
    EXPECT_TRUE(facet->readShow(show));
    EXPECT_NE(show.getScene(1), nullptr) << "the image loads as a show";
  }
}

// A failed transfer goes through the device's error handler: here a time-out
// leaves the device in its error state.
TEST_F(UsbCsaDeviceTest, FailedReadsGoThroughTheErrorHandler) {
  const std::pair<const char*, std::function<bool()>> reads[] = {
      {"memory size", [&] { return facet->readShowMemorySize() != 0; }},
      {"flash",
       [&] {
         Bytes buffer(100);
         return facet->readFlash(100, buffer.data());
       }},
      {"show",
       [&] {
         Bytes image;
         return facet->readShow(image);
       }},
  };
  for (const auto& [what, read] : reads) {
    SCOPED_TRACE(what);
    ASSERT_NO_FATAL_FAILURE(TearDown());
    ASSERT_NO_FATAL_FAILURE(SetUp());
    sim->addFault(SimFault::requestIn(RequestShowMemory).timeout());
    sim->addFault(SimFault::requestIn(0x20).timeout());
    reset();
    EXPECT_FALSE(read());
    EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_KvrTimeout);
    EXPECT_EQ(model->getDeviceState(), KVR_DeviceState_Error);
  }
}

TEST_F(UsbCsaDeviceTest, TheMemorySizeIsTheDevicesAnswer) {
  sim->withFirmware([&](SimFirmware&) { memory->reportedSize = 0x01020304; });
  EXPECT_EQ(facet->getMaxShowSize(), 0x01020304u);
  EXPECT_EQ(sim->log().count(simusb::in(0x20, 0, 4, 4)), 1u) << sim->log().dump();
}

TEST_F(UsbCsaDeviceTest, LeavingStandAloneModeGivesEachUniverseItsModeBack) {
  // Universe 1 is made but never set: it has no mode to give back.
  ASSERT_TRUE(model->getDmxUniverse(0)->setIoMode(KVR_DmxUniverse::IoMode_Input));
  ASSERT_NE(model->getDmxUniverse(1), nullptr);
  ASSERT_TRUE(facet->enterStandAloneMode());
  EXPECT_TRUE(facet->isInStandAloneMode());
  EXPECT_EQ(model->getDmxUniverse(0)->getIoMode(), KVR_DmxUniverse::IoMode_NotSet);
  // Entering again keeps the modes saved first.
  ASSERT_TRUE(facet->enterStandAloneMode());
  EXPECT_EQ(sim->log().count(simusb::out(0x06, 3, 0)), 2u) << sim->log().dump();

  // A refused switch leaves the device as it is.
  sim->addFault(SimFault::requestOut(0x06).stall(KVR_Error_OperationNotPermitted));
  EXPECT_FALSE(facet->leaveStandAloneMode());
  EXPECT_TRUE(facet->isInStandAloneMode());
  EXPECT_EQ(model->getDmxUniverse(0)->getIoMode(), KVR_DmxUniverse::IoMode_NotSet);

  ASSERT_TRUE(facet->leaveStandAloneMode());
  EXPECT_FALSE(facet->isInStandAloneMode());
  EXPECT_EQ(sim->withFirmware([](SimFirmware& firmware) { return firmware.dmxIoMode; }), 2);
  EXPECT_EQ(model->getDmxUniverse(0)->getIoMode(), KVR_DmxUniverse::IoMode_Input);
  EXPECT_EQ(model->getDmxUniverse(1)->getIoMode(), KVR_DmxUniverse::IoMode_NotSet);
}

TEST_F(UsbCsaDeviceTest, AClosedDeviceIsRefusedWith12BeforeAnyTransfer) {
  model->close(KVR_DeviceState_Closed, KVR_Error_NoError);
  Bytes buffer(64);
  const std::pair<const char*, std::function<bool()>> calls[] = {
      {"write", [&] { return facet->writeShow(buffer); }},
      {"read", [&] { return facet->readShow(buffer); }},
      {"flash", [&] { return facet->readFlash(64, buffer.data()); }},
      {"part", [&] { return facet->readBinaryShowPart(0, buffer.data(), 1); }},
      {"size", [&] { return facet->readShowMemorySize() != 0; }},
      {"enter", [&] { return facet->enterStandAloneMode(); }},
      {"leave", [&] { return facet->leaveStandAloneMode(); }},
  };
  for (const auto& [what, call] : calls) {
    SCOPED_TRACE(what);
    reset();
    EXPECT_FALSE(call());
    EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_DeviceNotOpened);
    EXPECT_TRUE(sim->log().controls().empty()) << sim->log().dump();
  }
}

}  // namespace

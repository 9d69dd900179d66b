#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/shows/OwnedCsaShow.h"
#include "unit/zel/net/ZelNetFlashFixture.h"

namespace {

using Bytes = std::vector<uint8_t>;
using C = KVR_ZelNetConstant;

// The show memory of the test device, within the model's limit.
constexpr uint32_t Memory = 8192;

struct ShowProgress : KVR_DmxComputedStandAloneInterface::CallBackOnProgress {
  struct Report {
    bool writing;
    uint32_t done;
    uint32_t total;
    std::string text;
  };
  void onStandAloneWritingProgress(KVR_Device*, uint32_t done, uint32_t total, const KVR_WString& text) override {
    reports.push_back({true, done, total, text.toString()});
  }
  void onStandAloneReadingProgress(KVR_Device*, uint32_t done, uint32_t total, const KVR_WString& text) override {
    reports.push_back({false, done, total, text.toString()});
  }
  std::vector<Report> reports;
};

// A version-3 image header of the given size, the rest a pattern.
Bytes v3Image(uint32_t size) {
  Bytes image = patternBytes(size, 5);
  image[0] = 3;
  C::writeU32(image.data() + 4, size);
  return image;
}

class ZelNetCsaDeviceTest : public ZelNetFlashFixture {
 protected:
  void SetUp() override {
    sim = makeSim(Memory);
    flash = std::make_unique<SimZelNetFlash>(*sim, 3, Memory);
    device = makeDevice<TestFlashDevice>(*sim);
    facet = device;
    ASSERT_TRUE(device->setDmxIoMode(KVR_ZelNetCsaDevice::HostDrivenMode));
    facet->addCallBackOnProgress(&progress);
  }
  void TearDown() override {
    facet->removeCallBackOnProgress(&progress);
    device->close(KVR_DeviceState_Closed, KVR_Error_NoError);
    flash.reset();
  }

  std::unique_ptr<SimZelNetDevice> sim;
  std::unique_ptr<SimZelNetFlash> flash;
  TestFlashDevice* device = nullptr;
  KVR_ZelNetCsaDevice* facet = nullptr;
  ShowProgress progress;
};

TEST_F(ZelNetCsaDeviceTest, TheShowMemoryComesFromTheDeviceRecord) {
  EXPECT_EQ(facet->readShowMemorySize(), Memory);
  EXPECT_EQ(static_cast<KVR_DmxComputedStandAloneInterface*>(device)->getMaxShowSize(), Memory);
  KVR_ZelNetConstant::Record record = sim->record();
  C::writeU32(record.data() + C::RecordField::Storage, 0x12345678);
  device->applyDeviceRecord(record);
  EXPECT_EQ(facet->readShowMemorySize(), 0x12345678u);
}

// Whole blocks of 512 bytes with a progress report before each and one at
// the end, then the rest as one short block without a report.
TEST_F(ZelNetCsaDeviceTest, AWriteGoesIn512ByteBlocksWithProgress) {
  struct Case {
    uint32_t size;
    std::vector<SimZelNetFlash::Access> blocks;
    std::vector<std::pair<uint32_t, uint32_t>> reports;
  };
  const Case cases[] = {
      {1030, {{0, 512}, {512, 512}, {1024, 6}}, {{0, 2}, {1, 2}, {2, 2}}},
      {300, {{0, 300}}, {{0, 0}}},
      {1024, {{0, 512}, {512, 512}}, {{0, 2}, {1, 2}, {2, 2}}},
  };
  uint8_t seed = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    progress.reports.clear();
    const size_t before = flash->writes().size();
    const Bytes image = patternBytes(c.size, ++seed);
    ASSERT_TRUE(facet->writeShow(image)) << KVR_Object::getLastError();
    const std::vector<SimZelNetFlash::Access> writes = flash->writes();
    ASSERT_EQ(writes.size() - before, c.blocks.size());
    for (size_t i = 0; i < c.blocks.size(); ++i) {
      EXPECT_EQ(writes[before + i].offset, c.blocks[i].offset);
      EXPECT_EQ(writes[before + i].length, c.blocks[i].length);
    }
    ASSERT_EQ(progress.reports.size(), c.reports.size());
    for (size_t i = 0; i < c.reports.size(); ++i) {
      EXPECT_TRUE(progress.reports[i].writing);
      EXPECT_EQ(progress.reports[i].done, c.reports[i].first);
      EXPECT_EQ(progress.reports[i].total, c.reports[i].second);
      EXPECT_EQ(progress.reports[i].text, "Writing Flash");
    }
    const Bytes memory = flash->memory();
    EXPECT_EQ(Bytes(memory.begin(), memory.begin() + c.size), image);
  }
  // Every request is 540 bytes with its own stamp.
  const auto frames = received(*sim, KVR_ZelNetCsaDevice::OpWriteFlash);
  ASSERT_EQ(frames.size(), 6u);
  for (size_t i = 0; i < frames.size(); ++i) {
    EXPECT_EQ(frames[i].size(), KVR_ZelNetCsaDevice::WriteRequestSize);
    if (i > 0) {
      EXPECT_NE(C::readU64(frames[i].data() + 10), C::readU64(frames[i - 1].data() + 10));
    }
  }
}

// The copy is bounded by the block asked for, whatever length the reply
// announces; the rest of the caller's buffer is left alone.
TEST_F(ZelNetCsaDeviceTest, AReadCopiesNoMoreThanAnnouncedOrAsked) {
  const Bytes stored = patternBytes(Memory, 9);
  flash->setMemory(stored);
  struct Case {
    uint32_t asked;
    int announced;
    uint32_t copied;
  };
  for (const Case& c : {Case{512, 100, 100}, Case{300, 600, 300}, Case{512, 0xFFFF, 512}}) {
    SCOPED_TRACE(c.announced);
    flash->queueReadReply({0, c.announced});
    Bytes buffer(600, 0xEE);
    ASSERT_TRUE(facet->readFlash(0, buffer.data(), c.asked)) << KVR_Object::getLastError();
    EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + c.copied), Bytes(stored.begin(), stored.begin() + c.copied));
    EXPECT_EQ(Bytes(buffer.begin() + c.copied, buffer.end()), Bytes(600 - c.copied, 0xEE));
  }
}

TEST_F(ZelNetCsaDeviceTest, ABadReplyFailsTheTransfer) {
  struct Case {
    const char* what;
    SimZelNetDevice::Fault fault;
    KVR_ErrorCode error;
  };
  const Case cases[] = {
      {"stale stamp", {SimZelNetDevice::FaultKind::StaleStamp, 1}, KVR_Error_CommunicationError},
      {"family word", {SimZelNetDevice::FaultKind::WrongWord, 1}, KVR_Error_CommunicationError},
      {"opcode", {SimZelNetDevice::FaultKind::WrongOpcode, 1}, KVR_Error_CommunicationError},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (uint16_t opcode : {KVR_ZelNetCsaDevice::OpReadFlash, KVR_ZelNetCsaDevice::OpWriteFlash}) {
      sim->setFault(opcode, c.fault);
    }
    Bytes buffer(16);
    EXPECT_FALSE(facet->readFlash(0, buffer.data(), 16));
    EXPECT_EQ(KVR_Object::getLastError(), c.error);
    EXPECT_FALSE(facet->writeShow(Bytes(16, 1)));
    EXPECT_EQ(KVR_Object::getLastError(), c.error);
    sim->clearFaults();
  }
  // A device status is the error as it stands; the rest is not moved.
  flash->queueWriteReply({KVR_Error_OutOfBounds, -1});
  const size_t before = flash->writes().size();
  EXPECT_FALSE(facet->writeShow(Bytes(1030, 1)));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_OutOfBounds);
  EXPECT_EQ(flash->writes().size(), before + 1);
  flash->queueReadReply({KVR_Error_OutOfBounds, -1});
  Bytes buffer(16);
  EXPECT_FALSE(facet->readFlash(0, buffer.data(), 16));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_OutOfBounds);
}

// What a show read makes of the stored version and size: only a version-3
// image whose size fits the memory and the model is read (and allocated).
TEST_F(ZelNetCsaDeviceTest, AShowReadFollowsTheStoredVersionAndSize) {
  struct Case {
    const char* what;
    Bytes header;
    KVR_ErrorCode error;
    const char* text;
  };
  Bytes tooLargeForMemory = v3Image(16);
  C::writeU32(tooLargeForMemory.data() + 4, Memory + 1);
  Bytes huge = v3Image(16);
  C::writeU32(huge.data() + 4, 0xFFFFFFFF);
  const Case cases[] = {
      {"erased", Bytes(8, 0xFF), KVR_Error_NotSupported,
       "This show version is currently not supported by this software"},
      {"unknown", Bytes{7, 0, 0, 0}, KVR_Error_NotSupported,
       "This show version is currently not supported by this software"},
      {"version 2", Bytes{2, 0, 0, 0}, KVR_Error_NotSupported, ""},
      {"staged firmware", Bytes{0xFA, 0xFA, 0xFA, 0xFA}, KVR_Error_ShowVersionNotCurrent, ""},
      {"beyond the memory", tooLargeForMemory, KVR_Error_UnknownError, "Show seems corrupted"},
      {"4 GiB", huge, KVR_Error_UnknownError, "Show seems corrupted"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    flash->setMemory(c.header);
    const size_t before = flash->reads().size();
    Bytes image{1, 2, 3};
    EXPECT_FALSE(facet->readShow(image));
    EXPECT_EQ(KVR_Object::getLastError(), c.error);
    if (*c.text) {
      EXPECT_NE(KVR_Object::getLastErrorDescription().find(c.text), std::string::npos);
    }
    // The version byte, and for version 3 the size: nothing more.
    EXPECT_LE(flash->reads().size() - before, 2u);
  }
}

// A larger model memory than the model holds is no licence: the model's
// limit also bounds the read.
TEST_F(ZelNetCsaDeviceTest, AShowSizeAboveTheModelLimitIsRefused) {
  KVR_ZelNetConstant::Record record = sim->record();
  C::writeU32(record.data() + C::RecordField::Storage, 1u << 30);
  device->applyDeviceRecord(record);
  Bytes header = v3Image(16);
  C::writeU32(header.data() + 4, uint32_t(device->getShowMemorySize() + 1));
  flash->setMemory(header);
  Bytes image;
  EXPECT_FALSE(facet->readShow(image));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_UnknownError);
}

TEST_F(ZelNetCsaDeviceTest, AComputedShowReadsBackByteIdentical) {
  OwnedShow show(4);
  show.add(0, 2);
  show.add(1, 3);
  ASSERT_TRUE(facet->writeShow(show, KVR_DmxComputedStandAloneInterface::DefaultProjectDirectory(), true))
      << KVR_Object::getLastError();
  Bytes expected;
  ASSERT_TRUE(show.exportToByteArray(expected, *device));
  Bytes image;
  progress.reports.clear();
  ASSERT_TRUE(facet->readShow(image)) << KVR_Object::getLastError();
  EXPECT_EQ(image, expected);
  const Bytes memory = flash->memory();
  EXPECT_EQ(Bytes(memory.begin(), memory.begin() + image.size()), expected);
  ASSERT_FALSE(progress.reports.empty());
  EXPECT_FALSE(progress.reports.back().writing);
  EXPECT_EQ(progress.reports.back().text, "Reading Flash");
  EXPECT_EQ(facet->getShowVersionIntoDevice(), 0x103u);
  OwnedShow loaded(4);
  EXPECT_TRUE(facet->readShow(loaded));
  EXPECT_NE(loaded.getScene(1), nullptr);
}

// The memory is written only while the host drives DMX; the switches save
// and give back the universes' modes around stand-alone play.
TEST_F(ZelNetCsaDeviceTest, AWriteWhileTheShowPlaysIsRefusedWith31) {
  ASSERT_TRUE(facet->enterStandAloneMode());
  EXPECT_TRUE(facet->isInStandAloneMode());
  EXPECT_FALSE(facet->writeShow(Bytes(300, 1)));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_OperationNotPermitted);
  EXPECT_TRUE(received(*sim, KVR_ZelNetCsaDevice::OpWriteFlash).empty());
  ASSERT_TRUE(facet->leaveStandAloneMode());
  EXPECT_FALSE(facet->isInStandAloneMode());
  EXPECT_TRUE(facet->writeShow(Bytes(300, 1))) << KVR_Object::getLastError();
  // The modes sent, in order.
  std::vector<uint16_t> modes;
  for (const Bytes& frame : received(*sim, C::OpSetMode)) modes.push_back(C::readU16(frame.data() + 10));
  EXPECT_EQ(modes, (std::vector<uint16_t>{2, 3, 2}));
}

TEST_F(ZelNetCsaDeviceTest, AClosedDeviceSendsNothing) {
  device->close(KVR_DeviceState_Closed, KVR_Error_NoError);
  Bytes buffer(16);
  EXPECT_FALSE(facet->readFlash(0, buffer.data(), 16));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_DeviceNotOpened);
  EXPECT_TRUE(received(*sim, KVR_ZelNetCsaDevice::OpReadFlash).empty());
}

}  // namespace

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "kavrone/shows/KVR_DmxComputedStandAloneInterface.h"
#include "kavrone/zel/models/kelto6/KVR_Kelto6A.h"
#include "kavrone/zel/models/kelto6/KVR_Kelto6C.h"
#include "sim/usb/SimUsbHost.h"
#include "sim/usb/SimUsbTransfert.h"
#include "sim/usb/capabilities/SimLegacyFirmware.h"
#include "unit/zel/usb/SimUsbFixture.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Universe = KVR_Kelto6::KVR_Kelto6DmxUniverse;

// The writing progress the stand-alone facet reports.
class ProgressLog : public KVR_DmxComputedStandAloneInterface::CallBackOnProgress {
 public:
  void onStandAloneWritingProgress(KVR_Device*, uint32_t progress, uint32_t max, const KVR_WString& text) override {
    entries.emplace_back(progress, max, text.toUtf8String());
  }
  void onStandAloneReadingProgress(KVR_Device*, uint32_t, uint32_t, const KVR_WString&) override {}
  std::vector<std::tuple<uint32_t, uint32_t, std::string>> entries;
};

// A Kelto6-generation model on a simulated legacy device whose information
// block carries a serial number of the model's range, without a bus.
class Kelto6Test : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(build(KVR_Kelto6A::ProductId, 115)); }
  void TearDown() override {
    destroy();
    EXPECT_TRUE(host.waitIdle());
    EXPECT_EQ(host.livePipes(), 0);
  }

  void build(uint16_t productId, uint16_t release) {
    destroy();
    auto firmware = std::make_shared<SimLegacyFirmware>(true);
    // 60830000 on the Kelto6A; the Kelto6C takes a serial number of its own
    // range, 61850000.
    const bool kelto6C = productId == KVR_Kelto6C::ProductId;
    const std::array<uint8_t, 4> serial =
        kelto6C ? std::array<uint8_t, 4>{0x03, 0xAF, 0xC1, 0x90} : std::array<uint8_t, 4>{0x03, 0xA0, 0x31, 0x30};
    std::copy(serial.begin(), serial.end(), firmware->infoBlock.begin() + 32);
    sim = std::make_shared<SimUsbDevice>(0x6244, productId, release, "Kelto6",
                                         kelto6C ? "000003AFC190" : "000003A03130", firmware);
    host.plug(sim);
    ASSERT_TRUE(host.waitIdle());
    SimUsbTransfert* pipe = host.createTransfert(sim->path());
    ASSERT_NE(pipe, nullptr);
    if (productId == KVR_Kelto6C::ProductId) {
      model = new KVR_Kelto6C(pipe, nullptr);
    } else {
      model = new KVR_Kelto6A(pipe, nullptr);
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
  Universe* output() {
    auto* universe = dynamic_cast<Universe*>(model->getDmxUniverse(0));
    if (universe && universe->getIoMode() != KVR_DmxUniverse::IoMode_Output) {
      universe->setIoMode(KVR_DmxUniverse::IoMode_Output);
    }
    return universe;
  }
  std::vector<SimLegacyFrame> frames() {
    return withLegacy(*sim, [](SimLegacyFirmware& f) { return f.sentFrames(); });
  }
  KVR_DmxComputedStandAloneInterface* standAlone() {
    return model->getInterface<KVR_InterfaceType_DmxComputedStandAlone>();
  }
  static KVR_DmxSecuredBuffer slots(unsigned int count) {
    KVR_DmxSecuredBuffer frame(count);
    for (unsigned int i = 0; i < count; ++i) frame.setValue(i, (i % 250) + 1);
    return frame;
  }

  WakeOnlyClock clock;
  SimUsbHost host;
  std::shared_ptr<SimUsbDevice> sim;
  KVR_Kelto6* model = nullptr;
};

TEST_F(Kelto6Test, OpeningTakesTheSerialFromTheInformationBlockBigEndian) {
  ASSERT_TRUE(model->open(true)) << KVR_Object::getLastError();
  EXPECT_EQ(sim->log().count(simusb::in(0x3F, 0, 0, 64)), 1u);
  EXPECT_EQ(model->getSerialNumber(), 60830000u);
  EXPECT_EQ(sim->log().count(simusb::out(0x06, 2, 0)), 1u);
  EXPECT_EQ(model->getDmxIoMode(), 2);
  EXPECT_EQ(model->getDeviceFirmwareVersion(), 0x115u);
  // Codes other than the two blocks send nothing.
  sim->log().clear();
  uint8_t buffer[64] = {};
  EXPECT_FALSE(model->readInfoBlock(0x3F00, 64, buffer));
  EXPECT_TRUE(sim->log().controls().empty());
}

TEST_F(Kelto6Test, FirmwareFrom0x103To0x114IsCompatibleAnd0x115Current) {
  struct Case {
    uint16_t release;
    bool opens;
    int32_t status;
  };
  const Case cases[] = {{103, true, KVR_ZelDevice::FirmwareInRange},
                        {114, true, KVR_ZelDevice::FirmwareInRange},
                        {115, true, KVR_ZelDevice::FirmwareIsLibraryVersion},
                        {102, false, KVR_ZelDevice::FirmwareOlder}};
  for (uint16_t product : {uint16_t{KVR_Kelto6A::ProductId}, uint16_t{KVR_Kelto6C::ProductId}}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << std::hex << product << " release " << std::dec << c.release);
      ASSERT_NO_FATAL_FAILURE(build(product, c.release));
      EXPECT_EQ(model->open(true), c.opens) << KVR_Object::getLastError();
      EXPECT_EQ(model->getFirmwareCompatibilityStatus(), c.status);
    }
  }
}

TEST_F(Kelto6Test, FramesAreTheModelsFrameSizeAndPaced) {
  struct Case {
    uint16_t product;
    unsigned int slots;
    size_t sent;
  };
  const Case cases[] = {{KVR_Kelto6A::ProductId, 512, 128},
                        {KVR_Kelto6A::ProductId, 10, 128},
                        {KVR_Kelto6C::ProductId, 512, 512},
                        {KVR_Kelto6C::ProductId, 10, 512}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.product << std::dec << " " << c.slots << " slots");
    ASSERT_NO_FATAL_FAILURE(build(c.product, 115));
    ASSERT_NO_FATAL_FAILURE(openModel());
    Universe* universe = output();
    ASSERT_NE(universe, nullptr);
    ASSERT_TRUE(universe->sendDmx(slots(c.slots))) << KVR_Object::getLastError();
    std::vector<SimLegacyFrame> sent = frames();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].endpoint, 0x02);
    ASSERT_EQ(sent[0].bytes.size(), c.sent);
    for (size_t i = 0; i < c.sent; ++i) EXPECT_EQ(sent[0].bytes[i], i < c.slots ? (i % 250) + 1 : 0) << i;
    clock.sleepMilliSeconds(10);
    EXPECT_TRUE(universe->sendDmx(slots(c.slots)));
    EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_TryAgain);
    EXPECT_EQ(frames().size(), 1u);
    EXPECT_EQ(universe->getFramesCount(), 1u);
    EXPECT_EQ(universe->getPortGender(), 1);
  }
}

TEST_F(Kelto6Test, ThereIsNoInput) {
  ASSERT_NO_FATAL_FAILURE(openModel());
  auto* universe = dynamic_cast<Universe*>(model->getDmxUniverse(0));
  ASSERT_NE(universe, nullptr);
  EXPECT_FALSE(universe->setIoMode(KVR_DmxUniverse::IoMode_Input));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_NotSupported);
  EXPECT_EQ(universe->getIoMode(), KVR_DmxUniverse::IoMode_NotSet);
  KVR_DmxSecuredBuffer frame;
  EXPECT_FALSE(universe->receiveDmx(frame));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_NotSupported);
  EXPECT_EQ(model->getUniversesCount(), 1u);
  EXPECT_EQ(model->pCreateDmxUniverse(1), nullptr);
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_UsageError);
  EXPECT_FALSE(model->isInterfaceSupported(KVR_InterfaceType_IoPort));
  EXPECT_FALSE(model->storeSettings(true));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_NotSupported);
  EXPECT_FALSE(model->updateFirmware(KVR_FirmwareChannel_Stable));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_NotSupported);
}

TEST_F(Kelto6Test, ShowFlashIsErasedThenWrittenIn48PacketsAndReadBackWhole) {
  ASSERT_NO_FATAL_FAILURE(openModel());
  KVR_DmxComputedStandAloneInterface* csa = standAlone();
  ASSERT_NE(csa, nullptr);
  ProgressLog progress;
  csa->addCallBackOnProgress(&progress);
  Bytes image(100);
  for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i + 1);
  const uint64_t start = clock.getElapsedMilliSeconds();
  ASSERT_TRUE(csa->writeShow(image)) << KVR_Object::getLastError();
  EXPECT_GE(clock.getElapsedMilliSeconds() - start, 7200u);
  csa->removeCallBackOnProgress(&progress);

  std::vector<SimUsbLogEntry> entries = sim->log().entries();
  ASSERT_FALSE(entries.empty());
  EXPECT_EQ(entries[0].kind, SimUsbLogEntry::Control);
  EXPECT_EQ(entries[0].request(), 0xFF);
  std::vector<SimLegacyFrame> packets = frames();
  ASSERT_EQ(packets.size(), 48u);
  for (size_t i = 0; i < packets.size(); ++i) {
    ASSERT_EQ(packets[i].bytes.size(), 64u);
    if (i >= 2) {
      EXPECT_EQ(packets[i].bytes, Bytes(64, 0)) << i;
    }
  }
  EXPECT_EQ(Bytes(packets[1].bytes.begin(), packets[1].bytes.begin() + 36), Bytes(image.begin() + 64, image.end()));

  ASSERT_EQ(progress.entries.size(), 49u);
  EXPECT_EQ(progress.entries[0], std::make_tuple(0u, 0u, std::string("Writing Flash")));
  for (uint32_t i = 0; i < 48; ++i) {
    EXPECT_EQ(progress.entries[i + 1], std::make_tuple(i, 48u, std::string("Writing Flash")));
  }

  sim->log().clear();
  Bytes back;
  ASSERT_TRUE(csa->readShow(back)) << KVR_Object::getLastError();
  EXPECT_EQ(sim->log().count(simusb::in(0x23, 0, 0, 3072)), 1u);
  ASSERT_EQ(back.size(), 3072u);
  EXPECT_EQ(Bytes(back.begin(), back.begin() + 100), image);
  EXPECT_EQ(Bytes(back.begin() + 100, back.end()), Bytes(3072 - 100, 0));
}

TEST_F(Kelto6Test, ShowFlashTakesAtMost3072Bytes) {
  ASSERT_NO_FATAL_FAILURE(openModel());
  KVR_DmxComputedStandAloneInterface* csa = standAlone();
  ASSERT_NE(csa, nullptr);
  EXPECT_FALSE(csa->writeShow(Bytes(3073, 1)));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_ShowTooBig);
  EXPECT_TRUE(sim->log().entries().empty()) << sim->log().dump();
  EXPECT_TRUE(csa->writeShow(Bytes(3072, 1))) << KVR_Object::getLastError();
  EXPECT_EQ(withLegacy(*sim, [](SimLegacyFirmware& f) { return f.flash; }), Bytes(3072, 1));
  EXPECT_EQ(csa->getMaxShowSize(), 3072u);
  auto* stored = dynamic_cast<KVR_CsaForCsaDevices*>(csa);
  ASSERT_NE(stored, nullptr);
  uint8_t byte = 0;
  EXPECT_FALSE(stored->readBinaryShowPart(0, &byte, 1));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_NotSupported);
}

}  // namespace

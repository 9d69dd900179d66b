#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "kavrone/facets/KVR_FirmwareImageRegistry.h"
#include "kavrone/zel/models/brane4/KVR_Brane4A.h"
#include "kavrone/zel/models/brane4/KVR_Brane4A_BL.h"
#include "kavrone/zel/models/brane5/KVR_Brane5AUsb.h"
#include "kavrone/zel/models/brane5/KVR_Brane5A_BL.h"
#include "runtime/KVR_Clock.h"
#include "sim/models/brane4/SimBrane4A.h"
#include "sim/models/brane5/SimBrane5AUsbRig.h"
#include "sim/usb/SimUsbTransfert.h"
#include "sim/usb/capabilities/SimBootloader.h"
#include "support/TestErrors.h"
#include "unit/zel/common/ModelOnBus.h"
#include "unit/zel/resources/PictureResourceFile.h"

namespace {

using Bytes = std::vector<uint8_t>;
constexpr uint32_t Serial = 570321;

// Both wall-controller bootloaders as the bus builds them: identity, the
// model's image tables, channel 3 refused with 28.
TEST(Brane4ABootloaderTest, TheBusBuildsBothBootloadersWithTheirModelsImages) {
  struct Case {
    uint16_t productId;
    KVR_DeviceTypeId type;
    const char* className;
    int modelNumber;
    unsigned int versions[3];
    unsigned long long dates[3];
    uint32_t sizes[3];
  } const cases[] = {
      {0x570,
       48,
       "KVR_Brane4A_BL",
       10,
       {0x96, 0x95, 0x96},
       {1534761583, 1506675879, 1534761583},
       {40028, 37980, 40028}},
      {0x580,
       54,
       "KVR_BRANE5A_BL",
       11,
       {0x10, 0x02, 0x21},
       {1548079620, 1533042968, 1574067751},
       {126984, 120916, 125392}},
  };
  SimUsbHost host;
  SimUsbBus bus(host);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.className);
    auto plugged = std::make_shared<SimUsbDevice>(0x6244, c.productId, 0x100, "Sim BL", "000BEEF1");
    host.plug(plugged);
    ASSERT_TRUE(host.waitIdle());
    SimUsbTransfert* pipe = host.createTransfert(plugged->path());
    ASSERT_NE(pipe, nullptr);
    std::unique_ptr<KVR_Device> built(bus.factoryUsbDevice(pipe));
    pipe->releaseReference();
    auto* loader = dynamic_cast<KVR_ZelUsbAsyncCipherBootloaderDevice<1>*>(built.get());
    ASSERT_NE(loader, nullptr);
    EXPECT_EQ(loader->getDeviceTypeId(), c.type);
    EXPECT_EQ(std::string(loader->getClassName()), c.className);
    EXPECT_EQ(loader->getProductId(), c.productId);
    EXPECT_EQ(loader->getBootloaderModelNumber(), c.modelNumber);
    for (int channel = 0; channel < 3; ++channel) {
      const auto ch = KVR_FirmwareChannel(channel);
      EXPECT_EQ(loader->getLibraryFirmareVersion(ch), c.versions[channel]) << channel;
      EXPECT_EQ(loader->getLibraryFirmareDate(ch), c.dates[channel]) << channel;
      EXPECT_EQ(loader->getFirmwareImageSize(ch), c.sizes[channel]) << channel;
    }
    EXPECT_EQ(loader->getUserFirmwareChannelName(KVR_FirmwareChannel_Beta), "BETA");
    const auto bad = static_cast<KVR_FirmwareChannel>(3);
    clearError();
    EXPECT_EQ(loader->getLibraryFirmareVersion(bad), 0u);
    EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_InvalidArgument);
    clearError();
    EXPECT_EQ(loader->getLibraryFirmareDate(bad), 0u);
    EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_InvalidArgument);
    clearError();
    EXPECT_EQ(loader->getFirmwareImage(bad), nullptr);
    EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_InvalidArgument);
    clearError();
    EXPECT_EQ(loader->getFirmwareHeader(bad), nullptr);
    EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_InvalidArgument);
    clearError();
    EXPECT_EQ(loader->getFirmwareImageSize(bad), 0u);
    EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_InvalidArgument);
    built.reset();
    host.unplug(plugged);
    ASSERT_TRUE(host.waitIdle());
  }
}

// Both show the Brane4A picture of the resource file, not another item of
// it. A class fetches its picture once per process: no other test asks
// these two for theirs.
TEST(Brane4ABootloaderTest, BothShowTheBrane4APicture) {
  SKIP_WITHOUT(ResourceTestFiles::missingFile(ResourceTestFiles::Python));
  const std::string brane4 = "<svg id=\"brane4\"/>";
  PictureResourceFile pictures({{"BRANE2B.svg", "<svg id=\"brane2b\"/>"}, {"BRANE4.svg", brane4}});
  KVR_Brane4A_BL brane4Loader(nullptr, nullptr);
  KVR_Brane5A_BL brane5Loader(nullptr, nullptr);
  EXPECT_EQ(brane4Loader.getSVG(), brane4);
  EXPECT_EQ(brane5Loader.getSVG(), brane4) << "the Brane5A bootloader shows the Brane4A picture";
}

// Each flashes its model's STABLE image after the image's 33-byte key block.
TEST(Brane4ABootloaderTest, BothFlashTheKeyBlockThenTheImage) {
  simExpectKeyBlockThenImage<KVR_Brane4A_BL>(KVR_Brane4A_BL::ProductId, KVR_Brane4A::FirmwareHolder, 40028);
  simExpectKeyBlockThenImage<KVR_Brane5A_BL>(KVR_Brane5A_BL::ProductId, KVR_Brane5AUsb::FirmwareHolder, 126984);
}

// What the update test needs of each model: its rig and its image.
struct Brane4AUpdate {
  using Model = KVR_Brane4A;
  using Rig = SimBrane4ARig;
  static constexpr uint16_t BootloaderId = KVR_Brane4A_BL::ProductId;
  static constexpr uint32_t ImageSize = 40028;
  static constexpr uint32_t SerialNumber = Serial;
  static std::unique_ptr<Rig> makeRig() { return std::make_unique<Rig>(0x96, SerialNumber); }
};
struct Brane5AUpdate {
  using Model = KVR_Brane5AUsb;
  using Rig = SimBrane5AUsbRig;
  static constexpr uint16_t BootloaderId = KVR_Brane5A_BL::ProductId;
  static constexpr uint32_t ImageSize = 126984;
  // One of the Brane5A's own serial numbers.
  static constexpr uint32_t SerialNumber = 600321;
  static std::unique_ptr<Rig> makeRig() {
    auto rig = std::make_unique<Rig>(0x21, SerialNumber);
    rig->module->script().on("AT\r\n", "\r\nOK\r\n");
    return rig;
  }
};

// The model listed by a running bus, fifty times faster than real time.
template <class Traits>
class WallControllerUpdateTest : public ::testing::Test {
 protected:
  void SetUp() override { KVR_Clock::setScalePerMille(20); }
  void TearDown() override {
    onBus.bus.reset();
    if (rig) {
      EXPECT_TRUE(rig->tearDown());
    }
    rig.reset();
    KVR_Clock::setScalePerMille(1000);
  }

  SimModelBus onBus;
  std::unique_ptr<typename Traits::Rig> rig;
};

using UpdateModels = ::testing::Types<Brane4AUpdate, Brane5AUpdate>;
class UpdateModelNames {
 public:
  template <class T>
  static std::string GetName(int) {
    return std::is_same_v<T, Brane4AUpdate> ? "Brane4A" : "Brane5A";
  }
};
TYPED_TEST_SUITE(WallControllerUpdateTest, UpdateModels, UpdateModelNames);

// The update goes through the bus's bootloader of the model (the key block,
// then the image) and brings the same object back open under a new
// agreement.
TYPED_TEST(WallControllerUpdateTest, AnUpdateThroughTheBootloaderBringsTheSameObjectBack) {
  using Model = typename TypeParam::Model;
  const Bytes image = simGeneratedBytes(TypeParam::ImageSize, 41);
  Bytes key = simGeneratedBytes(33, 42);
  key[0] = 3;
  KVR_FirmwareImageRegistry& registry = KVR_FirmwareImageRegistry::getInstance();
  ASSERT_TRUE(registry.registerImageBytes(Model::FirmwareHolder, KVR_FirmwareChannel_Stable, image, key))
      << KVR_Object::getLastError();
  this->rig = TypeParam::makeRig();
  auto& rig = *this->rig;
  auto* model = this->onBus.template listAndOpen<Model>(rig.host, rig.sim);
  ASSERT_NE(model, nullptr);
  auto boot = std::make_shared<SimBootloader>(33);
  boot->serial = TypeParam::SerialNumber;
  rig.sim->setBootloader(boot, TypeParam::BootloaderId);
  const std::string oldPath = model->getPath();
  const SimUsbMatch agreement = simusb::in(0x21, 0, 0, 64);
  const size_t agreements = rig.sim->log().count(agreement);

  const bool updated = model->updateFirmware(KVR_FirmwareChannel_Stable);
  registry.unregisterImageBytes(Model::FirmwareHolder, KVR_FirmwareChannel_Stable);
  ASSERT_TRUE(updated) << KVR_Object::getLastError();
  rig.sim->withFirmware([&](SimFirmware&) {
    ASSERT_EQ(boot->keyBlocks.size(), 1u);
    EXPECT_EQ(boot->keyBlocks[0], key);
    EXPECT_EQ(boot->flashed(uint32_t(image.size())), image);
  });
  EXPECT_FALSE(rig.sim->isInBootloader());
  EXPECT_EQ(model->getDeviceState(), KVR_DeviceState_Open);
  EXPECT_NE(model->getPath(), oldPath);
  EXPECT_EQ(this->onBus.bus->getDeviceByPath(rig.sim->path()), model);
  EXPECT_GT(rig.sim->log().count(agreement), agreements) << "a new key agreement";
}

}  // namespace

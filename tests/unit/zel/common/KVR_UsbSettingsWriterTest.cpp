#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include "kavrone/runtime/values/KVR_SettingItemChanger.h"
#include "kavrone/zel/common/KVR_FamilyBlock.h"
#include "sim/usb/SimFamilyUsbTransport.h"
#include "sim/usb/SimUsbHost.h"
#include "sim/usb/SimUsbModels.h"
#include "sim/usb/SimUsbTransfert.h"
#include "support/TestErrors.h"

namespace {

using block = KVR_FamilyBlock;

// A model with a 96-byte block on the USB transport: what it writes is what
// the guarded writer makes of its copy.
class Usb96Model : public KVR_SettingItemChanger, public SimFamilyUsbTransport {
 public:
  static constexpr uint32_t BlockSize = 96;
  __attribute__((noinline)) explicit Usb96Model(KVR_UsbTransfert* transfer);

  void getSettingValue(uint32_t, KVR_Variant&) override {}
  bool setSettingValue(uint32_t, const KVR_Variant&) override { return true; }
  bool restoreDefaultSettings(bool) override { return KVR_FAIL(KVR_Error_NotSupported, ""); }
  uint32_t getSettingsBlockSize() const override { return BlockSize; }
  uint32_t getMinSerialNumber() const override { return 1; }
  uint32_t getMaxSerialNumber() const override { return 999999; }
  void createSettingItems() override {}
  bool setUniverseTimings(unsigned int, const unsigned short*) override { return false; }

  std::array<uint8_t, BlockSize> m_settingsBlock{};

 protected:
  void takeReadBlock(const std::vector<unsigned char>& read) override {
    std::memcpy(m_settingsBlock.data(), read.data(), BlockSize);
  }
};

// Not inlined into the new-expression: GCC's bounds check, seeing the
// allocation's size there, misplaces the virtual bases and warns.
Usb96Model::Usb96Model(KVR_UsbTransfert* transfer)
    : KVR_Object("Usb96Model"), SimFamilyUsbTransport(Constants{}, transfer, nullptr) {}

struct UsbSettingsWriterTest : ::testing::Test {
  void SetUp() override {
    sim = std::make_shared<SimUsbDevice>(0x6244, 0x0481, 0x0210, "Sim Interface", "055731");
    sim->withFirmware([](SimFirmware& firmware) {
      block::putU32(firmware.settingsBlock.data(), 0, 350001);
      block::putU32(firmware.settingsBlock.data(), 4, 0xA1A2A3A4);
      block::putU32(firmware.settingsBlock.data(), 8, 0xB1B2B3B4);
      std::memcpy(firmware.settingsBlock.data() + KVR_ZelDevice::NameOffset, "Desk", 4);
      firmware.settingsBlock[60] = 0x3C;
    });
    host.plug(sim);
    ASSERT_TRUE(host.waitIdle());
    SimUsbTransfert* pipe = host.createTransfert(sim->path());
    ASSERT_NE(pipe, nullptr);
    model = new Usb96Model(pipe);
    pipe->releaseReference();
    ASSERT_TRUE(model->open(true)) << KVR_Object::getLastError();
    ASSERT_EQ(model->getSerialNumber(), 350001u);
  }
  void TearDown() override {
    delete model;
    if (sim && sim->isPresent()) host.unplug(sim);
    EXPECT_TRUE(host.waitIdle());
  }

  SimUsbHost host;
  std::shared_ptr<SimUsbDevice> sim;
  Usb96Model* model = nullptr;
};

TEST_F(UsbSettingsWriterTest, TheBlockReadBackGoesOutWholeWithTheDevicesFields) {
  model->setName("Stage");
  sim->log().clear();
  ASSERT_TRUE(model->KVR_ZelDevice::writeSettingsBlock<Usb96Model::BlockSize>(model->m_settingsBlock));
  const std::vector<SimUsbLogEntry> controls = sim->log().controls();
  ASSERT_EQ(sim->log().count(simusb::out(0x02, 0, 0)), 1u) << sim->log().dump();
  const auto write =
      std::find_if(controls.begin(), controls.end(), [](const SimUsbLogEntry& e) { return e.request() == 0x02; });
  ASSERT_NE(write, controls.end());
  ASSERT_EQ(write->data.size(), 96u);
  EXPECT_EQ(block::getU32(write->data.data(), 8), 0xB1B2B3B4u) << "identity word 2 as read";
  EXPECT_EQ(block::getText(write->data.data(), KVR_ZelDevice::NameOffset, 10), "Stage");
  EXPECT_EQ(write->data[60], 0x3C);
}

TEST_F(UsbSettingsWriterTest, ABlockOfAnotherIdentityNeverReachesTheDevice) {
  for (uint32_t offset : {0u, 4u}) {
    SCOPED_TRACE(offset);
    std::array<uint8_t, Usb96Model::BlockSize> copy = model->m_settingsBlock;
    block::putU32(copy.data(), offset, offset == 0 ? 0xFFFFFFFF : 0xA1A2A3A5);
    sim->log().clear();
    clearError();
    EXPECT_FALSE(model->KVR_ZelDevice::writeSettingsBlock<Usb96Model::BlockSize>(copy));
    EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_OperationNotPermitted);
    EXPECT_EQ(sim->log().count(SimUsbLogEntry::Control), 0u) << sim->log().dump();
  }
}

}  // namespace

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "kavrone/zel/models/kelto9/KVR_Kelto9A.h"
#include "kavrone/zel/models/kelto9/KVR_Kelto9B.h"
#include "sim/usb/SimUsbHost.h"
#include "sim/usb/SimUsbTransfert.h"
#include "sim/usb/capabilities/SimDhPeer.h"
#include "sim/usb/capabilities/SimDmxCapability.h"
#include "support/ManualClock.h"
#include "support/TestErrors.h"
#include "unit/zel/usb/SimUsbBusFixture.h"

namespace {

constexpr uint32_t SimSerial = 350100;
constexpr uint8_t RequestDh = 0x21;
constexpr uint8_t RequestBusy = 0x26;
// After 2013-11-20: the firmware answers the back-end version check.
constexpr uint64_t RecentDate = 1400000000;

// A simulated Kelto9B of the given firmware version with the cipher's
// 512-bit device half, a busy flag the test holds, and the start scene
// 65535 in its block.
class Kelto9BTest : public ::testing::Test {
 protected:
  void TearDown() override {
    model.reset();
    peer.unregisterKeyData(KVR_Kelto9B::KeyHolder);
    if (sim) {
      host.unplug(sim);
      EXPECT_TRUE(host.waitIdle());
    }
  }

  void plug(uint16_t version) {
    peer.registerKeyData(KVR_Kelto9B::KeyHolder);
    sim = std::make_shared<SimUsbDevice>(0x6244, KVR_Kelto9B::ProductId, version, "Sim Kelto9B", "000000055794");
    sim->withFirmware([&](SimFirmware& firmware) {
      std::vector<uint8_t> serial = simLittleEndian(SimSerial, 4);
      std::copy(serial.begin(), serial.end(), firmware.settingsBlock.begin());
      firmware.settingsBlock[84] = firmware.settingsBlock[85] = 0xFF;
      firmware.firmwareDate = RecentDate;
      dmx = SimDmxCapability::install(firmware, {});
      peer.install(firmware);
      firmware.onRequest(RequestBusy, true,
                         [this](const SimControl&) { return SimAnswer::bytes({uint8_t(busy.load() ? 1 : 0)}); });
    });
    host.plug(sim);
    ASSERT_TRUE(host.waitIdle());
    SimUsbTransfert* pipe = host.createTransfert(sim->path());
    ASSERT_NE(pipe, nullptr);
    model = std::make_unique<KVR_Kelto9B>(pipe, nullptr);
    pipe->releaseReference();
  }
  size_t count(const SimUsbMatch& match) { return sim->log().count(match); }

  ManualClock clock;
  SimDhPeer peer{512};
  SimUsbHost host;
  std::shared_ptr<SimUsbDevice> sim;
  std::shared_ptr<SimDmxCapability> dmx;
  std::unique_ptr<KVR_Kelto9B> model;
  std::atomic<bool> busy{false};
};

// The 512-bit agreement: one 64-byte value each way, then the busy polls;
// a device that stays busy fails the open with 17 after 5000 ms.
TEST_F(Kelto9BTest, TheAgreementMovesOneBlockEachWayAndWaitsWhileBusy) {
  plug(0x122);
  ASSERT_TRUE(model->open(true)) << KVR_Object::getLastError();
  EXPECT_EQ(count(simusb::in(RequestDh, 0, 0, 64)), 1u);
  EXPECT_EQ(count(simusb::in(RequestDh, 1, 0, 64)), 0u);
  EXPECT_EQ(count(simusb::out(RequestDh, 0, 0)), 1u);
  EXPECT_GE(count(simusb::in(RequestBusy, 0, 0, 1)), 1u);
  EXPECT_EQ(peer.agreements(), 1);

  model->close(KVR_DeviceState_Closed, KVR_Error_NoError);
  busy = true;
  clock.setMilliSeconds(0);
  clearError();
  EXPECT_FALSE(model->open(true));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_KvrTimeout);
  EXPECT_GE(clock.getElapsedMicroSeconds(), KVR_Kelto9B::BusyWaitLimitMs * 1000);
  EXPECT_LT(clock.getElapsedMicroSeconds(), (KVR_Kelto9B::BusyWaitLimitMs + 1000) * 1000);
}

// The start scene is the choice's index: 65535 reads as the first choice,
// the second choice stores 1, a value not among them 65535.
TEST_F(Kelto9BTest, TheStartSceneIsKeptAsTheChoiceIndex) {
  plug(0x122);
  ASSERT_TRUE(model->open(true)) << KVR_Object::getLastError();
  const std::vector<KVR_Variant> list = model->KVR_ZelVarlowNxpDevice::getStartSceneChoices();
  ASSERT_GE(list.size(), 2u);
  KVR_Variant value;
  model->getSettingValue(KVR_Kelto9B::SUID_StartScene, value);
  EXPECT_TRUE(value == list[0]);
  ASSERT_TRUE(model->setSettingValue(KVR_Kelto9B::SUID_StartScene, list[1]));
  auto copy = model->getSettingsBlockCopy();
  EXPECT_EQ(copy[84], 1);
  EXPECT_EQ(copy[85], 0);
  ASSERT_TRUE(model->setSettingValue(KVR_Kelto9B::SUID_StartScene, KVR_Variant("no such scene")));
  copy = model->getSettingsBlockCopy();
  EXPECT_EQ(copy[84], 0xFF);
  EXPECT_EQ(copy[85], 0xFF);
}

// Below firmware 0x121 every settings write fails with 19 and the settings
// facet is off (0x120 is also too old to open); 0x122 stores and restores
// the defaults ("DEFAULT", no password).
TEST_F(Kelto9BTest, SettingsWritesNeedFirmware0x121) {
  plug(0x120);
  clearError();
  EXPECT_FALSE(model->open(true));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_FirmwareTooOld);
  EXPECT_FALSE(model->isInterfaceSupported(KVR_InterfaceType_ZelSettings));
  for (bool restore : {false, true}) {
    clearError();
    EXPECT_FALSE(restore ? model->restoreDefaultSettings(true) : model->storeSettings(true));
    EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_NotSupported) << restore;
  }
  model.reset();
  host.unplug(sim);
  ASSERT_TRUE(host.waitIdle());
  peer.unregisterKeyData(KVR_Kelto9B::KeyHolder);

  plug(0x122);
  ASSERT_TRUE(model->open(true)) << KVR_Object::getLastError();
  EXPECT_TRUE(model->isInterfaceSupported(KVR_InterfaceType_ZelSettings));
  ASSERT_TRUE(model->restoreDefaultSettings(true)) << KVR_Object::getLastError();
  std::vector<uint8_t> stored;
  sim->withFirmware([&](SimFirmware& firmware) {
    stored.assign(firmware.settingsBlock.begin(), firmware.settingsBlock.begin() + 90);
  });
  const auto defaults = KVR_Kelto9B::defaultSettingsBlock();
  EXPECT_EQ(std::vector<uint8_t>(stored.begin() + 32, stored.end()),
            std::vector<uint8_t>(defaults.begin() + 32, defaults.end()));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(stored.data() + 12)), "DEFAULT");
  EXPECT_EQ(stored[22], 0) << "no password";
  EXPECT_EQ(model->getSettingsBlockCopy()[84], 0xFF) << "read back";
  EXPECT_TRUE(model->storeSettings(true)) << KVR_Object::getLastError();
}

// RDM from firmware 0x122 on, whatever else the universe allows.
TEST_F(Kelto9BTest, RdmNeedsFirmware0x122) {
  for (uint16_t version : {0x121, 0x122}) {
    plug(version);
    KVR_Kelto9B::KVR_Kelto9B_DmxUniverse universe(model.get());
    EXPECT_EQ(universe.isIoModeSupported(KVR_DmxUniverse::IoMode_Rdm), version >= 0x122) << version;
    model.reset();
    host.unplug(sim);
    ASSERT_TRUE(host.waitIdle());
    peer.unregisterKeyData(KVR_Kelto9B::KeyHolder);
  }
  sim.reset();
}

class Kelto9BusTest : public SimUsbBusFixture {};

// The bus builds the two models and their bootloaders by product id.
TEST_F(Kelto9BusTest, FactoryBuildsKelto9AFor0x441AndKelto9BFor0x511) {
  makeBus();
  struct Case {
    uint16_t productId;
    KVR_DeviceTypeId typeId;
  } const cases[] = {{0x441, 21}, {0x511, 23}, {0x440, 22}, {0x510, 24}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.productId);
    auto device = makeDevice(c.productId, 0, "00000000");
    host.plug(device);
    SimUsbTransfert* pipe = host.createTransfert(device->path());
    ASSERT_NE(pipe, nullptr);
    std::unique_ptr<KVR_Device> built(bus->factoryUsbDevice(pipe));
    pipe->releaseReference();
    ASSERT_NE(built, nullptr);
    EXPECT_EQ(built->getDeviceTypeId(), c.typeId);
    EXPECT_EQ(dynamic_cast<KVR_Kelto9A*>(built.get()) != nullptr, c.productId == 0x441);
    EXPECT_EQ(dynamic_cast<KVR_Kelto9B*>(built.get()) != nullptr, c.productId == 0x511);
    EXPECT_EQ(dynamic_cast<KVR_Kelto9A_BL*>(built.get()) != nullptr, c.productId == 0x440);
    EXPECT_EQ(dynamic_cast<KVR_Kelto9B_BL*>(built.get()) != nullptr, c.productId == 0x510);
    built.reset();
    host.unplug(device);
  }
}

}  // namespace

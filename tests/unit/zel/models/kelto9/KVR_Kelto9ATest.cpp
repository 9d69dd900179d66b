#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kavrone/runtime/values/KVR_SettingItem.h"
#include "kavrone/zel/models/kelto9/KVR_Kelto9A.h"
#include "sim/usb/SimUsbHost.h"
#include "sim/usb/SimUsbTransfert.h"
#include "sim/usb/capabilities/SimDhPeer.h"
#include "sim/usb/capabilities/SimDmxCapability.h"
#include "support/DefaultPasswords.h"
#include "support/ManualClock.h"
#include "support/TestErrors.h"

namespace {

constexpr uint32_t SimSerial = 350100;
constexpr uint8_t RequestDh = 0x21;
constexpr uint8_t RequestSettings = 0x02;
// After 2013-11-20: the firmware answers the back-end version check.
constexpr uint64_t RecentDate = 1400000000;

// A simulated Kelto9A of the given firmware version with the cipher's device
// half; its settings block has bytes 64 to 95 set, so a short read shows.
class Kelto9ATest : public ::testing::Test {
 protected:
  void TearDown() override {
    model.reset();
    peer.unregisterKeyData(KVR_Kelto9A::KeyHolder);
    if (sim) {
      host.unplug(sim);
      EXPECT_TRUE(host.waitIdle());
    }
  }

  void plug(uint16_t version, uint64_t date) {
    sim = std::make_shared<SimUsbDevice>(0x6244, KVR_Kelto9A::ProductId, version, "Sim Kelto9A", "000000055794");
    sim->withFirmware([&](SimFirmware& firmware) {
      std::vector<uint8_t> serial = simLittleEndian(SimSerial, 4);
      std::copy(serial.begin(), serial.end(), firmware.settingsBlock.begin());
      for (size_t i = 64; i < 96; ++i) firmware.settingsBlock[i] = uint8_t(i);
      firmware.firmwareDate = date;
      dmx = SimDmxCapability::install(firmware, {});
      peer.install(firmware);
    });
    host.plug(sim);
    ASSERT_TRUE(host.waitIdle());
    SimUsbTransfert* pipe = host.createTransfert(sim->path());
    ASSERT_NE(pipe, nullptr);
    model = std::make_unique<KVR_Kelto9A>(pipe, nullptr);
    pipe->releaseReference();
  }
  size_t count(const SimUsbMatch& match) { return sim->log().count(match); }
  std::vector<KVR_Variant> choices() { return model->KVR_ZelVarlowNxpDevice::getStartSceneChoices(); }
  int32_t storedStartScene() {
    const auto copy = model->getSettingsBlockCopy();
    return int32_t(uint32_t(copy[88]) | uint32_t(copy[89]) << 8 | uint32_t(copy[90]) << 16 | uint32_t(copy[91]) << 24);
  }

  ManualClock clock;
  SimDhPeer peer{1024};
  SimUsbHost host;
  std::shared_ptr<SimUsbDevice> sim;
  std::shared_ptr<SimDmxCapability> dmx;
  std::unique_ptr<KVR_Kelto9A> model;
};

// A full open in state 1 agrees the key in the cipher's order; the
// universe's frames then go through the agreed key stream.
TEST_F(Kelto9ATest, FullOpenAgreesTheKeyAndTheUniverseEnciphers) {
  peer.registerKeyData(KVR_Kelto9A::KeyHolder);
  plug(0x111, 0);
  ASSERT_TRUE(model->open(true)) << KVR_Object::getLastError();
  std::vector<SimUsbLogEntry> dh;
  for (const SimUsbLogEntry& entry : sim->log().controls()) {
    if (simusb::in(RequestDh, 0, 1, 1).matches(entry) || simusb::in(RequestDh, 0, 0, 64).matches(entry) ||
        simusb::in(RequestDh, 1, 0, 64).matches(entry) || simusb::out(RequestDh, 0, 0).matches(entry)) {
      dh.push_back(entry);
    }
  }
  ASSERT_GE(dh.size(), 4u) << sim->log().dump();
  EXPECT_TRUE(simusb::in(RequestDh, 0, 1, 1).matches(dh[0]));
  EXPECT_TRUE(simusb::in(RequestDh, 0, 0, 64).matches(dh[1]));
  EXPECT_TRUE(simusb::in(RequestDh, 1, 0, 64).matches(dh[2]));
  EXPECT_TRUE(simusb::out(RequestDh, 0, 0).matches(dh[3]));
  EXPECT_EQ(dh[3].data.size(), 128u);
  EXPECT_EQ(peer.agreements(), 1);

  auto* universe = dynamic_cast<KVR_Kelto9A::KVR_Kelto9A_DmxUniverse*>(model->getDmxUniverse(0));
  ASSERT_NE(universe, nullptr);
  EXPECT_FALSE(universe->isIoModeSupported(KVR_DmxUniverse::IoMode_Rdm));
  peer.setState(4);
  std::vector<uint8_t> frame(512);
  for (size_t i = 0; i < frame.size(); ++i) frame[i] = uint8_t(i * 3);
  std::vector<uint8_t> wire = frame;
  ASSERT_TRUE(universe->encryptDmxBuffer(wire.data(), uint32_t(wire.size())));
  EXPECT_NE(wire, frame);
  ASSERT_TRUE(peer.decipher(wire));
  EXPECT_EQ(wire, frame);
}

// State 0 at open: 29, and a retry once the device waits opens. Without key
// data: 19 before any request of the cipher.
TEST_F(Kelto9ATest, OpenFailsWhileTheDeviceCannotAgreeOrWithoutKeyData) {
  plug(0x111, 0);
  clearError();
  EXPECT_FALSE(model->open(true));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_NotSupported);
  EXPECT_EQ(count(simusb::in(RequestDh, 0, 1, 1)) + count(simusb::in(RequestDh, 0, 0, 64)), 0u);

  peer.registerKeyData(KVR_Kelto9A::KeyHolder);
  peer.setState(0);
  model->close(KVR_DeviceState_Closed, KVR_Error_NoError);
  clearError();
  EXPECT_FALSE(model->open(true));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_TryAgain);
  peer.setState(1);
  model->close(KVR_DeviceState_Closed, KVR_Error_NoError);
  EXPECT_TRUE(model->open(true)) << KVR_Object::getLastError();
}

// Firmware 0x111: the 64-byte block (the rest zero), no settings facet,
// only "Name", and neither store nor restore.
TEST_F(Kelto9ATest, Firmware0x111HasTheShortBlockAndNoStore) {
  peer.registerKeyData(KVR_Kelto9A::KeyHolder);
  plug(0x111, 0);
  ASSERT_TRUE(model->open(true)) << KVR_Object::getLastError();
  EXPECT_EQ(count(simusb::in(RequestSettings, 0, 0, 64)), 1u);
  EXPECT_EQ(count(simusb::in(RequestSettings, 1, 0, 32)), 0u);
  const auto copy = model->getSettingsBlockCopy();
  EXPECT_EQ(std::vector<uint8_t>(copy.begin() + 64, copy.end()), std::vector<uint8_t>(32, 0));
  EXPECT_FALSE(model->isInterfaceSupported(KVR_InterfaceType_ZelSettings));
  ASSERT_EQ(model->getSettingsCount(), 1u);
  EXPECT_NE(model->getSettingItemByName("Name"), nullptr);
  clearError();
  EXPECT_FALSE(model->storeSettings(true));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_NotSupported);
  clearError();
  EXPECT_FALSE(model->restoreDefaultSettings(true));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_NotSupported);
}

// Newer firmware: 64 + 32 bytes read, "Starting Scene" offered; a choice is
// kept as its index minus one at offset 88, a value not among the choices
// as -2 (read back as the first choice); the store writes the 96 bytes.
TEST_F(Kelto9ATest, NewerFirmwareKeepsTheStartSceneAndStoresTheWholeBlock) {
  peer.registerKeyData(KVR_Kelto9A::KeyHolder);
  plug(0x112, RecentDate);
  ASSERT_TRUE(model->open(true)) << KVR_Object::getLastError();
  EXPECT_EQ(count(simusb::in(RequestSettings, 0, 0, 64)), 1u);
  EXPECT_EQ(count(simusb::in(RequestSettings, 1, 0, 32)), 1u);
  EXPECT_EQ(model->getSettingsBlockCopy()[95], 95);
  EXPECT_TRUE(model->isInterfaceSupported(KVR_InterfaceType_ZelSettings));
  EXPECT_NE(model->getSettingItemByName("Starting Scene"), nullptr);

  const std::vector<KVR_Variant> list = choices();
  ASSERT_GE(list.size(), 3u);
  ASSERT_TRUE(model->setSettingValue(KVR_Kelto9A::SUID_StartScene, list[2]));
  EXPECT_EQ(storedStartScene(), 1);
  KVR_Variant value;
  model->getSettingValue(KVR_Kelto9A::SUID_StartScene, value);
  EXPECT_TRUE(value == list[2]);
  ASSERT_TRUE(model->setSettingValue(KVR_Kelto9A::SUID_StartScene, KVR_Variant("no such scene")));
  EXPECT_EQ(storedStartScene(), -2);
  model->getSettingValue(KVR_Kelto9A::SUID_StartScene, value);
  EXPECT_TRUE(value == list[0]);

  ASSERT_TRUE(model->setSettingValue(KVR_Kelto9A::SUID_StartScene, list[2]));
  sim->log().clear();
  ASSERT_TRUE(model->storeSettings(true)) << KVR_Object::getLastError();
  std::vector<uint8_t> stored;
  sim->withFirmware([&](SimFirmware& firmware) {
    stored.assign(firmware.settingsBlock.begin(), firmware.settingsBlock.begin() + 96);
  });
  EXPECT_EQ(std::vector<uint8_t>(stored.begin() + 88, stored.begin() + 92), (std::vector<uint8_t>{1, 0, 0, 0}));
  size_t written = 0;
  for (const SimUsbLogEntry& entry : sim->log().controls()) {
    if (simusb::out(RequestSettings, entry.wValue(), 0).matches(entry)) written += entry.data.size();
  }
  EXPECT_EQ(written, 96u) << sim->log().dump();

  // The defaults: "DEFAULT", the build's password, read back into the copy.
  ASSERT_TRUE(model->restoreDefaultSettings(true)) << KVR_Object::getLastError();
  sim->withFirmware([&](SimFirmware& firmware) {
    stored.assign(firmware.settingsBlock.begin(), firmware.settingsBlock.begin() + 96);
  });
  EXPECT_EQ(std::vector<uint8_t>(stored.begin(), stored.begin() + 4), simLittleEndian(SimSerial, 4));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(stored.data() + 12)), "DEFAULT");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(stored.data() + 22)), testpasswords::Kelto9A);
  EXPECT_EQ(storedStartScene(), 0) << "read back";
}

// A build without the Kelto9A default password: the restore fails with 19
// naming the setting and sends the device no settings.
TEST_F(Kelto9ATest, WithoutTheDefaultPasswordTheRestoreWritesNothing) {
  peer.registerKeyData(KVR_Kelto9A::KeyHolder);
  plug(0x112, RecentDate);
  ASSERT_TRUE(model->open(true)) << KVR_Object::getLastError();
  auto block = [&] {
    std::vector<uint8_t> bytes;
    sim->withFirmware([&](SimFirmware& firmware) { bytes = firmware.settingsBlock; });
    return bytes;
  };
  const std::vector<uint8_t> before = block();
  sim->log().clear();
  testpasswords::Missing missing(KVR_DefaultPasswords::Kelto9A);
  clearError();
  EXPECT_FALSE(model->restoreDefaultSettings(true));
  EXPECT_TRUE(testpasswords::failedForMissing(KVR_DefaultPasswords::Kelto9A));
  SimUsbMatch settingsWrite = simusb::out(RequestSettings, 0, 0);
  settingsWrite.wValue = -1;
  EXPECT_EQ(count(settingsWrite), 0u) << sim->log().dump();
  EXPECT_EQ(block(), before);
}

}  // namespace

// The Brane1A family on its in-memory variant: the 96-byte block, its
// defaults, the store of block, conf record and restart, the settings tree
// on the USB and the network bus, and the sampled stand-alone limits.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "kavrone/runtime/values/KVR_HostAddress.h"
#include "kavrone/runtime/values/KVR_SettingUids.h"
#include "kavrone/zel/common/KVR_FamilyBlock.h"
#include "sim/models/brane1/SimFamilyBrane1.h"
#include "sim/usb/capabilities/SimFileStore.h"
#include "support/TestErrors.h"
#include "support/families/Brane1Memory.h"
#include "unit/zel/usb/SimUsbBusFixture.h"

namespace {

using B1 = KVR_Brane1;
using block = KVR_FamilyBlock;
constexpr uint32_t Serial = 420002;

struct Brane1AFixture : ::testing::Test {
  void SetUp() override { ASSERT_TRUE(device.reloadSettings()); }
  MemoryBrane1A device{Serial};
};

using Brane1ATest = Brane1AFixture;

TEST_F(Brane1ATest, DefaultsAreWrittenWithTheIdentityAndBecomeWhatMemoryShows) {
  device.setSettingValue(SUID_TimeZone, KVR_Variant(60));
  device.setSettingValue(B1::SUID_PortsTriggering, KVR_Variant(false));
  ASSERT_TRUE(device.restoreDefaultSettings(true));
  EXPECT_EQ(device.restarts.load(), 0);

  ASSERT_EQ(device.blockWrites.size(), 1u);
  const std::vector<uint8_t>& sent = device.blockWrites[0];
  ASSERT_EQ(sent.size(), KVR_Brane1A::BlockSize);
  EXPECT_EQ(block::getU32(sent.data(), 0), Serial);
  EXPECT_EQ(block::getU32(sent.data(), 4), MemoryBrane1A::IdentityWord1);
  EXPECT_EQ(block::getU32(sent.data(), 8), MemoryBrane1A::IdentityWord2);
  EXPECT_EQ(block::getText(sent.data(), 12, 10), "Brane_KE1");
  EXPECT_EQ(block::getText(sent.data(), 22, 10), "") << "no password";
  EXPECT_EQ(std::vector<uint8_t>(sent.begin() + 40, sent.begin() + 46), (std::vector<uint8_t>{25, 3, 30, 10, 1, 1}));
  auto address = [&](uint32_t offset) {
    return std::vector<uint8_t>(sent.begin() + offset, sent.begin() + offset + 4);
  };
  EXPECT_EQ(address(46), (std::vector<uint8_t>{192, 168, 1, 20}));
  EXPECT_EQ(address(50), (std::vector<uint8_t>{255, 255, 255, 0}));
  EXPECT_EQ(address(54), (std::vector<uint8_t>{192, 168, 1, 1}));
  EXPECT_EQ(static_cast<int32_t>(block::getU32(sent.data(), 64)), -300);
  EXPECT_DOUBLE_EQ(block::getDouble(sent.data(), 72), 40.75);
  EXPECT_DOUBLE_EQ(block::getDouble(sent.data(), 80), -73.95);
  EXPECT_EQ(device.confFile(), std::vector<uint8_t>(B1::defaultConf(), B1::defaultConf() + B1::ConfSize));

  // Memory holds what the device holds: nothing left to store.
  EXPECT_EQ(device.value(SUID_TimeZone).toInt(), -300);
  EXPECT_TRUE(device.value(B1::SUID_PortsTriggering).toBool());
  EXPECT_EQ(device.getName().toUtf8String(), "Brane_KE1");
  ASSERT_TRUE(device.storeSettings(false));
  EXPECT_EQ(device.blockWrites.size(), 1u);
  EXPECT_EQ(device.confWrites(), 1u);

  // With a restart the settings are read back from the device.
  const int reads = device.blockReads.load();
  ASSERT_TRUE(device.restoreDefaultSettings(false));
  EXPECT_EQ(device.restarts.load(), 1);
  EXPECT_EQ(device.blockReads.load(), reads + 1);

  device.withFiles = false;
  clearError();
  EXPECT_FALSE(device.restoreDefaultSettings(true));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_NotSupported);
}

TEST_F(Brane1ATest, AReceivedBlockMustHoldTheWholeBlock) {
  std::vector<unsigned char> received(KVR_Brane1A::BlockSize - 1, 0);
  device.setSettingValue(SUID_TimeZone, KVR_Variant(5));
  EXPECT_FALSE(device.applyConfigurationBlock(received));
  EXPECT_FALSE(device.areSettingsSynchronized(false));

  received.assign(100, 0xAB);
  block::putU32(received.data(), 0, Serial + 1);
  block::putU32(received.data(), 64, 90);
  ASSERT_TRUE(device.applyConfigurationBlock(received));
  EXPECT_TRUE(device.areSettingsSynchronized(false));
  EXPECT_EQ(device.getSerialNumber(), Serial + 1);
  EXPECT_EQ(device.value(SUID_TimeZone).toInt(), 90);
}

TEST(Brane1AStoreTest, AStoreBeforeTheBlockWasReadIsRefused) {
  MemoryBrane1A fresh(Serial);
  clearError();
  EXPECT_FALSE(fresh.storeSettings(false));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_OperationNotPermitted);
  EXPECT_TRUE(fresh.blockWrites.empty());
  EXPECT_EQ(fresh.restarts.load(), 0);
}

TEST_F(Brane1ATest, AnyWriteStoresBlockAndRecordAndRestarts) {
  EXPECT_TRUE(device.storeSettings(false));
  EXPECT_TRUE(device.blockWrites.empty()) << "nothing changed since the read";
  EXPECT_EQ(device.restarts.load(), 0);

  device.setSettingValue(B1::SUID_PortsTriggering, KVR_Variant(false));
  EXPECT_FALSE(device.areSettingsSynchronized(false)) << "a conf setting marks the block too";
  ASSERT_TRUE(device.storeSettings(false));
  EXPECT_EQ(device.blockWrites.size(), 1u);
  EXPECT_EQ(device.confWrites(), 1u);
  EXPECT_EQ(device.confFile()[15], 0);
  EXPECT_EQ(device.restarts.load(), 1);

  device.setSettingValue(SUID_Gateway, KVR_Variant(KVR_HostAddress(10, 0, 0, 1)));
  ASSERT_TRUE(device.storeSettings(true));
  EXPECT_EQ(device.blockWrites.size(), 2u);
  EXPECT_EQ(device.confWrites(), 1u) << "the record did not change";
  EXPECT_EQ(device.restarts.load(), 1);
}

TEST_F(Brane1ATest, AFailedStepIsTriedAgainByTheNextStore) {
  device.setSettingValue(B1::SUID_PortsReplay, KVR_Variant(true));
  device.writeError = KVR_Error_KvrTimeout;
  EXPECT_FALSE(device.storeSettings(false));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_KvrTimeout);
  EXPECT_FALSE(device.areSettingsSynchronized(false));
  EXPECT_EQ(device.confWrites(), 0u);

  device.writeError = KVR_Error_NoError;
  device.storage.failing[KVR_FamilyConfFile::FileName] = KVR_Error_CommunicationError;
  EXPECT_FALSE(device.storeSettings(false));
  EXPECT_TRUE(device.areSettingsSynchronized(false));
  EXPECT_TRUE(device.confChanged());
  EXPECT_EQ(device.restarts.load(), 0);

  device.storage.failing.clear();
  ASSERT_TRUE(device.storeSettings(false));
  EXPECT_EQ(device.confFile()[27], 1);
  EXPECT_EQ(device.restarts.load(), 1);
}

TEST_F(Brane1ATest, TheTreeIsEditableOnlyOnTheUsbBus) {
  for (KVR_BusType bus : {KVR_BusType_ZelUsb, KVR_BusType_ZelNet}) {
    SCOPED_TRACE(bus);
    device.busType = bus;
    device.clearSettingItems();
    std::vector<uint32_t> family;
    for (uint32_t i = 0; i < device.getSettingsCount(); ++i) {
      KVR_SettingItem* item = device.getSettingItem(i);
      const bool ethernet = item->getCategoryName() == "Ethernet";
      const bool password = item->getID() == SUID_Password;
      if (!ethernet) family.push_back(item->getID());
      EXPECT_EQ(item->isEnabled(), ethernet || password || bus == KVR_BusType_ZelUsb) << item->getName();
    }
    ASSERT_EQ(family.size(), 36u);
    EXPECT_EQ(family[0], SUID_Name);
    EXPECT_EQ(family[1], SUID_Password);
    EXPECT_EQ(family[2], B1::SUID_BlackoutAtStart);
    EXPECT_EQ(family.back(), B1::SUID_DisableSelect);
    EXPECT_EQ(device.item(B1::SUID_DisableSelect)->getName(), "Disable \"SELECT functions\"");
    EXPECT_EQ(device.item(B1::SUID_IrRemote)->getAllowedValues().size(), 3u);
    EXPECT_EQ(device.item(B1::SUID_ForceFadeDuration)->getMaxValue().toInt(), 2621);
  }
  EXPECT_EQ(device.item(SUID_TimeZone), nullptr) << "no clock on this variant";
  EXPECT_NE(device.item(SUID_Gateway), nullptr);
}

TEST_F(Brane1ATest, TheHandOverCarriesNoPassword) {
  std::vector<unsigned char> handed;
  ASSERT_TRUE(device.readSettingsBlockForHandOver(handed));
  ASSERT_EQ(handed.size(), KVR_Brane1A::BlockSize);
  EXPECT_EQ(std::vector<unsigned char>(handed.begin() + 22, handed.begin() + 32), std::vector<unsigned char>(10, 0));
  EXPECT_EQ(block::getText(handed.data(), 12, 10), "Desk");
}

TEST_F(Brane1ATest, SampledLimits) {
  const KVR_SsaSpecification& limits = device;
  EXPECT_EQ(limits.getStandAloneType(), 2u);
  EXPECT_EQ(limits.getShowMemorySize(), 2147483648ULL);
  EXPECT_EQ(limits.getMaxSceneCount(), 200u);
  EXPECT_EQ(limits.getMaxTimeTriggerCount(), 40u);
  EXPECT_EQ(limits.getMaxChannelCount(), 1024u);
  EXPECT_EQ(limits.getMaxPortTriggerCount(), 255u);
  EXPECT_EQ(limits.getEndianness(), BigEndian);
  EXPECT_EQ(limits.getVersion(), 0x201u);
  EXPECT_EQ(limits.getScenesPerPage(), 8);
  EXPECT_EQ(limits.getMaxPageCount(), 25);
  EXPECT_EQ(limits.getMaxZoneCount(), 5);
  EXPECT_EQ(limits.getSupportedFrequencies(), (std::set<uint32_t>{25, 30, 35, 40}));
  EXPECT_TRUE(limits.isEmptyPageOrSceneAllowed());
  EXPECT_EQ(device.getIndexesPerPage(), 99);
}

// The USB model on the simulator: the block over request 0x02, the conf
// record through the device's own file store, the restart over 0x32.
class Brane1AUsbTest : public SimUsbBusFixture {
 protected:
  void TearDown() override {
    model = nullptr;
    SimUsbBusFixture::TearDown();
  }
  void listAndOpen() {
    sim = makeDevice(SimBrane1AUsb::ProductId);
    sim->withFirmware([&](SimFirmware& firmware) {
      block::putU32(firmware.settingsBlock.data(), 64, 60);
      store.install(firmware);
    });
    std::vector<uint8_t> conf(B1::defaultConf(), B1::defaultConf() + B1::ConfSize);
    conf[15] = 0;
    store.putFile(KVR_FamilyConfFile::FileName, conf);
    host.plug(sim);
    ASSERT_TRUE(host.waitIdle());
    makeBus();
    ASSERT_TRUE(bus->enumerate(false, false, false));
    ASSERT_EQ(bus->getDeviceCount(), 1u);
    model = dynamic_cast<SimBrane1AUsb*>(bus->getDevice(0u));
    ASSERT_NE(model, nullptr);
    ASSERT_TRUE(model->open(true)) << KVR_Object::getLastError();
    sim->log().clear();
  }
  KVR_Variant value(uint32_t id) {
    KVR_Variant read;
    model->getSettingValue(id, read);
    return read;
  }

  SimBrane1Registered registered;
  SimFileStore store;
  std::shared_ptr<SimUsbDevice> sim;
  SimBrane1AUsb* model = nullptr;
};

TEST_F(Brane1AUsbTest, BlockAndConfFileTravelOverUsbAndTheStoreRestarts) {
  ASSERT_NO_FATAL_FAILURE(listAndOpen());
  EXPECT_EQ(value(SUID_TimeZone).toInt(), 60);
  EXPECT_FALSE(value(B1::SUID_PortsTriggering).toBool()) << "read from the device's file";
  ASSERT_NE(model->getSettingItemByUID(SUID_TimeZone), nullptr);
  EXPECT_EQ(model->getSettingItemByUID(SUID_Ntp), nullptr) << "the clock group has no time server";

  model->setSettingValue(B1::SUID_PortsTriggering, KVR_Variant(true));
  model->setSettingValue(SUID_TimeZone, KVR_Variant(-120));
  ASSERT_TRUE(model->storeSettings(false)) << KVR_Object::getLastError();
  EXPECT_EQ(sim->log().count(simusb::out(0x32, 0, 0, {0x00})), 1u) << sim->log().dump();
  EXPECT_EQ(store.files().at(KVR_FamilyConfFile::FileName)[15], 1);
  int32_t zone = 0;
  sim->withFirmware(
      [&](SimFirmware& firmware) { zone = static_cast<int32_t>(block::getU32(firmware.settingsBlock.data(), 64)); });
  EXPECT_EQ(zone, -120);
  EXPECT_EQ(value(SUID_TimeZone).toInt(), -120) << "the same object, open again";
}

}  // namespace

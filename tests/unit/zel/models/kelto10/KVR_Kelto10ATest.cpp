#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "kavrone/runtime/values/KVR_DayMonth.h"
#include "kavrone/runtime/values/KVR_SettingUids.h"
#include "kavrone/zel/models/kelto10/KVR_Kelto10A.h"
#include "sim/SimEsp82xxModule.h"
#include "sim/models/kelto10/SimFamilyKelto10A.h"
#include "sim/usb/capabilities/SimShowMemory.h"
#include "support/TestErrors.h"
#include "support/families/Kelto10AMemory.h"
#include "support/shows/OwnedCsaShow.h"
#include "unit/zel/usb/SimUsbBusFixture.h"

namespace {

using block = KVR_FamilyBlock;
using Bytes = std::vector<uint8_t>;

constexpr uint32_t Serial = 180001;

Bytes slice(const Bytes& bytes, size_t offset, size_t length) {
  return Bytes(bytes.begin() + static_cast<long>(offset), bytes.begin() + static_cast<long>(offset + length));
}

// Stores a format 3 show with scenes 0 and 1 whose starting scene is 1.
void storeShow(Kelto10AMemory& device) {
  OwnedShow show;
  show.add(0);
  show.add(1);
  show.setStartScene(1);
  ASSERT_TRUE(device.writeShow(show, "Show1", true)) << KVR_Object::getLastErrorDescription();
  device.showWrites = 0;
}

struct Kelto10AFixture : ::testing::Test {
  void SetUp() override {
    ASSERT_TRUE(device.reloadSettings());
    ASSERT_TRUE(device.areSettingsSynchronized(false));
  }
  Kelto10AMemory device{Serial};
};

using Kelto10ATest = Kelto10AFixture;

TEST_F(Kelto10ATest, RestoredDefaultsKeepTheDevicesIdentityAndDoNotRestart) {
  ASSERT_TRUE(device.restoreDefaultSettings(true));
  ASSERT_EQ(device.blockWrites.size(), 1u);
  const Bytes& sent = device.blockWrites[0];
  ASSERT_EQ(sent.size(), 200u);
  EXPECT_EQ(slice(sent, 0, 12), slice(device.deviceBlock, 0, 12));
  EXPECT_EQ(block::getU32(sent.data(), 0), Serial);
  EXPECT_EQ(block::getU32(sent.data(), 4), Kelto10AMemory::Reserved1);
  EXPECT_EQ(block::getU32(sent.data(), 8), Kelto10AMemory::Reserved2);
  EXPECT_EQ(slice(sent, 12, 20), Bytes({'K', 'e', 'l', 't', 'o', '1', '0', 'A', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(slice(sent, 32, 4), Bytes({0x1F, 0x03, 0x1B, 0x0A}));
  for (size_t universe = 0; universe < 3; ++universe) {
    EXPECT_EQ(slice(sent, 36 + 8 * universe, 8), Bytes({0x64, 0, 0x12, 0, 0x02, 0, 0x01, 0})) << universe;
  }
  EXPECT_EQ(slice(sent, 60, 8), Bytes({0x35, 0x21, 0x01, 0x35, 0xD4, 0xFE, 0xFF, 0xFF}));
  EXPECT_DOUBLE_EQ(block::getDouble(sent.data(), 72), 40.75);
  EXPECT_DOUBLE_EQ(block::getDouble(sent.data(), 80), -73.95);
  EXPECT_EQ(sent[94], 1);
  EXPECT_EQ(block::getText(sent.data(), 95, 32), KVR_Kelto10A::DefaultNtpServer);
  const std::pair<size_t, uint8_t> marked[] = {{127, 3}, {128, 1}, {195, 0x7E}, {196, 0x09}, {199, 1}};
  for (const auto& [offset, value] : marked) EXPECT_EQ(sent[offset], value) << offset;
  EXPECT_EQ(device.restarts.load(), 0);
  EXPECT_EQ(device.getName().toUtf8String(), "Kelto10A");

  // With a restart the block is read back from the restarted device.
  const int reads = device.blockReads.load();
  ASSERT_TRUE(device.restoreDefaultSettings(false));
  EXPECT_EQ(device.restarts.load(), 1);
  EXPECT_EQ(device.blockReads.load(), reads + 1);
}

TEST_F(Kelto10ATest, UniversesShareTheChannelAllowance) {
  const unsigned expected[] = {512, 512, 0, 0};
  for (uint32_t index = 0; index < 4; ++index) {
    KVR_DmxUniverseConfiguration configuration(7, false, false, false);
    ASSERT_TRUE(device.getUniverseConfiguration(index, configuration));
    EXPECT_EQ(configuration.channelsCount, expected[index]) << index;
    EXPECT_TRUE(configuration.input && configuration.output && configuration.rdm) << index;
  }
}

TEST_F(Kelto10ATest, StoreWritesOnlyWhatChangedAndLeavesAnErasedShowAlone) {
  ASSERT_EQ(device.getShowVersionIntoDevice(), KVR_Kelto10A::NoShowVersion);
  EXPECT_TRUE(device.storeSettings(true));
  EXPECT_TRUE(device.blockWrites.empty()) << "nothing changed since the read";

  KVR_Variant zone(60);
  device.setSettingValue(SUID_TimeZone, zone);
  ASSERT_TRUE(device.storeSettings(false));
  EXPECT_EQ(device.blockWrites.size(), 1u);
  EXPECT_EQ(device.restarts.load(), 1);
  EXPECT_EQ(device.showWrites, 0);
  EXPECT_EQ(device.showMemory, Bytes(256, 0xFF));
  EXPECT_TRUE(device.storeSettings(true));
  EXPECT_EQ(device.blockWrites.size(), 1u);

  // Another device's block is refused by the guarded writer.
  std::array<uint8_t, KVR_Kelto10A::BlockSize> other = device.m_settingsBlock;
  block::putU32(other.data(), 0, Serial + 1);
  clearError();
  EXPECT_FALSE(device.KVR_ZelDevice::writeSettingsBlock<KVR_Kelto10A::BlockSize>(other));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_OperationNotPermitted);
  EXPECT_EQ(device.blockWrites.size(), 1u);
}

TEST_F(Kelto10ATest, TheStartingSceneReachesTheStoredShowBeforeTheBlock) {
  ASSERT_NO_FATAL_FAILURE(storeShow(device));
  KVR_Variant scene;
  device.getSettingValue(SUID_StartingScene, scene);
  EXPECT_EQ(scene.getInternalType(), KVR_Variant::NamedVariantType);
  EXPECT_EQ(scene.toInt(), 1);

  // A change of another setting leaves the show's scene as stored.
  device.setSettingValue(SUID_NtpEnable, KVR_Variant(false));
  ASSERT_TRUE(device.storeSettings(true));
  EXPECT_EQ(device.showWrites, 0);

  device.setSettingValue(SUID_StartingScene, KVR_Variant(0u));
  ASSERT_TRUE(device.storeSettings(true));
  EXPECT_EQ(device.showWrites, 1);
  EXPECT_EQ(device.showMemory[8], 0);

  device.setStartScene(7);
  KVR_Variant unknown;
  device.getSettingValue(SUID_StartingScene, unknown);
  EXPECT_EQ(unknown.getInternalType(), KVR_Variant::BoolType);
  EXPECT_FALSE(unknown.toBool());

  // A show that cannot take the scene stops the store before the block.
  device.showMemory[0] = 4;
  device.blockWrites.clear();
  device.setSettingValue(SUID_TimeZone, KVR_Variant(0));
  EXPECT_FALSE(device.storeSettings(true));
  EXPECT_TRUE(device.blockWrites.empty());
  EXPECT_FALSE(device.areSettingsSynchronized(false));
}

TEST(Kelto10AStartScene, ASceneNeverReadIsNotWrittenBackAsUnknown) {
  // No reload: the family holds no scene of its own yet.
  Kelto10AMemory device(Serial);
  ASSERT_NO_FATAL_FAILURE(storeShow(device));
  device.setSettingValue(SUID_TimeZone, KVR_Variant(30));
  ASSERT_TRUE(device.storeSettings(true));
  EXPECT_EQ(device.showWrites, 0);
  EXPECT_EQ(device.showMemory[8], 1);
}

TEST_F(Kelto10ATest, ClockFieldsAndTimingsLieAtTheModelsOffsets) {
  for (int zone : {-720, 720}) {
    device.setSettingValue(SUID_TimeZone, KVR_Variant(zone));
    EXPECT_EQ(static_cast<int32_t>(block::getU32(device.m_settingsBlock.data(), 64)), zone);
    KVR_Variant read;
    device.getSettingValue(SUID_TimeZone, read);
    EXPECT_EQ(read.toInt(), zone);
  }
  KVR_DayMonth summer;
  summer.day = 31;
  summer.month = 3;
  device.setSettingValue(SUID_SimpleSummerDST, KVR_Variant(summer));
  EXPECT_EQ(device.m_settingsBlock[32], 31);
  EXPECT_EQ(device.m_settingsBlock[33], 3);
  KVR_Variant date;
  device.getSettingValue(SUID_SimpleSummerDST, date);
  EXPECT_EQ(date.to_KVR_DayMonth().day, 31);
  EXPECT_EQ(date.to_KVR_DayMonth().month, 3);

  const std::string name32 = "ntp-server-of-exactly-32-chars.x";
  ASSERT_EQ(name32.size(), 32u);
  device.m_settingsBlock[127] = 0x5A;
  device.setSettingValue(SUID_Ntp, KVR_Variant(name32));
  EXPECT_EQ(device.m_settingsBlock[127], 0x5A) << "stored unterminated";
  KVR_Variant ntp;
  device.getSettingValue(SUID_Ntp, ntp);
  EXPECT_EQ(ntp.toString(), name32);

  device.setSettingValue(10, KVR_Variant(0x1234));
  EXPECT_EQ(device.m_settingsBlock[88], 0x34);

  const unsigned short timings[4] = {0x0102, 0x0304, 0x0506, 0x0708};
  ASSERT_TRUE(device.setUniverseTimings(2, timings));
  EXPECT_EQ(slice(Bytes(device.m_settingsBlock.begin(), device.m_settingsBlock.end()), 52, 8),
            Bytes({2, 1, 4, 3, 6, 5, 8, 7}));
  EXPECT_FALSE(device.areSettingsSynchronized(false));
  clearError();
  EXPECT_FALSE(device.setUniverseTimings(3, timings));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_OutOfBounds);

  // An id the family does not answer leaves the variant as it was.
  KVR_Variant untouched(5);
  device.getSettingValue(SUID_Password, untouched);
  device.getSettingValue(SUID_DnsServer, untouched);
  EXPECT_EQ(untouched.toInt(), 5);
}

TEST_F(Kelto10ATest, TheTreeListsTheModelsItemsInOrder) {
  const uint32_t expected[] = {0, 9, 4, 3, 2, 5, 6, 7, 8, 18, 17, 20, 19, 21};
  ASSERT_EQ(device.getSettingsCount(), std::size(expected));
  for (uint32_t i = 0; i < std::size(expected); ++i) {
    EXPECT_EQ(device.getSettingItem(i)->getID(), expected[i]) << i;
  }
  const KVR_SettingItem* name = device.getSettingItem(0u);
  EXPECT_FALSE(name->isEnabled());
  EXPECT_FALSE(name->getHint().empty());
  EXPECT_EQ(name->getValue().toString(), "Desk");

  EXPECT_EQ(device.getPeripheralFirmwareCount(), 1u);
  EXPECT_EQ(device.getPeripheralName(0), "ESP82xx");
  clearError();
  EXPECT_EQ(device.getPeripheralName(1), "");
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_OutOfBounds);
}

TEST_F(Kelto10ATest, InternetItemsAreKeptInTheBlock) {
  ASSERT_TRUE(device.restoreDefaultSettings(true));
  KVR_Variant port;
  device.getSettingValue(SUID_Port, port);
  EXPECT_EQ(port.toUint32(), 0x097Eu);

  // The defaults turn UPnP IGD on: the public ports are the router's.
  device.setSettingValue(SUID_PublicTcpPort, KVR_Variant(1111u));
  device.upnpKnown = true;
  device.upnp.publicTcpPort = 50001;
  device.upnp.publicUdpPort = 8081;
  KVR_Variant tcp;
  device.getSettingValue(SUID_PublicTcpPort, tcp);
  EXPECT_EQ(tcp.toUint32(), 50001u);
  device.setSettingValue(SUID_UpnpIgdEnabled, KVR_Variant(false));
  EXPECT_EQ(device.m_settingsBlock[127], 1);
  device.getSettingValue(SUID_PublicTcpPort, tcp);
  EXPECT_EQ(tcp.toUint32(), 1111u);

  // The facet's port items show the router's ports read-only; when the
  // module cannot tell them, the stored ports stay.
  ASSERT_GT(device.getSettingsCount(), 0u);
  device.addUpnpSettingItems();
  KVR_SettingItem* tcpItem = device.getSettingItemByUID(SUID_PublicTcpPort);
  ASSERT_NE(tcpItem, nullptr);
  device.setSettingValue(SUID_UpnpIgdEnabled, KVR_Variant(true));
  EXPECT_EQ(tcpItem->getValue().toUint32(), 50001u);
  EXPECT_FALSE(tcpItem->isEnabled());
  device.upnpKnown = false;
  device.m_networkSettings.requestItemRefresh();
  EXPECT_EQ(tcpItem->getValue().toUint32(), 1111u);
  EXPECT_EQ(block::getU16(device.m_settingsBlock.data(), 197), 1111);

  device.setSettingValue(SUID_RemotePassword, KVR_Variant(KVR_WString("secret")));
  EXPECT_EQ(device.m_settingsBlock[130], 6);
  EXPECT_EQ(block::getText(device.m_settingsBlock.data(), 163, 32), "secret");

  // No password leaves the process with a handed-over block.
  device.setSettingValue(SUID_SoftwarePassword, KVR_Variant(KVR_WString("other")));
  device.KVR_ZelDevice::setPassword("pw");
  ASSERT_TRUE(device.storeSettings(true));
  std::vector<unsigned char> handedOver;
  ASSERT_TRUE(device.readSettingsBlockForHandOver(handedOver));
  ASSERT_EQ(handedOver.size(), 200u);
  EXPECT_EQ(slice(handedOver, 129, 66), Bytes(66, 0));
  EXPECT_EQ(slice(handedOver, 22, 10), Bytes(10, 0));
  EXPECT_EQ(slice(handedOver, 195, 2), Bytes({0x7E, 0x09}));
}

// The USB variant listed on a simulated bus and open, its show memory
// erased.
class Kelto10AUsbTest : public SimUsbBusFixture {
 protected:
  void SetUp() override {
    SimUsbBusFixture::SetUp();
    sim = makeDevice(SimKelto10AUsb::ProductId, 0x210, "02BF21");  // serial 180001
    sim->withFirmware([&](SimFirmware& firmware) {
      memory = SimShowMemory::install(firmware, 0x20000);
      firmware.settingsBlock[64] = 0x2C;  // time zone 300
      firmware.settingsBlock[65] = 0x01;
    });
    host.plug(sim);
    ASSERT_TRUE(host.waitIdle());
    makeBus();
    ASSERT_TRUE(bus->enumerate(false, false, false));
    ASSERT_EQ(bus->getDeviceCount(), 1u);
    device = dynamic_cast<SimKelto10AUsb*>(bus->getDevice(0u));
    ASSERT_NE(device, nullptr);
    ASSERT_TRUE(device->open(true)) << KVR_Object::getLastError();
    sim->log().clear();
  }
  void TearDown() override {
    device = nullptr;
    SimUsbBusFixture::TearDown();
  }
  Bytes deviceBlock() {
    return sim->withFirmware([](SimFirmware& firmware) { return slice(firmware.settingsBlock, 0, 200); });
  }
  Bytes showBytes() {
    return sim->withFirmware([&](SimFirmware&) { return slice(memory->bytes, 0, 16); });
  }

  SimKelto10ARegistered registered;
  std::shared_ptr<SimUsbDevice> sim;
  std::shared_ptr<SimShowMemory> memory;
  SimKelto10AUsb* device = nullptr;
};

TEST_F(Kelto10AUsbTest, TheBlockTravelsOverTheSettingsRequestAndAStoreRestarts) {
  EXPECT_EQ(device->getSerialNumber(), 180001u);
  KVR_Variant zone;
  device->getSettingValue(SUID_TimeZone, zone);
  EXPECT_EQ(zone.toInt(), 300) << "read over 0x02 at open";

  const Bytes show = showBytes();
  device->setSettingValue(SUID_TimeZone, KVR_Variant(-720));
  ASSERT_TRUE(device->storeSettings(false)) << KVR_Object::getLastError();
  EXPECT_EQ(sim->log().count(simusb::out(0x32, 0, 0, {0x00})), 1u) << sim->log().dump();
  EXPECT_EQ(block::getU32(deviceBlock().data(), 64), static_cast<uint32_t>(-720));
  EXPECT_EQ(showBytes(), show) << "an erased show memory is left alone";
  EXPECT_EQ(device->getDeviceState(), KVR_DeviceState_Open);

  // A show memory that cannot take the starting scene stops the store
  // before the block and the restart.
  sim->withFirmware([&](SimFirmware&) { memory->bytes[0] = 4; });
  sim->log().clear();
  device->setSettingValue(SUID_TimeZone, KVR_Variant(720));
  EXPECT_FALSE(device->storeSettings(false));
  EXPECT_EQ(block::getU32(deviceBlock().data(), 64), static_cast<uint32_t>(-720));
  EXPECT_EQ(sim->log().count(simusb::out(0x32, 0, 0, {0x00})), 0u);
  settle();
}

// The module a Wi-Fi variant talks to, made before the driver that listens
// to it and gone after it.
struct ModuleHolder {
  explicit ModuleHolder(KVR_Device* owner) : module(owner) {}
  SimEsp82xxModule module;
};

// An in-memory variant whose Wi-Fi module is the scripted one.
class Kelto10AWifi : public KVR_Kelto10A, public MemoryZelTransport, public ModuleHolder, public KVR_WifiEsp82xx {
 public:
  Kelto10AWifi()
      : KVR_Object("Kelto10AWifi"),
        KVR_CsaForCsaDevices(this),
        KVR_ZelRtc(this),
        KVR_WifiInterface(this),
        ModuleHolder(this),
        KVR_WifiEsp82xx(this, &module, nullptr) {
    setDeviceBlock(Serial, BlockSize);
    module.startAt();
    module.on("AT\r\n", "\r\nOK\r\n");
  }
  ~Kelto10AWifi() override { clearSettingItems(); }

  KVR_DeviceTypeId getDeviceTypeId() const override { return 60; }
  bool isInterfaceSupported(KVR_InterfaceType type) const override {
    return type == KVR_InterfaceType_Internet || KVR_ZelDevice::isInterfaceSupported(type);
  }
  using KVR_Device::getInterface;
  KVR_Interface* getInterface(KVR_InterfaceType type) override {
    if (type == KVR_InterfaceType_Internet) return static_cast<KVR_InternetInterface*>(this);
    return KVR_ZelDevice::getInterface(type);
  }
  using KVR_Kelto10A::m_settingsBlock;
  using KVR_Kelto10A::storeSettings;

  uint64_t readShowMemorySize() override { return 0; }
  bool writeBinaryShow(const std::vector<unsigned char>&) override { return false; }
  bool readBinaryShowPart(uint64_t, uint8_t* buffer, uint32_t length) override {
    std::memset(buffer, 0xFF, length);
    return true;
  }
  bool readBinaryShow(std::vector<unsigned char>&) override { return false; }
  bool enterStandAloneMode() override { return false; }
  bool leaveStandAloneMode() override { return false; }
  bool isInStandAloneMode() override { return false; }
  bool getRtc(RtcData&) override { return false; }
  bool setRtc(const RtcData&) override { return false; }
  int getDstRuleLevel() override { return 1; }
  KVR_DmxUniverse* pCreateDmxUniverse(unsigned int) override { return nullptr; }
  unsigned int getUniversesCount() override { return UniverseCount; }
  bool setDmxIoMode() override { return KVR_ZelDevice::setDmxIoMode(2); }
  using KVR_ZelDevice::setDmxIoMode;

  bool getNetworkStatus(NetworkStatus& status) override {
    status = NetworkStatus_Ready;
    return true;
  }
  bool pReadModuleStatus(NetworkStatus& status) override { return getNetworkStatus(status); }
  bool resetModuleHardware() override { return true; }
  bool checkNetworkConnection(uint32_t) override { return false; }

 protected:
  uint32_t pReadModuleState() override { return 2; }
  void takeReadBlock(const std::vector<uint8_t>& read) override {
    std::memcpy(m_settingsBlock.data(), read.data(), BlockSize);
  }
};

TEST(Kelto10AWifiTest, EthernetItemsGoThroughTheModule) {
  ScaledWifiClock timing(20);
  Kelto10AWifi device;
  ASSERT_TRUE(device.reloadSettings());
  const uint32_t expected[] = {0, 9, 4, 3, 2, 5, 6, 7, 8, 18, 17, 20, 19, 21, 11, 12, 13, 14, 15, 16};
  ASSERT_EQ(device.getSettingsCount(), std::size(expected));
  for (uint32_t i = 0; i < std::size(expected); ++i) {
    EXPECT_EQ(device.getSettingItem(i)->getID(), expected[i]) << i;
  }

  device.getSettingItemByUID(SUID_EthernetEnabled)->setValue(KVR_Variant(true), true);
  EXPECT_EQ(device.m_settingsBlock[92], 1);
  device.module.on("AT+CIPSTA_DEF?",
                   "+CIPSTA_DEF:ip:\"10.0.0.9\"\r\n+CIPSTA_DEF:gateway:\"10.0.0.1\"\r\n"
                   "+CIPSTA_DEF:netmask:\"255.0.0.0\"\r\n\r\nOK\r\n");
  EXPECT_EQ(device.getSettingItemByUID(SUID_Address)->getValue().toUint32(),
            KVR_HostAddress(10, 0, 0, 9).toIPv4Address());

  // Id 27 is handed to the module's items and ignored there.
  const std::array<uint8_t, KVR_Kelto10A::BlockSize> before = device.m_settingsBlock;
  const size_t sent = device.module.sentCount();
  device.setSettingValue(SUID_DnsServer, KVR_Variant(0x01020304u));
  KVR_Variant untouched(5);
  device.getSettingValue(SUID_DnsServer, untouched);
  EXPECT_EQ(untouched.toInt(), 5);
  EXPECT_EQ(device.m_settingsBlock, before);
  EXPECT_EQ(device.module.sentCount(), sent);
}

}  // namespace

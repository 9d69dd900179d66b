#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "kavrone/facets/KVR_FirmwareImageRegistry.h"
#include "kavrone/facets/KVR_ModelKeyData.h"
#include "kavrone/runtime/values/KVR_SettingUids.h"
#include "kavrone/zel/models/kelto10/KVR_Kelto10ANet.h"
#include "support/DefaultPasswords.h"
#include "unit/zel/common/ZelNetWifiModelFixture.h"

namespace {

using Model = KVR_Kelto10ANet;
using Universe = KVR_DmxUniverse;

class RecordingZones : public KVR_RemoteControlInterface::StateListener {
 public:
  void onZoneRecord(const unsigned char*) override { ++count; }
  std::atomic<int> count{0};
};

class Kelto10ANetTest : public ZelNetWifiModelFixture<Model, SimZelNetKelto10A> {
 protected:
  explicit Kelto10ANetTest(uint16_t firmware = 22, uint32_t serial = 180000, uint8_t host = 151)
      : ZelNetWifiModelFixture(host, firmware, serial) {}

  // The block the simulator holds, with the byte at offset changed.
  void deviceBlockByte(size_t offset, uint8_t value) {
    std::vector<uint8_t> block = sim->block();
    block[offset] = value;
    sim->device.setSettingsBlock(block);
  }
};

class Kelto10ANetOldTest : public Kelto10ANetTest {
 protected:
  Kelto10ANetOldTest() : Kelto10ANetTest(9, 180000, 152) {}
};

class Kelto10ANetFirstTest : public Kelto10ANetTest {
 protected:
  Kelto10ANetFirstTest() : Kelto10ANetTest(1, 179000, 153) {}
};

TEST_F(Kelto10ANetTest, TheModelAnswersItsConstants) {
  Model* device = manualModel();
  EXPECT_EQ(device->getDeviceTypeId(), 57);
  EXPECT_EQ(device->getClassName(), "KVR_Kelto10A");
  EXPECT_EQ(device->getOwnerBusType(), KVR_BusType_ZelNet);
  EXPECT_EQ(device->getFamilyIndex(), 7);
  EXPECT_EQ(device->getFrameSize(), 600u);
  EXPECT_EQ(device->getMinSerialNumber(), 175001u);
  EXPECT_EQ(device->getMaxSerialNumber(), 210000u);
  EXPECT_EQ(device->getMinFirmwareVersion(), 0u);
  EXPECT_EQ(device->getMaxFirmwareVersion(), 0x22u);
  EXPECT_EQ(device->getSettingsBlockSize(), 200u);
  EXPECT_EQ(device->getUniversesCount(), 2u);
  EXPECT_EQ(device->getPeripheralFirmwareCount(), 0u);
  EXPECT_EQ(device->getModelConstant(), 1530u);
  EXPECT_EQ(device->getDeviceFirmwareVersion(), 0x22u);
  EXPECT_EQ(device->getAliveRequestSize(), 44u);

  EXPECT_EQ(device->getLibraryFirmareVersion(KVR_FirmwareChannel_Stable), 0x22u);
  EXPECT_EQ(device->getLibraryFirmareVersion(KVR_FirmwareChannel_Beta), 0x21u);
  EXPECT_EQ(device->getLibraryFirmareVersion(KVR_FirmwareChannel_Testing), 0x23u);
  clearError();
  EXPECT_EQ(device->getLibraryFirmareVersion(static_cast<KVR_FirmwareChannel>(3)), 0u);
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_InvalidArgument);

  // The refusals.
  std::vector<unsigned char> bytes;
  clearError();
  EXPECT_FALSE(device->readSettingsBlockBytes(bytes));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_NotSupported);
  clearError();
  EXPECT_FALSE(device->sendEvent("Scene 1", KVR_RemoteControlInterface::EventType1, true));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_NotSupported);
  clearError();
  EXPECT_FALSE(device->resetModuleHardware());
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_NotSupported);
  EXPECT_TRUE(device->getSupportedProperties().empty());
  EXPECT_TRUE(device->getSupportedEvent().empty());
  EXPECT_TRUE(device->getSupportedEventType("Scene 1").empty());
  EXPECT_TRUE(device->isInterfaceSupported(KVR_InterfaceType_RemoteControl));
}

TEST_F(Kelto10ANetTest, TheBusBuildsTheModelForRowSeven) {
  const auto discovery = KVR_ZelNetBus::registeredDiscoveryCreator(KVR_ZelNetBus::Kelto10A);
  const auto manual = KVR_ZelNetBus::registeredManualCreator(KVR_ZelNetBus::Kelto10A);
  ASSERT_NE(discovery, nullptr);
  ASSERT_NE(manual, nullptr);
  KVR_ZelNetBus::DiscoveryEntry entry;
  entry.row = 7;
  entry.record = sim->device.record();
  entry.address = KVR_HostAddress(sim->device.address());
  KVR_ZelNetDevice* built = discovery(entry, KVR_HostAddress(255, 0, 0, 0), bus.get());
  ASSERT_NE(dynamic_cast<KVR_Kelto10ANet*>(built), nullptr);
  EXPECT_EQ(built->getDeviceTypeId(), 57);
  // The session port is the record's.
  EXPECT_EQ(built->getTcpPort(), sim->device.sessionPort());
  EXPECT_FALSE(built->isManual());
  EXPECT_TRUE(bus->listDevice(built));
}

TEST_F(Kelto10ANetTest, AFullOpenAgreesTheKeyBeforeTheFirstEncipheredFrame) {
  // Discovered: its DMX datagrams go to the device's UDP port.
  Model* device = discoveredModel();
  // Ready, ready, then the new key to confirm.
  sim->dmx.setStates({1, 1, 3});
  ASSERT_TRUE(device->open(true)) << KVR_Object::getLastError();
  const std::vector<uint16_t> opcodes = sessionOpcodes();
  auto first = [&](uint16_t opcode) { return std::find(opcodes.begin(), opcodes.end(), opcode) - opcodes.begin(); };
  EXPECT_EQ(std::count(opcodes.begin(), opcodes.end(), C::OpStartDmxSession), 1);
  const std::vector<std::vector<uint8_t>> modes = sessionFrames(C::OpSetMode);
  ASSERT_EQ(modes.size(), 1u);
  EXPECT_EQ(C::readU16(modes[0].data() + 10), 2);
  EXPECT_LT(first(C::OpStartDmxSession), first(C::OpSetMode));
  EXPECT_LT(first(C::OpSettingsRead), first(C::OpSetMode));
  EXPECT_LT(first(C::OpSetMode), first(C::OpCryptoState));
  EXPECT_LT(first(C::OpSetMode), first(C::OpHostPublicKey));
  // One block of 200 bytes fits one read frame.
  EXPECT_EQ(sessionFrames(C::OpSettingsRead).size(), 1u);
  EXPECT_EQ(device->getSerialNumber(), 180000u);

  Universe* universe = device->getDmxUniverse(1);
  ASSERT_NE(universe, nullptr);
  ASSERT_TRUE(universe->setIoMode(Universe::IoMode_Output)) << KVR_Object::getLastError();
  KVR_DmxSecuredBuffer frame(512);
  for (unsigned int i = 0; i < 512; ++i) frame.setValue(i, static_cast<uint8_t>(i * 3 + 1));
  ASSERT_TRUE(universe->sendDmx(frame)) << KVR_Object::getLastError();
  ASSERT_TRUE(sim->dmx.waitForFrames(1, 1));
  const std::vector<uint8_t> sent = sim->dmx.frames(1).front();
  ASSERT_EQ(sent.size(), 576u);
  EXPECT_EQ(C::readU16(sent.data() + 8), C::OpCryptDmxOutput);
  // The key was confirmed (17) before the frame went.
  EXPECT_EQ(sim->sessionRequests(C::OpCryptoActivate), 1u);
  // The simulator deciphered bytes 32 to 575; the slots lie from 64.
  for (unsigned int i = 0; i < 512; ++i) ASSERT_EQ(sent[64 + i], static_cast<uint8_t>(i * 3 + 1)) << i;
}

TEST_F(Kelto10ANetTest, AFullOpenWithoutTheModelKeyFailsNamingIt) {
  KVR_ModelKeyData::getInstance().unregisterItem(Model::KeyHolder, KVR_ModelKeyData::EccDeviceKey);
  Model* device = manualModel();
  clearError();
  EXPECT_FALSE(device->open(true));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_NotSupported);
  EXPECT_NE(KVR_Object::getLastErrorDescription().find("ECC_DEVICE_KEY"), std::string::npos)
      << KVR_Object::getLastErrorDescription();
  EXPECT_EQ(sim->sessionRequests(C::OpHostPublicKey), 0u);
  EXPECT_FALSE(device->isOpen());
  EXPECT_EQ(device->getDeviceState(), KVR_DeviceState_Error);
}

TEST_F(Kelto10ANetTest, AFullOpenWithAKeyOffTheCurveFails) {
  // The key from a file, as a host leaves it: x = 2^256 - 1 is no point.
  KVR_ModelKeyData::getInstance().unregisterItem(Model::KeyHolder, KVR_ModelKeyData::EccDeviceKey);
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("kavrone-kelto10anet-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder / "keys" / Model::KeyHolder);
  {
    std::ofstream key(folder / "keys" / Model::KeyHolder / "ECC_DEVICE_KEY.bin", std::ios::binary);
    std::vector<char> bytes(33, static_cast<char>(0xFF));
    bytes[0] = 0x02;
    key.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  KVR_FirmwareImageRegistry::setResourcesPath(folder.string());
  Model* device = manualModel();
  clearError();
  EXPECT_FALSE(device->open(true));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_InternalError);
  EXPECT_EQ(sim->sessionRequests(C::OpHostPublicKey), 0u);
  KVR_FirmwareImageRegistry::setResourcesPath("");
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
}

TEST_F(Kelto10ANetTest, AHandOverCarriesNoInternetPassword) {
  std::vector<uint8_t> block = sim->block();
  block[130] = 4;
  std::fill(block.begin() + 163, block.begin() + 167, 'r');
  block[129] = 4;
  std::fill(block.begin() + 131, block.begin() + 135, 's');
  sim->device.setSettingsBlock(block);
  Model* device = manualModel();
  ASSERT_TRUE(device->open(true)) << KVR_Object::getLastError();
  std::vector<unsigned char> handed;
  ASSERT_TRUE(device->readSettingsBlockForHandOver(handed)) << KVR_Object::getLastError();
  ASSERT_EQ(handed.size(), 200u);
  for (size_t at : {129, 130}) EXPECT_EQ(handed[at], 0) << at;
  for (size_t at = 131; at < 195; ++at) ASSERT_EQ(handed[at], 0) << at;
}

TEST_F(Kelto10ANetTest, APartialOpenSendsNoModeAndAgreesNoKey) {
  Model* device = manualModel();
  ASSERT_TRUE(device->open(false)) << KVR_Object::getLastError();
  for (uint16_t opcode : {C::OpSetMode, C::OpHostPublicKey, C::OpCryptoState, C::OpCryptoActivate}) {
    EXPECT_EQ(sim->sessionRequests(opcode), 0u) << opcode;
  }
  EXPECT_EQ(sessionFrames(C::OpSettingsRead).size(), 1u);
  // From firmware 0x10 the module facets exist while communication is open.
  for (KVR_InterfaceType type : {KVR_InterfaceType_Internet, KVR_InterfaceType_Wifi, KVR_InterfaceType_At}) {
    EXPECT_TRUE(device->isInterfaceSupported(type)) << type;
    EXPECT_NE(device->getInterface(type), nullptr) << type;
  }
}

TEST_F(Kelto10ANetOldTest, OldFirmwareHasNoModuleFacetsAndSendsNoLine) {
  Model* device = manualModel();
  EXPECT_EQ(device->getAliveRequestSize(), 42u);
  ASSERT_TRUE(device->open(true)) << KVR_Object::getLastError();
  for (KVR_InterfaceType type : {KVR_InterfaceType_Internet, KVR_InterfaceType_Wifi, KVR_InterfaceType_At}) {
    EXPECT_FALSE(device->isInterfaceSupported(type)) << type;
  }
  EXPECT_TRUE(sim->module.commands().empty());
  EXPECT_EQ(sim->sessionRequests(C::OpAtLine), 0u);
  EXPECT_FALSE(device->isUpnpIgdSupported());
  EXPECT_FALSE(device->isCustomApListSupported());
  // Input from 0x02, RDM only from 0x10.
  Universe* universe = device->getDmxUniverse(0);
  ASSERT_NE(universe, nullptr);
  EXPECT_TRUE(universe->isIoModeSupported(Universe::IoMode_Input));
  EXPECT_FALSE(universe->isIoModeSupported(Universe::IoMode_Rdm));
}

TEST_F(Kelto10ANetTest, OnlyTwoEncipheredUniversesExist) {
  Model* device = manualModel();
  ASSERT_TRUE(device->open(true)) << KVR_Object::getLastError();
  EXPECT_NE(dynamic_cast<KVR_ZelNetCryptDmxUniverse*>(device->getDmxUniverse(1)), nullptr);
  clearError();
  EXPECT_EQ(device->getDmxUniverse(2), nullptr);
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_OutOfBounds);
  Universe* universe = device->getDmxUniverse(0);
  EXPECT_EQ(universe->getIoMode(), Universe::IoMode_NotSet);
  EXPECT_TRUE(universe->isIoModeSupported(Universe::IoMode_Rdm));
}

TEST_F(Kelto10ANetFirstTest, FirstFirmwareUniversesAreOutputsOnly) {
  Model* device = manualModel();
  ASSERT_TRUE(device->open(true)) << KVR_Object::getLastError();
  const size_t queries = sim->sessionRequests(C::OpDmxInfo);
  Universe* universe = device->getDmxUniverse(0);
  ASSERT_NE(universe, nullptr);
  EXPECT_EQ(universe->getIoMode(), Universe::IoMode_Output);
  EXPECT_EQ(universe->getClassName(), "KVR_Kelto10ANet::KVR_Kelto10CryptDmxUniverse");
  // Nothing was asked of the device.
  EXPECT_EQ(sim->dmx.directions().size(), 0u);
  EXPECT_EQ(sim->sessionRequests(C::OpDmxInfo), queries);
  EXPECT_FALSE(universe->isIoModeSupported(Universe::IoMode_Input));
  clearError();
  EXPECT_FALSE(universe->setIoMode(Universe::IoMode_Input));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_NoError);
  EXPECT_EQ(universe->getIoMode(), Universe::IoMode_Output);
}

// The generic password below serial number 179001, the model's own from
// there on; a build without the one a serial number needs answers empty with
// 19 naming that setting.
TEST_F(Kelto10ANetTest, TheDefaultPasswordFollowsTheSerialNumber) {
  using S = KVR_DefaultPasswords::Setting;
  struct Case {
    uint32_t serial;
    int missing;  // a setting the build lacks, or -1
    std::string password;
  };
  const Case cases[] = {
      {179000, -1, testpasswords::WifiAccessPoint},
      {179001, -1, testpasswords::Kelto10AWifi},
      {209999, -1, testpasswords::Kelto10AWifi},
      {179000, KVR_DefaultPasswords::Kelto10AWifi, testpasswords::WifiAccessPoint},
      {179000, KVR_DefaultPasswords::WifiAccessPoint, ""},
      {179001, KVR_DefaultPasswords::WifiAccessPoint, testpasswords::Kelto10AWifi},
      {179001, KVR_DefaultPasswords::Kelto10AWifi, ""},
  };
  Model* device = discoveredModel();
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.serial << ", missing " << c.missing);
    std::optional<testpasswords::Missing> missing;
    if (c.missing >= 0) missing.emplace(S(c.missing));
    KVR_ZelNetConstant::Record record = sim->device.record();
    KVR_ZelNetConstant::writeU32(record.data() + C::RecordField::Serial, c.serial);
    device->pTakeRecord(record);
    clearError();
    EXPECT_EQ(device->getDefaultPassword(), c.password);
    if (c.password.empty()) {
      EXPECT_TRUE(testpasswords::failedForMissing(S(c.missing)));
    }
  }
}

TEST_F(Kelto10ANetTest, WithoutASessionTheCacheWaitsForTheRecordByUdp) {
  Model* device = discoveredModel();
  sim->device.setFault(C::OpProbe, {SimZelNetDevice::FaultKind::Silence});
  clearError();
  EXPECT_FALSE(device->loadSettingsCache(false));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_KvrTimeout);
  // Probes every 100 ms for 2,000 ms, and nothing on a session.
  EXPECT_GE(sim->device.log().count(SimZelNetLog::udpOpcodeIs(Dir::ToDevice, C::OpProbe)), 10u);
  EXPECT_EQ(sessionOpcodes().size(), 0u);
}

TEST_F(Kelto10ANetTest, ZoneDatagramsReachRemoteControlOnlyFromTheDevice) {
  Model* device = discoveredModel();
  RecordingZones listener;
  device->addListener(&listener);
  std::vector<uint8_t> zone = datagram(7, C::OpZone, 40);
  device->onDatagram(zone.data(), zone.size(), KVR_HostAddress(0x7F0000FE));
  EXPECT_EQ(listener.count.load(), 0);
  device->onDatagram(zone.data(), zone.size(), KVR_HostAddress(sim->device.address()));
  EXPECT_EQ(listener.count.load(), 1);
  device->removeListener(&listener);
}

TEST_F(Kelto10ANetTest, TheInternetItemsLieAtTheFamilysOffsets) {
  manualModel();
  ASSERT_TRUE(model->open(true)) << KVR_Object::getLastError();
  checkInternetItems({130, 163, 127, 89});
}

TEST_F(Kelto10ANetTest, OnlyInternetItemStoresMakeTheCacheReadAgain) {
  manualModel();
  ASSERT_TRUE(model->open(true)) << KVR_Object::getLastError();
  checkCacheInvalidation();
}

TEST_F(Kelto10ANetTest, AnUnknownModuleAddressIsNoAddress) {
  discoveredModel();
  KVR_Variant address(static_cast<uint32_t>(5));
  model->getSettingValue(SUID_Address, address);
  EXPECT_EQ(address.getInternalType(), KVR_Variant::HostAddressType);
  EXPECT_FALSE(address.to_KVR_HostAddress().isIpv4());
  EXPECT_EQ(address.to_KVR_HostAddress().toString(), "Invalid Address");
}

// A manual device is listed with its record's name before any open.
TEST_F(Kelto10ANetTest, AManualDeviceHasItsRecordsNameBeforeTheOpen) {
  Model* device = manualModel();
  EXPECT_EQ(device->getDeviceName().toUtf8String(), "SIMWIFI");
  EXPECT_EQ(bus->getDevice(0u), device);
}

// A discovered device whose last record said another program holds it is
// asked again before the open is refused.
TEST_F(Kelto10ANetTest, AnOpenAsksAgainWhetherAnotherProgramHoldsTheDevice) {
  bus->forwardReplies = true;
  sim->device.busyFlag = 1;
  Model* device = discoveredModel();
  EXPECT_EQ(device->getDeviceState(), KVR_DeviceState_BusyByAnotherApp);
  sim->device.busyFlag = 0;
  EXPECT_TRUE(device->open(true)) << KVR_Object::getLastError();
  // The open made its session. Whether the device is still open by now is
  // not asked: on a slow machine the alive job's shortened wait for its
  // reply may already have closed it, as it should.
  EXPECT_EQ(sim->device.acceptedSessions() + sim->device.reverseSessions(), 1);
}

// A device that still says it is held when asked again is refused: no
// session is opened, and it stays busy.
TEST_F(Kelto10ANetTest, AnOpenOfADeviceStillHeldIsRefused) {
  bus->forwardReplies = true;
  sim->device.busyFlag = 1;
  Model* device = discoveredModel();
  EXPECT_EQ(device->getDeviceState(), KVR_DeviceState_BusyByAnotherApp);
  const size_t probes = sim->device.log().count(SimZelNetLog::udpOpcodeIs(SimZelNetLog::Direction::ToDevice, 0));
  clearError();
  clock.waitInRealTime();
  EXPECT_FALSE(device->open(true));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_DeviceUsedByAnotherProgram);
  EXPECT_FALSE(device->isOpen());
  EXPECT_EQ(device->getDeviceState(), KVR_DeviceState_BusyByAnotherApp);
  // It was asked again before the refusal, and no session was opened.
  EXPECT_GT(sim->device.log().count(SimZelNetLog::udpOpcodeIs(SimZelNetLog::Direction::ToDevice, 0)), probes);
  EXPECT_EQ(sim->device.acceptedSessions() + sim->device.reverseSessions(), 0);
}

}  // namespace

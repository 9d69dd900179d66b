#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kavrone/dmx/KVR_DmxSecuredBuffer.h"
#include "kavrone/zel/models/brane1/KVR_Brane1ANet.h"
#include "kavrone/zel/models/brane1/KVR_Brane1BNet.h"
#include "kavrone/zel/models/kelto7/KVR_Kelto7BNet.h"
#include "sim/models/brane1/SimZelNetBrane1.h"
#include "support/LogCapture.h"
#include "unit/zel/net/ZelNetDeviceFixture.h"

namespace {

using C = KVR_ZelNetConstant;
using Dir = SimZelNetLog::Direction;

void noError() {
  KVR_Object::setErrorD(KVR_Error_NoError, "", false, __FILE__, __LINE__);
}

// A simulated Brane1 ("Brane_U1") and the library's device for it, built
// from its record by the factory the model registered with the bus.
class Brane1NetTest : public ZelNetDeviceFixture {
 protected:
  struct Rig {
    std::unique_ptr<SimZelNetDevice> sim;
    std::unique_ptr<SimZelNetBrane1> model;
    KVR_ZelNetDevice* device = nullptr;
  };

  Rig makeRig(uint8_t host, uint32_t serial, uint16_t firmware = 121, uint32_t storageKiB = 64) {
    Rig rig;
    // The simulated devices share one UDP port: the devices' port is one
    // setting.
    rig.sim =
        std::make_unique<SimZelNetDevice>(host, m_sharedPort, SimZelNetBrane1::identity(serial, firmware, storageKiB));
    rig.model = std::make_unique<SimZelNetBrane1>(*rig.sim);
    // Set once, before any device reads it.
    if (m_sharedPort == 0) {
      m_sharedPort = rig.sim->port();
      m_settings.devicePort = m_sharedPort;
    }
    rig.device = build(2, rig.sim->record(), KVR_HostAddress(rig.sim->address()));
    if (rig.device) {
      EXPECT_TRUE(bus->listDevice(rig.device));
    }
    return rig;
  }
  // What the bus's factory makes of a discovery reply of the row.
  KVR_ZelNetDevice* build(int row, const C::Record& record, const KVR_HostAddress& address) {
    const int model = KVR_ZelNetBus::netModelOf(row, C::readU32(record.data() + C::RecordField::Serial));
    if (model < 0) return nullptr;
    KVR_ZelNetBus::DiscoveryCreator create =
        KVR_ZelNetBus::registeredDiscoveryCreator(static_cast<KVR_ZelNetBus::NetModel>(model));
    if (!create) return nullptr;
    KVR_ZelNetBus::DiscoveryEntry entry;
    entry.row = row;
    entry.record = record;
    entry.address = address;
    return create(entry, KVR_HostAddress(255, 0, 0, 0), bus.get());
  }
  uint16_t m_sharedPort = 0;

  static std::vector<std::vector<uint8_t>> toDevice(SimZelNetDevice& sim, int opcode) {
    std::vector<std::vector<uint8_t>> found;
    for (const SimZelNetLog::Entry& entry : sim.log().entries()) {
      if (entry.tcp() && entry.direction == Dir::ToDevice && entry.opcode() == opcode) found.push_back(entry.bytes);
    }
    return found;
  }
};

TEST_F(Brane1NetTest, TheFactoryPicksTheModelBySerialNumber) {
  struct Case {
    int row;
    uint32_t serial;
    KVR_DeviceTypeId type;  // 0: nothing built
  };
  const Case cases[] = {{2, 0, 0},      {2, 1000, 0},         {2, 1001, 31},  {2, 20000, 31},
                        {2, 20001, 33}, {2, 0xFFFFFFFFu, 33}, {4, 110000, 14}};
  uint8_t host = 80;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.serial);
    LogCapture log;
    C::Record record{};
    C::writeU32(record.data() + C::RecordField::Serial, c.serial);
    C::writeU16(record.data() + C::RecordField::Firmware, 121);
    KVR_ZelNetDevice* device = build(c.row, record, KVR_HostAddress(0x7F000000u | host++));
    EXPECT_EQ(device != nullptr, c.type != 0);
    if (!device) {
      EXPECT_TRUE(log.errors.str().empty()) << log.errors.str();
      continue;
    }
    EXPECT_EQ(device->getDeviceTypeId(), c.type);
    EXPECT_EQ(device->getSerialNumber(), c.serial);
    EXPECT_TRUE(bus->listDevice(device));
  }
}

TEST_F(Brane1NetTest, TheRecordGivesTheIdentityAndTheStorageButNotTheBusyState) {
  SimZelNetDevice::Identity who = SimZelNetBrane1::identity(5000, 121, 64);
  who.model.name = "BRANE";
  who.model.busy = 1;
  SimZelNetDevice sim(81, 0, who);
  auto* device = static_cast<KVR_Brane1ANet*>(build(2, sim.record(), KVR_HostAddress(sim.address())));
  ASSERT_NE(device, nullptr);
  ASSERT_TRUE(bus->listDevice(device));
  EXPECT_EQ(device->getClassName(), "KVR_Brane1ANet");
  EXPECT_EQ(device->getName().toUtf8String(), "BRANE");
  EXPECT_EQ(device->getDeviceFirmwareVersion(), 0x121u);
  EXPECT_EQ(device->getMemorySize(), 65536u);
  EXPECT_FALSE(device->isInUse());
  EXPECT_EQ(device->getDeviceState(), KVR_DeviceState_Closed);
  // The settings block's size is in bytes.
  std::vector<unsigned char> block(KVR_Brane1A::BlockSize, 0);
  C::writeU32(block.data(), 5000);
  C::writeU32(block.data() + 36, 65536);
  ASSERT_TRUE(device->applyConfigurationBlock(block)) << KVR_Object::getLastError();
  EXPECT_EQ(device->getMemorySize(), 65536u);
  // The next discovery reply brings the rest.
  ASSERT_TRUE(device->updateFromDeviceRecord(sim.record()));
  EXPECT_TRUE(device->isInUse());
}

TEST_F(Brane1NetTest, ConstantsAndFirmwareTablesOfBothModels) {
  Rig a = makeRig(82, 5000);
  Rig b = makeRig(83, 30000);
  auto* brane1A = dynamic_cast<KVR_Brane1ANet*>(a.device);
  auto* brane1B = dynamic_cast<KVR_Brane1BNet*>(b.device);
  ASSERT_TRUE(brane1A && brane1B);
  struct Row {
    KVR_ZelNetDevice* device;
    KVR_ZelDevice* zel;
    KVR_FirmwareManagementInterface* firmware;
    const char* name;
    KVR_DeviceTypeId type;
    uint32_t blockSize;
    uint64_t testingDate;
    uint32_t minSerial, maxSerial;
  };
  const Row rows[] = {
      {brane1A, brane1A, brane1A, "KVR_Brane1ANet", 31, 96, 1492682594, 1, 7000},
      {brane1B, brane1B, brane1B, "KVR_Brane1BNet", 33, 104, 1565691490, 20001, 45000},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.device->getClassName(), row.name);
    EXPECT_EQ(row.device->getDeviceTypeId(), row.type);
    EXPECT_EQ(row.device->getFamilyIndex(), 2);
    EXPECT_EQ(row.device->getFrameSize(), 1460u);
    EXPECT_EQ(row.device->getAliveReplySize(), 51u);
    EXPECT_EQ(row.device->getUniversesCount(), 2u);
    EXPECT_EQ(row.zel->getSettingsBlockSize(), row.blockSize);
    EXPECT_EQ(row.zel->getMinSerialNumber(), row.minSerial);
    EXPECT_EQ(row.zel->getMaxSerialNumber(), row.maxSerial);
    EXPECT_TRUE(row.zel->isBackEndVersionCheckSupported());
    EXPECT_EQ(row.firmware->getLibraryFirmareDate(KVR_FirmwareChannel_Testing), row.testingDate);
    EXPECT_EQ(row.firmware->getLibraryFirmareVersion(KVR_FirmwareChannel_Stable), 0x121u);
    noError();
    EXPECT_EQ(row.firmware->getLibraryFirmareVersion(static_cast<KVR_FirmwareChannel>(3)), 0u);
    EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_InvalidArgument);
    noError();
    EXPECT_EQ(row.firmware->getUserFirmwareChannelName(static_cast<KVR_FirmwareChannel>(3)), "");
    EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_InvalidArgument);
    LogCapture log;
    EXPECT_FALSE(row.firmware->updateFirmware(KVR_FirmwareChannel_Stable));
    EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_NotSupported);
    EXPECT_NE(log.errors.str().find(std::string("[") + row.name +
                                    "::updateFirmware] Zel net devices don't support firmware updating"),
              std::string::npos);
  }
  // The compatible range of the USB Brane1A, 0x119 to 0x121.
  EXPECT_EQ(brane1A->getMinFirmwareVersion(), 0x119u);
  EXPECT_EQ(brane1A->getMaxFirmwareVersion(), 0x121u);
  EXPECT_EQ(brane1B->getMinFirmwareVersion(), 0x121u);
  EXPECT_EQ(brane1B->getMaxFirmwareVersion(), 0x121u);
  EXPECT_EQ(brane1A->getFirmwareHeader(KVR_FirmwareChannel_Stable), nullptr);
}

TEST_F(Brane1NetTest, FirmwareOfTheBrane1AIsJudgedAgainstTheSharedRange) {
  struct Case {
    uint16_t firmware;
    bool opens;
  };
  const Case cases[] = {{121, true}, {119, true}, {118, false}};
  uint8_t host = 84;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.firmware);
    Rig rig = makeRig(host++, 5000, c.firmware);
    ASSERT_NE(rig.device, nullptr);
    EXPECT_EQ(rig.device->open(true), c.opens) << KVR_Object::getLastError();
    if (!c.opens) {
      EXPECT_EQ(rig.device->getDeviceState(), KVR_DeviceState_NeedFirmwareUpgrade);
    }
    // Not left trying to reach a device that goes with the rig.
    rig.device->close(KVR_DeviceState_Closed, KVR_Error_NoError);
  }
}

TEST_F(Brane1NetTest, UniversesSendPlainOutputOnly) {
  Rig rig = makeRig(88, 5000);
  ASSERT_TRUE(rig.device->open(true)) << KVR_Object::getLastError();
  EXPECT_TRUE(rig.device->isInterfaceSupported(KVR_InterfaceType_ZelSettings));
  EXPECT_TRUE(rig.device->isInterfaceSupported(KVR_InterfaceType_FileManager));
  for (unsigned int index = 0; index < 2; ++index) {
    SCOPED_TRACE(index);
    KVR_DmxUniverse* universe = rig.device->getDmxUniverse(index);
    ASSERT_NE(universe, nullptr);
    EXPECT_EQ(universe->getClassName(), "KVR_Brane1Net::KVR_Brane1DmxUniverse");
    EXPECT_EQ(universe->getIoMode(), KVR_DmxUniverse::IoMode_Output);
    EXPECT_FALSE(universe->setIoMode(KVR_DmxUniverse::IoMode_Input));
    EXPECT_EQ(universe->getIoMode(), KVR_DmxUniverse::IoMode_Output);
    EXPECT_TRUE(universe->setIoMode(KVR_DmxUniverse::IoMode_Output));
    EXPECT_FALSE(universe->isIoModeSupported(KVR_DmxUniverse::IoMode_Input));
    EXPECT_FALSE(universe->isIoModeSupported(KVR_DmxUniverse::IoMode_EventInput));
    EXPECT_TRUE(universe->isIoModeSupported(KVR_DmxUniverse::IoMode_Output));
    KVR_DmxSecuredBuffer frame;
    frame.setValue(0, 17 + index);
    ASSERT_TRUE(universe->sendDmx(frame)) << KVR_Object::getLastError();
    ASSERT_TRUE(rig.model->dmx().waitForFrames(static_cast<uint16_t>(index), 1));
    const std::vector<uint8_t> sent = rig.model->dmx().frames(static_cast<uint16_t>(index)).front();
    EXPECT_EQ(C::readU16(sent.data() + 8), C::OpDmxOutput);
    EXPECT_EQ(sent[16], 17 + index);
    KVR_DmxSecuredBuffer in;
    EXPECT_FALSE(universe->receiveDmx(in));
    EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_UsageError);
  }
  // No direction command went out.
  EXPECT_EQ(rig.sim->log().count(SimZelNetLog::tcpOpcodeIs(Dir::ToDevice, C::OpUniverseDirection)), 0u);
}

TEST_F(Brane1NetTest, TheBrane1ARestartsAndStoresWhereTheBrane1BRefuses) {
  Rig a = makeRig(89, 5000);
  Rig b = makeRig(90, 30000);
  auto* brane1A = dynamic_cast<KVR_Brane1ANet*>(a.device);
  auto* brane1B = dynamic_cast<KVR_Brane1BNet*>(b.device);
  ASSERT_TRUE(brane1A && brane1B);
  ASSERT_TRUE(brane1A->open(true)) << KVR_Object::getLastError();
  ASSERT_TRUE(brane1B->open(true)) << KVR_Object::getLastError();

  // The Brane1A writes its 96-byte block (the device's identity kept).
  std::vector<unsigned char> block(KVR_Brane1A::BlockSize, 0);
  C::writeU32(block.data(), 5000);
  ASSERT_TRUE(brane1A->applyConfigurationBlock(block)) << KVR_Object::getLastError();
  brane1A->setSettingValue(11, KVR_Variant(true));
  ASSERT_TRUE(brane1A->storeSettings(true)) << KVR_Object::getLastError();
  const std::vector<uint8_t> stored = a.sim->settingsBlock();
  EXPECT_EQ(C::readU32(stored.data()), 5000u);
  EXPECT_EQ(stored[44], 1);
  std::vector<uint8_t> read(KVR_Brane1A::BlockSize);
  EXPECT_TRUE(brane1A->readSettingsBlock(read.data(), KVR_Brane1A::BlockSize)) << KVR_Object::getLastError();
  EXPECT_EQ(C::readU32(read.data()), 5000u);

  noError();
  EXPECT_FALSE(brane1B->storeSettings(true));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_NotSupported);
  EXPECT_FALSE(brane1B->restoreDefaultSettings(true));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_NotSupported);
  EXPECT_FALSE(brane1B->readSettingsBlock(read.data(), KVR_Brane1A::BlockSize));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_NotSupported);
  EXPECT_FALSE(brane1B->restart(false, false));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_NotSupported);
  EXPECT_TRUE(brane1B->isOpen());
  EXPECT_TRUE(toDevice(*b.sim, C::OpRestart).empty());

  // The Brane1A's restart is a whole opcode-45 frame; the device goes quiet.
  EXPECT_TRUE(brane1A->restart(false, false)) << KVR_Object::getLastError();
  ASSERT_TRUE(a.sim->log().waitFor(SimZelNetLog::tcpOpcodeIs(Dir::ToDevice, C::OpRestart), 1));
  EXPECT_EQ(toDevice(*a.sim, C::OpRestart).front().size(), 1460u);
  EXPECT_EQ(brane1A->getDeviceState(), KVR_DeviceState_Restarting);
}

TEST_F(Brane1NetTest, OnlyTheBrane1OffersItsSettingsWhileOpen) {
  Rig rig = makeRig(91, 30000);
  EXPECT_FALSE(rig.device->isInterfaceSupported(KVR_InterfaceType_ZelSettings));
  ASSERT_TRUE(rig.device->open(true)) << KVR_Object::getLastError();
  EXPECT_TRUE(rig.device->isInterfaceSupported(KVR_InterfaceType_ZelSettings));
  EXPECT_NE(rig.device->getInterface(KVR_InterfaceType_ZelSettings), nullptr);
  noError();
  EXPECT_EQ(rig.device->getInterface(KVR_InterfaceType_Internet), nullptr);
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_NoError);
}

}  // namespace

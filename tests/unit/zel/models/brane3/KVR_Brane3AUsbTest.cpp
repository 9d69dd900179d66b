#include <gtest/gtest.h>

#include <list>
#include <memory>
#include <string>
#include <vector>

#include "kavrone/facets/KVR_FirmwareImageRegistry.h"
#include "kavrone/runtime/values/KVR_SettingUids.h"
#include "kavrone/storage/KVR_ZelFatFsFileManagerInterface.h"
#include "kavrone/zel/common/KVR_FamilyBlock.h"
#include "kavrone/zel/models/brane3/KVR_Brane3AUsb.h"
#include "runtime/KVR_Clock.h"
#include "sim/models/brane3/SimBrane3AUsb.h"
#include "sim/usb/SimUsbHost.h"
#include "sim/usb/SimUsbTransfert.h"
#include "sim/usb/capabilities/SimBootloader.h"
#include "sim/usb/models/SimBootloaderModels.h"
#include "support/ManualClock.h"
#include "support/TestErrors.h"
#include "unit/zel/common/ModelOnBus.h"

namespace {

using Bytes = std::vector<uint8_t>;
constexpr uint32_t Serial = 653001;
constexpr uint8_t RequestBlock = 0x02;
constexpr uint8_t RequestDmxMode = 0x06;
constexpr uint8_t RequestPorts = 0x08;
constexpr uint8_t RequestRestart = 0x32;
constexpr uint8_t RequestBootloader = 0x01;

// Reaches the model's block copy.
class BlockPeek : public KVR_Brane3AUsb {
 public:
  __attribute__((noinline)) explicit BlockPeek(KVR_UsbTransfert* transfer)
      : KVR_Object("BlockPeek"), KVR_ZelRtc(this), KVR_Brane3AUsb(transfer, nullptr) {}
  const std::array<uint8_t, BlockSize>& copy() const { return m_settingsBlock; }
};

// A Brane3A of the given firmware listed by a running bus (on a clock fifty
// times faster than real time) and opened in full.
class Brane3AUsbModelTest : public ::testing::Test {
 protected:
  void SetUp() override { KVR_Clock::setScalePerMille(20); }
  void TearDown() override {
    stop();
    KVR_Clock::setScalePerMille(1000);
  }
  // Firmware below 0x113 is too old to open in full (36) and the bus does
  // not list it: the model is built on a pipe of its own, its block is read
  // all the same and it answers what needs no open device.
  void start(uint16_t firmware, uint32_t serial = Serial) {
    stop();
    sim = std::make_unique<SimBrane3AUsb>(firmware, serial);
    if (firmware < KVR_Brane3AUsb::MinFirmwareVersion) {
      host.plug(sim->device);
      ASSERT_TRUE(host.waitIdle());
      SimUsbTransfert* pipe = host.createTransfert(sim->device->path());
      ASSERT_NE(pipe, nullptr);
      owned = std::make_unique<KVR_Brane3AUsb>(pipe, nullptr);
      pipe->releaseReference();
      model = owned.get();
      EXPECT_FALSE(model->open(true));
      EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_FirmwareTooOld);
    } else {
      on = std::make_unique<SimModelBus>();
      on->bus = std::make_unique<SimUsbBus>(host);
      KVR_BusFactory::attachContext(*on->bus, on->context);
      on->bus->addCallBackHotPlug(&on->reports);
      host.plug(sim->device);
      ASSERT_TRUE(on->reports.waitForArrivals(1));
      ASSERT_TRUE(host.waitIdle());
      ASSERT_TRUE(on->context.pool.waitForAllJobsDone(20000));
      model = dynamic_cast<KVR_Brane3AUsb*>(on->bus->getDeviceByPath(sim->device->path()));
      ASSERT_NE(model, nullptr);
      agreementsBefore = sim->dh.agreements();
      ASSERT_TRUE(model->open(true)) << KVR_Object::getLastError();
    }
    sim->device->log().clear();
  }
  void stop() {
    model = nullptr;
    owned.reset();
    on.reset();
    if (sim && sim->device->isPresent()) host.unplug(sim->device);
    EXPECT_TRUE(host.waitIdle());
    sim.reset();
  }
  size_t requests(const SimUsbMatch& match) { return sim->device->log().count(match); }

  SimUsbHost host;
  std::unique_ptr<SimBrane3AUsb> sim;
  std::unique_ptr<SimModelBus> on;
  std::unique_ptr<KVR_Brane3AUsb> owned;
  KVR_Brane3AUsb* model = nullptr;
  int agreementsBefore = 0;
};

// The cipher the firmware speaks is agreed at the open and enciphers the
// frames of both universes, each on its own endpoints.
TEST_F(Brane3AUsbModelTest, TheFirmwareChoosesTheCipherOfTheAgreementAndOfEveryFrame) {
  struct Case {
    uint16_t firmware;
    bool ecc;
  } const cases[] = {{0x1FF, false}, {0x210, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.firmware);
    ASSERT_NO_FATAL_FAILURE(start(c.firmware));
    ASSERT_EQ(sim->speaksEcc(), c.ecc);
    if (!c.ecc) {
      EXPECT_EQ(sim->dh.agreements(), agreementsBefore + 1);
    }
    EXPECT_EQ(model->getDeviceTypeId(), 41);
    const uint8_t outs[] = {0x02, 0x05};
    const uint8_t ins[] = {0x82, 0x85};
    for (unsigned int index = 0; index < 2; ++index) {
      auto* universe = dynamic_cast<KVR_ZelVarlowNxpDevice::KVR_ZelVarlowNxpDmxUniverse*>(model->getDmxUniverse(index));
      ASSERT_NE(universe, nullptr);
      EXPECT_EQ(universe->getOutEndpoint(), outs[index]);
      EXPECT_EQ(universe->getInEndpoint(), ins[index]);
      KVR_DmxSecuredBuffer frame(512);
      for (unsigned int i = 0; i < 512; ++i) frame.setValue(i, uint8_t(i + index));
      ASSERT_TRUE(universe->setIoMode(KVR_DmxUniverse::IoMode_Output)) << KVR_Object::getLastError();
      ASSERT_TRUE(universe->sendDmx(frame)) << KVR_Object::getLastError();
      // The frame goes out overlapped: its completion comes on its own.
      ASSERT_TRUE(pollUntil([&] { return !sim->frames(outs[index]).empty(); }));
      const std::vector<Bytes> received = sim->frames(outs[index]);
      ASSERT_EQ(received.size(), 1u);
      Bytes expected(512);
      for (unsigned int i = 0; i < 512; ++i) expected[i] = uint8_t(i + index);
      EXPECT_EQ(received[0], expected);
    }
    clearError();
    EXPECT_EQ(model->pCreateDmxUniverse(2), nullptr);
    EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_UsageError);
  }
}

// The block read is as long as the firmware sends it, in 64-byte pieces; the
// rest of the copy stays 0.
TEST(Brane3AUsbModelBlockTest, TheBlockReadIsAsLongAsTheFirmwareSendsIt) {
  ManualClock clock;
  struct Case {
    uint16_t firmware;
    uint32_t length;
  } const cases[] = {{0x100, 132}, {0x101, 140}, {0x205, 204}, {0x210, 236}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.firmware);
    EXPECT_EQ(KVR_Brane3AUsb::readBlockSize(c.firmware), c.length);
    SimUsbHost host;
    SimBrane3AUsb sim(c.firmware, Serial);
    host.plug(sim.device);
    ASSERT_TRUE(host.waitIdle());
    SimUsbTransfert* pipe = host.createTransfert(sim.device->path());
    ASSERT_NE(pipe, nullptr);
    {
      BlockPeek model(pipe);
      pipe->releaseReference();
      // Below 0x113 the open stops after the block: the firmware is too old.
      EXPECT_EQ(model.open(true), c.firmware >= KVR_Brane3AUsb::MinFirmwareVersion) << KVR_Object::getLastError();
      uint32_t asked = 0;
      for (const SimUsbLogEntry& entry : simRequestsOf(sim.device->log(), RequestBlock)) {
        if (!(entry.requestType() & 0x80)) continue;
        EXPECT_LE(entry.wLength(), 64u);
        asked += entry.wLength();
      }
      EXPECT_EQ(asked, c.length);
      const Bytes device = SimBrane3AUsb::initialBlock(Serial);
      for (uint32_t i = 0; i < KVR_Brane3A::BlockSize; ++i) {
        ASSERT_EQ(model.copy()[i], i < c.length ? device[i] : 0) << i;
      }
      model.close(KVR_DeviceState_Closed, KVR_Error_NoError);
    }
    host.unplug(sim.device);
    EXPECT_TRUE(host.waitIdle());
  }
}

// RDM exists from firmware 0x220; the universes never take input.
TEST_F(Brane3AUsbModelTest, RdmFromFirmware0x220AndNoInput) {
  struct Case {
    uint16_t firmware;
    bool rdm;
  } const cases[] = {{0x21F, false}, {0x220, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.firmware);
    ASSERT_NO_FATAL_FAILURE(start(c.firmware));
    for (unsigned int index = 0; index < 2; ++index) {
      KVR_DmxUniverse* universe = model->getDmxUniverse(index);
      ASSERT_NE(universe, nullptr);
      EXPECT_EQ(universe->isIoModeSupported(KVR_DmxUniverse::IoMode_Rdm), c.rdm);
      EXPECT_TRUE(universe->isIoModeSupported(KVR_DmxUniverse::IoMode_Output));
      EXPECT_FALSE(universe->isIoModeSupported(KVR_DmxUniverse::IoMode_Input));
      EXPECT_FALSE(universe->isIoModeSupported(KVR_DmxUniverse::IoMode_EventInput));
    }
  }
}

// The status record {FE, FB, FB, 80}: input 0 and functions 2 and 10 on, the
// wheel present at 128; the wheel and functions 8 and 9 come with 0x101.
TEST_F(Brane3AUsbModelTest, ThePortRecordGivesInputsFunctionsAndTheWheel) {
  ASSERT_NO_FATAL_FAILURE(start(0x113));
  sim->setPortState({0xFE, 0xFB, 0xFB, 0x80});
  uint32_t inputs = 0;
  ASSERT_TRUE(model->getInputStates(inputs)) << KVR_Object::getLastError();
  EXPECT_EQ(inputs, 0x01u);
  EXPECT_EQ(model->getInputMask(), 255u);
  for (unsigned int i = 0; i < 16; ++i) {
    bool on = false;
    ASSERT_TRUE(model->getFunctionState(i, on)) << i;
    EXPECT_EQ(on, i == 2 || i == 10) << i;
  }
  bool present = false;
  uint32_t value = 0;
  ASSERT_TRUE(model->getIoPeripheralState(0, present, value));
  EXPECT_TRUE(present);
  EXPECT_EQ(value, 128u);
  EXPECT_EQ(model->getFunctionCount(), 10u);
  EXPECT_EQ(model->getIoPeripheralCount(), 1u);
  EXPECT_EQ(model->getIoPeripheralName(0), "Color-Wheel");
  EXPECT_EQ(model->getIoPeripheralFirmwareVersion(0), 255u);
  EXPECT_EQ(model->getFunctionName(0), "OK");
  EXPECT_EQ(model->getFunctionName(9), "Color");

  // Past the tables: 23.
  clearError();
  EXPECT_EQ(model->getFunctionName(10), "");
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_OutOfBounds);
  bool on = false;
  clearError();
  EXPECT_FALSE(model->getFunctionState(16, on));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_OutOfBounds);
  clearError();
  EXPECT_FALSE(model->getIoPeripheralState(1, present, value));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_OutOfBounds);
  clearError();
  EXPECT_EQ(model->getIoPeripheralName(1), "");
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_OutOfBounds);

  struct Count {
    uint16_t firmware;
    unsigned int functions;
    unsigned int wheels;
  } const counts[] = {{0x100, 8, 0}, {0x101, 10, 1}};
  for (const Count& c : counts) {
    SCOPED_TRACE(c.firmware);
    ASSERT_NO_FATAL_FAILURE(start(c.firmware));
    EXPECT_EQ(model->getFunctionCount(), c.functions);
    EXPECT_EQ(model->getIoPeripheralCount(), c.wheels);
  }
}

// A query within 10 ms of a read is answered from the kept record.
TEST(Brane3AUsbModelPortTest, QueriesWithin10MsShareOneRead) {
  ManualClock clock;
  SimUsbHost host;
  SimBrane3AUsb sim(0x113, Serial);
  host.plug(sim.device);
  ASSERT_TRUE(host.waitIdle());
  SimUsbTransfert* pipe = host.createTransfert(sim.device->path());
  ASSERT_NE(pipe, nullptr);
  {
    KVR_Brane3AUsb model(pipe, nullptr);
    pipe->releaseReference();
    ASSERT_TRUE(model.open(true)) << KVR_Object::getLastError();
    sim.device->log().clear();
    const SimUsbMatch ports = simusb::in(RequestPorts, 0, 0, 4);
    bool on = false;
    ASSERT_TRUE(model.getFunctionState(0, on));
    clock.advanceMilliSeconds(5);
    ASSERT_TRUE(model.getFunctionState(1, on));
    EXPECT_EQ(sim.device->log().count(ports), 1u);
    clock.advanceMilliSeconds(15);
    ASSERT_TRUE(model.getFunctionState(2, on));
    EXPECT_EQ(sim.device->log().count(ports), 2u);
    model.close(KVR_DeviceState_Closed, KVR_Error_NoError);
  }
  host.unplug(sim.device);
  EXPECT_TRUE(host.waitIdle());
}

// The touch-key controller can be reprogrammed from firmware 0x107 on
// devices from serial number 653001.
TEST_F(Brane3AUsbModelTest, TheTouchKeyUpdateNeedsFirmware0x107AndSerial653001) {
  struct Case {
    uint16_t firmware;
    uint32_t serial;
    bool can;
  } const cases[] = {{0x106, 653001, false}, {0x107, 653000, false}, {0x107, 653001, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.firmware);
    SCOPED_TRACE(c.serial);
    ASSERT_NO_FATAL_FAILURE(start(c.firmware, c.serial));
    EXPECT_EQ(model->canUpdatePeripheral(0), c.can);
  }
  EXPECT_EQ(model->getPeripheralFirmwareCount(), 1u);
  EXPECT_EQ(model->getPeripheralName(0), "Capsens");
  clearError();
  EXPECT_FALSE(model->canUpdatePeripheral(1));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_OutOfBounds);
  clearError();
  EXPECT_EQ(model->getPeripheralName(1), "");
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_OutOfBounds);
}

// Below firmware 0x210 there is no IP read-out and no FAT file manager.
TEST_F(Brane3AUsbModelTest, Firmware0x20FHasNoIpReadOutAndNoFatFiles) {
  ASSERT_NO_FATAL_FAILURE(start(0x20F));
  bool enabled = false;
  bool dhcp = false;
  KVR_HostAddress address, mask, gateway;
  Bytes mac;
  std::list<KVR_HostAddress> dns;
  clearError();
  EXPECT_FALSE(model->getCurrentIpConf(0, enabled, dhcp, address, mask, gateway, mac, dns));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_NotSupported);
  clearError();
  EXPECT_FALSE(model->getLocalNetworkAddress().isValid());
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_NotSupported);
  EXPECT_EQ(requests(simusb::in(0x53, 0, 0, 22)), 0u);
  EXPECT_FALSE(model->isInterfaceSupported(KVR_InterfaceType_Internet));
  EXPECT_FALSE(model->isInterfaceSupported(KVR_InterfaceType_ZelFatFsFileManager));
  clearError();
  EXPECT_EQ(model->getInterface(KVR_InterfaceType_ZelFatFsFileManager), nullptr);
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_NoError);
  KVR_Interface* files = model->getInterface(KVR_InterfaceType_FileManager);
  ASSERT_NE(files, nullptr);
  EXPECT_NE(dynamic_cast<KVR_ZelUsbVrFileManagerInterface*>(files), nullptr);
}

// From firmware 0x210: the record of request 0x53, one DNS server appended
// to the caller's list, the FAT file manager as both 16 and 25.
TEST_F(Brane3AUsbModelTest, Firmware0x210ReadsTheCurrentIpConfiguration) {
  ASSERT_NO_FATAL_FAILURE(start(0x210));
  Bytes record(22, 0);
  const Bytes fields = {192, 168, 1, 20, 255, 255, 255, 0, 192, 168, 1, 1};
  std::copy(fields.begin(), fields.end(), record.begin());
  const Bytes server = {9, 9, 9, 9};
  std::copy(server.begin(), server.end(), record.begin() + 18);
  sim->setIpRecord(record);
  bool enabled = true;
  bool dhcp = true;
  KVR_HostAddress address, mask, gateway;
  Bytes mac;
  std::list<KVR_HostAddress> dns{KVR_HostAddress(1, 1, 1, 1)};
  clearError();
  EXPECT_FALSE(model->getCurrentIpConf(1, enabled, dhcp, address, mask, gateway, mac, dns));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_OutOfBounds);
  ASSERT_TRUE(model->getCurrentIpConf(0, enabled, dhcp, address, mask, gateway, mac, dns))
      << KVR_Object::getLastError();
  EXPECT_FALSE(enabled);
  EXPECT_FALSE(dhcp);
  EXPECT_EQ(address, KVR_HostAddress(192, 168, 1, 20));
  EXPECT_EQ(mask, KVR_HostAddress(255, 255, 255, 0));
  EXPECT_EQ(gateway, KVR_HostAddress(192, 168, 1, 1));
  EXPECT_EQ(mac, (Bytes{0x00, 0x0B, 0xC5, 0x12, 0x34, 0x56}));
  ASSERT_EQ(dns.size(), 2u);
  EXPECT_EQ(dns.back(), KVR_HostAddress(9, 9, 9, 9));
  EXPECT_EQ(model->getLocalNetworkAddress(), KVR_HostAddress(192, 168, 1, 20));
  EXPECT_EQ(model->getNetworkMask(), KVR_HostAddress(255, 255, 255, 0));
  EXPECT_TRUE(model->isDnsSupported());
  EXPECT_TRUE(model->isInterfaceSupported(KVR_InterfaceType_Internet));
  KVR_Interface* fat = model->getInterface(KVR_InterfaceType_ZelFatFsFileManager);
  ASSERT_NE(fat, nullptr);
  EXPECT_EQ(fat, model->getInterface(KVR_InterfaceType_FileManager));
  EXPECT_NE(dynamic_cast<KVR_ZelFatFsFileManagerInterface*>(fat), nullptr);
}

// Leaving host-driven mode for stand-alone restarts the device first below
// firmware 0x210.
TEST_F(Brane3AUsbModelTest, StandAloneModeRestartsTheDeviceFirstBelow0x210) {
  struct Case {
    uint16_t firmware;
    bool restarts;
  } const cases[] = {{0x200, true}, {0x210, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.firmware);
    ASSERT_NO_FATAL_FAILURE(start(c.firmware));
    ASSERT_EQ(model->getDmxIoMode(), 2);
    ASSERT_TRUE(model->setDmxIoMode(3)) << KVR_Object::getLastError();
    EXPECT_EQ(model->getDmxIoMode(), 3);
    const long restart = simFirstIndex(sim->device->log(), simusb::out(RequestRestart, 0, 0));
    const long standAlone = simFirstIndex(sim->device->log(), simusb::out(RequestDmxMode, 3, 0));
    ASSERT_GE(standAlone, 0);
    if (c.restarts) {
      ASSERT_GE(restart, 0);
      EXPECT_LT(restart, standAlone);
      EXPECT_EQ(model->getDeviceState(), KVR_DeviceState_Open);
    } else {
      EXPECT_EQ(restart, -1);
    }
  }
}

// The bus's probe opens and closes an arriving device: older firmware is
// not restarted by that close, or the device coming back would be probed and
// restarted again, without end.
TEST_F(Brane3AUsbModelTest, TheBusProbeLeavesOldFirmwareRunning) {
  sim = std::make_unique<SimBrane3AUsb>(0x200, Serial);
  on = std::make_unique<SimModelBus>();
  on->bus = std::make_unique<SimUsbBus>(host);
  KVR_BusFactory::attachContext(*on->bus, on->context);
  on->bus->addCallBackHotPlug(&on->reports);
  host.plug(sim->device);
  const std::string path = sim->device->path();
  ASSERT_TRUE(on->reports.waitForArrivals(1));
  ASSERT_TRUE(host.waitIdle());
  ASSERT_TRUE(on->context.pool.waitForAllJobsDone(20000));
  EXPECT_EQ(requests(simusb::out(RequestRestart, 0, 0)), 0u);
  EXPECT_EQ(requests(simusb::out(RequestDmxMode, 3, 0)), 1u);
  EXPECT_EQ(sim->device->path(), path);
  EXPECT_EQ(on->bus->getDeviceCount(), 1u);
}

// An update goes through the bootloader (the 128-byte block, then the image)
// and brings the same object back open under a new agreement.
TEST_F(Brane3AUsbModelTest, AnUpdateThroughTheBootloaderEndsWithTheSameObjectOpen) {
  ASSERT_NO_FATAL_FAILURE(start(0x1FF));
  const Bytes image = simGeneratedBytes(462372, 31);
  const Bytes block = simGeneratedBytes(128, 32);
  KVR_FirmwareImageRegistry& registry = KVR_FirmwareImageRegistry::getInstance();
  ASSERT_TRUE(registry.registerImageBytes(KVR_Brane3AUsb::FirmwareHolder, KVR_FirmwareChannel_Stable, image, block));
  auto boot = std::make_shared<SimBootloader>(128);
  boot->serial = Serial;
  sim->device->setBootloader(boot, KVR_Brane3A_BL::ProductId);
  // From stand-alone mode the device is put back to host-driven mode first.
  ASSERT_TRUE(model->setDmxIoMode(3)) << KVR_Object::getLastError();
  sim->device->log().clear();
  const std::string oldPath = model->getPath();
  const int agreements = sim->dh.agreements();

  const bool updated = model->updateFirmware(KVR_FirmwareChannel_Stable);
  registry.unregisterImageBytes(KVR_Brane3AUsb::FirmwareHolder, KVR_FirmwareChannel_Stable);
  ASSERT_TRUE(updated) << KVR_Object::getLastError();
  sim->device->withFirmware([&](SimFirmware&) {
    ASSERT_EQ(boot->keyBlocks.size(), 1u);
    EXPECT_EQ(boot->keyBlocks[0], block);
    EXPECT_EQ(boot->flashed(uint32_t(image.size())), image);
  });
  EXPECT_FALSE(sim->device->isInBootloader());
  const long hostDriven = simFirstIndex(sim->device->log(), simusb::out(RequestDmxMode, 2, 0));
  const long bootloader = simFirstIndex(sim->device->log(), simusb::out(RequestBootloader, 0, 0));
  ASSERT_GE(hostDriven, 0);
  ASSERT_GE(bootloader, 0);
  EXPECT_LT(hostDriven, bootloader);
  EXPECT_EQ(sim->dh.agreements(), agreements + 1);
  EXPECT_EQ(model->getDeviceState(), KVR_DeviceState_Open);
  EXPECT_NE(model->getPath(), oldPath);
  EXPECT_EQ(on->bus->getDeviceByPath(sim->device->path()), model);
}

// A store writes the family's block over 0x02 (the device's serial number
// kept), restarts the device and finds the same object open again.
TEST_F(Brane3AUsbModelTest, AStoreWritesTheBlockAndReopensTheSameObjectAfterTheRestart) {
  ASSERT_NO_FATAL_FAILURE(start(0x210));
  ASSERT_TRUE(model->setSettingValue(SUID_TimeZone, KVR_Variant(-120)));
  ASSERT_TRUE(model->storeSettings(false)) << KVR_Object::getLastError();
  std::vector<uint16_t> writes;
  for (const SimUsbLogEntry& entry : sim->device->log().controls()) {
    if (simusb::out(RequestBlock, 0, 0).matches(entry)) writes.push_back(entry.wLength());
  }
  EXPECT_EQ(writes, std::vector<uint16_t>{KVR_Brane3A::BlockSize});
  EXPECT_EQ(requests(simusb::out(RequestRestart, 0, 0)), 1u);
  Bytes held;
  sim->device->withFirmware([&](SimFirmware& firmware) { held = firmware.settingsBlock; });
  EXPECT_EQ(KVR_FamilyBlock::getU32(held.data(), 0), Serial);
  EXPECT_EQ(KVR_FamilyBlock::getU32(held.data(), 64), static_cast<uint32_t>(-120));
  EXPECT_EQ(model->getDeviceState(), KVR_DeviceState_Open);
  EXPECT_EQ(on->bus->getDeviceByPath(sim->device->path()), model);
}

// A universe left in RDM goes back to output when the device restarts or
// closes, so the device never comes back answering RDM unasked.
TEST_F(Brane3AUsbModelTest, RdmUniversesGoBackToOutputOnRestartAndClose) {
  ASSERT_NO_FATAL_FAILURE(start(0x220));
  KVR_DmxUniverse* universe = model->getDmxUniverse(1);
  ASSERT_NE(universe, nullptr);
  ASSERT_TRUE(universe->setIoMode(KVR_DmxUniverse::IoMode_Rdm)) << KVR_Object::getLastError();
  ASSERT_TRUE(model->restart(false, true)) << KVR_Object::getLastError();
  EXPECT_EQ(model->getDeviceState(), KVR_DeviceState_Open);
  EXPECT_EQ(universe->getIoMode(), KVR_DmxUniverse::IoMode_Output);
  ASSERT_TRUE(universe->setIoMode(KVR_DmxUniverse::IoMode_Rdm)) << KVR_Object::getLastError();
  model->close(KVR_DeviceState_Closed, KVR_Error_NoError);
  EXPECT_EQ(universe->getIoMode(), KVR_DmxUniverse::IoMode_Output);
}

// The model answers the same three images as its bootloader, and channel 3
// with 28.
TEST_F(Brane3AUsbModelTest, TheModelSharesItsBootloadersImages) {
  ASSERT_NO_FATAL_FAILURE(start(0x210));
  KVR_Brane3A_BL bootloader(nullptr, nullptr);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const auto channel = static_cast<KVR_FirmwareChannel>(i);
    EXPECT_EQ(model->getLibraryFirmareVersion(channel), bootloader.getLibraryFirmareVersion(channel));
    EXPECT_EQ(model->getLibraryFirmareDate(channel), bootloader.getLibraryFirmareDate(channel));
    EXPECT_EQ(model->getFirmwareImageSize(channel), bootloader.getFirmwareImageSize(channel));
    EXPECT_EQ(model->getUserFirmwareChannelName(channel), bootloader.getUserFirmwareChannelName(channel));
  }
  EXPECT_EQ(model->getLibraryFirmareVersion(KVR_FirmwareChannel_Testing), 0x223u);
  const auto bad = static_cast<KVR_FirmwareChannel>(3);
  clearError();
  EXPECT_EQ(model->getLibraryFirmareVersion(bad), 0u);
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_InvalidArgument);
  clearError();
  EXPECT_EQ(model->getFirmwareHeader(bad), nullptr);
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_InvalidArgument);
  EXPECT_EQ(model->getBootloaderProductId(), 0x480u);
  EXPECT_EQ(model->getRestartDelay(), 1200u);
  EXPECT_EQ(model->getSVG(), bootloader.getSVG());
}

}  // namespace

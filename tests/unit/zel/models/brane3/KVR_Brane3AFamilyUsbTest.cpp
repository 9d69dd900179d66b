/*
 * Stores settings of a Brane3A over a simulated USB bus and checks what reaches the device: the
 * settings block, the configuration file or a restart. Each test opens a device of one firmware
 * version, changes one setting, stores it and reads the transfer log. The bus owns the device
 * object, so the pointer is dropped before the bus, and the bus goes before the simulator is
 * unplugged.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kavrone/zel/common/KVR_FamilyBlock.h"
#include "sim/models/brane3/SimFamilyBrane3A.h"
#include "sim/usb/SimUsbLog.h"
#include "sim/usb/capabilities/SimFileStore.h"
#include "unit/zel/usb/SimUsbBusFixture.h"

namespace {

using B3 = KVR_Brane3A;
const std::string ConfName = KVR_FamilyConfFile::FileName;

// A Brane3A of one firmware version listed on a simulated bus and open, its
// files served by the simulator.
class Brane3AUsbTest : public SimUsbBusFixture {
 protected:
  // sim is still null if open() was never reached.
  void TearDown() override {
    device = nullptr;
    bus.reset();
    if (sim) host.unplug(sim);
    SimUsbBusFixture::TearDown();
  }

  void open(uint16_t firmware) {
    sim = makeDevice(SimUsbBrane3A::ProductId, firmware, "09EB8B");
    // The file store goes in before plugging, so it is there for the first file access.
    sim->withFirmware([this](SimFirmware& firmware) { store.install(firmware); });
    host.plug(sim);
    ASSERT_TRUE(host.waitIdle());
    makeBus(true);
    ASSERT_TRUE(bus->enumerate(false, false, false));
    ASSERT_EQ(bus->getDeviceCount(), 1u);
    device = dynamic_cast<SimUsbBrane3A*>(bus->getDevice(0u));
    ASSERT_NE(device, nullptr);
    ASSERT_TRUE(device->open(true)) << KVR_Object::getLastError();
    // The serial is the hexadecimal text read as a number: 0x09EB8B is 650123.
    ASSERT_EQ(device->getSerialNumber(), 650123u);
    // Drops the traffic of listing and opening, so the tests count their own transfers.
    sim->log().clear();
  }

  // The settings blocks written over 0x02, by length.
  std::vector<uint16_t> blockWriteLengths() {
    std::vector<uint16_t> lengths;
    for (const SimUsbLogEntry& entry : sim->log().controls()) {
      if (simusb::out(0x02, 0, 0).matches(entry)) lengths.push_back(entry.wLength());
    }
    return lengths;
  }
  size_t restarts() { return sim->log().count(simusb::out(0x32, 0, 0)); }

  SimUsbBrane3A::Registered registered;
  SimFileStore store;
  std::shared_ptr<SimUsbDevice> sim;
  SimUsbBrane3A* device = nullptr;
};

TEST_F(Brane3AUsbTest, TheBlockTravelsAsLongAsTheFirmwareTakesIt) {
  const struct {
    uint16_t firmware;
    uint16_t length;
  } cases[] = {{0x119, 140}, {0x209, 204}, {0x210, 236}};
  // Each round takes its device down completely, because open() expects exactly one device on the
  // bus.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.firmware);
    ASSERT_NO_FATAL_FAILURE(open(c.firmware));
    device->setSettingValue(SUID_TimeZone, KVR_Variant(-120));
    ASSERT_TRUE(device->storeSettings(true)) << KVR_Object::getLastError();
    EXPECT_EQ(blockWriteLengths(), std::vector<uint16_t>{c.length}) << sim->log().dump();
    EXPECT_EQ(restarts(), 0u);
    std::vector<uint8_t> held;
    sim->withFirmware([&](SimFirmware& firmware) { held = firmware.settingsBlock; });
    // Negative minutes are stored in two's complement: -120 reads back as 0xFFFFFF88.
    EXPECT_EQ(KVR_FamilyBlock::getU32(held.data(), 64), static_cast<uint32_t>(-120));
    device = nullptr;
    bus.reset();
    host.unplug(sim);
    ASSERT_TRUE(host.waitIdle());
    sim.reset();
  }
}

TEST_F(Brane3AUsbTest, AChangeOfTheRecordOnlyWritesTheFileThenRestarts) {
  ASSERT_NO_FATAL_FAILURE(open(0x210));
  device->setSettingValue(B3::SUID_Brane3A_SleepTime, KVR_Variant(42));
  ASSERT_TRUE(device->storeSettings(false)) << KVR_Object::getLastError();
  EXPECT_TRUE(blockWriteLengths().empty());
  EXPECT_EQ(restarts(), 1u) << sim->log().dump();
  const std::map<std::string, std::vector<uint8_t>> files = store.files();
  ASSERT_EQ(files.count(ConfName), 1u);
  ASSERT_EQ(files.at(ConfName).size(), B3::ConfSize);
  // The sleep time is kept in the file at byte 76, not in the block, hence no block write and one
  // restart.
  EXPECT_EQ(KVR_FamilyBlock::getU32(files.at(ConfName).data(), 76), 42u);
  EXPECT_EQ(device->getDeviceState(), KVR_DeviceState_Open);
  settle();
}

}  // namespace

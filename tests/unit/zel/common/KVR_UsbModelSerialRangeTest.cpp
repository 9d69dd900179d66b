#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <cstdio>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "kavrone/zel/models/brane1/KVR_Brane1BUsb.h"
#include "kavrone/zel/models/brane2/KVR_Brane2A.h"
#include "kavrone/zel/models/kelto6/KVR_Kelto6A.h"
#include "sim/models/brane1/SimBrane1A.h"
#include "sim/models/brane1/SimBrane1B.h"
#include "sim/models/brane2/SimBrane2.h"
#include "sim/usb/SimUsbHost.h"
#include "sim/usb/SimUsbTransfert.h"
#include "sim/usb/capabilities/SimLegacyFirmware.h"
#include "support/ManualClock.h"
#include "unit/zel/usb/SimUsbBusFixture.h"

namespace {

// A device of one generation whose settings (or information) block declares
// the serial number, and the model class built on a pipe to it.
struct Generation {
  const char* name;
  uint32_t minSerial;
  uint32_t maxSerial;
  std::function<std::shared_ptr<SimUsbDevice>(uint32_t serial)> device;
  std::function<KVR_Device*(KVR_UsbTransfert*)> model;
};

std::string serialText(uint32_t serial) {
  char text[13];
  std::snprintf(text, sizeof text, "0000%08X", serial);
  return text;
}

// The legacy generation: the Kelto6A's information block carries the
// serial number big-endian at byte 32.
std::shared_ptr<SimUsbDevice> kelto6A(uint32_t serial) {
  auto firmware = std::make_shared<SimLegacyFirmware>(true);
  for (int i = 0; i < 4; ++i) firmware->infoBlock[32 + i] = static_cast<uint8_t>(serial >> (24 - 8 * i));
  return std::make_shared<SimUsbDevice>(0x6244, KVR_Kelto6A::ProductId, 115, "Kelto6", serialText(serial), firmware);
}

// The second NXP generation: a Brane2A with its default block.
std::shared_ptr<SimUsbDevice> brane2A(uint32_t serial) {
  SimBrane2 sim(KVR_Brane2A::ProductId, KVR_Brane2A::BlockSize, serial, 0x111);
  std::array<uint8_t, KVR_Brane2A::BlockSize> block = KVR_Brane2A::defaultSettingsBlock();
  for (int i = 0; i < 4; ++i) block[i] = static_cast<uint8_t>(serial >> (8 * i));
  sim.device->withFirmware([&](SimFirmware& firmware) { firmware.settingsBlock.assign(block.begin(), block.end()); });
  return sim.device;
}

const Generation Generations[] = {
    {"legacy Kelto6A", 60817000, 60830000, kelto6A,
     [](KVR_UsbTransfert* pipe) -> KVR_Device* { return new KVR_Kelto6A(pipe, nullptr); }},
    {"first NXP Brane1B", 20001, 45000, [](uint32_t serial) { return simBrane1BDevice(0x121, serial).device; },
     [](KVR_UsbTransfert* pipe) -> KVR_Device* { return new KVR_Brane1BUsb(pipe, nullptr); }},
    {"second NXP Brane2A", 450001, 454000, brane2A,
     [](KVR_UsbTransfert* pipe) -> KVR_Device* { return new KVR_Brane2A(pipe, nullptr); }},
};

void PrintTo(const Generation& g, std::ostream* os) {
  *os << g.name;
}

class UsbModelSerialRangeTest : public ::testing::TestWithParam<Generation> {
 protected:
  void TearDown() override {
    EXPECT_TRUE(host.waitIdle());
    EXPECT_EQ(host.livePipes(), 0);
  }

  ManualClock clock;
  SimBrane1KeysRegistered keys{KVR_Brane1BUsb::KeyHolder};
  SimUsbHost host;
};

// Outside the range the open fails with 65 and leaves the device closed
// before the host could drive it (no DMX mode request); the two ends open.
TEST_P(UsbModelSerialRangeTest, AModelTakesOnlyTheSerialNumbersOfItsRange) {
  const Generation& g = GetParam();
  struct Case {
    uint32_t serial;
    bool taken;
  } const cases[] = {{g.minSerial - 1, false}, {g.minSerial, true}, {g.maxSerial, true}, {g.maxSerial + 1, false}};
  for (const Case& c : cases) {
    for (bool full : {true, false}) {
      SCOPED_TRACE(testing::Message() << c.serial << (full ? " full" : " partial"));
      std::shared_ptr<SimUsbDevice> sim = g.device(c.serial);
      host.plug(sim);
      ASSERT_TRUE(host.waitIdle());
      SimUsbTransfert* pipe = host.createTransfert(sim->path());
      ASSERT_NE(pipe, nullptr);
      std::unique_ptr<KVR_Device> model(g.model(pipe));
      pipe->releaseReference();

      KVR_Object::setErrorD(KVR_Error_NoError, "", false, __FILE__, __LINE__);
      const bool opened = model->open(full);
      EXPECT_EQ(opened, c.taken) << KVR_Object::getLastError();
      if (c.taken) {
        EXPECT_EQ(model->getDeviceState(), full ? KVR_DeviceState_Open : KVR_DeviceState_OpenPartial);
      } else {
        EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_UnsupportedSerialNumber);
        EXPECT_EQ(model->getDeviceState(), KVR_DeviceState_Closed);
        EXPECT_FALSE(model->isCommunicationOpen());
        EXPECT_EQ(sim->log().count(simusb::out(0x06, 2, 0)), 0u) << sim->log().dump();
      }
      model->close(KVR_DeviceState_Closed, KVR_Error_NoError);
      model.reset();
      host.unplug(sim);
      ASSERT_TRUE(host.waitIdle());
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Generations, UsbModelSerialRangeTest, ::testing::ValuesIn(Generations),
                         [](const testing::TestParamInfo<Generation>& info) {
                           std::string name = info.param.name;
                           for (char& c : name) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                           return name;
                         });

// On a bus: enumeration reports the device as failed and does not list it;
// a device arriving later is not taken in either.
class UsbModelSerialRangeBusTest : public SimUsbBusFixture {};

TEST_F(UsbModelSerialRangeBusTest, ABusNeitherListsNorTakesInADeviceOutsideTheRange) {
  auto outside = brane2A(454001);
  host.plug(outside);
  ASSERT_TRUE(host.waitIdle());
  makeBus();
  ASSERT_TRUE(bus->enumerate(false, false, false));
  EXPECT_EQ(bus->getDeviceCount(), 0u);
  std::vector<SimUsbBusReports::Report> found = reports.foundReports();
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].status, KVR_ZelBus::FoundFailed);
  EXPECT_EQ(found[0].description, "USB device: " + outside->path());

  auto arriving = brane2A(449999);
  host.plug(arriving);
  settle();
  EXPECT_EQ(bus->getDeviceCount(), 0u);
  EXPECT_TRUE(reports.arrivalReports().empty());
  EXPECT_EQ(context.pool.getDelayedJobsCount(), 0u);
  EXPECT_TRUE(context.registered().empty());

  auto inside = brane2A(450002);
  host.plug(inside);
  ASSERT_TRUE(reports.waitForArrivals(1));
  settle();
  EXPECT_EQ(bus->getDeviceCount(), 1u);
  EXPECT_NE(bus->getDeviceByPath(inside->path()), nullptr);
}

}  // namespace

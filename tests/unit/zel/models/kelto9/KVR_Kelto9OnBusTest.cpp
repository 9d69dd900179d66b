#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kavrone/dmx/KVR_DmxSecuredBuffer.h"
#include "kavrone/facets/KVR_FirmwareImageRegistry.h"
#include "kavrone/zel/models/kelto9/KVR_Kelto9A.h"
#include "kavrone/zel/models/kelto9/KVR_Kelto9B.h"
#include "kavrone/zel/models/kelto9/KVR_Kelto9C.h"
#include "sim/models/kelto9/SimKelto9.h"
#include "sim/usb/SimUsbTransfert.h"
#include "sim/usb/models/SimBootloaderModels.h"
#include "support/TestErrors.h"
#include "unit/zel/usb/SimUsbBusFixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

const SimKelto9Spec Kelto9A{KVR_Kelto9A::ProductId, KVR_Kelto9A::BootloaderProductId, 1024, KVR_Kelto9A::KeyHolder,
                            350100};
const SimKelto9Spec Kelto9B{KVR_Kelto9B::ProductId, KVR_Kelto9B::BootloaderProductId, 512, KVR_Kelto9B::KeyHolder,
                            350100};
const SimKelto9Spec Kelto9C{KVR_Kelto9C::ProductId, KVR_Kelto9C::BootloaderProductId, 1024, KVR_Kelto9C::KeyHolder,
                            750100};
// After 2013-11-20: the firmware answers the back-end version check.
constexpr uint64_t RecentDate = 1400000000;

// A Kelto9 device that arrives on a running bus, which builds its model;
// the test opens it in full.
class Kelto9OnBusTest : public SimUsbBusFixture {
 protected:
  void TearDown() override {
    model = nullptr;
    bus.reset();
    if (device && device->sim->isPresent()) host.unplug(device->sim);
    EXPECT_TRUE(host.waitIdle());
    EXPECT_EQ(host.livePipes(), 0);
    device.reset();
    SimUsbBusFixture::TearDown();
  }

  void listAndOpen(const SimKelto9Spec& spec, uint16_t version, uint64_t date) {
    device = std::make_unique<SimKelto9Device>(spec, version, date);
    makeBus();
    reports.clear();
    host.plug(device->sim);
    ASSERT_TRUE(reports.waitForArrivals(1));
    ASSERT_NO_FATAL_FAILURE(settle());
    model = dynamic_cast<KVR_ZelVarlowNxpDevice*>(bus->getDeviceByPath(device->sim->path()));
    ASSERT_NE(model, nullptr);
    ASSERT_TRUE(model->open(true)) << KVR_Object::getLastError();
    device->sim->log().clear();
  }

  // The position of the first control request of that code in the log
  // from position from on, or the log's length.
  size_t firstRequest(const std::vector<SimUsbLogEntry>& log, uint8_t request, size_t from = 0) {
    for (size_t i = from; i < log.size(); ++i) {
      if (log[i].kind == SimUsbLogEntry::Control && log[i].request() == request) return i;
    }
    return log.size();
  }

  std::unique_ptr<SimKelto9Device> device;
  KVR_ZelVarlowNxpDevice* model = nullptr;
};

// The whole update of the models: the switch, the model's bootloader built
// for the bootloader product id, the key block then the image, and the same
// object back open (a new agreement) on the device's new path. The Kelto9B
// bootloader is polled until it reads ready after the key block.
TEST_F(Kelto9OnBusTest, AnUpdateGoesThroughTheModelsBootloaderAndBringsTheSameObjectBack) {
  struct Case {
    const SimKelto9Spec* spec;
    uint16_t version;
    uint64_t date;
    const char* holder;
    size_t imageSize;
    size_t readyPolls;
  } const cases[] = {{&Kelto9A, 0x111, 0, KVR_Kelto9A::FirmwareHolder, 12120, 0},
                     {&Kelto9B, 0x122, RecentDate, KVR_Kelto9B::FirmwareHolder, 20128, 3},
                     {&Kelto9C, 0x111, 0, KVR_Kelto9C::FirmwareHolder, 10064, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.holder);
    KVR_FirmwareImageRegistry& registry = KVR_FirmwareImageRegistry::getInstance();
    const Bytes image = simGeneratedBytes(c.imageSize, 21);
    const Bytes block = simGeneratedBytes(128, 22);
    ASSERT_TRUE(registry.registerImageBytes(c.holder, KVR_FirmwareChannel_Stable, image, block));
    ASSERT_NO_FATAL_FAILURE(listAndOpen(*c.spec, c.version, c.date));
    // The polled bootloader reads busy twice, then ready.
    device->sim->withFirmware([&](SimFirmware&) {
      device->boot->busyScript = {0, 0};
      device->boot->idleState = 1;
    });
    const std::string oldPath = model->getPath();
    const int agreements = device->peer.agreements();

    const bool updated = model->updateFirmware(KVR_FirmwareChannel_Stable);
    registry.unregisterImageBytes(c.holder, KVR_FirmwareChannel_Stable);
    ASSERT_TRUE(updated) << KVR_Object::getLastError() << "\n" << device->sim->log().dump();

    device->sim->withFirmware([&](SimFirmware&) {
      ASSERT_EQ(device->boot->keyBlocks.size(), 1u);
      EXPECT_EQ(device->boot->keyBlocks[0], block);
      EXPECT_EQ(device->boot->flashed(uint32_t(image.size())), image);
    });
    EXPECT_FALSE(device->sim->isInBootloader());
    EXPECT_EQ(device->peer.agreements(), agreements + 1) << "agreed again when back";
    EXPECT_EQ(model->getDeviceState(), KVR_DeviceState_Open);
    EXPECT_NE(model->getPath(), oldPath);
    EXPECT_EQ(bus->getDeviceByPath(device->sim->path()), model);
    const std::vector<SimUsbLogEntry> log = device->sim->log().entries();
    const size_t keyBlock = firstRequest(log, 0x22);
    const size_t firstBlock = firstRequest(log, 0x10, keyBlock);
    ASSERT_LT(firstBlock, log.size());
    EXPECT_LT(firstRequest(log, 0x01), keyBlock);
    size_t polls = 0;
    for (size_t i = keyBlock; i < firstBlock; ++i) polls += log[i].request() == 0x26 ? 1 : 0;
    EXPECT_EQ(polls, c.readyPolls);
    ASSERT_NO_FATAL_FAILURE(TearDown());
    SetUp();
  }
}

// Without the image bytes the update fails with 33 before the device is
// asked to switch.
TEST_F(Kelto9OnBusTest, WithoutTheImageTheDeviceIsNotSwitched) {
  ASSERT_NO_FATAL_FAILURE(listAndOpen(Kelto9A, 0x111, 0));
  clearError();
  EXPECT_FALSE(model->updateFirmware(KVR_FirmwareChannel_Stable));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_FileNotFound);
  EXPECT_EQ(device->sim->log().count(simusb::out(0x01, 0, 0)), 0u);
  EXPECT_EQ(model->getDeviceState(), KVR_DeviceState_Open);
}

// The bus builds the Kelto9C and each bootloader class by product id; the
// bootloaders answer their model's images.
TEST_F(Kelto9OnBusTest, TheBusBuildsTheBootloadersAndTheKelto9C) {
  makeBus();
  struct Case {
    uint16_t productId;
    KVR_DeviceTypeId type;
    uint32_t stableSize;
    unsigned long long stableDate;
    int modelNumber;  // -1: not a bootloader
  } const cases[] = {{0x440, 22, 12120, 1350035491, 1},
                     {0x510, 24, 20128, 1524663844, 2},
                     {0x451, 25, 10064, 1326277497, -1},
                     {0x450, 26, 10064, 1326277497, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.productId);
    auto sim = std::make_shared<SimUsbDevice>(0x6244, c.productId, 0x111, "Sim Kelto9", "00055794");
    host.plug(sim);
    ASSERT_TRUE(host.waitIdle());
    SimUsbTransfert* pipe = host.createTransfert(sim->path());
    ASSERT_NE(pipe, nullptr);
    std::unique_ptr<KVR_Device> built(bus->factoryUsbDevice(pipe));
    pipe->releaseReference();
    ASSERT_NE(built, nullptr);
    EXPECT_EQ(built->getDeviceTypeId(), c.type);
    auto* zel = dynamic_cast<KVR_ZelDevice*>(built.get());
    auto* loader = dynamic_cast<KVR_ZelUsbBootloaderDevice*>(built.get());
    if (c.modelNumber < 0) {
      ASSERT_NE(zel, nullptr);
      EXPECT_EQ(zel->getFirmwareImageSize(KVR_FirmwareChannel_Stable), c.stableSize);
    } else {
      ASSERT_NE(loader, nullptr);
      EXPECT_EQ(loader->getFirmwareImageSize(KVR_FirmwareChannel_Stable), c.stableSize);
      EXPECT_EQ(loader->getBootloaderModelNumber(), c.modelNumber);
      EXPECT_EQ(loader->getLibraryFirmareDate(KVR_FirmwareChannel_Stable), c.stableDate);
      clearError();
      EXPECT_EQ(loader->getFirmwareImageSize(static_cast<KVR_FirmwareChannel>(3)), 0u);
      EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_InvalidArgument);
    }
    built.reset();
    host.unplug(sim);
    ASSERT_TRUE(host.waitIdle());
  }
}

KVR_DmxSecuredBuffer slots(unsigned int count, unsigned int seed) {
  KVR_DmxSecuredBuffer frame(count);
  for (unsigned int i = 0; i < count; ++i) frame.setValue(i, uint8_t(i * 7 + seed));
  return frame;
}

Bytes bytesOf(unsigned int count, unsigned int seed) {
  Bytes bytes(count);
  for (unsigned int i = 0; i < count; ++i) bytes[i] = uint8_t(i * 7 + seed);
  return bytes;
}

// Frames sent through the Kelto9A's universe reach the device enciphered,
// and a thousand in a row decipher to the slots sent.
TEST_F(Kelto9OnBusTest, Kelto9AFramesDecipherOnTheDevice) {
  ASSERT_NO_FATAL_FAILURE(listAndOpen(Kelto9A, 0x111, 0));
  device->peer.setState(4);
  KVR_DmxUniverse* universe = model->getDmxUniverse(0);
  ASSERT_NE(universe, nullptr);
  ASSERT_TRUE(universe->setIoMode(KVR_DmxUniverse::IoMode_Output)) << KVR_Object::getLastError();
  constexpr unsigned int Frames = 1000;
  for (unsigned int n = 0; n < Frames; ++n) {
    ASSERT_TRUE(universe->sendDmx(slots(512, n))) << n << ": " << KVR_Object::getLastError();
  }
  ASSERT_TRUE(model->waitForPendingDmxOut(5000));
  const std::vector<Bytes> received = device->dmx->frames(0);
  ASSERT_EQ(received.size(), Frames);
  EXPECT_NE(received[0], bytesOf(512, 0)) << "enciphered on the line";
  const std::vector<Bytes> frames = device->deciphered();
  for (unsigned int n = 0; n < Frames; ++n) {
    ASSERT_EQ(frames[n], bytesOf(512, n)) << n;
  }
}

// Both models' ports: the two inverted bytes of request 8, ports then
// functions, and the models' function names.
TEST_F(Kelto9OnBusTest, PortsAreTheInvertedStateBytesUnderTheModelsFunctionNames) {
  struct Case {
    const SimKelto9Spec* spec;
    uint16_t version;
    uint64_t date;
    std::vector<std::string> names;
  } const cases[] = {{&Kelto9A, 0x111, 0, {"Next", "Previous", "Dimmer"}},
                     {&Kelto9B, 0x122, RecentDate, {"Next", "Previous", "Dimmer", "Func"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.names.size());
    ASSERT_NO_FATAL_FAILURE(listAndOpen(*c.spec, c.version, c.date));
    ASSERT_TRUE(model->isInterfaceSupported(KVR_InterfaceType_IoPort));
    auto* ports = dynamic_cast<KVR_IoPortInterface*>(model->getInterface(KVR_InterfaceType_IoPort));
    ASSERT_NE(ports, nullptr);
    device->setPortState({0x7E, 0xFA});
    uint32_t states = 0;
    ASSERT_TRUE(ports->getInputStates(states)) << KVR_Object::getLastError();
    EXPECT_EQ(states, 0x81u);
    EXPECT_EQ(ports->getInputMask(), 0xFFu);
    bool active = false;
    ASSERT_TRUE(ports->getFunctionState(2, active));
    EXPECT_TRUE(active);
    ASSERT_TRUE(ports->getFunctionState(1, active));
    EXPECT_FALSE(active);
    ASSERT_EQ(ports->getFunctionCount(), c.names.size());
    for (unsigned int i = 0; i < c.names.size(); ++i) EXPECT_EQ(ports->getFunctionName(i), c.names[i]);
    EXPECT_EQ(ports->getFunctionName(unsigned(c.names.size())), "");
    model->close(KVR_DeviceState_Closed, KVR_Error_NoError);
    EXPECT_FALSE(model->isInterfaceSupported(KVR_InterfaceType_IoPort)) << "only while open";
    ASSERT_NO_FATAL_FAILURE(TearDown());
    SetUp();
  }
}

}  // namespace

/*
 * Drives the KVR_Kelto7CUsb model against a simulated USB device and checks its request order,
 * enciphered DMX output, facets, firmware records and the class the bus factory picks for a
 * product id. Most tests share a rig that holds both the simulated device and the model: start()
 * builds it and TearDown() checks its shutdown. Tests that look at the open itself start closed
 * and call open() on their own. The factory test works without the rig, and the firmware update
 * runs in a second fixture with a bus of its own.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kavrone/facets/KVR_ModelKeyData.h"
#include "kavrone/zel/models/kelto7/KVR_Kelto7CUsb.h"
#include "sim/models/kelto7/SimKelto7B.h"
#include "sim/models/kelto7/SimKelto7C.h"
#include "sim/usb/SimUsbBus.h"
#include "sim/usb/SimUsbTransfert.h"
#include "sim/usb/capabilities/SimBootloader.h"
#include "sim/usb/models/SimBootloaderModels.h"
#include "support/ManualClock.h"
#include "support/TestErrors.h"
#include "unit/zel/usb/SimUsbBusFixture.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Universe = KVR_Kelto7CUsb::KVR_Kelto7DmxUniverse;
// 120000 is 0x1D4C0, which the factory test below writes as the descriptor string "0001D4C0".
constexpr uint32_t Serial = 120000;
// 2000 x 1024 gives the 2048000 bytes that the first test expects from getStorageMemorySize().
constexpr uint32_t StorageKiB = 2000;

class Kelto7CUsbModelTest : public ::testing::Test {
 protected:
  // A fatal assertion in here returns only from this helper, so callers wrap the call in
  // ASSERT_NO_FATAL_FAILURE. With false the model stays closed and the test opens it itself.
  void start(bool open = true) {
    rig = std::make_unique<SimKelto7CRig>(KVR_Kelto7CUsb::FirmwareVersion, Serial, StorageKiB);
    ASSERT_TRUE(rig->start(open)) << KVR_Object::getLastError();
  }
  // The rig is still null when a test never called start().
  void TearDown() override {
    if (rig) {
      EXPECT_TRUE(rig->tearDown());
    }
  }
  KVR_Kelto7CUsb& model() { return *rig->model; }
  SimUsbLog& log() { return rig->sim->log(); }
  // Returns the position of the first matching entry in the log, or -1 when there is none.
  long firstIndex(const SimUsbMatch& match) {
    std::vector<SimUsbLogEntry> entries = log().entries();
    for (size_t i = 0; i < entries.size(); ++i) {
      if (match.matches(entries[i])) return static_cast<long>(i);
    }
    return -1;
  }

  // Declared before the rig, so it is in place before the device and the model are built and is
  // destroyed after them.
  ManualClock clock;
  std::unique_ptr<SimKelto7CRig> rig;
};

// The DMX mode is set before the key agreement; a partial open runs
// neither. The storage size comes from the block.
TEST_F(Kelto7CUsbModelTest, AFullOpenSetsTheModeThenAgreesOnTheKey) {
  ASSERT_NO_FATAL_FAILURE(start(false));
  ASSERT_TRUE(model().open(false)) << KVR_Object::getLastError();
  EXPECT_EQ(log().count(simusb::in(0x21, 0, 0, 64)), 0u);
  EXPECT_EQ(simRequestsOf(log(), 0x06).size(), 0u);
  EXPECT_EQ(model().getStorageMemorySize(), 2048000u);
  model().close(KVR_DeviceState_Closed, KVR_Error_NoError);

  // Removes the entries of the partial open, so the positions found below belong to the full open
  // alone.
  log().clear();
  ASSERT_TRUE(model().open(true)) << KVR_Object::getLastError();
  const long mode = firstIndex(simusb::out(0x06, 2, 0));
  const long agreement = firstIndex(simusb::in(0x21, 0, 0, 64));
  // Both positions are checked first, because -1 for a missing mode request would pass the
  // comparison below.
  ASSERT_GE(mode, 0);
  ASSERT_GE(agreement, 0);
  EXPECT_LT(mode, agreement);
}

// Three universes on their bulk pairs; frames decipher with the device's
// stream.
TEST_F(Kelto7CUsbModelTest, UniversesSendEncipheredFramesOnTheirOwnEndpoints) {
  ASSERT_NO_FATAL_FAILURE(start());
  // In a USB endpoint address bit 7 gives the direction, so each IN address is its OUT partner
  // plus 0x80, as 0x02 and 0x82.
  const uint8_t out[] = {0x02, 0x05, 0x08};
  const uint8_t in[] = {0x82, 0x85, 0x88};
  for (unsigned int index = 0; index < 3; ++index) {
    SCOPED_TRACE(index);
    auto* universe = dynamic_cast<Universe*>(model().getDmxUniverse(index));
    ASSERT_NE(universe, nullptr);
    EXPECT_EQ(universe->getOutEndpoint(), out[index]);
    EXPECT_EQ(universe->getInEndpoint(), in[index]);
    EXPECT_EQ(universe->getChannelsCount(), 512u);
    EXPECT_FALSE(universe->isIoModeSupported(KVR_DmxUniverse::IoMode_Rdm));
    ASSERT_TRUE(universe->setIoMode(KVR_DmxUniverse::IoMode_Output)) << KVR_Object::getLastError();
    KVR_DmxSecuredBuffer frame(512);
    // The ramp is shifted by the universe index and wraps at 256: channel 255 of universe 1 gets
    // 0. A frame that landed on another universe's endpoint would therefore not match.
    for (unsigned int i = 0; i < 512; ++i) frame.setValue(i, static_cast<uint8_t>(i + index));
    ASSERT_TRUE(universe->sendDmx(frame)) << KVR_Object::getLastError();
    // The frames are read only once the simulated host has nothing left to carry out.
    ASSERT_TRUE(rig->host.waitIdle());
    std::vector<Bytes> frames = rig->dmx->frames(index);
    ASSERT_EQ(frames.size(), 1u);
    Bytes expected(512);
    for (unsigned int i = 0; i < 512; ++i) expected[i] = static_cast<uint8_t>(i + index);
    // This check has to come first, since decipher() works in place and overwrites frames[0].
    EXPECT_NE(frames[0], expected) << "enciphered on the wire";
    ASSERT_TRUE(rig->ecc.decipher(frames[0]));
    EXPECT_EQ(frames[0], expected);
  }
  clearError();
  // Index 3 is one past the last universe. The creation hook is called directly, so the null
  // result and the error come from the model's own index check.
  EXPECT_EQ(model().pCreateDmxUniverse(3), nullptr);
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_UsageError);
}

TEST_F(Kelto7CUsbModelTest, AFullOpenWithoutAValidDeviceKeyFails) {
  ASSERT_NO_FATAL_FAILURE(start(false));
  // The key item is removed after the rig has started closed, so it is the open below that meets
  // the missing key. It has to fail before the 0x21 read goes out.
  KVR_ModelKeyData::getInstance().unregisterItem(KVR_Kelto7CUsb::KeyHolder, KVR_ModelKeyData::EccDeviceKey);
  clearError();
  EXPECT_FALSE(model().open(true));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_InternalError);
  EXPECT_EQ(log().count(simusb::in(0x21, 0, 0, 64)), 0u);
}

// Facets while Open only, the Ethernet facet handed out in both states;
// functions from the second port byte, none from index 8.
TEST_F(Kelto7CUsbModelTest, FacetsAndFunctionStates) {
  ASSERT_NO_FATAL_FAILURE(start(false));
  EXPECT_FALSE(model().isInterfaceSupported(KVR_InterfaceType_Ethernet));
  EXPECT_NE(model().getInterface(KVR_InterfaceType_Ethernet), nullptr);
  ASSERT_TRUE(model().open(true)) << KVR_Object::getLastError();
  for (KVR_InterfaceType type : {1, 3, 4, 5, 6, 8, 16}) {
    EXPECT_TRUE(model().isInterfaceSupported(type)) << type;
    EXPECT_NE(model().getInterface(type), nullptr) << type;
  }
  // The bits are inverted: 0xFB is 1111 1011, so only function 2 is active. The first byte has no
  // influence on the functions.
  rig->setPortState({0xFF, 0xFB});
  bool active = false;
  ASSERT_TRUE(model().getFunctionState(2, active));
  EXPECT_TRUE(active);
  ASSERT_TRUE(model().getFunctionState(1, active));
  EXPECT_FALSE(active);
  // Set to true beforehand, so that an untouched value can be told from a written false. The call
  // for index 9 still reports success.
  active = true;
  EXPECT_TRUE(model().getFunctionState(9, active));
  EXPECT_TRUE(active) << "left as it was";
  EXPECT_EQ(model().getFunctionName(0), "Next");
}

// The model's own records give versions and range; its bootloaders carry
// the Kelto7B images.
TEST_F(Kelto7CUsbModelTest, FirmwareRecordsAndBootloaders) {
  ASSERT_NO_FATAL_FAILURE(start(false));
  EXPECT_EQ(model().getLibraryFirmareVersion(KVR_FirmwareChannel_Beta), 0x100u);
  EXPECT_EQ(model().getLibraryFirmareDate(KVR_FirmwareChannel_Beta), 1368774503u);
  EXPECT_EQ(model().getFirmwareImageSize(KVR_FirmwareChannel_Stable), 429900u);
  // This is the Kelto7B bootloader's id, the one an update goes through, and not the 0x550 of the
  // KVR_Kelto7C_BL class checked below.
  EXPECT_EQ(model().getBootloaderProductId(), 0x530u);
  clearError();
  EXPECT_EQ(model().getLibraryFirmareVersion(static_cast<KVR_FirmwareChannel>(3)), 0u);
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_InvalidArgument);
  // Built without a pipe, which is enough for the fixed answers asked here.
  KVR_Kelto7C_BL bootloader(nullptr, nullptr);
  EXPECT_EQ(bootloader.getDeviceTypeId(), 15u);
  EXPECT_EQ(bootloader.getBootloaderModelNumber(), 8);
  EXPECT_EQ(bootloader.getFirmwareImageSize(KVR_FirmwareChannel_Stable), 82060u);
  EXPECT_EQ(bootloader.getLibraryFirmareVersion(KVR_FirmwareChannel_Stable), 0x124u);
}

// The bus builds the model for 0x551 and the Kelto7C bootloader for 0x550.
TEST_F(Kelto7CUsbModelTest, TheBusBuildsTheModelAndItsBootloaderByProductId) {
  // start() is not called in this test, so the fixture's rig stays null and this host and bus
  // stand alone.
  SimUsbHost host;
  SimUsbBus bus(host);
  struct Case {
    uint16_t productId;
    KVR_DeviceTypeId typeId;
  } const cases[] = {{KVR_Kelto7CUsb::ProductId, 16}, {KVR_Kelto7C_BL::ProductId, 15}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.productId);
    auto sim = std::make_shared<SimUsbDevice>(0x6244, c.productId, 0x100, "Kelto7C", "0001D4C0");
    host.plug(sim);
    ASSERT_TRUE(host.waitIdle());
    SimUsbTransfert* pipe = host.createTransfert(sim->path());
    ASSERT_NE(pipe, nullptr);
    std::unique_ptr<KVR_Device> device(bus.factoryUsbDevice(pipe));
    // Released before the null check, so the test's reference is given up even when the factory
    // builds nothing.
    pipe->releaseReference();
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->getDeviceTypeId(), c.typeId);
    // The device object goes before its simulated device is unplugged, and each round leaves the
    // host empty for the next.
    device.reset();
    host.unplug(sim);
    ASSERT_TRUE(host.waitIdle());
  }
}

// The update enters the Kelto7B bootloader (0x530) and flashes the Kelto7B
// image with its key block. The bus builds no Kelto7C, before or after: the
// model here is the one a device waiting for its return would build.
class Kelto7CUsbModelBusTest : public SimUsbBusFixture {
 protected:
  // The bus is destroyed first, so it no longer follows the device when that is unplugged. The
  // base fixture is torn down last, as the host is still needed here.
  void TearDown() override {
    bus.reset();
    if (rig.sim && rig.sim->isPresent()) host.unplug(rig.sim);
    SimUsbBusFixture::TearDown();
  }
  // Only the simulated device of this rig is used. Its start() is not called, and the model comes
  // from the bus factory instead.
  SimKelto7CRig rig{KVR_Kelto7CUsb::FirmwareVersion, Serial, StorageKiB};
};

TEST_F(Kelto7CUsbModelBusTest, AnUpdateFlashesTheKelto7BImageThroughItsBootloader) {
  SimKelto7BStandInImage image(3);
  ASSERT_TRUE(image.ok);
  auto loader = std::make_shared<SimBootloader>(128);
  loader->serial = Serial;
  // Ties the loader to the product id that the model names in getBootloaderProductId().
  rig.sim->setBootloader(loader, KVR_Kelto7B_BL::ProductId);
  makeBus();
  host.plug(rig.sim);
  settle();
  EXPECT_EQ(bus->getDeviceByPath(rig.sim->path()), nullptr) << "the bus does not build a Kelto7C";
  SimUsbTransfert* pipe = pipeTo(rig.sim);
  ASSERT_NE(pipe, nullptr);
  std::unique_ptr<KVR_Device> built(bus->factoryUsbDevice(pipe));
  pipe->releaseReference();
  auto* model = dynamic_cast<KVR_Kelto7CUsb*>(built.get());
  ASSERT_NE(model, nullptr);
  ASSERT_TRUE(model->open(true)) << KVR_Object::getLastError();
  model->updateFirmware(KVR_FirmwareChannel_Stable);
  // The update is judged by what the bootloader received: exactly one key block, then 82060
  // flashed bytes, the image size that KVR_Kelto7C_BL reports for the stable channel.
  ASSERT_EQ(loader->keyBlocks.size(), 1u);
  EXPECT_EQ(loader->keyBlocks[0], image.block);
  EXPECT_EQ(loader->flashed(82060), image.image);
  settle();
  EXPECT_FALSE(rig.sim->isInBootloader());
  EXPECT_EQ(bus->getDeviceByPath(rig.sim->path()), nullptr) << "nor does it build the Kelto7C that comes back";
  built.reset();
}

}  // namespace

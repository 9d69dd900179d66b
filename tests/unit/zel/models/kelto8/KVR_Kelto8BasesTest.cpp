/*
 * Tests the KVR_Kelto8 and KVR_Kelto9 base classes through two minimal models that fill in what
 * the bases leave open. plugged() puts a new simulated device on the host and returns a closed
 * model on a pipe to it; the test opens the model and compares its answers with what the device
 * holds. A full open of the Kelto8 model needs key data, which a test registers itself and
 * TearDown() removes. Tests that loop over versions or dates must destroy the model and unplug the
 * device before they call plugged() again.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "kavrone/zel/models/kelto8/KVR_Kelto8.h"
#include "kavrone/zel/models/kelto9/KVR_Kelto9.h"
#include "sim/usb/SimUsbHost.h"
#include "sim/usb/SimUsbTransfert.h"
#include "sim/usb/capabilities/SimDhPeer.h"
#include "sim/usb/capabilities/SimDmxCapability.h"
#include "support/DefaultPasswords.h"
#include "support/ManualClock.h"
#include "support/TestErrors.h"

namespace {

// The number appears in two places that have to agree: the settings block and the descriptor
// string "00012a" in plugged().
constexpr uint32_t SimSerial = 0x12A;
constexpr uint8_t RequestDh = 0x21;
// The universes are given the address of this record, so it sits at namespace scope and outlives
// them.
const KVR_DmxUniverseConfiguration Record(512, true, true, false);

// The model answers the bases leave open, as small as a model can be.
#define SIM_KELTO_MODEL_ANSWERS                                                   \
  uint32_t getProductId() override {                                              \
    return 0x421;                                                                 \
  }                                                                               \
  uint16_t getBootloaderProductId() override {                                    \
    return 0x420;                                                                 \
  }                                                                               \
  KVR_DeviceTypeId getDeviceTypeId() const override {                             \
    return 25;                                                                    \
  }                                                                               \
  KVR_BusType getOwnerBusType() const override {                                  \
    return KVR_BusType_ZelUsb;                                                    \
  }                                                                               \
  uint32_t getMinSerialNumber() const override {                                  \
    return 0;                                                                     \
  }                                                                               \
  uint32_t getMaxSerialNumber() const override {                                  \
    return 0xFFFFFFFF;                                                            \
  }                                                                               \
  uint32_t getMinFirmwareVersion() const override {                               \
    return 0;                                                                     \
  }                                                                               \
  uint32_t getMaxFirmwareVersion() const override {                               \
    return 0xFFFF;                                                                \
  }                                                                               \
  const uint8_t* getFirmwareImage(KVR_FirmwareChannel) override {                 \
    return nullptr;                                                               \
  }                                                                               \
  const uint8_t* getFirmwareHeader(KVR_FirmwareChannel) override {                \
    return nullptr;                                                               \
  }                                                                               \
  uint32_t getFirmwareImageSize(KVR_FirmwareChannel) override {                   \
    return 0;                                                                     \
  }                                                                               \
  void createSettingItems() override {}                                           \
  std::string getUserFirmwareChannelName(KVR_FirmwareChannel) override {          \
    return "STABLE";                                                              \
  }                                                                               \
  unsigned int pGetLibraryFirmareVersion(KVR_FirmwareChannel) const override {    \
    return 0xFFFF;                                                                \
  }                                                                               \
  unsigned long long pGetLibraryFirmareDate(KVR_FirmwareChannel) const override { \
    return 0;                                                                     \
  }                                                                               \
  bool pCanUpdatefirmware() const override {                                      \
    return false;                                                                 \
  }

// Leaves the Kelto8 behaviour under test to the base and adds two universes and a restore that
// goes straight to writeDefaultSettingsBlock(), with no restart.
class Kelto8Model : public KVR_Kelto8 {
 public:
  // KVR_Object is a virtual base, so the most derived class has to initialise it; an initialiser
  // for it in KVR_Kelto8 has no effect here.
  explicit Kelto8Model(KVR_UsbTransfert* pipe) : KVR_Object("Kelto8Model"), KVR_Kelto8(pipe, nullptr) {}
  SIM_KELTO_MODEL_ANSWERS
  bool restoreDefaultSettings(bool) override { return writeDefaultSettingsBlock(); }
  // The index is what sets the two universes apart: the base universe answers with its endpoints
  // and port gender by it, as the first test checks.
  KVR_DmxUniverse* pCreateDmxUniverse(unsigned int index) override {
    return new KVR_Kelto8DmxUniverse(uint16_t(index), this, &Record);
  }
  unsigned int getUniversesCount() override { return 2; }
};

class Kelto9Universe : public KVR_Kelto9::KVR_Kelto9DmxUniverse {
 public:
  explicit Kelto9Universe(KVR_Kelto9* owner) : KVR_Object("Kelto9Universe"), KVR_Kelto9DmxUniverse(owner, &Record) {}
  // Reports success and leaves the buffer as it is. The tests here send no frame through this
  // universe.
  bool encryptDmxBuffer(uint8_t*, uint32_t) override { return true; }
};

class Kelto9Model : public KVR_Kelto9 {
 public:
  explicit Kelto9Model(KVR_UsbTransfert* pipe) : KVR_Object("Kelto9Model"), KVR_Kelto9(pipe, nullptr) {}
  SIM_KELTO_MODEL_ANSWERS
  uint32_t getSettingsBlockSize() const override { return 64; }
  // The header only, so the descriptor's serial number is checked.
  bool updateParameters(bool) override {
    std::vector<unsigned char> block;
    // The size is checked before the call below, which gets a bare pointer and no length. A failed
    // read or a short block makes the update fail.
    if (!readConfigurationBlock(block) || block.size() < SettingsHeaderSize) return false;
    pTakeSettingsHeader(block.data());
    return true;
  }
  bool restoreDefaultSettings(bool) override { return false; }
  KVR_DmxUniverse* pCreateDmxUniverse(unsigned int) override { return new Kelto9Universe(this); }
  unsigned int getUniversesCount() override { return 1; }
  bool setUniverseTimings(unsigned int, const unsigned short*) override { return true; }
};

// A simulated device of the given firmware version and date with the DMX
// ports and the cipher's device half, the key data of the Kelto8 models
// registered.
class Kelto8BasesTest : public ::testing::Test {
 protected:
  // sim is null when a looping test has already unplugged its last device. The key data is
  // unregistered in either case, also after tests that registered none, so that no test depends on
  // what an earlier one left behind.
  void TearDown() override {
    peer.unregisterKeyData(KVR_Kelto8::KeyHolder);
    if (sim) {
      host.unplug(sim);
      EXPECT_TRUE(host.waitIdle());
    }
  }

  // Overwrites sim and dmx, so a device from an earlier call must be unplugged first. The model is
  // returned closed, which lets a test look at it before any open.
  template <class Model>
  std::unique_ptr<Model> plugged(uint16_t version, uint64_t date) {
    sim = std::make_shared<SimUsbDevice>(0x6244, 0x0421, version, "Sim Kelto", "00012a");
    // The firmware is fully set up before the plug, so the model cannot meet a device that lacks
    // its DMX ports or its half of the key agreement.
    sim->withFirmware([&](SimFirmware& firmware) {
      // Least significant byte first: 0x12A becomes 2A 01 00 00 at the start of the block.
      std::vector<uint8_t> serial = simLittleEndian(SimSerial, 4);
      std::copy(serial.begin(), serial.end(), firmware.settingsBlock.begin());
      firmware.firmwareDate = date;
      dmx = SimDmxCapability::install(firmware, {});
      peer.install(firmware);
    });
    host.plug(sim);
    // A fatal assertion cannot be used in a function that returns a value, so this one only
    // records the failure.
    EXPECT_TRUE(host.waitIdle());
    SimUsbTransfert* pipe = host.createTransfert(sim->path());
    auto model = std::make_unique<Model>(pipe);
    // Gives up the test's own reference. The model goes on to open the device through this pipe,
    // so it must hold one of its own.
    pipe->releaseReference();
    return model;
  }

  ManualClock clock;
  SimDhPeer peer{1024};
  SimUsbHost host;
  // Null before the first call of plugged() and after a test has cleared it at the end of a round.
  std::shared_ptr<SimUsbDevice> sim;
  std::shared_ptr<SimDmxCapability> dmx;
};

// Universe 1 is the male input port on 0x05 / 0x85, so not all ports are
// female; event input comes with firmware 0x109.
TEST_F(Kelto8BasesTest, Kelto8UniversesHaveTheirEndpointsGendersAndEventInputRule) {
  // Registered once for both rounds, since each of them makes a full open.
  peer.registerKeyData(KVR_Kelto8::KeyHolder);
  // The two versions lie on either side of the event input limit: 0x108 must refuse the mode and
  // 0x109 must offer it.
  for (uint16_t version : {0x108, 0x109}) {
    SCOPED_TRACE(version);
    auto model = plugged<Kelto8Model>(version, 0);
    ASSERT_TRUE(model->open(true)) << KVR_Object::getLastError();
    auto* first = dynamic_cast<KVR_Kelto8::KVR_Kelto8DmxUniverse*>(model->getDmxUniverse(0));
    auto* second = dynamic_cast<KVR_Kelto8::KVR_Kelto8DmxUniverse*>(model->getDmxUniverse(1));
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->getOutEndpoint(), 0x02);
    EXPECT_EQ(first->getInEndpoint(), 0x82);
    EXPECT_EQ(second->getOutEndpoint(), 0x05);
    EXPECT_EQ(second->getInEndpoint(), 0x85);
    EXPECT_EQ(first->getPortGender(), 1);
    EXPECT_EQ(second->getPortGender(), 0);
    EXPECT_FALSE(model->areAllPortsFemale());
    EXPECT_EQ(second->isIoModeSupported(KVR_DmxUniverse::IoMode_EventInput), version >= 0x109);
    EXPECT_EQ(model->isSwitchErrorExpected(), false);
    // The order counts: the model goes first, then its device. Clearing sim keeps TearDown() from
    // unplugging the last device a second time.
    model.reset();
    host.unplug(sim);
    ASSERT_TRUE(host.waitIdle());
    sim.reset();
  }
}

// A full open agrees a key over request 0x21 after the settings read; a
// partial one does not; without key data the full open fails with 19
// before any 0x21 request.
TEST_F(Kelto8BasesTest, Kelto8FullOpenAgreesAKey) {
  auto model = plugged<Kelto8Model>(0x10A, 0);
  clearError();
  // The peer exists on the device side already, but no key data is registered yet, so the open has
  // to give up on the host side.
  EXPECT_FALSE(model->open(true));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_NotSupported);
  EXPECT_EQ(sim->log().count(simusb::in(RequestDh, 0, 1, 1)), 0u);

  peer.registerKeyData(KVR_Kelto8::KeyHolder);
  // Closes after the failed open too, so that each of the next two opens starts from the Closed
  // state.
  model->close(KVR_DeviceState_Closed, KVR_Error_NoError);
  ASSERT_TRUE(model->open(false)) << KVR_Object::getLastError();
  EXPECT_EQ(peer.agreements(), 0);
  model->close(KVR_DeviceState_Closed, KVR_Error_NoError);
  ASSERT_TRUE(model->open(true)) << KVR_Object::getLastError();
  // Exactly one: neither the failed open nor the partial one has added to the count.
  EXPECT_EQ(peer.agreements(), 1);
  // The copy begins with the serial number's lowest byte, here 0x2A of 0x12A.
  EXPECT_EQ(model->getSettingsBlockCopy()[0], SimSerial & 0xFF);
}

// The settings copy: a short import is refused, a whole one applied; a
// timing change lands at 36 + 8 x index and makes the copy stale; the
// default block goes out with the device's serial number, "KELTO8" and the
// build's password.
TEST_F(Kelto8BasesTest, Kelto8SettingsCopyImportTimingsAndDefaults) {
  peer.registerKeyData(KVR_Kelto8::KeyHolder);
  auto model = plugged<Kelto8Model>(0x10A, 0);
  ASSERT_TRUE(model->open(true)) << KVR_Object::getLastError();

  clearError();
  // 95 bytes are one short of the 96-byte block.
  EXPECT_FALSE(model->importSettingsBlock(std::vector<unsigned char>(95, 7)));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_InvalidArgument);
  std::vector<unsigned char> imported(96, 0);
  // The block to import keeps the device's serial number, 2A 01 00 00, and carries 0x77 at byte 60
  // as a mark that shows the import reached the copy.
  imported[0] = 0x2A;
  imported[1] = 0x01;
  imported[60] = 0x77;
  ASSERT_TRUE(model->importSettingsBlock(imported));
  EXPECT_EQ(model->getSettingsBlockCopy()[60], 0x77);
  // An import leaves the copy in step, whereas the timing change below does not.
  EXPECT_TRUE(model->areSettingsSynchronized(false));

  const unsigned short timings[4] = {0x0102, 0x0304, 0x0506, 0x0708};
  ASSERT_TRUE(model->setUniverseTimings(1, timings));
  const auto copy = model->getSettingsBlockCopy();
  // Index 1 gives 36 + 8 x 1 = 44, so the four values fill bytes 44 to 51. Each is stored low byte
  // first: 0x0102 becomes 2, 1.
  EXPECT_EQ(std::vector<uint8_t>(copy.begin() + 44, copy.begin() + 52), (std::vector<uint8_t>{2, 1, 4, 3, 6, 5, 8, 7}));
  EXPECT_FALSE(model->areSettingsSynchronized(false));
  // This model has two universes, so index 3 names none and is refused.
  EXPECT_FALSE(model->setUniverseTimings(3, timings));

  ASSERT_TRUE(model->restoreDefaultSettings(true)) << KVR_Object::getLastError();
  std::vector<uint8_t> written;
  // Reads the block from the simulated firmware and not from the model's copy, which proves that
  // the bytes reached the device.
  sim->withFirmware([&](SimFirmware& firmware) {
    written.assign(firmware.settingsBlock.begin(), firmware.settingsBlock.begin() + 96);
  });
  const auto defaults = KVR_Kelto8::defaultSettingsBlock();
  // The first four bytes come from the device and everything from byte 12 on from the default
  // block. Bytes 4 to 11 are not compared.
  EXPECT_EQ(std::vector<uint8_t>(written.begin(), written.begin() + 4), simLittleEndian(0x12A, 4));
  EXPECT_EQ(std::vector<uint8_t>(written.begin() + 12, written.end()),
            std::vector<uint8_t>(defaults.begin() + 12, defaults.end()));
  // A string built from a bare pointer ends at the first zero byte, so both comparisons also
  // require a zero right behind the text.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(written.data() + 12)), "KELTO8");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(written.data() + 22)), testpasswords::Kelto8);
  // Low bytes of three words: 36 starts the timings of universe 0, as 36 + 8 x 0, while 64 and 92
  // are where the Kelto8A keeps its time zone and its invert flag.
  EXPECT_EQ(written[36], 100);
  EXPECT_EQ(written[64], 60);
  EXPECT_EQ(written[92], 1);
}

// Firmware up to 0x107 may leave for its bootloader before it answers.
TEST_F(Kelto8BasesTest, Kelto8ExpectsASwitchErrorUpToFirmware0x107) {
  for (uint16_t version : {0x107, 0x108}) {
    auto model = plugged<Kelto8Model>(version, 0);
    // The model is never opened here. The closed model must already know the answer, and no key
    // data is needed.
    EXPECT_EQ(model->isSwitchErrorExpected(), version <= 0x107) << version;
    model.reset();
    host.unplug(sim);
    ASSERT_TRUE(host.waitIdle());
    sim.reset();
  }
}

// Kelto9: event input from the firmware dated 1377036000 on.
TEST_F(Kelto8BasesTest, Kelto9EventInputNeedsTheFirmwareDate) {
  // The two dates are one second apart, so the limit itself is tested: 1377035999 must refuse
  // event input and 1377036000 must offer it. The version is 0x111 in both rounds and cannot make
  // the difference.
  for (uint64_t date : {1377035999ULL, 1377036000ULL}) {
    SCOPED_TRACE(date);
    auto model = plugged<Kelto9Model>(0x111, date);
    // This full open succeeds with no key data registered, unlike that of the Kelto8 model.
    ASSERT_TRUE(model->open(true)) << KVR_Object::getLastError();
    EXPECT_TRUE(model->isInterfaceSupported(KVR_InterfaceType_DmxIo));
    KVR_DmxUniverse* universe = model->getDmxUniverse(0);
    ASSERT_NE(universe, nullptr);
    EXPECT_EQ(universe->isIoModeSupported(KVR_DmxUniverse::IoMode_EventInput), date >= 1377036000ULL);
    EXPECT_EQ(universe->getPortGender(), 1);
    model->close(KVR_DeviceState_Closed, KVR_Error_NoError);
    // The facet depends on the state: supported while the model is open and no longer after the
    // close.
    EXPECT_FALSE(model->isInterfaceSupported(KVR_InterfaceType_DmxIo));
    model.reset();
    host.unplug(sim);
    ASSERT_TRUE(host.waitIdle());
    sim.reset();
  }
}

}  // namespace

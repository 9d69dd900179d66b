/*
 * Tests the network model of the Brane3A in two ways. Offline models, built with a chosen firmware
 * version and never opened, show which facets, classes and errors each version gives, and take
 * status messages handed to them directly. Rigs pair an opened model with a simulated device, and
 * the tests then read the simulator's log, frames and files to see what went over the wire. The
 * bus owns every listed model, while the simulators belong to the tests, so a rig closes its model
 * before its simulator goes.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "kavrone/dmx/KVR_DmxSecuredBuffer.h"
#include "kavrone/facets/KVR_FirmwareImageRegistry.h"
#include "kavrone/facets/KVR_ModelKeyData.h"
#include "kavrone/storage/KVR_ZelFatFsFileManagerInterface.h"
#include "kavrone/zel/models/brane3/KVR_Brane3ANet.h"
#include "kavrone/zel/net/KVR_ZelNetOldFileManagerInterface.h"
#include "sim/models/brane3/SimZelNetBrane3A.h"
#include "support/FirmwareFakes.h"
#include "unit/zel/net/ZelNetDeviceFixture.h"
#include "unit/zel/net/ZelNetRemoteFixture.h"

namespace {

using C = KVR_ZelNetConstant;
using Bytes = std::vector<uint8_t>;

// The model with the firmware version and date a test gives, in place of
// the device record's and the device's answer; it hands out its file
// manager.
class Brane3AAt : public KVR_Brane3ANet {
 public:
  // The three classes named before KVR_Brane3ANet are virtual bases, which the most derived class
  // has to initialise itself.
  __attribute__((noinline)) Brane3AAt(const KVR_ZelNetManualDeviceReference& reference, KVR_ZelNetBus* bus,
                                      const Record& record, unsigned int firmware)
      : KVR_Object("Brane3AAt"),
        KVR_ZelRtc(this),
        KVR_ZelNetRtc(this),
        KVR_Brane3ANet(reference, bus, record),
        firmware(firmware) {}
  // Read on each call, so a test can change the field and see the same object behave as another
  // firmware. While the base constructor runs, a virtual call doesn't reach this override yet.
  unsigned int getDeviceFirmwareVersion() override { return firmware; }
  unsigned long long getDeviceFirmwareDate() override { return date; }
  // Takes ownership of the pointer the model creates; a null pointer stays null.
  std::unique_ptr<KVR_FileManagerInterface> fileManager() {
    return std::unique_ptr<KVR_FileManagerInterface>(pCreateFileManager());
  }
  unsigned int firmware;
  unsigned long long date = 0;
};

// Every notification in the order it came: "name=value", or "name:text".
class OrderedListener : public KVR_RemoteControlInterface::StateListener {
 public:
  void onPropertyChange(const std::string& name, const KVR_WString& value) override {
    add(name + ":" + value.toUtf8String());
  }
  void onPropertyChange(const std::string& name, int value) override { add(name + "=" + std::to_string(value)); }
  // Hands out what was heard since the last call and leaves the list empty, so an empty result
  // means that nothing was reported in between. The lock covers notifications from another thread.
  std::vector<std::string> take() {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<std::string> taken;
    taken.swap(m_heard);
    return taken;
  }

 private:
  void add(const std::string& entry) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_heard.push_back(entry);
  }
  std::mutex m_mutex;
  std::vector<std::string> m_heard;
};

class Brane3ANetTest : public ZelNetDeviceFixture {
 protected:
  // Removes the key items openRig() registers, as the registry outlives the test. It also runs
  // after tests that never opened a rig.
  ~Brane3ANetTest() override {
    KVR_ModelKeyData::getInstance().unregisterItem(KVR_Brane3ANet::KeyHolder, KVR_ModelKeyData::EccDeviceKey);
    KVR_ModelKeyData::getInstance().unregisterItem(KVR_Brane3ANet::KeyHolder, KVR_ModelKeyData::AesIv);
  }

  // A model of that firmware that is never opened, listed on the bus.
  Brane3AAt* offline(unsigned int firmware) {
    KVR_ZelNetManualDeviceReference reference;
    reference.address = KVR_HostAddress(127, 0, 0, 229);
    reference.port = 1;
    reference.name = "admin";
    // Apart from the serial the record stays zero; the firmware version comes from Brane3AAt and
    // not from here.
    C::Record record{};
    C::writeU32(record.data() + C::RecordField::Serial, SimZelNetBrane3A::Serial);
    auto* device = new Brane3AAt(reference, bus.get(), record, firmware);
    EXPECT_TRUE(bus->listDevice(device));
    return device;
  }

  // The device (freed by the bus) is closed before its simulator goes, so
  // that nothing it sends meets a simulator half torn down.
  struct Rig {
    Rig() = default;
    // The source gives up its device pointer. Otherwise its destructor would close the device that
    // the new Rig has taken over.
    Rig(Rig&& other) noexcept
        : sim(std::move(other.sim)), brane(std::move(other.brane)), device(std::exchange(other.device, nullptr)) {}
    // The body runs before the members are destroyed, so the device closes while both simulators
    // still exist. After that brane goes before sim, in reverse order of declaration, which
    // matters because it was built on *sim.
    ~Rig() {
      if (device) device->close(KVR_DeviceState_Closed, KVR_Error_NoError);
    }
    std::unique_ptr<SimZelNetDevice> sim;
    std::unique_ptr<SimZelNetBrane3A> brane;
    KVR_Brane3ANet* device = nullptr;
  };
  // A simulated Brane3A of that firmware (decimal digits) and the model for
  // it, made from a manual reference and opened.
  // A discovered one (reverse connection, datagrams to the device's UDP
  // port) with `discovered`.
  Rig openRig(uint8_t host, uint16_t firmwareDigits, uint8_t ethernet = 1, uint8_t dhcp = 0, bool discovered = false) {
    Rig rig;
    // The records the device answers to probes reach the listed device.
    bus->forwardReplies = true;
    // Firmware is given here as decimal digits: 210 stands for the version the model reports as
    // 0x0210.
    rig.sim = std::make_unique<SimZelNetDevice>(host, 0, SimZelNetBrane3A::identity(firmwareDigits, "pw"));
    rig.brane = std::make_unique<SimZelNetBrane3A>(*rig.sim, firmwareDigits, "pw");
    rig.sim->setSettingsBlock(SimZelNetBrane3A::block(ethernet, dhcp));
    // The model must hold the keys of this very simulator, and hold them before open(), because
    // from firmware 2.00 the session key is agreed while opening. A test with several rigs
    // registers new items under the same holder each time.
    const std::vector<uint8_t>& key = rig.brane->dmx().fixedPublicKeyCompressed();
    const std::array<uint8_t, 16>& iv = rig.brane->dmx().initVector();
    KVR_ModelKeyData& keys = KVR_ModelKeyData::getInstance();
    EXPECT_TRUE(keys.registerItem(KVR_Brane3ANet::KeyHolder, KVR_ModelKeyData::EccDeviceKey, key));
    EXPECT_TRUE(keys.registerItem(KVR_Brane3ANet::KeyHolder, KVR_ModelKeyData::AesIv, Bytes(iv.begin(), iv.end())));
    KVR_ZelNetManualDeviceReference reference;
    reference.address = KVR_HostAddress(rig.sim->address());
    reference.port = rig.sim->sessionPort();
    reference.name = "admin";
    // The simulator listens on a port of its own, so the bus has to be told where to send its
    // datagrams.
    m_settings.devicePort = rig.sim->port();
    // A discovered device is built from the discovery entry and gets no credential; a manual one
    // needs the password the simulator was created with.
    if (discovered) {
      KVR_ZelNetBus::DiscoveryEntry entry;
      entry.row = SimZelNetBrane3A::Row;
      entry.record = rig.sim->record();
      entry.address = KVR_HostAddress(rig.sim->address());
      rig.device = new KVR_Brane3ANet(entry, KVR_HostAddress(255, 0, 0, 0), bus.get());
    } else {
      rig.device = new KVR_Brane3ANet(reference, bus.get(), rig.sim->record());
      rig.device->setCredential("pw");
    }
    // EXPECT is used because ASSERT returns without a value, which a function returning a Rig
    // can't do. The device is listed before it opens, so forwarded replies can already reach it.
    EXPECT_TRUE(bus->listDevice(rig.device));
    EXPECT_TRUE(rig.device->open(true)) << KVR_Object::getLastError();
    return rig;
  }
};

// Both factories of the bus build the model for family row 3.
TEST_F(Brane3ANetTest, BothBusFactoriesBuildTheModelForRow3) {
  // Row and serial together choose the model, and that model then selects both creators.
  EXPECT_EQ(KVR_ZelNetBus::netModelOf(3, SimZelNetBrane3A::Serial), KVR_ZelNetBus::Brane3A);
  KVR_ZelNetBus::DiscoveryCreator discovery = KVR_ZelNetBus::registeredDiscoveryCreator(KVR_ZelNetBus::Brane3A);
  KVR_ZelNetBus::ManualCreator manual = KVR_ZelNetBus::registeredManualCreator(KVR_ZelNetBus::Brane3A);
  ASSERT_NE(discovery, nullptr);
  ASSERT_NE(manual, nullptr);
  KVR_ZelNetBus::DiscoveryEntry entry;
  entry.row = 3;
  // The record holds decimal digits and the model turns each into a hexadecimal one: 210 is
  // reported as 0x0210.
  C::writeU16(entry.record.data() + C::RecordField::Firmware, 210);
  entry.address = KVR_HostAddress(127, 0, 0, 228);
  KVR_ZelNetDevice* found = discovery(entry, KVR_HostAddress(255, 0, 0, 0), bus.get());
  ASSERT_NE(dynamic_cast<KVR_Brane3ANet*>(found), nullptr);
  EXPECT_TRUE(bus->listDevice(found));
  EXPECT_EQ(found->getDeviceFirmwareVersion(), 0x0210u);
  EXPECT_EQ(found->getClassName(), "KVR_Brane3ANet");
  KVR_ZelNetManualDeviceReference reference;
  reference.address = KVR_HostAddress(127, 0, 0, 228);
  reference.port = 1;
  KVR_ZelNetDevice* named = manual(reference, bus.get(), entry.record);
  // The manual creator gets the same record; isManual() below tells its product from the
  // discovered one.
  ASSERT_NE(dynamic_cast<KVR_Brane3ANet*>(named), nullptr);
  EXPECT_TRUE(bus->listDevice(named));
  EXPECT_TRUE(named->isManual());
}

// The facets, frame sizes and IP configuration answers at the firmware
// versions where they change.
TEST_F(Brane3ANetTest, FirmwareThresholdsDecideFacetsAndSizes) {
  struct Case {
    unsigned int firmware;
    bool remote;
    uint32_t alive;
    bool dns;
    bool modify0;
  };
  // The versions sit at the edges of each change: remote control starts at 0x0200, DNS at 0x0210,
  // changing the IP configuration at 0x0211, and the alive request grows from 42 to 44 bytes at
  // 0x0220.
  for (const Case& test : {Case{0x01FF, false, 42, false, false}, Case{0x0200, true, 42, false, false},
                           Case{0x0210, true, 42, true, false}, Case{0x0211, true, 42, true, true},
                           Case{0x021F, true, 42, true, true}, Case{0x0220, true, 44, true, true}}) {
    SCOPED_TRACE(test.firmware);
    Brane3AAt* device = offline(test.firmware);
    EXPECT_EQ(device->isInterfaceSupported(KVR_InterfaceType_RemoteControl), test.remote);
    // The interface pointer exists even at 0x01FF, where the facet counts as unsupported. Callers
    // therefore have to ask isInterfaceSupported() and can't judge by the pointer.
    EXPECT_NE(device->getInterface(KVR_InterfaceType_RemoteControl), nullptr);
    EXPECT_EQ(device->getAliveRequestSize(), test.alive);
    EXPECT_EQ(device->isDnsSupported(), test.dns);
    EXPECT_EQ(device->canModifyIpConf(0), test.modify0);
    // Index 1 is refused at each of these versions; a single interface, index 0, can be
    // configured.
    EXPECT_FALSE(device->canModifyIpConf(1));
    // Closed: none of the facets that need the device open.
    EXPECT_FALSE(device->isInterfaceSupported(KVR_InterfaceType_Internet));
    EXPECT_FALSE(device->isInterfaceSupported(KVR_InterfaceType_ZelFatFsFileManager));
    EXPECT_FALSE(device->isInterfaceSupported(KVR_InterfaceType_DmxIo));
  }
}

TEST_F(Brane3ANetTest, TheModelConstants) {
  Brane3AAt* device = offline(0x0210);
  EXPECT_EQ(device->getDeviceTypeId(), 41);
  EXPECT_EQ(device->getOwnerBusType(), KVR_BusType_ZelNet);
  EXPECT_EQ(device->getUniversesCount(), 2u);
  EXPECT_EQ(device->getFamilyIndex(), 3);
  EXPECT_EQ(device->getSupportedProperties().size(), 28u);
  EXPECT_EQ(device->getSupportedProperties().front(), "Version");
  EXPECT_EQ(device->getSupportedProperties().back(), "Authenticated");
  // The order matters: a name's position is its index in the key map and its code in an event
  // request. "Set" is 0, "Dimmer" 8 and "Slider" 10.
  EXPECT_EQ(device->getSupportedEvent(), (std::vector<std::string>{"Set", "OnOff", "Right", "Scene", "Speed", "Hand",
                                                                   "Cancel", "Left", "Dimmer", "Color", "Slider"}));
  EXPECT_EQ(device->getModelConstant(), 255u);
  EXPECT_FALSE(device->getModelFlag());
  using T = KVR_RemoteControlInterface::EventType;
  EXPECT_EQ(device->getSupportedEventType("Slider"),
            (std::set<T>{T::EventType1, T::EventType2, T::EventType3, T::EventType8}));
  // Every other event, "slider" among them, takes the three plain types.
  const std::set<T> plain{T::EventType1, T::EventType2, T::EventType3};
  // Names are compared with their case, so "slider" is an unknown name here. It still gets the
  // plain types, whereas sendEvent() refuses a name it doesn't know.
  EXPECT_EQ(device->getSupportedEventType("slider"), plain);
  EXPECT_EQ(device->getSupportedEventType("Dimmer"), plain);
}

// Each firmware gets the universe class and file manager of its generation;
// neither universe takes input, RDM from 0x0220 only.
TEST_F(Brane3ANetTest, UniversesAndFileManagerFollowTheFirmware) {
  // Pairs of neighbouring versions frame the two switches: the universe class changes between
  // 0x01FF and 0x0200, the file manager between 0x020F and 0x0210.
  for (unsigned int firmware : {0x01FFu, 0x0200u, 0x020Fu, 0x0210u, 0x0220u}) {
    SCOPED_TRACE(firmware);
    Brane3AAt* device = offline(firmware);
    // The model has two universes, so index 1 is the last valid one; index 2 below gives a null
    // pointer.
    std::unique_ptr<KVR_DmxUniverse> universe(device->pCreateDmxUniverse(1));
    ASSERT_NE(universe, nullptr);
    const bool enciphered = firmware >= 0x0200;
    EXPECT_EQ(dynamic_cast<KVR_Brane3ANet::KVR_Brane3CryptDmxUniverse*>(universe.get()) != nullptr, enciphered);
    EXPECT_EQ(dynamic_cast<KVR_Brane3ANet::KVR_Brane3A_DmxUniverse*>(universe.get()) != nullptr, !enciphered);
    // The plain universe is an output from the start, so its mode can be checked without setting
    // it.
    if (!enciphered) {
      EXPECT_EQ(universe->getIoMode(), KVR_DmxUniverse::IoMode_Output);
    }
    EXPECT_FALSE(universe->isIoModeSupported(KVR_DmxUniverse::IoMode_Input));
    EXPECT_EQ(universe->isIoModeSupported(KVR_DmxUniverse::IoMode_Rdm), firmware >= 0x0220);
    KVR_DmxSecuredBuffer frame(512);
    // Receiving fails with a usage error and not with a missing feature, in line with input being
    // no supported mode.
    EXPECT_FALSE(universe->receiveDmx(frame));
    EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_UsageError);
    EXPECT_EQ(device->pCreateDmxUniverse(2), nullptr);

    std::unique_ptr<KVR_FileManagerInterface> manager = device->fileManager();
    ASSERT_NE(manager, nullptr);
    // Three generations result: 0x01FF has the old manager with one-byte opcodes and no
    // formatting, 0x0200 and 0x020F the old manager with longer opcodes and formatting, and 0x0210
    // and later the FatFs manager.
    auto* old = dynamic_cast<KVR_ZelNetOldFileManagerInterface*>(manager.get());
    EXPECT_EQ(dynamic_cast<KVR_ZelFatFsFileManagerInterface*>(manager.get()) != nullptr, firmware >= 0x0210);
    EXPECT_EQ(old != nullptr, firmware < 0x0210);
    if (old) {
      EXPECT_EQ(old->isOneByteOpcode(), firmware < 0x0200);
      EXPECT_EQ(old->canFormatMemory(), firmware >= 0x0200);
    }
  }
}

TEST_F(Brane3ANetTest, OperationsBelowTheirFirmwareAreRefused) {
  // A version below the limit for remote control is refused before any connection is tried, so an
  // offline model is enough.
  Brane3AAt* device = offline(0x0093);
  EXPECT_FALSE(device->startRemoteControlling(KVR_RemoteControlInterface::RemoteControlProtocol_Tcp));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_FirmwareTooOld);

  // The same object goes on as newer firmware, and the calls below are judged by this version.
  device->firmware = 0x0200;
  // The outputs start with values opposite to the expected ones, so each check proves that the
  // call wrote them.
  bool enable = true, dhcp = true, gateway = true;
  uint32_t dns = 7;
  EXPECT_TRUE(device->getIpConfUsedField(0, enable, dhcp, gateway, dns));
  EXPECT_FALSE(enable);
  EXPECT_FALSE(dhcp);
  EXPECT_FALSE(gateway);
  EXPECT_EQ(dns, 0u);
  KVR_InternetInterface::UpnpInformations info{};
  EXPECT_FALSE(device->getUpnpInformations(&info));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_NotSupported);
  // The message has to name the function that callers should ask first, so the test looks for that
  // text inside the whole description.
  EXPECT_EQ(KVR_Object::getLastErrorDescription().find(
                "Please call isGetUpnpInformationsSupported() to check if the functionality is supported or not") !=
                std::string::npos,
            true);
  KVR_HostAddress address, mask, gw;
  std::vector<uint8_t> mac;
  std::list<KVR_HostAddress> servers;
  EXPECT_FALSE(device->getCurrentIpConf(0, enable, dhcp, address, mask, gw, mac, servers));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_NotSupported);
  EXPECT_FALSE(device->getIpConf(0, enable, dhcp, address, mask, gw, mac, servers));
  EXPECT_FALSE(device->dnsDummyQuery());
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_NotSupported);
  EXPECT_EQ(device->getInterface(KVR_InterfaceType_ZelFatFsFileManager), nullptr);
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_NotSupported);  // unchanged: no error of its own

  // The arguments are valid: the remote control test sends the same event with success. Here it
  // fails because remote control was never started.
  EXPECT_FALSE(device->sendEvent("Dimmer", static_cast<KVR_RemoteControlInterface::EventType>(128), false));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_UsageError);
  EXPECT_FALSE(device->needUpdatePeripheral(0));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_NotSupported);
}

TEST_F(Brane3ANetTest, FirmwareChannelsAndRestartByDate) {
  Brane3AAt* device = offline(0x0210);
  // Offered versions differ by channel. The stable one equals the version the device already runs,
  // yet canUpdatefirmware() is still true below.
  EXPECT_EQ(device->getLibraryFirmareVersion(KVR_FirmwareChannel_Stable), 0x0210u);
  EXPECT_EQ(device->getLibraryFirmareVersion(KVR_FirmwareChannel_Beta), 0x0221u);
  EXPECT_EQ(device->getLibraryFirmareVersion(KVR_FirmwareChannel_Testing), 0x0223u);
  EXPECT_EQ(device->getUserFirmwareChannelName(KVR_FirmwareChannel_Beta), "BETA");
  // Channel 3 lies outside the three channels used here. An update with it ends as firmware too
  // old, whereas asking for its version returns 0 with an invalid argument.
  EXPECT_FALSE(device->updateFirmware(static_cast<KVR_FirmwareChannel>(3)));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_FirmwareTooOld);
  EXPECT_EQ(device->getLibraryFirmareVersion(static_cast<KVR_FirmwareChannel>(3)), 0u);
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_InvalidArgument);
  EXPECT_TRUE(device->canUpdatefirmware());
  device->firmware = 0x0100;
  EXPECT_FALSE(device->canUpdatefirmware());

  // The limit itself doesn't count: a firmware dated exactly RestartableAfter can't restart, one
  // unit later can.
  device->date = KVR_Brane3ANet::RestartableAfter;
  EXPECT_FALSE(device->canRestart());
  EXPECT_FALSE(device->restart(false, false));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_NotSupported);
  device->date = KVR_Brane3ANet::RestartableAfter + 1;
  EXPECT_TRUE(device->canRestart());
}

// The five status formats: after a start every property of the format in
// field order, then the end mark; an identical message then reports
// nothing.
TEST_F(Brane3ANetTest, EachStatusFormatReportsItsPropertiesInFieldOrder) {
  // 512 and 300 need two bytes each (0x0200 and 0x012C), so a field read with swapped or missing
  // bytes shows up.
  const std::vector<std::string> common = {
      "SceneNumber=512",     "SceneName:Intro",      "ZoneNumber=0",         "ZoneName:",
      "DimmerValue=300",     "ColorValueR=0",        "ColorValueG=0",        "ColorValueB=0",
      "SpeedValue=0",        "isSpeedIconVisible=0", "isColorIconVisible=0", "isDimmerIconVisible=0",
      "RemoteClientCount=0", "LiveModeIsActive=0",   "ScreenCurrent=0",      "LedStatusBin=0",
      "ZoneCount=0",         "SceneState=0"};
  for (int format = 0; format <= 4; ++format) {
    SCOPED_TRACE(format);
    // Each format gets a new model, whose cache is empty; a reused one would report just the
    // differences from the previous format.
    Brane3AAt* device = offline(0x0220);
    OrderedListener listener;
    device->addListener(&listener);
    std::vector<std::string> expected;
    // Format 0 has no version property. Formats 1 to 4 report their own number first.
    if (format >= 1) expected.push_back("Version=" + std::to_string(format));
    expected.insert(expected.end(), common.begin(), common.end());
    if (format >= 2) {
      expected.push_back("SceneImgDisplayed=0");
      expected.push_back("SceneImgFullScreen=0");
    }
    // Format 4 adds seven to the version, the 18 common and the two picture properties. That makes
    // 28, the length of getSupportedProperties(); the end mark is not among them.
    if (format == 4) {
      for (const char* name : {"ExtraColorID1", "ExtraColorValue1", "ExtraColorID2", "ExtraColorValue2",
                               "ExtraColorID3", "ExtraColorValue3", "Authenticated"}) {
        expected.push_back(std::string(name) + "=0");
      }
    }
    expected.push_back("EndStatusMessage=1");
    const Bytes message = SimZelNetBrane3A::statusMessage(format, 512, 300, "Intro");
    // The expected length follows from the 16-bit number at byte 8 of the message.
    EXPECT_EQ(message.size(), KVR_Brane3ANet::statusMessageSize(C::readU16(message.data() + 8)));
    ASSERT_TRUE(device->onStatusMessage(message.data(), message.size()));
    EXPECT_EQ(listener.take(), expected);
    ASSERT_TRUE(device->onStatusMessage(message.data(), message.size()));
    EXPECT_TRUE(listener.take().empty());
    // A message one byte short is refused as a whole.
    EXPECT_FALSE(device->onStatusMessage(message.data(), message.size() - 1));
    // The listener is a local of this round while the model lives on in the bus, so it has to be
    // removed before it goes out of scope.
    device->removeListener(&listener);
  }
}

TEST_F(Brane3ANetTest, StatusChangesAreReportedAgainstTheCache) {
  Brane3AAt* device = offline(0x0220);
  OrderedListener listener;
  device->addListener(&listener);
  // Fills the cache with known values; the take() below throws away the full report this causes.
  const Bytes first = SimZelNetBrane3A::statusMessage(1, 7, 10, "A");
  ASSERT_TRUE(device->onStatusMessage(first.data(), first.size()));
  listener.take();
  // Same scene, dimmer and name in format 2, so the version and the two picture flags at bytes 53
  // and 54 are the sole differences. The unchanged properties must stay silent.
  Bytes second = SimZelNetBrane3A::statusMessage(2, 7, 10, "A");
  second[53] = 1;
  second[54] = 1;
  ASSERT_TRUE(device->onStatusMessage(second.data(), second.size()));
  EXPECT_EQ(listener.take(), (std::vector<std::string>{"Version=2", "SceneImgDisplayed=1", "SceneImgFullScreen=1",
                                                       "EndStatusMessage=1"}));
  // A name of the whole field without a terminator, and one byte changed
  // after the first NUL: both compared on all bytes.
  Bytes named = second;
  // The name takes bytes 12 to 23. With all twelve filled there is no terminator, and the reported
  // text has to end at the field's end and not run into the next one.
  std::fill(named.begin() + 12, named.begin() + 24, 'x');
  ASSERT_TRUE(device->onStatusMessage(named.data(), named.size()));
  EXPECT_EQ(listener.take(), (std::vector<std::string>{"SceneName:xxxxxxxxxxxx", "EndStatusMessage=1"}));
  // An emit-all request reports everything once more.
  device->emitAllStatusValues();
  ASSERT_TRUE(device->onStatusMessage(named.data(), named.size()));
  // Version, 18 common properties, two picture flags and the end mark make 22. The request holds
  // for one message, as the identical one after it reports nothing.
  EXPECT_EQ(listener.take().size(), 22u);
  ASSERT_TRUE(device->onStatusMessage(named.data(), named.size()));
  EXPECT_TRUE(listener.take().empty());
  // A format-4 message of another version is no status message.
  const Bytes older = SimZelNetBrane3A::statusMessage(4, 7, 10, "A", 3);
  EXPECT_FALSE(device->onStatusMessage(older.data(), older.size()));
  device->removeListener(&listener);
}

TEST(Brane3ANetEventTest, TheEventRequestCarriesCodeValueAndArgument) {
  // The frame has 14 bytes: the eight-letter tag, the opcode 0x65 with its low byte first, the
  // code 8, the value 128 as 0x80, and the argument 0x0102 as 02 01.
  const auto frame = KVR_Brane3ANet::buildEventRequest(8, 128, 0x0102);
  EXPECT_EQ(Bytes(frame.begin(), frame.end()),
            (Bytes{'B', 'r', 'a', 'n', 'e', '_', '3', 'A', 0x65, 0x00, 0x08, 0x80, 0x02, 0x01}));
}

// On the wire: the three requests of the IP configuration.
TEST_F(Brane3ANetTest, CurrentIpConfigurationComesFromTheReplyAndTheBlock) {
  Rig rig = openRig(230, 210, 1, 0);
  // Both flags start opposite to the block set by openRig(230, 210, 1, 0), and the lone 9 in mac
  // marks a vector the call must leave alone.
  bool enable = false, dhcp = true;
  KVR_HostAddress address, mask, gateway;
  std::vector<uint8_t> mac{9};
  std::list<KVR_HostAddress> servers;
  ASSERT_TRUE(rig.device->getCurrentIpConf(0, enable, dhcp, address, mask, gateway, mac, servers))
      << KVR_Object::getLastError();
  // The second call shows that the server list is replaced and not extended: it still holds two
  // entries, not four. It also gives a second request for comparing stamps.
  ASSERT_TRUE(rig.device->getCurrentIpConf(0, enable, dhcp, address, mask, gateway, mac, servers));
  EXPECT_TRUE(enable);
  EXPECT_FALSE(dhcp);
  EXPECT_EQ(address.toString(), "192.168.1.20");
  EXPECT_EQ(mask.toString(), "255.255.255.0");
  EXPECT_EQ(gateway.toString(), "192.168.1.1");
  EXPECT_EQ(servers.size(), 2u);
  EXPECT_EQ(servers.front().toString(), "192.168.1.2");
  EXPECT_EQ(mac, Bytes{9});
  // Index 1 is refused before anything is sent; the count of three requests below proves it.
  EXPECT_FALSE(rig.device->getCurrentIpConf(1, enable, dhcp, address, mask, gateway, mac, servers));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_OutOfBounds);
  ASSERT_TRUE(rig.device->dnsDummyQuery()) << KVR_Object::getLastError();
  const auto requests = rig.brane->requests();
  ASSERT_EQ(requests.size(), 3u);
  // A request is 18 bytes long: eight before the opcode, two for the opcode and eight for the
  // stamp at byte 10.
  for (const Bytes& request : requests) EXPECT_EQ(request.size(), 18u);
  EXPECT_EQ(C::readU16(requests[0].data() + 8), 121);
  EXPECT_EQ(C::readU16(requests[2].data() + 8), 118);
  // Two requests of the same kind carry different stamps, so the reply to one can't be taken for
  // the reply to the other.
  EXPECT_NE(C::readU64(requests[0].data() + 10), C::readU64(requests[1].data() + 10));
}

TEST_F(Brane3ANetTest, RepliesAreMatchedByStampOrOpcodeAndStatusesBecomeErrors) {
  Rig rig = openRig(231, 210);
  struct Case {
    bool stamp;
    bool opcode;
    uint32_t status;
    bool result;
    KVR_ErrorCode error;
  };
  // Either the stamp or the opcode is enough to match a reply. With neither, the query fails and
  // sets no error. With a matched reply the status decides: 6 becomes a timeout, 300 a
  // communication error.
  for (const Case& test :
       {Case{true, false, 0, true, KVR_Error_NoError}, Case{false, true, 0, true, KVR_Error_NoError},
        Case{false, false, 0, false, KVR_Error_NoError}, Case{true, true, 6, false, KVR_Error_Timeout},
        Case{true, true, 300, false, KVR_Error_CommunicationError}}) {
    SCOPED_TRACE(testing::Message() << test.stamp << test.opcode << " " << test.status);
    SimZelNetBrane3A::Reply reply;
    reply.echoStamp = test.stamp;
    reply.echoOpcode = test.opcode;
    reply.status = test.status;
    rig.brane->setReply(reply);
    // Reset by hand for each round, because the unmatched case leaves the last error as it was and
    // would show the one before.
    KVR_SET_ERROR(KVR_Error_NoError, "");
    EXPECT_EQ(rig.device->dnsDummyQuery(), test.result);
    EXPECT_EQ(KVR_Object::getLastError(), test.error);
    // A failed query must not close the session.
    EXPECT_TRUE(rig.device->isOpen());
  }
}

TEST_F(Brane3ANetTest, UpnpInformationsTakeTheReplyFields) {
  Rig rig = openRig(232, 210);
  SimZelNetBrane3A::Reply reply;
  // Byte i holds i + 1, so each value shows where its field lies: 0x0403 comes from bytes 2 and 3,
  // low byte first, the address from bytes 12 to 15 and value8 from byte 16. Bytes 10, 11 and 17
  // appear in no field.
  for (size_t i = 0; i < reply.upnp.size(); ++i) reply.upnp[i] = static_cast<uint8_t>(i + 1);
  rig.brane->setReply(reply);
  KVR_InternetInterface::UpnpInformations info{};
  ASSERT_TRUE(rig.device->getUpnpInformations(&info)) << KVR_Object::getLastError();
  EXPECT_EQ(info.flag, 1);
  EXPECT_EQ(info.state, 2);
  EXPECT_EQ(info.number1, 0x0403);
  EXPECT_EQ(info.publicTcpPort, 0x0605);
  EXPECT_EQ(info.number3, 0x0807);
  EXPECT_EQ(info.publicUdpPort, 0x0A09);
  EXPECT_EQ(info.publicIpAddress, 0x100F0E0Du);
  EXPECT_EQ(info.value8, 17);
  EXPECT_EQ(info.value16, 0x1413);
}

// The DMX path by generation: plain 528-byte frames below 2.00; from 2.00
// the session key is agreed when the device opens and frames are
// enciphered.
TEST_F(Brane3ANetTest, TheDmxSessionAgreesAKeyFromFirmware200) {
  {
    // The inner blocks end one rig before the next begins, so the two never share the bus as open
    // devices.
    Rig rig = openRig(233, 199, 1, 0, true);
    EXPECT_FALSE(rig.brane->dmx().hasSessionKey());
    ASSERT_TRUE(rig.device->setDmxIoMode(2)) << KVR_Object::getLastError();
    KVR_DmxUniverse* universe = rig.device->getDmxUniverse(0);
    ASSERT_NE(universe, nullptr);
    EXPECT_NE(dynamic_cast<KVR_Brane3ANet::KVR_Brane3A_DmxUniverse*>(universe), nullptr);
    KVR_DmxSecuredBuffer frame(512);
    frame.setValue(0, 77);
    ASSERT_TRUE(universe->sendDmx(frame)) << KVR_Object::getLastError();
    // A successful send doesn't mean that the simulator has the frame yet, so the test waits
    // before reading it.
    ASSERT_TRUE(rig.brane->dmx().waitForFrames(0, 1));
    const Bytes sent = rig.brane->dmx().frames(0).front();
    EXPECT_EQ(sent.size(), 528u);
    // The opcode is at byte 8 and the channels start at byte 16: 16 + 512 gives the 528 bytes, and
    // channel 0 with its 77 comes first.
    EXPECT_EQ(C::readU16(sent.data() + 8), 23);
    EXPECT_EQ(sent[16], 77);
  }
  {
    Rig rig = openRig(234, 200, 1, 0, true);
    // No frame has been sent at this point, so the key must come from opening the device.
    EXPECT_TRUE(rig.brane->dmx().hasSessionKey());
    EXPECT_TRUE(rig.device->isInterfaceSupported(KVR_InterfaceType_RemoteControl));
    EXPECT_NE(dynamic_cast<KVR_Brane3ANet::KVR_Brane3CryptDmxUniverse*>(rig.device->getDmxUniverse(1)), nullptr);
  }
}

// The firmware date decides a restart; leaving host-driven mode for the
// show restarts a device below firmware 2.10 first.
TEST_F(Brane3ANetTest, RestartByFirmwareDateAndTheModeChangeOfOlderFirmware) {
  Rig rig = openRig(238, 209);
  rig.brane->firmwareDate = KVR_Brane3ANet::RestartableAfter;
  EXPECT_FALSE(rig.device->canRestart());
  EXPECT_FALSE(rig.device->restart(false, false));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_NotSupported);
  EXPECT_TRUE(rig.device->isOpen());
  // The date changes in the simulator while the session stays open, and the next canRestart()
  // follows it. The model therefore can't rely on a date remembered from opening.
  rig.brane->firmwareDate = KVR_Brane3ANet::RestartableAfter + 1;
  EXPECT_TRUE(rig.device->canRestart());

  for (uint16_t firmware : {uint16_t{209}, uint16_t{210}}) {
    SCOPED_TRACE(firmware);
    // Each firmware has an address of its own, apart from the first rig, which is still open here.
    Rig each = openRig(firmware == 209 ? 239 : 240, firmware);
    ASSERT_TRUE(each.device->setDmxIoMode(2)) << KVR_Object::getLastError();
    // Opening sets a mode as well, so the search starts behind the entries already logged.
    const size_t before = each.sim->log().entries().size();
    ASSERT_TRUE(each.device->setDmxIoMode(3)) << KVR_Object::getLastError();
    std::vector<uint16_t> sent;
    const auto entries = each.sim->log().entries();
    for (size_t i = before; i < entries.size(); ++i) {
      const auto& entry = entries[i];
      // Keeps mode and restart commands sent to the device over TCP; other traffic and the
      // device's answers would disturb the comparison of the order.
      if (entry.tcp() && entry.direction == SimZelNetLog::Direction::ToDevice &&
          (entry.opcode() == C::OpSetMode || entry.opcode() == C::OpRestart)) {
        sent.push_back(static_cast<uint16_t>(entry.opcode()));
      }
    }
    if (firmware == 209) {
      // The restarted device is opened again, which sets mode 2, then 3.
      EXPECT_EQ(sent, (std::vector<uint16_t>{C::OpRestart, C::OpSetMode, C::OpSetMode}));
    } else {
      EXPECT_EQ(sent, (std::vector<uint16_t>{C::OpSetMode}));
    }
    // Both ways end in mode 3, although the older firmware was closed and opened again in between.
    EXPECT_EQ(each.device->getDmxIoMode(), 3);
  }
}

// The update writes the channel's image file into the device's storage
// under the model's name, then restarts the device and waits for it.
TEST_F(Brane3ANetTest, AFirmwareUpdateWritesTheImageFileAndRestartsTheDevice) {
  KVR_FirmwareImageRegistry& registry = KVR_FirmwareImageRegistry::getInstance();
  // Fixed patterns stand in for the image and its block, so the stored file can be searched for
  // known bytes.
  const Bytes image = patternBytes(462372, 5);
  const Bytes block = patternBytes(128, 9);
  // Registered before the rig opens and removed after it has closed, because the registry is
  // shared by the whole process.
  ASSERT_TRUE(registry.registerImageBytes(KVR_Brane3ANet::FirmwareHolder, KVR_FirmwareChannel_Stable, image, block));
  {
    Rig rig = openRig(241, 200);
    // The file stays for the test to read: the device refuses its erasure.
    rig.brane->files().eraseFileStatus = KVR_Error_NotSupported;
    // Counted just before the update, so the one additional session belongs to the restart.
    const int sessions = rig.sim->acceptedSessions();
    ASSERT_TRUE(rig.device->updateFirmware(KVR_FirmwareChannel_Stable)) << KVR_Object::getLastError();
    // Closed for the restart and opened again with a session of its own.
    EXPECT_EQ(rig.sim->acceptedSessions(), sessions + 1);
    EXPECT_TRUE(rig.device->isOpen());
    std::stringstream expected;
    // The expected file comes from the model's own writer, which alone would prove little. The
    // search below adds that the image lies in it unchanged and in one piece.
    ASSERT_TRUE(rig.device->writeFirmwareFile(KVR_FirmwareChannel_Stable, expected));
    const std::string text = expected.str();
    const Bytes written = rig.brane->files().file(KVR_Brane3ANet::FirmwareFileName);
    EXPECT_EQ(written, Bytes(text.begin(), text.end()));
    EXPECT_NE(std::search(written.begin(), written.end(), image.begin(), image.end()), written.end());
  }
  registry.unregisterImageBytes(KVR_Brane3ANet::FirmwareHolder, KVR_FirmwareChannel_Stable);
}

// Remote control over TCP with the device's remote side: status messages
// reach the listeners, events go out as 14-byte frames, and a status format
// of another version ends remote control from the device's side.
class Brane3ANetRemoteTest : public Brane3ANetTest {
 protected:
  RemoteTestClock fastClock;
};

TEST_F(Brane3ANetRemoteTest, StatusMessagesEventsAndAnUnknownFormatVersion) {
  struct Case {
    uint8_t version;
    KVR_ErrorCode error;
  };
  // Each round takes the next address, so the model left in the bus by the first round doesn't
  // meet the second simulator.
  uint8_t host = 235;
  for (const Case& test : {Case{3, KVR_Error_FirmwareTooOld}, Case{5, KVR_Error_SoftwareTooOld}}) {
    SCOPED_TRACE(static_cast<int>(test.version));
    SimZelNetDevice sim(host++, 0, SimZelNetBrane3A::identity(210, "pw"));
    SimZelNetBrane3A brane(sim, 210, "pw");
    brane.remote().eventFrameSize = KVR_Brane3ANet::EventRequestSize;
    KVR_ZelNetManualDeviceReference reference;
    reference.address = KVR_HostAddress(sim.address());
    // Remote control connects to the port of the device's remote side, not to the session port
    // openRig() uses, and the device is never opened here.
    reference.port = brane.remote().port();
    reference.name = "admin";
    auto* device = new KVR_Brane3ANet(reference, bus.get(), sim.record());
    ASSERT_TRUE(bus->listDevice(device));
    RecordingStateListener listener;
    device->addListener(&listener);
    ASSERT_TRUE(device->startRemoteControlling(KVR_RemoteControlInterface::RemoteControlProtocol_Tcp))
        << KVR_Object::getLastError();
    ASSERT_TRUE(brane.remote().waitForConnection(true));

    ASSERT_TRUE(brane.remote().sendUnasked(SimZelNetBrane3A::statusMessage(1, 3, 99, "Show")));
    // The end mark is the last entry of a message, so once it has arrived the other numbers of
    // that message are recorded too. Checking earlier would race with the receiving thread.
    ASSERT_TRUE(listener.waitUntil([&] {
      return std::find(listener.numbers.begin(), listener.numbers.end(), "EndStatusMessage=1") !=
             listener.numbers.end();
    }));
    EXPECT_EQ(listener.numbers.front(), "Version=1");
    EXPECT_NE(std::find(listener.numbers.begin(), listener.numbers.end(), "DimmerValue=99"), listener.numbers.end());
    EXPECT_EQ(listener.texts.front(), "SceneName");

    // Sent while remote control runs, so it succeeds here. The lower-case name below is refused,
    // and nothing goes out for it.
    ASSERT_TRUE(device->sendEvent("Dimmer", static_cast<KVR_RemoteControlInterface::EventType>(128), false))
        << KVR_Object::getLastError();
    EXPECT_FALSE(device->sendEvent("dimmer", static_cast<KVR_RemoteControlInterface::EventType>(1), false));
    EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_UsageError);
    const auto isEvent = [](const SimZelNetLog::Entry& entry) {
      return entry.direction == SimZelNetLog::Direction::ToDevice && entry.opcode() == KVR_Brane3ANet::OpEvent;
    };
    // Sending returns before the simulator has logged the frame, hence the wait.
    ASSERT_TRUE(brane.remote().log().waitFor(isEvent, 1));
    for (const auto& entry : brane.remote().log().entries()) {
      if (isEvent(entry)) {
        // The first eight bytes are the tag. Then follow the opcode 0x65, the code 8 of "Dimmer",
        // the value 128 as 0x80 and a zero argument.
        EXPECT_EQ(Bytes(entry.bytes.begin() + 8, entry.bytes.end()), (Bytes{0x65, 0, 8, 0x80, 0, 0}));
      }
    }

    Bytes versioned = SimZelNetBrane3A::statusMessage(4, 0, 0, "", test.version);
    // Eleven bytes are enough: the model decides by the version and doesn't wait for the rest of
    // the message. Version 3 means that the firmware is too old, version 5 that the software is.
    versioned.resize(11);
    ASSERT_TRUE(brane.remote().sendUnasked(versioned));
    // Closing happens on receipt of the message, not by a call from here, so the test waits for
    // the listener to be told and then reads the reason.
    ASSERT_TRUE(listener.waitClosed());
    EXPECT_EQ(listener.closedCodes().front(), test.error);
    EXPECT_FALSE(device->isRemoteControlStarted());
    device->removeListener(&listener);
  }
}

// An open device is in the mode of a running DMX session: a frame goes out
// at once. Firmware below 2.00 takes its settings from the record it
// answers to a probe, not from a block over the session.
TEST_F(Brane3ANetTest, AnOpenDeviceSendsDmxAtOnceAndOldFirmwareReadsItsRecord) {
  struct Case {
    uint16_t firmware;
    bool blockOverSession;
  };
  uint8_t host = 242;
  for (const Case& c : {Case{199, false}, Case{210, true}}) {
    SCOPED_TRACE(c.firmware);
    Rig rig = openRig(host++, c.firmware, 1, 0, true);
    ASSERT_TRUE(rig.device->isOpen());
    // Mode 2 is already set although the test never asked for it; opening did that.
    EXPECT_EQ(rig.device->getDmxIoMode(), 2);
    KVR_DmxUniverse* universe = rig.device->getDmxUniverse(0);
    ASSERT_NE(universe, nullptr);
    // The enciphered port of newer firmware starts with no direction.
    if (c.firmware >= 200) {
      ASSERT_TRUE(universe->setIoMode(KVR_DmxUniverse::IoMode_Output)) << KVR_Object::getLastError();
    }
    KVR_DmxSecuredBuffer frame(512);
    frame.setValue(0, 91);
    ASSERT_TRUE(universe->sendDmx(frame)) << KVR_Object::getLastError();
    ASSERT_TRUE(rig.brane->dmx().waitForFrames(0, 1));
    // Opcode 11 over TCP reads the settings block, opcode 0 over UDP is the probe. Firmware 199
    // must show probes and no block read, firmware 210 the reverse.
    const size_t blockReads = rig.sim->log().count(SimZelNetLog::tcpOpcodeIs(SimZelNetLog::Direction::ToDevice, 11));
    const size_t probes = rig.sim->log().count(SimZelNetLog::udpOpcodeIs(SimZelNetLog::Direction::ToDevice, 0));
    EXPECT_EQ(blockReads > 0, c.blockOverSession);
    EXPECT_EQ(probes > 0, !c.blockOverSession);
    // The name is the same from either source, which shows that the settings were really taken
    // over.
    EXPECT_EQ(rig.device->getDeviceName().toUtf8String(), "BRANE3");
  }
}

// A write the device refuses fails with the status's error and keeps the
// settings changed: the next store writes them.
TEST_F(Brane3ANetTest, ARefusedSettingsWriteIsWrittenByTheNextStore) {
  Rig rig = openRig(244, 210);
  // Gives the store something to write.
  rig.device->setName("RENAMED");
  SimZelNetDevice::Fault refused;
  refused.kind = SimZelNetDevice::FaultKind::Status;
  refused.status = KVR_Error_UsageError;
  // The fault is used up by one command, so the second store meets a device that accepts.
  refused.times = 1;
  rig.sim->setFault(C::OpSettingsWrite, refused);
  const auto writes = [&] {
    return rig.sim->log().count(SimZelNetLog::tcpOpcodeIs(SimZelNetLog::Direction::ToDevice, C::OpSettingsWrite));
  };
  EXPECT_FALSE(rig.device->storeSettings(true));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_UsageError);
  // Both counts are compared with "greater than", so a store may use more than one write command.
  const size_t refusedWrites = writes();
  EXPECT_GT(refusedWrites, 0u);
  EXPECT_TRUE(rig.device->storeSettings(true)) << KVR_Object::getLastError();
  // A true result alone could mean that there was nothing left to write. The higher count proves
  // that the change was still pending and was sent again.
  EXPECT_GT(writes(), refusedWrites);
  const std::vector<uint8_t> stored = rig.sim->settingsBlock();
  // The name begins at byte 12 of the block; its seven letters end before byte 19.
  EXPECT_EQ(std::string(stored.begin() + 12, stored.begin() + 19), "RENAMED");
}

}  // namespace

#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kavrone/facets/KVR_FirmwareImageRegistry.h"
#include "kavrone/shows/KVR_CsaSpecificationTemplate.h"
#include "kavrone/shows/KVR_SsaSpecificationTemplate.h"
#include "kavrone/zel/models/brane3/KVR_Brane3Facts.h"
#include "kavrone/zel/models/kelto10/KVR_Kelto10Facts.h"
#include "kavrone/zel/net/KVR_ZelNetCsaDevice.h"
#include "kavrone/zel/net/KVR_ZelNetFirmware.h"
#include "kavrone/zel/net/KVR_ZelNetSSaDevice.h"
#include "sim/zelnet/SimZelNetFiles.h"
#include "sim/zelnet/SimZelNetFlash.h"
#include "support/FirmwareFakes.h"
#include "unit/zel/net/ZelNetDeviceFixture.h"

class KVR_Brane3A;
class KVR_Kelto10A;

// The firmware of the test models: images a test registers under this
// holder; without them the getters fail as the registry does.
class TestNetImages {
 public:
  static constexpr const char* Holder = "KVR_TestNet_Firmware";
  const uint8_t* image(KVR_FirmwareChannel channel) { return load(channel) ? m_image.image.data() : nullptr; }
  const uint8_t* header(KVR_FirmwareChannel channel) {
    return load(channel) && m_image.block.size() == 128 ? m_image.block.data() : nullptr;
  }
  uint32_t size(KVR_FirmwareChannel channel) { return load(channel) ? uint32_t(m_image.image.size()) : 0; }

 private:
  bool load(KVR_FirmwareChannel channel) {
    if (!m_loaded) m_loaded = KVR_FirmwareImageRegistry::getInstance().loadImage(Holder, channel, m_image);
    return m_loaded;
  }
  bool m_loaded = false;
  KVR_FirmwareImageRegistry::Image m_image;
};

// What the test models answer alike.
#define KVR_TEST_NET_MODEL_CONSTANTS()                                            \
  int getFamilyIndex() const override {                                           \
    return 3;                                                                     \
  }                                                                               \
  uint32_t getFrameSize() const override {                                        \
    return 600;                                                                   \
  }                                                                               \
  KVR_DeviceTypeId getDeviceTypeId() const override {                             \
    return typeIdOfFamily(3);                                                     \
  }                                                                               \
  KVR_BusType getOwnerBusType() const override {                                  \
    return KVR_BusType_ZelNet;                                                    \
  }                                                                               \
  bool isBackEndVersionCheckSupported() override {                                \
    return false;                                                                 \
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
  uint32_t getSettingsBlockSize() const override {                                \
    return 1000;                                                                  \
  }                                                                               \
  const uint8_t* getFirmwareImage(KVR_FirmwareChannel c) override {               \
    return images.image(c);                                                       \
  }                                                                               \
  const uint8_t* getFirmwareHeader(KVR_FirmwareChannel c) override {              \
    return images.header(c);                                                      \
  }                                                                               \
  uint32_t getFirmwareImageSize(KVR_FirmwareChannel c) override {                 \
    return images.size(c);                                                        \
  }                                                                               \
  bool updateParameters(bool) override {                                          \
    return true;                                                                  \
  }                                                                               \
  bool readHardwareUid(uint8_t*) override {                                       \
    return false;                                                                 \
  }                                                                               \
  bool restoreDefaultSettings(bool) override {                                    \
    return false;                                                                 \
  }                                                                               \
  void createSettingItems() override {}                                           \
  std::string getUserFirmwareChannelName(KVR_FirmwareChannel) override {          \
    return "STABLE";                                                              \
  }                                                                               \
  unsigned int pGetLibraryFirmareVersion(KVR_FirmwareChannel) const override {    \
    return 0x106;                                                                 \
  }                                                                               \
  unsigned long long pGetLibraryFirmareDate(KVR_FirmwareChannel) const override { \
    return 0;                                                                     \
  }                                                                               \
  bool pCanUpdatefirmware() const override {                                      \
    return true;                                                                  \
  }                                                                               \
  KVR_DmxUniverse* pCreateDmxUniverse(unsigned int) override {                    \
    return nullptr;                                                               \
  }                                                                               \
  unsigned int getUniversesCount() override {                                     \
    return 0;                                                                     \
  }                                                                               \
  bool setUniverseTimings(unsigned int, const unsigned short*) override {         \
    return false;                                                                 \
  }                                                                               \
  TestNetImages images

// A network model with its show in flash and the update staged there, as
// the Kelto10ANet and Brane5ANet are.
class TestFlashDevice : public KVR_ZelNetDevice,
                        public KVR_ZelNetCsaDevice,
                        public KVR_CsaSpecificationTemplate<KVR_Kelto10A>,
                        public KVR_ZelNetFlashFirmware {
 public:
  __attribute__((noinline)) TestFlashDevice(const KVR_ZelNetManualDeviceReference& reference, KVR_ZelNetBus* bus)
      : KVR_Object("TestFlashDevice"),
        KVR_CsaForCsaDevices(this),
        KVR_ZelNetDevice(reference, bus),
        KVR_ZelNetCsaDevice(this),
        KVR_ZelNetFlashFirmware(this) {}

  void applyDeviceRecord(const Record& record) override {
    setFromDeviceRecord(record);
    KVR_ZelNetDevice::applyDeviceRecord(record);
  }
  bool isInterfaceSupported(KVR_InterfaceType type) const override {
    return type == KVR_InterfaceType_DmxComputedStandAlone || KVR_ZelNetDevice::isInterfaceSupported(type);
  }
  using KVR_Device::getInterface;
  KVR_Interface* getInterface(KVR_InterfaceType type) override {
    if (type == KVR_InterfaceType_DmxComputedStandAlone) return static_cast<KVR_DmxComputedStandAloneInterface*>(this);
    if (type == KVR_InterfaceType_FirmwareManagement) return static_cast<KVR_FirmwareManagementInterface*>(this);
    return KVR_ZelNetDevice::getInterface(type);
  }
  KVR_TEST_NET_MODEL_CONSTANTS();
};

// A network model whose update goes through its file store, as the
// Brane3ANet's does.
class TestFileDevice : public KVR_ZelNetSSaDevice,
                       public KVR_SsaSpecificationTemplate<KVR_Brane3A>,
                       public KVR_ZelNetFileFirmware {
 public:
  __attribute__((noinline)) TestFileDevice(const KVR_ZelNetManualDeviceReference& reference, KVR_ZelNetBus* bus)
      : KVR_Object("TestFileDevice"), KVR_ZelNetSSaDevice(reference, bus), KVR_ZelNetFileFirmware(this) {}

  std::string getFirmwareFileName() override { return "KVR_Test_Firmware.bin"; }
  bool remakeFileManager() { return resetAuxiliaryObject(true); }
  uint32_t getFirstAckAttempts() const override { return 3; }
  uint32_t getAckAttempts() const override { return 1; }
  bool isInterfaceSupported(KVR_InterfaceType type) const override {
    return type == KVR_InterfaceType_FileManager || KVR_ZelNetSSaDevice::isInterfaceSupported(type);
  }
  using KVR_Device::getInterface;
  KVR_Interface* getInterface(KVR_InterfaceType type) override {
    if (type == KVR_InterfaceType_FileManager) return noFileManager ? nullptr : fileManagerInterface();
    if (type == KVR_InterfaceType_FirmwareManagement) return static_cast<KVR_FirmwareManagementInterface*>(this);
    return KVR_ZelNetSSaDevice::getInterface(type);
  }
  bool noFileManager = false;
  KVR_TEST_NET_MODEL_CONSTANTS();
};

// Records the firmware progress a host sees.
struct FirmwareProgress : KVR_FirmwareManagementInterface::CallBackOnProgress {
  struct Report {
    int done;
    int total;
    std::string text;
  };
  void onFirmwareUpdatingProgress(KVR_Device*, int done, int total, const KVR_WString& text) override {
    reports.push_back({done, total, text.toString()});
  }
  std::vector<Report> reports;
};

// A simulated device with its show memory (and for the file-based update
// its file store), and the library's device for it, open with the
// simulator's record applied. The firmware images are registered by the
// test (registerImage) and dropped afterwards.
class ZelNetFlashFixture : public ZelNetDeviceFixture {
 protected:
  ~ZelNetFlashFixture() override {
    KVR_FirmwareImageRegistry::getInstance().unregisterImageBytes(TestNetImages::Holder, KVR_FirmwareChannel_Stable);
  }

  // A generated image of size bytes with a generated 128-byte header block.
  static void registerImage(uint32_t size) {
    auto& registry = KVR_FirmwareImageRegistry::getInstance();
    ASSERT_TRUE(
        registry.addImageInfo(TestNetImages::Holder, KVR_FirmwareChannel_Stable, {0x106, 1700000000, size, 128}));
    ASSERT_TRUE(registry.registerImageBytes(TestNetImages::Holder, KVR_FirmwareChannel_Stable, patternBytes(size, 3),
                                            patternBytes(128, 91)));
  }

  template <class Device>
  Device* makeDevice(SimZelNetDevice& sim) {
    KVR_ZelNetManualDeviceReference reference;
    reference.address = KVR_HostAddress(sim.address());
    reference.port = sim.sessionPort();
    reference.name = "admin";
    auto* device = new Device(reference, bus.get());
    device->setCredential("pw");
    EXPECT_TRUE(bus->listDevice(device));
    // Taken before the open, while no thread of the device reads its serial.
    device->applyDeviceRecord(sim.record());
    EXPECT_TRUE(device->open(true)) << KVR_Object::getLastError();
    return device;
  }

  // storage: the record's u32 at 36 (bytes of show memory for the flash
  // models, KiB of storage for the file models).
  std::unique_ptr<SimZelNetDevice> makeSim(uint32_t storage, uint8_t host = 41) {
    SimZelNetDevice::Identity who = identity("pw");
    who.model.storageKiB = storage;
    return std::make_unique<SimZelNetDevice>(host, 0, who);
  }

  // The frames the device received of that opcode, in order.
  static std::vector<std::vector<uint8_t>> received(SimZelNetDevice& sim, uint16_t opcode) {
    std::vector<std::vector<uint8_t>> found;
    for (const SimZelNetLog::Entry& entry : sim.log().entries()) {
      if (entry.tcp() && entry.direction == SimZelNetLog::Direction::ToDevice && entry.bytes.size() >= 10 &&
          KVR_ZelNetConstant::readU16(entry.bytes.data() + 8) == opcode) {
        found.push_back(entry.bytes);
      }
    }
    return found;
  }
};

#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "kavrone/shows/KVR_SsaSpecificationTemplate.h"
#include "kavrone/storage/KVR_ZelFatFsFileManagerInterface.h"
#include "kavrone/zel/models/brane3/KVR_Brane3Facts.h"
#include "kavrone/zel/net/KVR_ZelNetDmxUniverse.h"
#include "kavrone/zel/net/KVR_ZelNetOldFileManagerInterface.h"
#include "kavrone/zel/net/KVR_ZelNetSSaDevice.h"
#include "sim/zelnet/SimZelNetFiles.h"
#include "unit/zel/net/ZelNetDeviceFixture.h"

class KVR_Brane3A;

// The constants of the four sampled-show network models, until the models
// themselves exist.
enum class SsaModel { Kelto7BNet, Brane1ANet, Brane1BNet, Brane3ANet };

struct SsaRow {
  SsaModel model;
  const char* name;
  int row;
  uint32_t frameSize;
  uint32_t firstAckAttempts;
  uint32_t ackAttempts;
};

inline const SsaRow& ssaRow(SsaModel model) {
  static const SsaRow rows[] = {
      {SsaModel::Kelto7BNet, "Kelto7BNet", 4, 1460, 10, 10},
      {SsaModel::Brane1ANet, "Brane1ANet", 2, 1460, 10, 10},
      {SsaModel::Brane1BNet, "Brane1BNet", 2, 1460, 10, 10},
      {SsaModel::Brane3ANet, "Brane3ANet", 3, 600, 3, 1},
  };
  return rows[static_cast<int>(model)];
}

// A sampled-show network device of one of the four models. The Brane3ANet
// follows its stored firmware version: acknowledgements from 0x99, the
// two-byte erase and the default file manager from 0x200, the FAT file
// manager over the sectors from 0x210; the others always use the one-byte
// forms without formatting or file erasing.
class TestSsaDevice : public KVR_ZelNetSSaDevice, public KVR_SsaSpecificationTemplate<KVR_Brane3A> {
 public:
  TestSsaDevice(const KVR_ZelNetManualDeviceReference& reference, KVR_ZelNetBus* bus, SsaModel model)
      : KVR_Object("TestSsaDevice"), KVR_ZelNetSSaDevice(reference, bus), m_row(ssaRow(model)) {}

  // The file manager for the firmware the device announced last.
  bool remakeFileManager() { return resetAuxiliaryObject(true); }

  bool isBrane3A() const { return m_row.model == SsaModel::Brane3ANet; }
  uint32_t firmware() { return getDeviceFirmwareVersion(); }

  int getFamilyIndex() const override { return m_row.row; }
  uint32_t getFrameSize() const override { return m_row.frameSize; }
  bool isModeAcknowledged() const override {
    return isBrane3A() && const_cast<TestSsaDevice*>(this)->firmware() >= 0x99;
  }
  uint32_t getFirstAckAttempts() const override { return m_row.firstAckAttempts; }
  uint32_t getAckAttempts() const override { return m_row.ackAttempts; }
  bool eraseShow() override {
    if (isBrane3A() && firmware() >= 0x200) return KVR_ZelNetSSaDevice::eraseShow();
    return eraseShow_BugOpCode();
  }
  KVR_FileManagerInterface* pCreateFileManager() override {
    if (isBrane3A() && firmware() >= 0x210) return new KVR_ZelFatFsFileManagerInterface(this);
    if (isBrane3A() && firmware() >= 0x200) return KVR_ZelNetSSaDevice::pCreateFileManager();
    return new KVR_ZelNetOldFileManagerInterface(true, false, false, this);
  }

  // The file manager and the stand-alone facets, as the models offer them.
  bool isInterfaceSupported(KVR_InterfaceType type) const override {
    return type == KVR_InterfaceType_FileManager || type == KVR_InterfaceType_DmxComputedStandAlone ||
           type == KVR_InterfaceType_DmxSampledStandAlone || KVR_ZelNetSSaDevice::isInterfaceSupported(type);
  }
  using KVR_Device::getInterface;
  KVR_Interface* getInterface(KVR_InterfaceType type) override {
    switch (type) {
      case KVR_InterfaceType_FileManager:
        return fileManagerInterface();
      case KVR_InterfaceType_DmxComputedStandAlone:
      case KVR_InterfaceType_DmxSampledStandAlone:
        return static_cast<KVR_DmxSampledStandAloneInterface*>(this);
      default:
        return KVR_ZelNetSSaDevice::getInterface(type);
    }
  }
  using KVR_SSAForFileManagerDevices::addCallBackOnProgress;
  using KVR_SSAForFileManagerDevices::removeCallBackOnProgress;

  KVR_DeviceTypeId getDeviceTypeId() const override { return typeIdOfFamily(m_row.row); }
  KVR_BusType getOwnerBusType() const override { return KVR_BusType_ZelNet; }
  bool isBackEndVersionCheckSupported() override { return false; }
  uint32_t getMinSerialNumber() const override { return 0; }
  uint32_t getMaxSerialNumber() const override { return 0xFFFFFFFF; }
  uint32_t getMinFirmwareVersion() const override { return 0; }
  uint32_t getMaxFirmwareVersion() const override { return 0xFFFF; }
  uint32_t getSettingsBlockSize() const override { return 1000; }
  const uint8_t* getFirmwareImage(KVR_FirmwareChannel) override { return nullptr; }
  const uint8_t* getFirmwareHeader(KVR_FirmwareChannel) override { return nullptr; }
  uint32_t getFirmwareImageSize(KVR_FirmwareChannel) override { return 0; }
  bool updateParameters(bool) override { return true; }
  bool readHardwareUid(uint8_t*) override { return false; }
  bool restoreDefaultSettings(bool) override { return false; }
  void createSettingItems() override {}
  std::string getUserFirmwareChannelName(KVR_FirmwareChannel) override { return "STABLE"; }
  unsigned int pGetLibraryFirmareVersion(KVR_FirmwareChannel) const override { return 0; }
  unsigned long long pGetLibraryFirmareDate(KVR_FirmwareChannel) const override { return 0; }
  bool pCanUpdatefirmware() const override { return false; }
  unsigned long long getDeviceFirmwareDate() override { return 0; }
  bool updateFirmware(KVR_FirmwareChannel) override { return false; }
  bool enterBootloaderMode(bool) override { return false; }
  KVR_DmxUniverse* pCreateDmxUniverse(unsigned int index) override {
    return new KVR_ZelNetDmxUniverse(static_cast<uint16_t>(index), this, &m_universeConfig);
  }
  unsigned int getUniversesCount() override { return 2; }
  bool setUniverseTimings(unsigned int, const unsigned short*) override { return false; }

 private:
  const SsaRow m_row;
  const KVR_DmxUniverseConfiguration m_universeConfig{512, true, true, false};
};

// A simulated device of the model with its storage side, and the library's
// device for it, open, with the simulator's record applied (firmware in
// decimal digits as the record carries it) and the model's file manager
// made for that firmware.
class ZelNetSsaFixture : public ZelNetDeviceFixture {
 protected:
  struct Rig {
    std::unique_ptr<SimZelNetDevice> sim;
    std::unique_ptr<SimZelNetFiles> files;
    TestSsaDevice* device = nullptr;
  };

  Rig makeRig(uint8_t host, SsaModel model, uint16_t firmware, uint32_t storageKiB, bool open = true) {
    const SsaRow& row = ssaRow(model);
    SimZelNetDevice::Identity who = identity("pw");
    who.model.row = row.row;
    who.model.frameSize = row.frameSize;
    who.model.firmware = firmware;
    who.model.storageKiB = storageKiB;
    Rig rig;
    rig.sim = std::make_unique<SimZelNetDevice>(host, 0, who);
    const bool brane3A = model == SsaModel::Brane3ANet;
    SimZelNetFiles::Model storage;
    storage.row = row.row;
    storage.frameSize = row.frameSize;
    storage.oneByteOpcode = !brane3A || firmware < 200;
    storage.acknowledged = brane3A && firmware >= 99;
    rig.files = std::make_unique<SimZelNetFiles>(*rig.sim, storage);
    rig.files->eraseAck = !storage.acknowledged ? SimZelNetFiles::EraseAck::None
                          : firmware >= 200     ? SimZelNetFiles::EraseAck::TenBytes
                                                : SimZelNetFiles::EraseAck::NineBytes;
    KVR_ZelNetManualDeviceReference reference;
    reference.address = KVR_HostAddress(rig.sim->address());
    reference.port = rig.sim->sessionPort();
    reference.name = "admin";
    rig.device = new TestSsaDevice(reference, bus.get(), model);
    rig.device->setCredential("pw");
    EXPECT_TRUE(bus->listDevice(rig.device));
    if (open) {
      EXPECT_TRUE(rig.device->open(true)) << KVR_Object::getLastError();
      rig.device->applyDeviceRecord(rig.sim->record());
      EXPECT_TRUE(rig.device->remakeFileManager());
    }
    return rig;
  }

  // The simulator's copy of a file once it holds the given bytes (a write
  // whose closing frame is not acknowledged returns before the simulator
  // stored it); what it holds after five seconds otherwise.
  static std::vector<uint8_t> storedFile(SimZelNetFiles& files, const std::string& name,
                                         const std::vector<uint8_t>& expected) {
    for (int i = 0; i < 5000 && !(files.hasFile(name) && files.file(name) == expected); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return files.file(name);
  }

  // The frames the device received of that opcode's low byte, in order.
  static std::vector<std::vector<uint8_t>> received(SimZelNetDevice& sim, uint8_t opcode) {
    std::vector<std::vector<uint8_t>> found;
    for (const SimZelNetLog::Entry& entry : sim.log().entries()) {
      if (entry.tcp() && entry.direction == SimZelNetLog::Direction::ToDevice && entry.bytes.size() >= 10 &&
          entry.bytes[8] == opcode) {
        found.push_back(entry.bytes);
      }
    }
    return found;
  }
  // Waits (real time, bounded) until the device received count frames of
  // that opcode's low byte: a frame that has no answer may still be on its
  // way when the call returns.
  static bool waitReceived(SimZelNetDevice& sim, uint8_t opcode, size_t count) {
    return sim.log().waitFor(
        [opcode](const SimZelNetLog::Entry& entry) {
          return entry.tcp() && entry.direction == SimZelNetLog::Direction::ToDevice && entry.bytes.size() >= 10 &&
                 entry.bytes[8] == opcode;
        },
        count);
  }
  static std::vector<std::vector<uint8_t>> sent(SimZelNetDevice& sim, uint8_t opcode) {
    std::vector<std::vector<uint8_t>> found;
    for (const SimZelNetLog::Entry& entry : sim.log().entries()) {
      if (entry.tcp() && entry.direction == SimZelNetLog::Direction::FromDevice && entry.bytes.size() >= 9 &&
          entry.bytes[8] == opcode) {
        found.push_back(entry.bytes);
      }
    }
    return found;
  }
};

#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "kavrone/runtime/values/KVR_HostAddress.h"
#include "kavrone/zel/common/KVR_FamilyBlock.h"
#include "kavrone/zel/models/brane1/KVR_Brane1A.h"
#include "kavrone/zel/models/brane1/KVR_Brane1B.h"
#include "kavrone/zeldevice/KVR_ZelEthernetInterface.h"
#include "runtime/KVR_Fail.h"
#include "support/families/Brane1NoShow.h"
#include "support/families/MemoryZelTransport.h"

// The Ethernet facet of the in-memory Brane1 variants: the IP configuration
// lives in the family's settings; nothing is asked of a network.
class MemoryBrane1Ethernet : public KVR_ZelEthernetInterface {
 public:
  explicit MemoryBrane1Ethernet(KVR_ZelDevice* device)
      : KVR_Object("MemoryBrane1Ethernet"), KVR_ZelEthernetInterface(device) {}
  const KVR_HostAddress& getLocalNetworkAddress() override { return m_none; }
  const KVR_HostAddress& getNetworkMask() override { return m_none; }
  bool getMac(std::vector<uint8_t>&) override { return KVR_FAIL(KVR_Error_NotSupported, ""); }
  bool checkNetworkConnection(uint32_t) override { return KVR_FAIL(KVR_Error_NotSupported, ""); }
  bool isDhcpReleaseSupported() override { return false; }
  bool getDiscoveryRecordFlag() override { return false; }

 private:
  KVR_HostAddress m_none;
};

// An in-memory variant of a Brane1 family: the device's block and files in
// memory, an Ethernet facet, no show and no universes. The test sets the
// bus type (0 for the maker's USB bus, 2 for the network) and whether the
// device keeps files.
template <class Family>
class MemoryBrane1 : public Family, public MemoryZelTransport, public Brane1NoShow {
 public:
  static constexpr uint32_t IdentityWord1 = 0x11111111;
  static constexpr uint32_t IdentityWord2 = 0x22222222;

  explicit MemoryBrane1(uint32_t serial) : KVR_Object("MemoryBrane1"), ethernet(this) {
    setDeviceBlock(serial, Family::BlockSize);
    KVR_FamilyBlock::putU32(deviceBlock.data(), 4, IdentityWord1);
    KVR_FamilyBlock::putU32(deviceBlock.data(), 8, IdentityWord2);
    std::memcpy(deviceBlock.data() + KVR_ZelDevice::NameOffset, "Desk", 4);
    std::memcpy(deviceBlock.data() + KVR_ZelDevice::PasswordOffset, "secret", 6);
  }
  ~MemoryBrane1() override { this->clearSettingItems(); }

  KVR_DeviceTypeId getDeviceTypeId() const override { return 41; }
  uint32_t getMinSerialNumber() const override { return 1; }
  uint32_t getMaxSerialNumber() const override { return 999999; }

  using KVR_Device::getInterface;
  bool isInterfaceSupported(KVR_InterfaceType type) const override {
    if (type == KVR_InterfaceType_FileManager) return withFiles;
    return type == KVR_InterfaceType_Ethernet || KVR_ZelDevice::isInterfaceSupported(type);
  }
  KVR_Interface* getInterface(KVR_InterfaceType type) override {
    if (type == KVR_InterfaceType_FileManager) return withFiles ? files() : nullptr;
    if (type == KVR_InterfaceType_Ethernet) return static_cast<KVR_EthernetInterface*>(&ethernet);
    return KVR_ZelDevice::getInterface(type);
  }

  // The conf record as the device keeps it, or empty without one.
  std::vector<uint8_t> confFile() {
    auto it = storage.files.find(KVR_FamilyConfFile::FileName);
    return it == storage.files.end() ? std::vector<uint8_t>() : it->second;
  }
  size_t confWrites() const {
    size_t writes = 0;
    for (const std::string& operation : storage.operations) {
      writes += operation == std::string("write ") + KVR_FamilyConfFile::FileName;
    }
    return writes;
  }
  const uint8_t* block() const { return this->m_settingsBlock.data(); }
  uint8_t conf(uint32_t offset) { return this->pConf().data()[offset]; }
  uint16_t confU16(uint32_t offset) { return KVR_FamilyBlock::getU16(this->pConf().data(), offset); }
  bool confChanged() { return this->pConf().isChanged(); }
  KVR_Variant value(uint32_t id) {
    KVR_Variant read;
    this->getSettingValue(id, read);
    return read;
  }
  KVR_SettingItem* item(uint32_t id) { return this->getSettingItemByUID(id); }

  // No universes here.
  KVR_DmxUniverse* pCreateDmxUniverse(unsigned int) override { return nullptr; }
  unsigned int getUniversesCount() override { return 0; }
  bool setDmxIoMode() override { return true; }
  using KVR_ZelDevice::setDmxIoMode;
  bool withFiles = true;
  MemoryBrane1Ethernet ethernet;

 protected:
  void takeReadBlock(const std::vector<uint8_t>& read) override { this->setSettingsBlock(read.data()); }
};

using MemoryBrane1A = MemoryBrane1<KVR_Brane1A>;

// The Brane1B family leaves its store and restore to the models; this one
// stores and restores as both families do.
class MemoryBrane1B : public MemoryBrane1<KVR_Brane1B> {
 public:
  explicit MemoryBrane1B(uint32_t serial) : KVR_Object("MemoryBrane1B"), MemoryBrane1<KVR_Brane1B>(serial) {}
  bool storeSettings(bool noRestart) override {
    return pStoreBlockAndConf(m_settingsBlock.data(), BlockSize, noRestart);
  }
  using KVR_ZelSettingsInterface::storeSettings;
  bool restoreDefaultSettings(bool noRestart) override {
    const std::array<uint8_t, BlockSize> defaults = defaultBlock();
    return pRestoreBlockAndConf(defaults.data(), m_settingsBlock.data(), BlockSize, noRestart);
  }
};

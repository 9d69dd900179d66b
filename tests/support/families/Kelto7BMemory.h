/*
 * Runs the family's own store and restore logic against a block held in memory. Reads arrive
 * through takeReadBlock, while setSettingsBlock takes a block handed in directly; both end in the
 * same m_settingsBlock, which block() exposes for checks.
 */
#pragma once

#include <cstring>
#include <vector>

#include "kavrone/zel/models/kelto7/KVR_Kelto7B.h"
#include "support/families/Kelto7BTestDefaults.h"
#include "support/families/Kelto7MemoryFacets.h"
#include "support/families/MemoryZelTransport.h"

// The Kelto7B in memory: the family on the in-memory transport, with the
// store and restore its variants do and the sampled facet over the file
// manager. withFiles takes the file manager away.
class MemoryKelto7B final : public KVR_Kelto7B, public MemoryZelTransport, public Kelto7MemoryFacets {
 public:
  explicit MemoryKelto7B(uint32_t serial) : KVR_Object("MemoryKelto7B") { setDeviceBlock(serial, BlockSize); }

  // Read on each query by both isInterfaceSupported and getInterface, so the two agree even when a
  // test changes it midway.
  bool withFiles = true;

  KVR_DeviceTypeId getDeviceTypeId() const override { return 14; }
  using KVR_Device::getInterface;
  bool isInterfaceSupported(KVR_InterfaceType type) const override {
    if (type == KVR_InterfaceType_FileManager) return withFiles;
    return KVR_ZelDevice::isInterfaceSupported(type);
  }
  KVR_Interface* getInterface(KVR_InterfaceType type) override {
    if (type == KVR_InterfaceType_FileManager) return withFiles ? files() : nullptr;
    return KVR_ZelDevice::getInterface(type);
  }

  bool setSettingsBlock(const uint8_t* block) override {
    std::memcpy(m_settingsBlock.data(), block, BlockSize);
    pTakeSettingsHeader(block);
    // Set last, once copy and header match; from then on updateParameters returns without reading
    // the device while the flag holds.
    pSetSettingsSynchronized(true);
    return true;
  }
  bool storeSettings(bool noRestart) override { return pStoreSettings(noRestart); }
  bool restoreDefaultSettings(bool noRestart) override {
    // The defaults are a temporary array that lives until this call returns, so the pointer is
    // good only during it.
    return pRestoreDefaultSettings(kelto7BTestDefaults().data(), noRestart);
  }

  const std::array<uint8_t, BlockSize>& block() const { return m_settingsBlock; }

 protected:
  void takeReadBlock(const std::vector<uint8_t>& read) override {
    std::memcpy(m_settingsBlock.data(), read.data(), BlockSize);
  }
};

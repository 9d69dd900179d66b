#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "kavrone/zel/usb/KVR_ZelUsbDevice.h"
#include "kavrone/zel/usb/KVR_ZelUsbVrFileManagerInterface.h"
#include "runtime/KVR_Fail.h"

// The transport half of a family's USB test variant on the simulator: the
// settings block is read whole with request 0x02 and written by the USB
// device base (0x02 OUT), the restart is the base's (0x32 and the device's
// return), and the device's files go through the USB file manager (type 16)
// against the simulator's file store. It overrides only transport and model
// constants, so it joins any family base; the variant copies a read block
// into the family's copy (takeReadBlock) and adds the facets it needs to
// getInterface.
class SimFamilyUsbTransport : public KVR_ZelUsbDevice, public KVR_UsbStorageSize {
 public:
  struct Constants {
    uint16_t productId = 0x481;
    KVR_DeviceTypeId typeId = 41;
    uint32_t minFirmware = 0x100;
    uint32_t maxFirmware = 0x300;
  };

  std::atomic<uint64_t> memorySize{1u << 20};

  uint32_t getProductId() override { return m_constants.productId; }
  uint16_t getBootloaderProductId() override { return static_cast<uint16_t>(m_constants.productId - 1); }
  KVR_DeviceTypeId getDeviceTypeId() const override { return m_constants.typeId; }
  KVR_BusType getOwnerBusType() const override { return KVR_BusType_ZelUsb; }
  uint32_t getMinFirmwareVersion() const override { return m_constants.minFirmware; }
  uint32_t getMaxFirmwareVersion() const override { return m_constants.maxFirmware; }
  const uint8_t* getFirmwareImage(KVR_FirmwareChannel) override {
    KVR_SET_ERROR(KVR_Error_NotSupported, "The test variant carries no firmware");
    return nullptr;
  }
  const uint8_t* getFirmwareHeader(KVR_FirmwareChannel) override { return nullptr; }
  uint32_t getFirmwareImageSize(KVR_FirmwareChannel) override { return 0; }
  std::string getUserFirmwareChannelName(KVR_FirmwareChannel) override { return "STABLE"; }
  unsigned int pGetLibraryFirmareVersion(KVR_FirmwareChannel) const override { return m_constants.maxFirmware; }
  unsigned long long pGetLibraryFirmareDate(KVR_FirmwareChannel) const override { return 0; }
  bool pCanUpdatefirmware() const override { return false; }
  uint64_t getStorageMemorySize() const override { return memorySize.load(); }

  // Reads the block while the settings are not synchronised.
  bool updateParameters(bool) override {
    if (areSettingsSynchronized(false)) return true;
    std::vector<unsigned char> block;
    if (!readConfigurationBlock(block)) return false;
    pTakeSettingsHeader(block.data());
    takeReadBlock(block);
    pSetSettingsSynchronized(true);
    return true;
  }

  // No universes of its own; a variant with universes overrides these.
  KVR_DmxUniverse* pCreateDmxUniverse(unsigned int) override { return nullptr; }
  unsigned int getUniversesCount() override { return 0; }
  bool setDmxIoMode() override { return KVR_ZelDevice::setDmxIoMode(2); }
  using KVR_ZelDevice::setDmxIoMode;

  using KVR_ZelUsbDevice::getInterface;
  bool isInterfaceSupported(KVR_InterfaceType type) const override {
    return type == KVR_InterfaceType_FileManager || KVR_ZelUsbDevice::isInterfaceSupported(type);
  }
  KVR_Interface* getInterface(KVR_InterfaceType type) override {
    if (type == KVR_InterfaceType_FileManager) return fileManagerInterface();
    return KVR_ZelUsbDevice::getInterface(type);
  }

 protected:
  SimFamilyUsbTransport(const Constants& constants, KVR_UsbTransfert* transfer, KVR_ZelUsbBus* bus)
      : KVR_ZelUsbDevice(transfer, bus), m_constants(constants) {}
  // The variant copies the block into the family's copy.
  virtual void takeReadBlock(const std::vector<unsigned char>& block) = 0;
  KVR_FileManagerInterface* pCreateFileManager() override { return new KVR_ZelUsbVrFileManagerInterface(true, this); }

 private:
  const Constants m_constants;
};

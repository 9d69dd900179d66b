#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "kavrone/zel/usb/KVR_ZelUsbBus.h"
#include "kavrone/zel/usb/KVR_ZelVarlowNxpDevice.h"
#include "sim/usb/SimUsbDevice.h"
#include "sim/usb/capabilities/SimDmxCapability.h"

// What sets one test model of the second generation apart.
struct SimNxpModelSpec {
  uint16_t productId = 0;
  uint16_t bootloaderProductId = 0;
  KVR_DeviceTypeId typeId = 0;
  unsigned int frameSize = 512;
  unsigned int universes = 3;
};

namespace simnxp {
// 0x591: three universes of 512 slots (type 47).
extern const SimNxpModelSpec Wide;
// 0x611: one universe of 128 slots (type 48).
extern const SimNxpModelSpec Narrow;
}  // namespace simnxp

// A test model of the generation: no cipher and no key agreement, its
// settings block read in 64-byte pieces and only its header used, universes
// that take input, output and RDM. Firmware update is not offered (19).
class SimNxpModel : public KVR_ZelVarlowNxpDevice {
 public:
  SimNxpModel(const SimNxpModelSpec& spec, KVR_UsbTransfert* transfer, KVR_ZelUsbBus* bus);
  ~SimNxpModel() override;

  // The transfer mode the device answers; the generation's 1 at first.
  std::atomic<uint32_t> transferMode{1};
  // A pass the universes run over each frame in place of a cipher; none at
  // first (the frames go out as they are).
  std::atomic<void (*)(uint8_t*, uint32_t)> framePass{nullptr};

  uint32_t getDmxOutTransferMode() override { return transferMode.load(); }
  uint32_t getProductId() override { return m_spec.productId; }
  uint16_t getBootloaderProductId() override { return m_spec.bootloaderProductId; }
  KVR_DeviceTypeId getDeviceTypeId() const override { return m_spec.typeId; }
  KVR_BusType getOwnerBusType() const override { return KVR_BusType_ZelUsb; }
  uint32_t getMinSerialNumber() const override { return 0; }
  uint32_t getMaxSerialNumber() const override { return 0xFFFFFFFF; }
  uint32_t getMinFirmwareVersion() const override { return 0; }
  uint32_t getMaxFirmwareVersion() const override { return 0xFFFF; }
  uint32_t getSettingsBlockSize() const override { return 64; }
  const uint8_t* getFirmwareImage(KVR_FirmwareChannel channel) override;
  const uint8_t* getFirmwareHeader(KVR_FirmwareChannel) override { return nullptr; }
  uint32_t getFirmwareImageSize(KVR_FirmwareChannel) override { return 0; }

  bool updateParameters(bool full) override;
  bool restoreDefaultSettings(bool noRestart) override;
  void createSettingItems() override {}

  bool updateFirmware(KVR_FirmwareChannel channel) override;
  KVR_Device* enterBootloaderModeAndGetDevice(bool closeOnRemoval) override;
  std::string getUserFirmwareChannelName(KVR_FirmwareChannel) override { return "STABLE"; }
  unsigned int pGetLibraryFirmareVersion(KVR_FirmwareChannel) const override { return 0xFFFF; }
  unsigned long long pGetLibraryFirmareDate(KVR_FirmwareChannel) const override { return 0; }
  bool pCanUpdatefirmware() const override { return false; }

  KVR_DmxUniverse* pCreateDmxUniverse(unsigned int index) override;
  unsigned int getUniversesCount() override { return m_spec.universes; }
  bool setUniverseTimings(unsigned int, const unsigned short*) override { return true; }

  using KVR_ZelVarlowNxpDevice::initialize;
  using KVR_ZelVarlowNxpDevice::pSetSerialNumber;

 private:
  const SimNxpModelSpec m_spec;
};

// The firmware of a test model: the requests every device answers and the
// DMX capability, with the settings block declaring the serial number.
struct SimNxpFirmware {
  std::shared_ptr<SimFirmware> firmware;
  std::shared_ptr<SimDmxCapability> dmx;
};
SimNxpFirmware simNxpFirmware(uint32_t serial, const SimDmxCapability::Options& options);

// Registers the test models with the bus for its lifetime, by product id.
class SimNxpModelsRegistered {
 public:
  SimNxpModelsRegistered();
  ~SimNxpModelsRegistered();
  SimNxpModelsRegistered(const SimNxpModelsRegistered&) = delete;
  SimNxpModelsRegistered& operator=(const SimNxpModelsRegistered&) = delete;
};

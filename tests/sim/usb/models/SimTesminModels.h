#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "crypto/KVR_ZelCryptography.h"
#include "kavrone/zel/usb/KVR_ZelTesminNxpDevice.h"
#include "kavrone/zel/usb/KVR_ZelUsbBus.h"
#include "sim/usb/capabilities/SimTesminCapability.h"

// The test cipher of the first-generation test model: each byte XORed with
// a key byte that depends on its place in the buffer, so that a buffer
// enciphered whole does not decipher packet by packet. Its own inverse.
void simTesminCipher(uint8_t* buffer, uint32_t length);

// A test model of the first generation: one Tesmin universe (or, with
// kelto7, the Kelto7 variant) of 512 slots, the test cipher as its channel
// cipher, its settings block read in 64-byte pieces and only its header
// and the device word at offset 36 used.
class SimTesminModel : public KVR_ZelTesminNxpDevice, public KVR_ZelCryptography {
 public:
  static constexpr uint16_t ProductId = 0x581;
  // The plain stub bootloader's.
  static constexpr uint16_t BootloaderProductId = 0x480;

  SimTesminModel(KVR_UsbTransfert* transfer, KVR_ZelUsbBus* bus, bool kelto7 = false);
  ~SimTesminModel() override;

  // The transfer mode the device answers; the generation's 2 at first.
  std::atomic<uint32_t> transferMode{2};
  // Whether the cipher refuses its buffers.
  std::atomic<bool> cipherFails{false};
  // Cipher calls made, and their lengths.
  std::vector<uint32_t> cipherCalls;
  // The device word at offset 36 of the block last read.
  std::atomic<uint64_t> word36{0};

  bool process(unsigned char* buffer, unsigned int length) override;
  using KVR_ZelCryptography::process;

  uint32_t getDmxOutTransferMode() override { return transferMode.load(); }
  uint32_t getProductId() override { return ProductId; }
  uint16_t getBootloaderProductId() override { return BootloaderProductId; }
  KVR_DeviceTypeId getDeviceTypeId() const override { return 49; }
  KVR_BusType getOwnerBusType() const override { return KVR_BusType_ZelUsb; }
  uint32_t getMinSerialNumber() const override { return 0; }
  uint32_t getMaxSerialNumber() const override { return 0xFFFFFFFF; }
  uint32_t getMinFirmwareVersion() const override { return 0; }
  uint32_t getMaxFirmwareVersion() const override { return 0xFFFF; }
  uint32_t getSettingsBlockSize() const override { return 64; }
  const uint8_t* getFirmwareImage(KVR_FirmwareChannel) override { return nullptr; }
  const uint8_t* getFirmwareHeader(KVR_FirmwareChannel) override { return nullptr; }
  uint32_t getFirmwareImageSize(KVR_FirmwareChannel) override { return 0; }
  bool updateParameters(bool full) override;
  bool restoreDefaultSettings(bool) override { return false; }
  void createSettingItems() override {}
  std::string getUserFirmwareChannelName(KVR_FirmwareChannel) override { return "STABLE"; }
  unsigned int pGetLibraryFirmareVersion(KVR_FirmwareChannel) const override { return 0xFFFF; }
  unsigned long long pGetLibraryFirmareDate(KVR_FirmwareChannel) const override { return 0; }
  bool pCanUpdatefirmware() const override { return false; }
  KVR_DmxUniverse* pCreateDmxUniverse(unsigned int index) override;
  unsigned int getUniversesCount() override { return 1; }
  bool setUniverseTimings(unsigned int, const unsigned short*) override { return true; }

  using KVR_ZelDevice::pPutSettingsHeader;
  using KVR_ZelDevice::pSetSettingsSynchronized;
  using KVR_ZelDevice::pTakeSettingsHeader;

 private:
  const bool m_kelto7;
  const KVR_DmxUniverseConfiguration m_configuration{512, true, true, false};
};

// The firmware of the test model: the requests every device answers and
// the DMX capability deciphering with the test cipher, the settings block
// declaring the serial number.
struct SimTesminFirmware {
  std::shared_ptr<SimFirmware> firmware;
  std::shared_ptr<SimTesminCapability> dmx;
};
SimTesminFirmware simTesminFirmware(uint32_t serial);

// Registers the test model with the bus for its lifetime, by product id.
class SimTesminModelsRegistered {
 public:
  SimTesminModelsRegistered();
  ~SimTesminModelsRegistered();
  SimTesminModelsRegistered(const SimTesminModelsRegistered&) = delete;
  SimTesminModelsRegistered& operator=(const SimTesminModelsRegistered&) = delete;
};

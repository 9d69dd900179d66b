#pragma once

#include <kavrone/core/KVR_Device.h>
#include <kavrone/production/KVR_ZelDeviceProducer.h>
#include <kavrone/runtime/KVR_Export.h>

#include <array>
#include <cstdint>
#include <string>

// The producer of the older models whose firmware image the library carries
// and whose bootloader takes plain images (Kelto7A, Brane1A). Production
// loads the library's own image through the plain bootloader, lets the
// device come back under its normal product id, writes the new serial number
// with the factory defaults as the device's whole settings block, and
// restarts it. The host's firmware builder is not used.
//
// Every device object obtained while flashing (the bootloader entered here,
// the restarted device) is closed and deleted before writeFirmwareProduction
// returns, whatever the outcome. The factory blocks are never logged.
class KVR_API KVR_OldDeviceProducer : public KVR_ZelDeviceProducer {
 public:
  // The whole settings block of these models.
  static constexpr size_t FactoryBlockSize = 96;
  using FactoryBlock = std::array<uint8_t, FactoryBlockSize>;

  ~KVR_OldDeviceProducer() override;

  // Flashes the carried image of channel 0 through the plain bootloader
  // (entered here when the device runs its normal firmware), reopens the
  // restarted device without the full initialisation, writes the serial
  // number and restarts it. builder and configurationSectorOnly are ignored.
  bool writeFirmwareProduction(KVR_Device* device, IFirmwareBuilder* builder, unsigned int serial,
                               bool configurationSectorOnly) override;
  // The carried image's date in local time, "%Y-%m-%d %H:%M:%S", then
  // " (Ver " + its BCD version as text + ")".
  std::string getVersionInformation() const override;

  // USB product id of the device in normal mode.
  virtual uint16_t getOldDeviceModelCode() const = 0;
  // Writes serial and the factory defaults into a device of the model's
  // class; any other device is refused with error 54 and nothing is written.
  virtual bool writeSerialNumber(KVR_Device* producedDevice, unsigned int serial) = 0;
  // Date (seconds since 1970) and BCD version of the carried firmware.
  virtual int64_t getFirmwareDate() const = 0;
  virtual uint16_t getFirmwareVersion() const = 0;

  // The factory settings blocks with serial in their first four bytes
  // (little-endian): three DMX universes for the Kelto7A, network settings
  // for the Brane1A.
  static FactoryBlock kelto7AFactoryBlock(unsigned int serial);
  static FactoryBlock brane1AFactoryBlock(unsigned int serial);

 protected:
  KVR_OldDeviceProducer();

  // Builds the block of serial and writes it as the raw settings block of a
  // device of class Model; a device of another class (or none) records 54
  // before anything is built, and nothing is written.
  template <class Model>
  bool writeFactoryBlock(KVR_Device* producedDevice, FactoryBlock (*build)(unsigned int), unsigned int serial) {
    if (!dynamic_cast<Model*>(producedDevice)) return pRefuseDeviceClass();
    return pWriteSettingsBlock(*producedDevice, build(serial));
  }

 private:
  bool pRefuseDeviceClass();
  bool pWriteSettingsBlock(KVR_Device& producedDevice, const FactoryBlock& block);
  // Flashes, brings back and finishes the device; the restarted device is
  // handed out through producedDevice (null when none came back).
  bool pFlashAndFinish(KVR_Device& bootloaderDevice, unsigned int serial, KVR_Device*& producedDevice);
};

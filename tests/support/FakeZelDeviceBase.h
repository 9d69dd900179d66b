#pragma once

#include <string>

#include "kavrone/zeldevice/KVR_ZelDevice.h"

// The model and transport operations of one of the maker's devices, answered
// inertly, for test doubles that only need the device base's part in other
// modules (storage, Wi-Fi, the InterCom hand-over). The device runs the
// library's own firmware version, so it opens without asking anything; it
// has no images, no back-end check and no settings block on the wire. The
// device base is a virtual base, so a DMX variant can join it.
class FakeZelDeviceBase : public virtual KVR_ZelDevice {
 public:
  bool isBackEndVersionCheckSupported() override { return false; }
  bool checkDeviceFirmwareCompatible(bool&) override { return false; }
  uint32_t getMinSerialNumber() const override { return 0; }
  uint32_t getMaxSerialNumber() const override { return 0xFFFFFFFF; }
  const uint8_t* getFirmwareImage(KVR_FirmwareChannel) override { return nullptr; }
  const uint8_t* getFirmwareHeader(KVR_FirmwareChannel) override { return nullptr; }
  uint32_t getFirmwareImageSize(KVR_FirmwareChannel) override { return 0; }
  uint32_t getMinFirmwareVersion() const override { return 0; }
  uint32_t getMaxFirmwareVersion() const override { return 0; }
  uint32_t getSettingsBlockSize() const override { return 0; }
  bool pSendBackEndVersion() override { return true; }
  bool pAskBusForDevice(bool) override { return true; }
  bool updateParameters(bool) override { return true; }
  bool readHardwareUid(uint8_t*) override { return false; }

  bool restoreDefaultSettings(bool) override { return false; }
  bool writeSettingsBlock(const uint8_t*, uint32_t) override { return false; }
  bool readSettingsBlock(uint8_t*, uint32_t) override { return false; }
  void createSettingItems() override {}

  unsigned long long getDeviceFirmwareDate() override { return 0; }
  bool updateFirmware(KVR_FirmwareChannel) override { return false; }
  bool enterBootloaderMode(bool) override { return false; }
  KVR_Device* enterBootloaderModeAndGetDevice(bool) override { return nullptr; }
  std::string getUserFirmwareChannelName(KVR_FirmwareChannel) override { return std::string(); }
  unsigned int pGetLibraryFirmareVersion(KVR_FirmwareChannel) const override { return 0; }
  unsigned long long pGetLibraryFirmareDate(KVR_FirmwareChannel) const override { return 0; }
  bool pCanUpdatefirmware() const override { return false; }
};

#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "kavrone/zeldevice/KVR_ZelDevice.h"
#include "runtime/KVR_Fail.h"
#include "support/shows/RecordingFileManager.h"

// The transport half of a family's in-memory variant: the settings block the
// device keeps, the raw block writes and restarts it was asked for, the
// device's files (a RecordingFileManager, answered as the file manager facet
// by the variant's getInterface), and the bus type the variant reports. It
// overrides only transport operations, so it joins any family base; the
// variant copies a read block into the family's copy (takeReadBlock).
class MemoryZelTransport : public virtual KVR_ZelDevice {
 public:
  // The device's block; its first bytes carry the serial number the tests
  // give.
  std::vector<uint8_t> deviceBlock;
  // Every raw write, in order.
  std::vector<std::vector<uint8_t>> blockWrites;
  std::atomic<int> restarts{0};
  std::atomic<int> blockReads{0};
  // A write fails with this error when set.
  KVR_ErrorCode writeError = KVR_Error_NoError;
  RecordedStorage storage;
  KVR_BusType busType = KVR_BusType_ZelUsb;
  uint16_t firmwareVersion = 0x100;

  // Builds the device block of a serial number (length bytes, the rest 0).
  void setDeviceBlock(uint32_t serial, uint32_t length) {
    deviceBlock.assign(length, 0);
    for (int i = 0; i < 4; ++i) deviceBlock[i] = static_cast<uint8_t>(serial >> (8 * i));
  }
  KVR_FileManagerInterface* files() { return &m_files; }

  KVR_BusType getOwnerBusType() const override { return busType; }
  bool pIsCommunicationOpen() const override { return true; }
  std::string getConnectionName() const override { return "Memory"; }
  bool pOpenTransport(bool) override { return true; }
  bool isBackEndVersionCheckSupported() override { return false; }
  bool checkDeviceFirmwareCompatible(bool&) override { return false; }
  bool pSendBackEndVersion() override { return true; }
  bool pAskBusForDevice(bool) override { return true; }
  bool readHardwareUid(uint8_t*) override { return false; }
  unsigned int getDeviceFirmwareVersion() override { return firmwareVersion; }
  unsigned long long getDeviceFirmwareDate() override { return 0; }
  bool updateFirmware(KVR_FirmwareChannel) override { return KVR_FAIL(KVR_Error_NotSupported, ""); }
  bool enterBootloaderMode(bool) override { return KVR_FAIL(KVR_Error_NotSupported, ""); }
  KVR_Device* enterBootloaderModeAndGetDevice(bool) override { return nullptr; }
  std::string getUserFirmwareChannelName(KVR_FirmwareChannel) override { return "STABLE"; }
  unsigned int pGetLibraryFirmareVersion(KVR_FirmwareChannel) const override { return firmwareVersion; }
  unsigned long long pGetLibraryFirmareDate(KVR_FirmwareChannel) const override { return 0; }
  bool pCanUpdatefirmware() const override { return false; }
  const uint8_t* getFirmwareImage(KVR_FirmwareChannel) override { return nullptr; }
  const uint8_t* getFirmwareHeader(KVR_FirmwareChannel) override { return nullptr; }
  uint32_t getFirmwareImageSize(KVR_FirmwareChannel) override { return 0; }
  uint32_t getMinFirmwareVersion() const override { return 0; }
  uint32_t getMaxFirmwareVersion() const override { return 0xFFFF; }

  bool writeSettingsBlock(const uint8_t* block, uint32_t length) override {
    if (writeError != KVR_Error_NoError) return KVR_FAIL(writeError, "");
    blockWrites.emplace_back(block, block + length);
    // A shorter write (older firmware takes part of the block) leaves the
    // rest as the device had it.
    if (deviceBlock.size() < length) deviceBlock.resize(length, 0);
    std::memcpy(deviceBlock.data(), block, length);
    return true;
  }
  using KVR_ZelDevice::writeSettingsBlock;
  bool readSettingsBlock(uint8_t* block, uint32_t length) override {
    ++blockReads;
    if (length > deviceBlock.size()) return KVR_FAIL(KVR_Error_InvalidArgument, "");
    std::memcpy(block, deviceBlock.data(), length);
    return true;
  }
  // Reads the device block while the settings are not synchronised.
  bool updateParameters(bool) override {
    if (areSettingsSynchronized(false)) return true;
    std::vector<uint8_t> block;
    if (!readConfigurationBlock(block)) return false;
    pTakeSettingsHeader(block.data());
    takeReadBlock(block);
    pSetSettingsSynchronized(true);
    return true;
  }

 protected:
  MemoryZelTransport() : m_files(storage, this) {}
  // The variant copies the block into the family's copy.
  virtual void takeReadBlock(const std::vector<uint8_t>& block) = 0;
  bool pRestart(bool, bool) override {
    ++restarts;
    return true;
  }

 private:
  RecordingFileManager m_files;
};

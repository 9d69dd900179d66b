#pragma once

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "kavrone/zeldevice/KVR_ZelDevice.h"
#include "runtime/KVR_Fail.h"
#include "support/FakeZelDeviceBase.h"

// One of the maker's devices with its model and transport in memory: the
// version range 0x100 to 0x124 with 0x130 as the library's stable image, a
// 64-byte settings block kept as the device's, and an open that fails with
// the error the test names (a device another program holds). Counts what
// the device base asks of it.
class FakeZelDevice : public FakeZelDeviceBase {
 public:
  static constexpr uint32_t BlockSize = 64;
  static constexpr KVR_DeviceTypeId TypeId = 21;

  explicit FakeZelDevice(uint32_t serial = 0) : KVR_Object("FakeZelDevice") {
    pSetSerialNumber(serial);
    deviceBlock.assign(BlockSize, 0);
    for (int i = 0; i < 4; ++i) deviceBlock[i] = static_cast<uint8_t>(serial >> (8 * i));
  }

  // Model.
  uint32_t firmwareVersion = 0x110;
  bool backEndCheck = false;
  bool backEndQuestionFails = false;
  bool deviceSaysCompatible = false;
  const uint8_t* header = nullptr;
  const uint8_t* image = nullptr;
  uint32_t imageSize = 0;
  // Transport.
  bool communicating = true;
  KVR_ErrorCode openError = KVR_Error_NoError;
  std::vector<uint8_t> deviceBlock;
  // What the base asked.
  std::atomic<int> versionReads{0};
  std::atomic<int> backEndQuestions{0};
  std::atomic<int> backEndResends{0};
  std::atomic<int> blockReads{0};
  std::atomic<int> blocksApplied{0};
  std::vector<uint8_t> appliedBlock;

  KVR_DeviceTypeId getDeviceTypeId() const override { return TypeId; }
  KVR_BusType getOwnerBusType() const override { return KVR_BusType_ZelUsb; }
  bool pIsCommunicationOpen() const override { return communicating; }
  std::string getConnectionName() const override { return "USB"; }
  bool pOpenTransport(bool) override {
    if (openError != KVR_Error_NoError) return KVR_FAIL(openError, "");
    communicating = true;
    return true;
  }

  unsigned int getDeviceFirmwareVersion() override {
    ++versionReads;
    return firmwareVersion;
  }
  bool isBackEndVersionCheckSupported() override { return backEndCheck; }
  bool checkDeviceFirmwareCompatible(bool& compatible) override {
    ++backEndQuestions;
    if (backEndQuestionFails) return KVR_FAIL(KVR_Error_KvrTimeout, "");
    compatible = deviceSaysCompatible;
    return true;
  }
  bool pSendBackEndVersion() override {
    ++backEndResends;
    return true;
  }
  uint32_t getMinSerialNumber() const override { return 1; }
  uint32_t getMaxSerialNumber() const override { return 99999; }
  uint32_t getMinFirmwareVersion() const override { return 0x100; }
  uint32_t getMaxFirmwareVersion() const override { return 0x124; }
  unsigned int pGetLibraryFirmareVersion(KVR_FirmwareChannel) const override { return 0x130; }
  const uint8_t* getFirmwareImage(KVR_FirmwareChannel channel) override {
    if (channel < 0 || channel > 2) KVR_SET_ERROR(KVR_Error_InvalidArgument, "");
    return channel < 0 || channel > 2 ? nullptr : image;
  }
  const uint8_t* getFirmwareHeader(KVR_FirmwareChannel) override { return header; }
  uint32_t getFirmwareImageSize(KVR_FirmwareChannel) override { return imageSize; }
  uint32_t getSettingsBlockSize() const override { return BlockSize; }

  // The block moves between the device and the header fields.
  bool updateParameters(bool) override {
    if (areSettingsSynchronized(false)) return true;
    std::vector<uint8_t> block;
    if (!readConfigurationBlock(block)) return false;
    pTakeSettingsHeader(block.data());
    pSetSettingsSynchronized(true);
    return true;
  }
  bool readSettingsBlock(uint8_t* block, uint32_t length) override {
    ++blockReads;
    if (length > deviceBlock.size()) return KVR_FAIL(KVR_Error_InvalidArgument, "");
    std::memcpy(block, deviceBlock.data(), length);
    return true;
  }
  bool writeSettingsBlock(const uint8_t* block, uint32_t length) override {
    deviceBlock.assign(block, block + length);
    return true;
  }
  bool applyConfigurationBlock(const std::vector<unsigned char>& block) override {
    ++blocksApplied;
    appliedBlock = block;
    pTakeSettingsHeader(block.data());
    return true;
  }

  // The protected steps, for the tests.
  using KVR_ZelDevice::initialize;
  using KVR_ZelDevice::pInitializeBusyDevice;
  using KVR_ZelDevice::pPutSettingsHeader;
  using KVR_ZelDevice::pSetSettingsSynchronized;
};

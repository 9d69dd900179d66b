#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "kavrone/production/KVR_OldDeviceProducer.h"
#include "runtime/KVR_Fail.h"
#include "sim/production/ProductionRecorders.h"
#include "sim/production/SimProductionDevice.h"
#include "support/FakeDevice.h"
#include "support/FakeZelDevice.h"

namespace old_production {

// What the test saw of the devices a producer was handed or obtained.
struct DeviceLog {
  int bootloadersDeleted = 0;
  int producedDeleted = 0;
  int restarts = 0;
  std::vector<std::vector<uint8_t>> writtenBlocks;
  std::vector<KVR_FirmwareChannel> flashedChannels;
  std::vector<unsigned short> exitProductIds;
  std::vector<bool> exitFlags;
};

// The device back in normal mode after the flash: it opens its transport
// (or fails with openError), records the settings blocks written to it and
// its restarts, and tells the log when it is deleted.
class ProducedOldDevice : public FakeZelDevice {
 public:
  explicit ProducedOldDevice(DeviceLog& log) : KVR_Object("ProducedOldDevice"), m_log(log) { communicating = false; }
  ~ProducedOldDevice() override { ++m_log.producedDeleted; }

  bool writeFails = false;

  bool writeSettingsBlock(const uint8_t* block, uint32_t length) override {
    if (writeFails) return KVR_FAIL(KVR_Error_CommunicationError, "");
    m_log.writtenBlocks.emplace_back(block, block + length);
    return true;
  }
  bool pRestart(bool, bool) override {
    ++m_log.restarts;
    return true;
  }

 private:
  DeviceLog& m_log;
};

// Another class of the maker's devices, which a producer must refuse.
class OtherModelDevice : public FakeZelDevice {
 public:
  explicit OtherModelDevice(DeviceLog& log) : KVR_Object("OtherModelDevice"), m_log(log) {}
  ~OtherModelDevice() override { ++m_log.producedDeleted; }
  bool writeSettingsBlock(const uint8_t* block, uint32_t length) override {
    m_log.writtenBlocks.emplace_back(block, block + length);
    return true;
  }

 private:
  DeviceLog& m_log;
};

// A plain bootloader: flashes the carried image of a channel and, on exit,
// hands out the device that the test's factory makes (none: the exit
// answers true without a device).
class PlainBootloaderDevice : public FakeDevice, public KVR_BootloaderInterface {
 public:
  enum class Failure { None, Update, Exit };

  PlainBootloaderDevice(DeviceLog& log, Failure failure = Failure::None)
      : KVR_Object("PlainBootloaderDevice"), FakeDevice("BOOTLOADER"), m_log(log), m_failure(failure) {}
  ~PlainBootloaderDevice() override { ++m_log.bootloadersDeleted; }

  std::function<KVR_Device*()> producedFactory;

  using KVR_Device::getInterface;
  bool isInterfaceSupported(KVR_InterfaceType type) const override {
    return type == KVR_InterfaceType_Bootloader || FakeDevice::isInterfaceSupported(type);
  }
  KVR_Interface* getInterface(KVR_InterfaceType type) override {
    if (type == KVR_InterfaceType_Bootloader) return static_cast<KVR_BootloaderInterface*>(this);
    return FakeDevice::getInterface(type);
  }

  bool updateFirmware(KVR_FirmwareChannel channel) override {
    m_log.flashedChannels.push_back(channel);
    emitProgress(this, 1, 2, KVR_WString("Flashing"));
    if (m_failure == Failure::Update) return KVR_FAIL(KVR_Error_CommunicationError, "");
    return true;
  }
  bool destroyfirmware() override { return KVR_FAIL(KVR_Error_NotSupported, ""); }
  bool exitBootloaderMode(bool) override { return KVR_FAIL(KVR_Error_NotSupported, ""); }
  bool exitBootloaderModeAndSynchronizeDevice(bool, KVR_Device*) override {
    return KVR_FAIL(KVR_Error_NotSupported, "");
  }
  bool exitBootloaderModeAndGetDevice(bool flag, KVR_Device*& device, unsigned short productId) override {
    m_log.exitFlags.push_back(flag);
    m_log.exitProductIds.push_back(productId);
    if (m_failure == Failure::Exit) return KVR_FAIL(KVR_Error_CommunicationError, "");
    device = producedFactory ? producedFactory() : nullptr;
    return true;
  }
  unsigned int getSerialNumber() override { return 0; }
  bool getHardwareUID(unsigned int*) override { return KVR_FAIL(KVR_Error_NotSupported, ""); }
  std::string getUserFirmwareChannelName(KVR_FirmwareChannel) override { return "STABLE"; }
  int getBootloaderModelNumber() override { return -1; }
  bool writeFlashProductionBuffer(const uint8_t*, std::vector<uint8_t>) override {
    return KVR_FAIL(KVR_Error_NotSupported, "");
  }
  unsigned int pGetLibraryFirmareVersion(KVR_FirmwareChannel) const override { return 0x120; }
  unsigned long long pGetLibraryFirmareDate(KVR_FirmwareChannel) const override { return 1390898263; }

 private:
  DeviceLog& m_log;
  Failure m_failure;
};

// An old-device producer of the Kelto7A's identity whose model class is the
// produced test device.
class TestOldProducer : public KVR_OldDeviceProducer {
 public:
  TestOldProducer() : KVR_Object("TestOldProducer") {}

  bool postProduction(KVR_Device&, int) override { return true; }
  bool testDevice(KVR_Device&) override { return true; }
  KVR_DeviceTypeId getProducedDeviceTypeId() const override { return 12; }
  unsigned int getMinSerialNumber() const override { return 100001; }
  unsigned int getMaxSerialNumber() const override { return 107000; }

  uint16_t getOldDeviceModelCode() const override { return modelCode; }
  bool writeSerialNumber(KVR_Device* device, unsigned int serial) override {
    return writeFactoryBlock<ProducedOldDevice>(device, &countedBlock, serial);
  }
  int64_t getFirmwareDate() const override { return firmwareDate; }
  uint16_t getFirmwareVersion() const override { return firmwareVersion; }

  // The Kelto7A block, counted as it is built.
  static FactoryBlock countedBlock(unsigned int serial) {
    ++blocksBuilt;
    return kelto7AFactoryBlock(serial);
  }
  static inline int blocksBuilt = 0;

  uint16_t modelCode = 0x411;
  int64_t firmwareDate = 1390898263;
  uint16_t firmwareVersion = 0x120;
};

}  // namespace old_production

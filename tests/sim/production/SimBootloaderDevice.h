#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "kavrone/facets/KVR_BootloaderInterface.h"
#include "runtime/KVR_Fail.h"
#include "support/FakeDevice.h"

namespace production_sim {

// A device in bootloader mode whose steps succeed or fail as the test says;
// it records the key block and image it was given and reports progress while
// it writes.
class SimBootloaderDevice : public FakeDevice, public KVR_BootloaderInterface {
 public:
  enum class Failure { None, HardwareUid, Write, Exit };

  __attribute__((noinline)) explicit SimBootloaderDevice(Failure failure = Failure::None)
      : KVR_Object("SimBootloaderDevice"), FakeDevice("BOOTLOADER"), m_failure(failure) {}

  unsigned int uid[4] = {0x11111111, 0x22222222, 0x33333333, 0x44444444};
  std::vector<uint8_t> keyBlock;
  std::vector<uint8_t> image;
  int exits = 0;

  using KVR_Device::getInterface;
  bool isInterfaceSupported(KVR_InterfaceType type) const override {
    return type == KVR_InterfaceType_Bootloader ? pIsCommunicationOpen() : FakeDevice::isInterfaceSupported(type);
  }
  KVR_Interface* getInterface(KVR_InterfaceType type) override {
    if (type == KVR_InterfaceType_Bootloader) return static_cast<KVR_BootloaderInterface*>(this);
    return FakeDevice::getInterface(type);
  }

  bool updateFirmware(KVR_FirmwareChannel) override { return KVR_FAIL(KVR_Error_NotSupported, ""); }
  bool destroyfirmware() override { return KVR_FAIL(KVR_Error_NotSupported, ""); }
  bool exitBootloaderMode(bool) override {
    ++exits;
    if (m_failure == Failure::Exit) return KVR_FAIL(KVR_Error_CommunicationError, "");
    return true;
  }
  bool exitBootloaderModeAndSynchronizeDevice(bool, KVR_Device*) override {
    return KVR_FAIL(KVR_Error_NotSupported, "");
  }
  bool exitBootloaderModeAndGetDevice(bool, KVR_Device*&, unsigned short) override {
    return KVR_FAIL(KVR_Error_NotSupported, "");
  }
  unsigned int getSerialNumber() override { return 0; }
  bool getHardwareUID(unsigned int out[4]) override {
    if (m_failure == Failure::HardwareUid) return KVR_FAIL(KVR_Error_CommunicationError, "");
    for (int i = 0; i < 4; ++i) out[i] = uid[i];
    return true;
  }
  std::string getUserFirmwareChannelName(KVR_FirmwareChannel) override { return "STABLE"; }
  int getBootloaderModelNumber() override { return 3; }
  bool writeFlashProductionBuffer(const uint8_t* key, std::vector<uint8_t> written) override {
    keyBlock.assign(key, key + 128);
    image = std::move(written);
    emitProgress(this, 1, 4, KVR_WString("Production Progress"));
    if (m_failure == Failure::Write) return KVR_FAIL(KVR_Error_CommunicationError, "");
    return true;
  }
  unsigned int pGetLibraryFirmareVersion(KVR_FirmwareChannel) const override { return 0; }
  unsigned long long pGetLibraryFirmareDate(KVR_FirmwareChannel) const override { return 0; }

 private:
  Failure m_failure;
};

}  // namespace production_sim

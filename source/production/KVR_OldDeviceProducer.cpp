#include "kavrone/production/KVR_OldDeviceProducer.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <initializer_list>

#include "core/KVR_DeviceReopenHook.h"
#include "kavrone/facets/KVR_BootloaderInterface.h"
#include "kavrone/facets/KVR_FirmwareManagementInterface.h"
#include "kavrone/facets/KVR_ZelSettingsInterface.h"
#include "production/KVR_ProducerFacets.h"

using kvr_production::ErrorKept;
using kvr_production::takenFacet;

namespace {

constexpr const char* Place = "KVR_OldDeviceProducer::writeFirmwareProduction";

// A device object this producer obtained and owns: closed and deleted,
// keeping the error of the step that failed.
void releaseObtainedDevice(KVR_Device*& device) {
  if (!device) return;
  ErrorKept kept;
  device->close(KVR_DeviceState_Closed, KVR_Error_NoError);
  delete device;
  device = nullptr;
}

// The field writers of the factory blocks; numbers are little-endian.
void putU32(KVR_OldDeviceProducer::FactoryBlock& block, size_t at, uint32_t value) {
  for (size_t i = 0; i < 4; ++i) block[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

void putI32(KVR_OldDeviceProducer::FactoryBlock& block, size_t at, int32_t value) {
  putU32(block, at, static_cast<uint32_t>(value));
}

void putDouble(KVR_OldDeviceProducer::FactoryBlock& block, size_t at, double value) {
  uint64_t bits = 0;
  static_assert(sizeof(bits) == sizeof(value));
  std::memcpy(&bits, &value, sizeof(bits));
  for (size_t i = 0; i < 8; ++i) block[at + i] = static_cast<uint8_t>(bits >> (8 * i));
}

void putBytes(KVR_OldDeviceProducer::FactoryBlock& block, size_t at, std::initializer_list<uint8_t> bytes) {
  for (uint8_t byte : bytes) block[at++] = byte;
}

// What both blocks share: the serial number, the 28-byte device name field
// at 12 and the daylight-saving dates at 40.
KVR_OldDeviceProducer::FactoryBlock commonBlock(unsigned int serial, const char* name) {
  constexpr size_t NameOffset = 12;
  constexpr size_t NameField = 28;
  KVR_OldDeviceProducer::FactoryBlock block{};
  putU32(block, 0, serial);
  std::memcpy(block.data() + NameOffset, name, std::min(std::strlen(name), NameField));
  putBytes(block, 40, {25, 3, 30, 10});
  return block;
}

// The factory location: New York, UTC-5.
constexpr int32_t TimeZoneMinutes = -300;
constexpr double Latitude = 40.75;
constexpr double Longitude = -73.95;

}  // namespace

KVR_OldDeviceProducer::KVR_OldDeviceProducer() : KVR_Object("KVR_OldDeviceProducer") {}

KVR_OldDeviceProducer::~KVR_OldDeviceProducer() = default;

KVR_OldDeviceProducer::FactoryBlock KVR_OldDeviceProducer::kelto7AFactoryBlock(unsigned int serial) {
  FactoryBlock block = commonBlock(serial, "Kelto_7B");
  putI32(block, 48, TimeZoneMinutes);
  putDouble(block, 56, Latitude);
  putDouble(block, 64, Longitude);
  for (size_t universe = 0; universe < 3; ++universe) {
    putBytes(block, 72 + 8 * universe, {0x01, 0x00, 0x04, 0x08, 0x60, 0x00, 0x00, 0x00});
  }
  return block;
}

KVR_OldDeviceProducer::FactoryBlock KVR_OldDeviceProducer::brane1AFactoryBlock(unsigned int serial) {
  FactoryBlock block = commonBlock(serial, "Brane_KE1");
  putBytes(block, 44, {1, 1});
  putBytes(block, 46, {192, 168, 1, 20});
  putBytes(block, 50, {255, 255, 255, 0});
  putBytes(block, 54, {192, 168, 1, 1});
  putI32(block, 64, TimeZoneMinutes);
  putDouble(block, 72, Latitude);
  putDouble(block, 80, Longitude);
  return block;
}

bool KVR_OldDeviceProducer::pRefuseDeviceClass() {
  KVR_SET_ERROR(KVR_Error_InternalError, "[KVR_OldDeviceProducer::writeSerialNumber] The device is of another class");
  return false;
}

bool KVR_OldDeviceProducer::pWriteSettingsBlock(KVR_Device& producedDevice, const FactoryBlock& block) {
  auto* settings = takenFacet<KVR_ZelSettingsInterface>(producedDevice, KVR_InterfaceType_ZelSettings,
                                                        "KVR_OldDeviceProducer::writeSerialNumber");
  if (!settings) return false;
  return settings->writeSettingsBlock(block.data(), static_cast<uint32_t>(block.size()));
}

bool KVR_OldDeviceProducer::writeFirmwareProduction(KVR_Device* device, IFirmwareBuilder*, unsigned int serial, bool) {
  if (!device) {
    KVR_SET_ERROR(KVR_Error_InvalidArgument, std::string("[") + Place + "] No device");
    return false;
  }
  KVR_Device* obtainedBootloader = nullptr;
  KVR_Device* producedDevice = nullptr;
  bool done = false;
  if (device->isInterfaceSupported(KVR_InterfaceType_FirmwareManagement)) {
    auto* firmware = takenFacet<KVR_FirmwareManagementInterface>(*device, KVR_InterfaceType_FirmwareManagement, Place);
    obtainedBootloader = firmware ? firmware->enterBootloaderModeAndGetDevice(true) : nullptr;
    if (obtainedBootloader && !obtainedBootloader->open(true)) {
      logErrorLine("[KVR_ZelDeviceProducer::writeFirmwareProductionbootloaderDevice->open()  failed");
    } else if (obtainedBootloader) {
      done = pFlashAndFinish(*obtainedBootloader, serial, producedDevice);
    }
  } else {
    // The device is in its bootloader already; it stays the host's.
    done = pFlashAndFinish(*device, serial, producedDevice);
  }
  // Every way out lets go of the device objects obtained here.
  releaseObtainedDevice(producedDevice);
  releaseObtainedDevice(obtainedBootloader);
  return done;
}

bool KVR_OldDeviceProducer::pFlashAndFinish(KVR_Device& bootloaderDevice, unsigned int serial,
                                            KVR_Device*& producedDevice) {
  auto* loader = takenFacet<KVR_BootloaderInterface>(bootloaderDevice, KVR_InterfaceType_Bootloader, Place);
  if (!loader) return false;
  // The UID the restarted device is awaited by.
  setProducedSerial(serial);
  kvr_production::ProgressRegistration<KVR_BootloaderInterface> registered(*loader, this);
  if (!loader->updateFirmware(KVR_FirmwareChannel_Stable)) return false;
  notifyProgress(1, 1, "Production DONE");
  if (!loader->exitBootloaderModeAndGetDevice(false, producedDevice, getOldDeviceModelCode()) || !producedDevice) {
    // A bootloader that answers true without a device has not told why.
    if (producedDevice == nullptr && KVR_Object::getLastError() == KVR_Error_NoError) {
      KVR_SET_ERROR(KVR_Error_KvrTimeout, std::string("[") + Place + "] The device did not come back");
    }
    logErrorLine("Error during exitBootloaderMode");
    return false;
  }
  if (!KVR_DeviceReopenHook::openCommunication(*producedDevice, false)) {
    logErrorLine("Error during producedDevice open");
    return false;
  }
  // A device that refuses its serial number keeps its new firmware and is
  // not restarted.
  if (!writeSerialNumber(producedDevice, serial)) {
    logErrorLine("Error during writeSerialNumber");
    return false;
  }
  // The device leaves at once to start its new firmware; the production is
  // done whatever the restart answers.
  producedDevice->restart(true, false);
  return true;
}

std::string KVR_OldDeviceProducer::getVersionInformation() const {
  const time_t date = static_cast<time_t>(getFirmwareDate());
  struct tm parts {};
  char text[32] = {0};
  if (!localtime_r(&date, &parts) || std::strftime(text, sizeof(text), "%Y-%m-%d %H:%M:%S", &parts) == 0) {
    text[0] = 0;
  }
  return std::string(text) + " (Ver " + KVR_FirmwareManagementInterface::BCDVersionToString(getFirmwareVersion()) + ")";
}

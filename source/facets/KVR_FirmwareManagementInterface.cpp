#include "kavrone/facets/KVR_FirmwareManagementInterface.h"

#include "kavrone/facets/KVR_FirmwareImageRegistry.h"
#include "kavrone/runtime/KVR_Object.h"
#include "kavrone/runtime/values/KVR_StringTools.h"
#include "runtime/KVR_Fail.h"

namespace {

// The application device types whose image versions the table reports; the
// KELTO10A (57) is listed in the other image set only.
constexpr KVR_DeviceTypeId EmbeddedTypes[] = {12, 14, 16, 18, 20, 21, 23, 25, 27, 29, 31,
                                              33, 35, 37, 39, 41, 46, 49, 51, 53, 55};
constexpr KVR_DeviceTypeId OtherSetOnlyType = 57;

}  // namespace

unsigned int KVR_FirmwareManagementInterface::getPeripheralFirmwareCount() {
  return 0;
}

std::string KVR_FirmwareManagementInterface::getPeripheralName(unsigned int) {
  return std::string();
}

bool KVR_FirmwareManagementInterface::updatePeripheral(unsigned int) {
  return KVR_FAIL(KVR_Error_UsageError, "");
}

bool KVR_FirmwareManagementInterface::canUpdatePeripheral(unsigned int) {
  return KVR_FAIL(KVR_Error_UsageError, "");
}

bool KVR_FirmwareManagementInterface::needUpdatePeripheral(unsigned int) {
  return true;
}

void KVR_FirmwareManagementInterface::addCallBackOnProgress(CallBackOnProgress* callback) {
  if (callback) m_progressListeners.addListener(callback);
}

void KVR_FirmwareManagementInterface::removeCallBackOnProgress(CallBackOnProgress* callback) {
  m_progressListeners.removeListener(callback);
}

void KVR_FirmwareManagementInterface::emitProgress(KVR_Device* device, int done, int total, const KVR_WString& text) {
  m_progressListeners.emit(&CallBackOnProgress::onFirmwareUpdatingProgress, device, done, total, text);
}

unsigned int KVR_FirmwareManagementInterface::BCDVersionToInt(unsigned int version) {
  unsigned int value = 0;
  for (int shift = 12; shift >= 0; shift -= 4) value = value * 10 + ((version >> shift) & 0xF);
  return value;
}

std::string KVR_FirmwareManagementInterface::BCDVersionToString(int version) {
  // Truncating division; a negative part is written as the hexadecimal of its
  // 32-bit two's complement.
  int major = version / 256;
  int minor = version % 256;
  std::string majorText = KVR_String_format("%x", static_cast<unsigned int>(major));
  std::string minorText = KVR_String_format("%x", static_cast<unsigned int>(minor));
  if (minorText.size() == 1) minorText = "0" + minorText;
  return majorText + "." + minorText;
}

std::map<KVR_DeviceTypeId, KVR_FirmwareManagementInterface::KVR_FirmwareVersionRecord>
KVR_FirmwareManagementInterface::getEmbeddedFirmwareVersion(KVR_FirmwareChannel channel) {
  const KVR_FirmwareImageRegistry& registry = KVR_FirmwareImageRegistry::getInstance();
  std::map<KVR_DeviceTypeId, KVR_FirmwareVersionRecord> table;
  auto add = [&](KVR_DeviceTypeId type) {
    KVR_FirmwareVersionRecord stable, other;
    if (registry.getEmbeddedVersions(type, stable, other)) table[type] = channel == 0 ? stable : other;
  };
  for (KVR_DeviceTypeId type : EmbeddedTypes) add(type);
  if (channel != 0) add(OtherSetOnlyType);
  return table;
}

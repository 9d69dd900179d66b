#include "kavrone/facets/KVR_BootloaderInterface.h"

#include "kavrone/runtime/KVR_Object.h"
#include "kavrone/runtime/values/KVR_StringTools.h"
#include "runtime/KVR_Fail.h"

std::string KVR_BootloaderInterface::getStringifyHardwareUID() {
  unsigned int uid[4] = {0, 0, 0, 0};
  if (!getHardwareUID(uid)) return std::string();
  return stringifyHWUID(uid);
}

bool KVR_BootloaderInterface::test_writeFirmwareFlashBuffer(const std::vector<unsigned char>&) {
  return KVR_FAIL(KVR_Error_NotSupported, "");
}

void KVR_BootloaderInterface::addCallBackOnProgress(CallBackOnProgress* callback) {
  if (callback) m_progressListeners.addListener(callback);
}

void KVR_BootloaderInterface::removeCallBackOnProgress(CallBackOnProgress* callback) {
  m_progressListeners.removeListener(callback);
}

void KVR_BootloaderInterface::emitProgress(KVR_Device* device, int done, int total, const KVR_WString& text) {
  m_progressListeners.emit(&CallBackOnProgress::onFirmwareUpdatingProgress, device, done, total, text);
}

std::string KVR_BootloaderInterface::stringifyHWUID(const unsigned int uid[4]) {
  return KVR_String_format("%08X-%08X-%08X-%08X", uid[0], uid[1], uid[2], uid[3]);
}

bool KVR_BootloaderInterface::unStringifyHWUID(const std::string& text, unsigned int uid[4]) {
  return KVR_String_Extract(text, "%08X-%08X-%08X-%08X", &uid[0], &uid[1], &uid[2], &uid[3]) == 4;
}

#include "kavrone/zel/common/KVR_ColorWheel.h"

#include "runtime/KVR_Fail.h"

bool KVR_ColorWheel::isPeripheral(unsigned int index) {
  if (index != 0) return KVR_FAIL(KVR_Error_OutOfBounds, "");
  return true;
}

std::string KVR_ColorWheel::name(unsigned int index) {
  return isPeripheral(index) ? Name : std::string();
}

uint32_t KVR_ColorWheel::firmwareVersion(unsigned int index, uint32_t version) {
  return isPeripheral(index) ? version : 0;
}

#include "crypto/KVR_ModExp.h"

#include "crypto/KVR_ModExpPlateform.h"
#include "kavrone/runtime/KVR_Object.h"

bool mpModExp(uint32_t* result, const uint32_t* base, const uint32_t* exponent, const uint32_t* modulus,
              size_t digits) {
  if (!result || !base || !exponent || !modulus || digits == 0 || (modulus[0] & 1) == 0) {
    KVR_SET_ERROR(KVR_Error_InvalidArgument, "");
    return false;
  }
  if (!KVR_ModExpPlateform::modExp(result, base, exponent, modulus, digits)) {
    KVR_SET_ERROR(KVR_Error_InternalError, "");
    return false;
  }
  return true;
}

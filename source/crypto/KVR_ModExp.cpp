#include "crypto/KVR_ModExp.h"

#include "crypto/KVR_ModExpPlateform.h"
#include "kavrone/runtime/KVR_Object.h"
#include "runtime/KVR_Fail.h"

bool mpModExp(uint32_t* result, const uint32_t* base, const uint32_t* exponent, const uint32_t* modulus,
              size_t digits) {
  if (!result || !base || !exponent || !modulus || digits == 0 || (modulus[0] & 1) == 0) {
    return KVR_FAIL(KVR_Error_InvalidArgument, "");
  }
  if (!KVR_ModExpPlateform::modExp(result, base, exponent, modulus, digits)) {
    return KVR_FAIL(KVR_Error_InternalError, "");
  }
  return true;
}

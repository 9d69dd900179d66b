#include "crypto/KVR_ZelCryptography.h"

#include <limits>

#include "runtime/KVR_Fail.h"

KVR_ZelCryptography::KVR_ZelCryptography() : KVR_Object("KVR_ZelCryptography") {}

KVR_ZelCryptography::~KVR_ZelCryptography() = default;

bool KVR_ZelCryptography::process(std::vector<unsigned char>& buffer) {
  if (buffer.size() > std::numeric_limits<unsigned int>::max()) {
    return KVR_FAIL(KVR_Error_InvalidArgument, "");
  }
  return process(buffer.data(), static_cast<unsigned int>(buffer.size()));
}

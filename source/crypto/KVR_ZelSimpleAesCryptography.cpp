#include "crypto/KVR_ZelSimpleAesCryptography.h"

#include "kavrone/runtime/KVR_MutexLocker.h"
#include "runtime/KVR_Fail.h"

KVR_ZelSimpleAesCryptography::KVR_ZelSimpleAesCryptography() : KVR_Object("KVR_ZelSimpleAesCryptography") {}

// The AES context clears its key schedule when it goes.
KVR_ZelSimpleAesCryptography::~KVR_ZelSimpleAesCryptography() = default;

bool KVR_ZelSimpleAesCryptography::loadKey() {
  KVR_MutexLocker locker(m_mutex);
  const unsigned char* key = getKey();
  if (!key) {
    return KVR_FAIL(KVR_Error_InternalError, "");
  }
  // A key that cannot be set leaves the context without one.
  m_keyLoaded = aes256_set_key(&m_aes, key);
  return m_keyLoaded;
}

bool KVR_ZelSimpleAesCryptography::process(unsigned char* buffer, unsigned int length) {
  KVR_MutexLocker locker(m_mutex);
  // Before loadKey there is no key to encipher with.
  if (!m_keyLoaded) {
    return KVR_FAIL(KVR_Error_UsageError, "");
  }
  if (length % 16 != 0 || (!buffer && length)) {
    return KVR_FAIL(KVR_Error_InvalidArgument, "");
  }
  const unsigned char* iv = getInitVector();
  if (!iv) {
    return KVR_FAIL(KVR_Error_InternalError, "");
  }
  return aes256_cbc_encrypt(&m_aes, buffer, length, iv);
}

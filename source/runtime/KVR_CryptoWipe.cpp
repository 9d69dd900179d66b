#include "runtime/KVR_CryptoWipe.h"

void KVR_SecureWipe(void* data, size_t length) {
  volatile unsigned char* bytes = static_cast<volatile unsigned char*>(data);
  for (size_t i = 0; i < length; ++i) bytes[i] = 0;
  // Keeps the stores from being treated as dead before a free or a return.
  __asm__ __volatile__("" : : "r"(data) : "memory");
}

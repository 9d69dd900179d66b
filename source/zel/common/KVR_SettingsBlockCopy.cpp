#include "kavrone/zel/common/KVR_SettingsBlockCopy.h"

#include "runtime/KVR_CryptoWipe.h"

void KVR_WipeReadSettingsBlock(uint8_t* block, size_t length) {
  KVR_SecureWipe(block, length);
}

#pragma once

#include <array>
#include <string>

#include "kavrone/facets/KVR_ModelKeyData.h"
#include "zel/usb/KVR_UsbZelEccCryptography.h"

// The ECDH stream cipher of a model whose device static key is the key data
// item ECC_DEVICE_KEY of the model's holder, read anew for each agreement
// and wiped with the cipher.
class KVR_KeyDataEccCipher : public KVR_UsbZelEccCryptography {
 public:
  KVR_KeyDataEccCipher(KVR_ZelUsbDevice* device, std::string holder);
  ~KVR_KeyDataEccCipher() override;

  // The key, then the agreement; false with 54 when the key data holds no
  // valid key (nothing is sent then).
  bool agree();
  const unsigned char* getDeviceStaticPublicKey() override { return m_staticKey.data(); }

 private:
  const std::string m_holder;
  std::array<uint8_t, KVR_ModelKeyData::EccDeviceKeySize> m_staticKey{};
};

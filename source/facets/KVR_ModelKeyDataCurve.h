#pragma once

#include <cstdint>

#include "runtime/KVR_Seam.h"

// The curve check of an ECC device key, which the cryptography of a later
// module answers; installed when the library loads. Without it no ECC key
// passes its check.
class KVR_ModelKeyDataCurve {
 public:
  virtual ~KVR_ModelKeyDataCurve() = default;
  // Whether the 33-byte compressed key is a point of P-256.
  virtual bool isCompressedPointOnCurve(const uint8_t compressed[33]) const = 0;

  static const KVR_ModelKeyDataCurve* installed() { return KVR_Seam<const KVR_ModelKeyDataCurve>::installed(); }
};

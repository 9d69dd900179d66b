// Gives the key-data registry its ECC curve check when the library loads.

#include "crypto/KVR_EccPlateform.h"
#include "facets/KVR_ModelKeyDataCurve.h"
#include "runtime/KVR_CryptoWipe.h"

namespace {

class EccCurveCheck : public KVR_ModelKeyDataCurve {
 public:
  bool isCompressedPointOnCurve(const uint8_t compressed[33]) const override {
    if (compressed[0] != 0x02 && compressed[0] != 0x03) return false;
    uint8_t point[64];
    const bool onCurve = KVR_EccPlateform::decompress(compressed, point);
    KVR_SecureWipe(point, sizeof point);
    return onCurve;
  }
};

const bool g_installed = [] {
  static EccCurveCheck check;
  KVR_Seam<const KVR_ModelKeyDataCurve>::install(&check);
  return true;
}();

}  // namespace

#include "crypto/KVR_EccPlateform.h"

#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/obj_mac.h>

#include <cstring>

#include "KVR_OpenSslHandles.h"

namespace {

// One P-256 session: the group, a work context and its numbers.
struct Curve {
  KVR_EcGroup group{EC_GROUP_new_by_curve_name(NID_X9_62_prime256v1)};
  KVR_BnCtx context{BN_CTX_secure_new()};
  bool ok() const { return group && context; }
};

// Little-endian 32 bytes to a number and back.
KVR_Bn fromLittleEndian(const uint8_t* bytes) {
  return KVR_Bn(BN_lebin2bn(bytes, 32, nullptr));
}

bool toLittleEndian(const BIGNUM* number, uint8_t* bytes) {
  return BN_bn2lebinpad(number, bytes, 32) == 32;
}

// The point of a 64-byte public key, checked to be on the curve; null when it
// is not.
KVR_EcPoint pointOf(const Curve& curve, const uint8_t* publicKey) {
  KVR_Bn x = fromLittleEndian(publicKey);
  KVR_Bn y = fromLittleEndian(publicKey + 32);
  KVR_Bn prime(BN_new());
  KVR_EcPoint point(EC_POINT_new(curve.group.get()));
  if (!x || !y || !prime || !point) return nullptr;
  if (!EC_GROUP_get_curve(curve.group.get(), prime.get(), nullptr, nullptr, curve.context.get())) return nullptr;
  if (BN_cmp(x.get(), prime.get()) >= 0 || BN_cmp(y.get(), prime.get()) >= 0) return nullptr;
  if (!EC_POINT_set_affine_coordinates(curve.group.get(), point.get(), x.get(), y.get(), curve.context.get()))
    return nullptr;
  if (EC_POINT_is_on_curve(curve.group.get(), point.get(), curve.context.get()) != 1) return nullptr;
  if (EC_POINT_is_at_infinity(curve.group.get(), point.get())) return nullptr;
  return point;
}

// x and y of a finite point as a 64-byte public key.
bool writePoint(const Curve& curve, const EC_POINT* point, uint8_t* publicKey) {
  if (EC_POINT_is_at_infinity(curve.group.get(), point)) return false;
  KVR_Bn x(BN_new());
  KVR_Bn y(BN_new());
  if (!x || !y) return false;
  if (!EC_POINT_get_affine_coordinates(curve.group.get(), point, x.get(), y.get(), curve.context.get())) return false;
  return toLittleEndian(x.get(), publicKey) && toLittleEndian(y.get(), publicKey + 32);
}

}  // namespace

bool KVR_EccPlateform::makeKey(const uint8_t random[32], uint8_t publicKey[64], uint8_t privateKey[32]) {
  Curve curve;
  if (!curve.ok()) return false;
  KVR_Bn scalar = fromLittleEndian(random);
  if (!scalar) return false;
  BN_set_flags(scalar.get(), BN_FLG_CONSTTIME);
  // 32 random bytes are below twice the order: one subtraction brings them
  // below it.
  const BIGNUM* order = EC_GROUP_get0_order(curve.group.get());
  if (BN_cmp(scalar.get(), order) >= 0 && !BN_sub(scalar.get(), scalar.get(), order)) return false;
  if (BN_is_zero(scalar.get())) return false;

  KVR_EcPoint point(EC_POINT_new(curve.group.get()));
  if (!point) return false;
  if (!EC_POINT_mul(curve.group.get(), point.get(), scalar.get(), nullptr, nullptr, curve.context.get())) return false;
  uint8_t pub[64];
  uint8_t priv[32];
  if (!writePoint(curve, point.get(), pub) || !toLittleEndian(scalar.get(), priv)) return false;
  std::memcpy(publicKey, pub, sizeof(pub));
  std::memcpy(privateKey, priv, sizeof(priv));
  OPENSSL_cleanse(priv, sizeof(priv));
  return true;
}

bool KVR_EccPlateform::decompress(const uint8_t compressed[33], uint8_t publicKey[64]) {
  if (compressed[0] != 0x02 && compressed[0] != 0x03) return false;
  Curve curve;
  if (!curve.ok()) return false;
  KVR_Bn x(BN_bin2bn(compressed + 1, 32, nullptr));
  KVR_EcPoint point(EC_POINT_new(curve.group.get()));
  if (!x || !point) return false;
  if (!EC_POINT_set_compressed_coordinates(curve.group.get(), point.get(), x.get(), compressed[0] & 1,
                                           curve.context.get()))
    return false;
  uint8_t pub[64];
  if (!writePoint(curve, point.get(), pub)) return false;
  // Round trip through the checked reader: refuses an x at or above the prime.
  if (!pointOf(curve, pub)) return false;
  std::memcpy(publicKey, pub, sizeof(pub));
  return true;
}

bool KVR_EccPlateform::sharedSecret(const uint8_t publicKey[64], const uint8_t privateKey[32], uint8_t secret[32]) {
  Curve curve;
  if (!curve.ok()) return false;
  KVR_EcPoint peer = pointOf(curve, publicKey);
  KVR_Bn scalar = fromLittleEndian(privateKey);
  KVR_EcPoint product(EC_POINT_new(curve.group.get()));
  if (!peer || !scalar || !product) return false;
  BN_set_flags(scalar.get(), BN_FLG_CONSTTIME);
  if (!EC_POINT_mul(curve.group.get(), product.get(), nullptr, peer.get(), scalar.get(), curve.context.get()))
    return false;
  uint8_t point[64];
  if (!writePoint(curve, product.get(), point)) return false;
  std::memcpy(secret, point, 32);
  OPENSSL_cleanse(point, sizeof(point));
  return true;
}

bool KVR_EccPlateform::isValidPublicKey(const uint8_t publicKey[64]) {
  Curve curve;
  return curve.ok() && pointOf(curve, publicKey) != nullptr;
}

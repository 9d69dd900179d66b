#pragma once

#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/obj_mac.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "CryptoTestSupport.h"

// P-256 arithmetic through OpenSSL with big-endian numbers, the reference the
// library's little-endian layer is checked against.
class P256Reference {
 public:
  P256Reference() : m_group(EC_GROUP_new_by_curve_name(NID_X9_62_prime256v1)), m_context(BN_CTX_new()) {}
  ~P256Reference() {
    BN_CTX_free(m_context);
    EC_GROUP_free(m_group);
  }
  P256Reference(const P256Reference&) = delete;
  P256Reference& operator=(const P256Reference&) = delete;

  // scalar * point (or the generator when point is empty), as x and y big-endian.
  std::vector<uint8_t> multiply(const std::vector<uint8_t>& scalarBigEndian,
                                const std::vector<uint8_t>& pointBigEndian = {}) const {
    BIGNUM* k = BN_bin2bn(scalarBigEndian.data(), int(scalarBigEndian.size()), nullptr);
    EC_POINT* result = EC_POINT_new(m_group);
    EC_POINT* base = nullptr;
    if (pointBigEndian.empty()) {
      EC_POINT_mul(m_group, result, k, nullptr, nullptr, m_context);
    } else {
      base = pointOf(pointBigEndian);
      EC_POINT_mul(m_group, result, nullptr, base, k, m_context);
    }
    std::vector<uint8_t> out = coordinates(result);
    EC_POINT_free(base);
    EC_POINT_free(result);
    BN_free(k);
    return out;
  }

  bool onCurve(const std::vector<uint8_t>& pointBigEndian) const {
    EC_POINT* point = EC_POINT_new(m_group);
    BIGNUM* x = BN_bin2bn(pointBigEndian.data(), 32, nullptr);
    BIGNUM* y = BN_bin2bn(pointBigEndian.data() + 32, 32, nullptr);
    bool ok = EC_POINT_set_affine_coordinates(m_group, point, x, y, m_context) == 1 &&
              EC_POINT_is_on_curve(m_group, point, m_context) == 1;
    BN_free(x);
    BN_free(y);
    EC_POINT_free(point);
    return ok;
  }

  // A 32-byte x for which no point exists.
  std::vector<uint8_t> xWithoutPoint() const {
    for (uint8_t last = 1;; ++last) {
      std::vector<uint8_t> x(32, 0);
      x[31] = last;
      EC_POINT* point = EC_POINT_new(m_group);
      BIGNUM* bx = BN_bin2bn(x.data(), 32, nullptr);
      bool exists = EC_POINT_set_compressed_coordinates(m_group, point, bx, 0, m_context) == 1;
      BN_free(bx);
      EC_POINT_free(point);
      if (!exists) return x;
    }
  }

  // The group order, big-endian.
  std::vector<uint8_t> order() const {
    std::vector<uint8_t> out(32);
    BN_bn2binpad(EC_GROUP_get0_order(m_group), out.data(), 32);
    return out;
  }

 private:
  EC_POINT* pointOf(const std::vector<uint8_t>& xy) const {
    EC_POINT* point = EC_POINT_new(m_group);
    BIGNUM* x = BN_bin2bn(xy.data(), 32, nullptr);
    BIGNUM* y = BN_bin2bn(xy.data() + 32, 32, nullptr);
    EC_POINT_set_affine_coordinates(m_group, point, x, y, m_context);
    BN_free(x);
    BN_free(y);
    return point;
  }

  std::vector<uint8_t> coordinates(const EC_POINT* point) const {
    BIGNUM* x = BN_new();
    BIGNUM* y = BN_new();
    EC_POINT_get_affine_coordinates(m_group, point, x, y, m_context);
    std::vector<uint8_t> out(64);
    BN_bn2binpad(x, out.data(), 32);
    BN_bn2binpad(y, out.data() + 32, 32);
    BN_free(x);
    BN_free(y);
    return out;
  }

  EC_GROUP* m_group;
  BN_CTX* m_context;
};

// Big-endian x||y to the devices' 64-byte little-endian layout and back.
inline std::vector<uint8_t> toDevicePoint(const std::vector<uint8_t>& xyBigEndian) {
  std::vector<uint8_t> x(xyBigEndian.begin(), xyBigEndian.begin() + 32);
  std::vector<uint8_t> y(xyBigEndian.begin() + 32, xyBigEndian.end());
  std::vector<uint8_t> out = crypto_test::reversed(x);
  std::vector<uint8_t> ly = crypto_test::reversed(y);
  out.insert(out.end(), ly.begin(), ly.end());
  return out;
}

inline std::vector<uint8_t> fromDevicePoint(const uint8_t* devicePoint) {
  std::vector<uint8_t> x(devicePoint, devicePoint + 32), y(devicePoint + 32, devicePoint + 64);
  std::vector<uint8_t> out = crypto_test::reversed(x);
  std::vector<uint8_t> by = crypto_test::reversed(y);
  out.insert(out.end(), by.begin(), by.end());
  return out;
}

// The 33-byte compressed form of a big-endian point.
inline std::vector<uint8_t> compressedOf(const std::vector<uint8_t>& xyBigEndian) {
  std::vector<uint8_t> out(33, uint8_t(0x02 | (xyBigEndian[63] & 1)));
  std::copy(xyBigEndian.begin(), xyBigEndian.begin() + 32, out.begin() + 1);
  return out;
}

#include "sim/usb/capabilities/SimEccCapability.h"

#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/obj_mac.h>

#include <algorithm>
#include <stdexcept>

namespace {

constexpr uint8_t RequestEcc = 0x21;
constexpr uint16_t IndexPublicKey = 0;
constexpr uint16_t IndexState = 1;
constexpr size_t CoordinateSize = 32;
constexpr size_t KeyBlockSize = 64;
constexpr uint8_t StateToConfirm = 3;
constexpr uint8_t StateInUse = 4;

template <class T, void (*Free)(T*)>
struct Deleter {
  void operator()(T* p) const { Free(p); }
};
using BigNumber = std::unique_ptr<BIGNUM, Deleter<BIGNUM, BN_clear_free>>;
using Point = std::unique_ptr<EC_POINT, Deleter<EC_POINT, EC_POINT_free>>;

void require(bool ok) {
  if (!ok) throw std::runtime_error("OpenSSL P-256 operation failed");
}

// Big-endian 32 bytes to the device's little-endian order and back.
void reverseInto(const uint8_t* from, uint8_t* to) {
  std::reverse_copy(from, from + CoordinateSize, to);
}

}  // namespace

// P-256 through OpenSSL: the group, and the two private scalars drawn from
// OpenSSL's random source.
struct SimEccCapability::Curve {
  std::unique_ptr<EC_GROUP, Deleter<EC_GROUP, EC_GROUP_free>> group{EC_GROUP_new_by_curve_name(NID_X9_62_prime256v1)};
  std::unique_ptr<BN_CTX, Deleter<BN_CTX, BN_CTX_free>> context{BN_CTX_new()};
  BigNumber staticPrivate;
  BigNumber sessionPrivate;

  BigNumber randomScalar() const {
    BigNumber scalar(BN_new());
    require(scalar && BN_rand_range(scalar.get(), EC_GROUP_get0_order(group.get())) == 1);
    if (BN_is_zero(scalar.get())) require(BN_one(scalar.get()) == 1);
    return scalar;
  }
  Point publicOf(const BIGNUM* scalar) const {
    Point point(EC_POINT_new(group.get()));
    require(point && EC_POINT_mul(group.get(), point.get(), scalar, nullptr, nullptr, context.get()) == 1);
    return point;
  }
  // x then y, each little-endian.
  void toBlock(const EC_POINT* point, uint8_t block[KeyBlockSize]) const {
    BigNumber x(BN_new()), y(BN_new());
    uint8_t bigEndian[KeyBlockSize];
    require(EC_POINT_get_affine_coordinates(group.get(), point, x.get(), y.get(), context.get()) == 1 &&
            BN_bn2binpad(x.get(), bigEndian, CoordinateSize) == int(CoordinateSize) &&
            BN_bn2binpad(y.get(), bigEndian + CoordinateSize, CoordinateSize) == int(CoordinateSize));
    reverseInto(bigEndian, block);
    reverseInto(bigEndian + CoordinateSize, block + CoordinateSize);
  }
  // Null when the block is not a point of the curve.
  Point fromBlock(const uint8_t* block) const {
    uint8_t bigEndian[KeyBlockSize];
    reverseInto(block, bigEndian);
    reverseInto(block + CoordinateSize, bigEndian + CoordinateSize);
    BigNumber x(BN_bin2bn(bigEndian, CoordinateSize, nullptr));
    BigNumber y(BN_bin2bn(bigEndian + CoordinateSize, CoordinateSize, nullptr));
    Point point(EC_POINT_new(group.get()));
    if (!x || !y || !point ||
        EC_POINT_set_affine_coordinates(group.get(), point.get(), x.get(), y.get(), context.get()) != 1 ||
        EC_POINT_is_on_curve(group.get(), point.get(), context.get()) != 1) {
      return nullptr;
    }
    return point;
  }
  // x of point * scalar, little-endian.
  void sharedX(const EC_POINT* point, const BIGNUM* scalar, uint8_t x[CoordinateSize]) const {
    Point product(EC_POINT_new(group.get()));
    require(product && EC_POINT_mul(group.get(), product.get(), nullptr, point, scalar, context.get()) == 1);
    uint8_t block[KeyBlockSize];
    toBlock(product.get(), block);
    std::copy(block, block + CoordinateSize, x);
  }
};

SimEccCapability::SimEccCapability() : m_curve(std::make_unique<Curve>()) {
  require(m_curve->group && m_curve->context);
  m_curve->staticPrivate = m_curve->randomScalar();
  m_curve->sessionPrivate = m_curve->randomScalar();
}

SimEccCapability::~SimEccCapability() = default;

void SimEccCapability::install(SimFirmware& firmware) {
  firmware.onRequest(RequestEcc, true, [this](const SimControl& control) {
    if (control.wIndex == IndexPublicKey) return answerKeyRead(control);
    if (control.wIndex != IndexState) return SimAnswer::stall();
    std::lock_guard<std::mutex> lock(m_mutex);
    return SimAnswer::bytes({m_state});
  });
  firmware.onRequest(RequestEcc, false, [this](const SimControl& control) {
    if (control.wIndex == IndexPublicKey) return takeHostKey(control);
    if (control.wIndex != IndexState || control.data.size() != 1) return SimAnswer::stall();
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_state == StateToConfirm) m_state = StateInUse;
    return SimAnswer::ack();
  });
}

SimAnswer SimEccCapability::answerKeyRead(const SimControl& control) {
  if (control.wValue != 0) return SimAnswer::stall();
  std::lock_guard<std::mutex> lock(m_mutex);
  // Each agreement gets a session key of its own.
  m_curve->sessionPrivate = m_curve->randomScalar();
  std::vector<uint8_t> block(KeyBlockSize);
  m_curve->toBlock(m_curve->publicOf(m_curve->sessionPrivate.get()).get(), block.data());
  if (m_offCurve) block[CoordinateSize] ^= 1;
  return SimAnswer::bytes(std::move(block));
}

SimAnswer SimEccCapability::takeHostKey(const SimControl& control) {
  if (control.data.size() != KeyBlockSize) return SimAnswer::stall();
  std::lock_guard<std::mutex> lock(m_mutex);
  Point host = m_curve->fromBlock(control.data.data());
  if (!host) return SimAnswer::stall();
  uint8_t session[CoordinateSize], fixed[CoordinateSize];
  m_curve->sharedX(host.get(), m_curve->sessionPrivate.get(), session);
  m_curve->sharedX(host.get(), m_curve->staticPrivate.get(), fixed);
  for (size_t i = 0; i < CoordinateSize; ++i) session[i] ^= fixed[i];
  m_stream.init(1, session);
  m_keyed = true;
  m_state = StateToConfirm;
  return SimAnswer::ack();
}

std::vector<uint8_t> SimEccCapability::staticCompressedKey() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  Point point = m_curve->publicOf(m_curve->staticPrivate.get());
  std::vector<uint8_t> compressed(CoordinateSize + 1);
  require(EC_POINT_point2oct(m_curve->group.get(), point.get(), POINT_CONVERSION_COMPRESSED, compressed.data(),
                             compressed.size(), m_curve->context.get()) == compressed.size());
  return compressed;
}

bool SimEccCapability::decipher(uint8_t* frame, uint32_t length) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (!m_keyed) return false;
  for (uint32_t offset = 0; offset + 4 <= length; offset += 4) {
    uint32_t word = m_stream.rgn();
    for (int i = 0; i < 4; ++i) frame[offset + i] ^= uint8_t(word >> (8 * i));
  }
  return true;
}

void SimEccCapability::setState(uint8_t state) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_state = state;
}

uint8_t SimEccCapability::state() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_state;
}

void SimEccCapability::setKeyOffCurve(bool offCurve) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_offCurve = offCurve;
}

#include <gtest/gtest.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/pem.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "CryptoTestSupport.h"
#include "P256Reference.h"
#include "crypto/KVR_Ecc.h"
#include "crypto/KVR_EccPlateform.h"

using namespace crypto_test;

namespace {

// NIST CAVS ECC CDH primitive test, P-256, count 0.
const char kPeerXY[] =
    "700c48f77f56584c5cc632ca65640db91b6bacce3a4df6b42ce7cc838833d287"
    "db71e509e3fd9b060ddb20ba5c51dcc5948d46fbf640dfe0441782cab85fa4ac";
const char kPrivate[] = "7d7dc5f71eb29ddaf80d6214632eeae03d9058af1fb6d22ed80badb62bc1a534";
const char kPublicXY[] =
    "ead218590119e8876b29146ff89ca61770c4edbbf97d38ce385ed281d8a6b230"
    "28af61281fd35e2fa7002523acc85a429cb06ee6648325389f59edfce1405141";
const char kSharedX[] = "46fc62106420ff012e54a434fbdd2d25ccc5852060561e68040dd7778997bd7b";

}  // namespace

TEST(KVR_EccTest, CavsVectorInTheDevicesByteOrder) {
  std::vector<uint8_t> privateLe = reversed(fromHex(kPrivate));
  std::vector<uint8_t> publicKey(64), privateKey(32);
  ASSERT_TRUE(KVR_EccPlateform::makeKey(privateLe.data(), publicKey.data(), privateKey.data()));
  EXPECT_EQ(privateKey, privateLe);
  EXPECT_EQ(toHex(publicKey), toHex(toDevicePoint(fromHex(kPublicXY))));

  std::vector<uint8_t> peer = toDevicePoint(fromHex(kPeerXY));
  uint8_t secret[32];
  ASSERT_TRUE(KVR_Ecc::sharedSecret(peer.data(), privateLe.data(), secret));
  EXPECT_EQ(toHex(reversed(std::vector<uint8_t>(secret, secret + 32))), kSharedX);
}

TEST(KVR_EccTest, RandomBytesAreBroughtBelowTheOrder) {
  P256Reference reference;
  // order + 5 becomes 5; the order itself and zero leave no usable scalar.
  std::vector<uint8_t> orderPlusFive = reversed(reference.order());
  orderPlusFive[0] += 5;  // the order ends in 0x51: no carry
  std::vector<uint8_t> publicKey(64), privateKey(32);
  ASSERT_TRUE(KVR_EccPlateform::makeKey(orderPlusFive.data(), publicKey.data(), privateKey.data()));
  std::vector<uint8_t> five(32, 0);
  five[0] = 5;
  EXPECT_EQ(privateKey, five);
  EXPECT_EQ(fromDevicePoint(publicKey.data()), reference.multiply(reversed(five)));

  std::vector<uint8_t> order = reversed(reference.order());
  std::vector<uint8_t> zero(32, 0);
  EXPECT_FALSE(KVR_EccPlateform::makeKey(order.data(), publicKey.data(), privateKey.data()));
  EXPECT_FALSE(KVR_EccPlateform::makeKey(zero.data(), publicKey.data(), privateKey.data()));
}

TEST(KVR_EccTest, MadeKeysAreDistinctPointsOfTheCurve) {
  P256Reference reference;
  uint8_t first[64], second[64], privateKey[32];
  ASSERT_TRUE(KVR_Ecc::makeKey(first, privateKey));
  EXPECT_EQ(fromDevicePoint(first), reference.multiply(reversed(std::vector<uint8_t>(privateKey, privateKey + 32))));
  ASSERT_TRUE(KVR_Ecc::makeKey(second, privateKey));
  EXPECT_NE(toHex(first, 64), toHex(second, 64));
}

TEST(KVR_EccTest, CompressionRoundTripsForBothParities) {
  P256Reference reference;
  int parities[2] = {0, 0};
  for (uint8_t k = 1; k <= 8; ++k) {
    std::vector<uint8_t> scalar(32, 0);
    scalar[31] = k;
    std::vector<uint8_t> point = reference.multiply(scalar);
    std::vector<uint8_t> devicePoint = toDevicePoint(point);
    uint8_t compressed[33], restored[64];
    KVR_Ecc::compress(devicePoint.data(), compressed);
    EXPECT_EQ(toHex(compressed, 33), toHex(compressedOf(point))) << int(k);
    ASSERT_TRUE(KVR_Ecc::decompress(compressed, restored)) << int(k);
    EXPECT_EQ(toHex(restored, 64), toHex(devicePoint)) << int(k);
    ++parities[point[63] & 1];
  }
  EXPECT_GT(parities[0], 0);
  EXPECT_GT(parities[1], 0);
}

TEST(KVR_EccTest, KeysOffTheCurveAreRefused) {
  P256Reference reference;
  std::vector<uint8_t> privateKey = reversed(fromHex(kPrivate));
  std::vector<uint8_t> onCurve = fromHex(kPeerXY);

  std::vector<uint8_t> moved = onCurve;
  moved[63] ^= 1;  // y changed: no longer on the curve
  ASSERT_FALSE(reference.onCurve(moved));
  // x equal to the field prime (2^256 - 2^224 + 2^192 + 2^96 - 1).
  std::vector<uint8_t> tooLarge = fromHex(
      "ffffffff00000001000000000000000000000000ffffffffffffffffffffffff"
      "0000000000000000000000000000000000000000000000000000000000000001");
  std::vector<uint8_t> zero(64, 0);

  uint8_t secret[32];
  for (const auto& point : {moved, tooLarge, zero}) {
    std::vector<uint8_t> devicePoint = toDevicePoint(point);
    EXPECT_FALSE(KVR_EccPlateform::isValidPublicKey(devicePoint.data()));
    EXPECT_FALSE(KVR_Ecc::sharedSecret(devicePoint.data(), privateKey.data(), secret));
  }
  std::vector<uint8_t> valid = toDevicePoint(onCurve);
  EXPECT_TRUE(KVR_EccPlateform::isValidPublicKey(valid.data()));

  std::vector<uint8_t> noPoint{0x02};
  std::vector<uint8_t> x = reference.xWithoutPoint();
  noPoint.insert(noPoint.end(), x.begin(), x.end());
  std::vector<uint8_t> badPrefix = compressedOf(onCurve);
  badPrefix[0] = 0x04;
  uint8_t restored[64];
  EXPECT_FALSE(KVR_Ecc::decompress(noPoint.data(), restored));
  EXPECT_FALSE(KVR_Ecc::decompress(badPrefix.data(), restored));
}

// A key pair of the openssl program and one of ours agree: our side computes
// the secret with our layer, the program's side with `openssl pkeyutl`.
TEST(KVR_EccTest, AgreesWithAKeyOfTheOpenSslCommandLine) {
  if (system("openssl version > /dev/null 2>&1") != 0) GTEST_SKIP() << "no openssl program";
  namespace fs = std::filesystem;
  char pattern[] = "/tmp/kvr-ecc-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  fs::path dir(pattern);
  const std::string theirKey = (dir / "their.pem").string();
  const std::string ourPublic = (dir / "our.pem").string();
  const std::string secretFile = (dir / "secret.bin").string();
  ASSERT_EQ(
      system(("openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out " + theirKey + " > /dev/null 2>&1")
                 .c_str()),
      0);

  // Their public point, read from the program's key file.
  FILE* file = fopen(theirKey.c_str(), "r");
  ASSERT_NE(file, nullptr);
  EVP_PKEY* their = PEM_read_PrivateKey(file, nullptr, nullptr, nullptr);
  fclose(file);
  ASSERT_NE(their, nullptr);
  unsigned char encoded[65];
  size_t encodedLength = 0;
  ASSERT_EQ(EVP_PKEY_get_octet_string_param(their, OSSL_PKEY_PARAM_PUB_KEY, encoded, sizeof(encoded), &encodedLength),
            1);
  EVP_PKEY_free(their);
  ASSERT_EQ(encodedLength, 65u);
  std::vector<uint8_t> theirPoint = toDevicePoint(std::vector<uint8_t>(encoded + 1, encoded + 65));

  uint8_t ourPoint[64], ourPrivate[32], ourSecret[32];
  ASSERT_TRUE(KVR_Ecc::makeKey(ourPoint, ourPrivate));
  ASSERT_TRUE(KVR_Ecc::sharedSecret(theirPoint.data(), ourPrivate, ourSecret));

  // Our public point as a key file for the program.
  std::vector<uint8_t> uncompressed{0x04};
  std::vector<uint8_t> big = fromDevicePoint(ourPoint);
  uncompressed.insert(uncompressed.end(), big.begin(), big.end());
  OSSL_PARAM_BLD* builder = OSSL_PARAM_BLD_new();
  OSSL_PARAM_BLD_push_utf8_string(builder, OSSL_PKEY_PARAM_GROUP_NAME, "prime256v1", 0);
  OSSL_PARAM_BLD_push_octet_string(builder, OSSL_PKEY_PARAM_PUB_KEY, uncompressed.data(), uncompressed.size());
  OSSL_PARAM* params = OSSL_PARAM_BLD_to_param(builder);
  EVP_PKEY_CTX* context = EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr);
  EVP_PKEY* ours = nullptr;
  ASSERT_EQ(EVP_PKEY_fromdata_init(context), 1);
  ASSERT_EQ(EVP_PKEY_fromdata(context, &ours, EVP_PKEY_PUBLIC_KEY, params), 1);
  file = fopen(ourPublic.c_str(), "w");
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(PEM_write_PUBKEY(file, ours), 1);
  fclose(file);
  EVP_PKEY_free(ours);
  EVP_PKEY_CTX_free(context);
  OSSL_PARAM_free(params);
  OSSL_PARAM_BLD_free(builder);

  ASSERT_EQ(system(("openssl pkeyutl -derive -inkey " + theirKey + " -peerkey " + ourPublic + " -out " + secretFile +
                    " > /dev/null 2>&1")
                       .c_str()),
            0);
  std::ifstream in(secretFile, std::ios::binary);
  std::vector<uint8_t> theirSecret{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  fs::remove_all(dir);
  EXPECT_EQ(toHex(theirSecret), toHex(reversed(std::vector<uint8_t>(ourSecret, ourSecret + 32))));
}

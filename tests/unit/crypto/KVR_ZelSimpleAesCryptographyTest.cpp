#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <memory>

#include "CryptoTestSupport.h"
#include "crypto/KVR_ZelSimpleAesCryptography.h"

using namespace crypto_test;

namespace {

class FixedKeyModel : public KVR_ZelSimpleAesCryptography {
 public:
  FixedKeyModel() : KVR_Object("FixedKeyModel") {}
  const unsigned char* getKey() override { return key.data(); }
  const unsigned char* getInitVector() override { return iv.data(); }
  std::vector<uint8_t> key = randomBytes(32, 21);
  std::vector<uint8_t> iv = randomBytes(16, 22);
};

std::vector<uint8_t> aesCbc(const FixedKeyModel& model, const std::vector<uint8_t>& input) {
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> context(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  EVP_EncryptInit_ex(context.get(), EVP_aes_256_cbc(), nullptr, model.key.data(), model.iv.data());
  EVP_CIPHER_CTX_set_padding(context.get(), 0);
  std::vector<uint8_t> output(input.size());
  int written = 0;
  EVP_EncryptUpdate(context.get(), output.data(), &written, input.data(), int(input.size()));
  return output;
}

}  // namespace

TEST(KVR_ZelSimpleAesCryptographyTest, EnciphersEachFrameFromTheModelVectorOnceTheKeyIsLoaded) {
  FixedKeyModel model;
  std::vector<uint8_t> frame = randomBytes(512, 23);
  std::vector<uint8_t> buffer = frame;
  EXPECT_FALSE(model.process(buffer));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_UsageError);
  EXPECT_EQ(buffer, frame);

  ASSERT_TRUE(model.loadKey());
  const std::vector<uint8_t> expected = aesCbc(model, frame);
  for (int i = 0; i < 2; ++i) {
    buffer = frame;
    ASSERT_TRUE(model.process(buffer));
    EXPECT_EQ(toHex(buffer), toHex(expected)) << "frame " << i;
  }
  // The first-generation packets of 64 bytes go through the same path.
  std::vector<uint8_t> packet(frame.begin(), frame.begin() + 64);
  ASSERT_TRUE(model.process(packet.data(), 64));
  EXPECT_EQ(toHex(packet), toHex(std::vector<uint8_t>(expected.begin(), expected.begin() + 64)));

  buffer = frame;
  EXPECT_FALSE(model.process(buffer.data(), 500));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_InvalidArgument);
  EXPECT_EQ(buffer, frame);
}

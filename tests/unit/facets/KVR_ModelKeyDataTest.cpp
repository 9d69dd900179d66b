#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/KVR_ResourcesSeam.h"
#include "crypto/KVR_Ecc.h"
#include "kavrone/facets/KVR_FirmwareImageRegistry.h"
#include "kavrone/facets/KVR_ModelKeyData.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Item = KVR_ModelKeyData::Item;

const char* const Holder = "KVR_TestModel";

// A little-endian number of size bytes: the low byte low, the top byte top,
// the rest 0x5A.
Bytes number(size_t size, uint8_t low, uint8_t top) {
  Bytes bytes(size, 0x5A);
  bytes.front() = low;
  bytes.back() = top;
  return bytes;
}

Bytes validEccKey() {
  uint8_t publicKey[KVR_Ecc::PublicKeySize];
  uint8_t privateKey[KVR_Ecc::PrivateKeySize];
  EXPECT_TRUE(KVR_Ecc::makeKey(publicKey, privateKey));
  Bytes compressed(KVR_ModelKeyData::EccDeviceKeySize);
  KVR_Ecc::compress(publicKey, compressed.data());
  return compressed;
}

bool lastErrorNames(const std::string& text) {
  return KVR_Object::getLastErrorDescription().find(text) != std::string::npos;
}

// A resource folder of its own for each test, with the registry pointed at it.
class KVR_ModelKeyDataTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = std::filesystem::temp_directory_path() / ("kvr_keys_" + std::to_string(getpid()) + "_" +
                                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(folder / "keys" / Holder);
    KVR_FirmwareImageRegistry::setResourcesPath(folder.string());
  }
  void TearDown() override {
    KVR_FirmwareImageRegistry::setResourcesPath("");
    std::filesystem::remove_all(folder);
  }
  void writeFile(Item item, const Bytes& bytes) {
    std::ofstream out(registry.getItemFilePath(Holder, item), std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }

  std::filesystem::path folder;
  KVR_ModelKeyData registry;
};

TEST_F(KVR_ModelKeyDataTest, ChecksEachItemWhenRegistered) {
  struct Case {
    const char* what;
    Item item;
    Bytes bytes;
    bool accepted;
  };
  Bytes badPoint(33, 0xFF);  // x above the field prime
  badPoint[0] = 0x02;
  Bytes uncompressed = validEccKey();
  uncompressed[0] = 0x04;
  const Case cases[] = {
      {"prime", KVR_ModelKeyData::DhPrime, number(128, 0xC5, 0xF1), true},
      {"512-bit prime", KVR_ModelKeyData::DhPrime, number(64, 0x01, 0x80), true},
      {"even prime", KVR_ModelKeyData::DhPrime, number(128, 0xC4, 0xF1), false},
      {"short prime", KVR_ModelKeyData::DhPrime, number(128, 0xC5, 0x00), false},
      {"prime of no key size", KVR_ModelKeyData::DhPrime, number(66, 0xC5, 0xF1), false},
      {"prime too small", KVR_ModelKeyData::DhPrime, number(60, 0xC5, 0xF1), false},
      {"generator 2", KVR_ModelKeyData::DhGenerator,
       [] {
         Bytes b(128, 0);
         b[0] = 2;
         return b;
       }(),
       true},
      {"generator 1", KVR_ModelKeyData::DhGenerator,
       [] {
         Bytes b(128, 0);
         b[0] = 1;
         return b;
       }(),
       false},
      {"generator 0x100", KVR_ModelKeyData::DhGenerator,
       [] {
         Bytes b(128, 0);
         b[1] = 1;
         return b;
       }(),
       true},
      {"exponent 65537", KVR_ModelKeyData::RsaExponent,
       [] {
         Bytes b(128, 0);
         b[0] = 1;
         b[2] = 1;
         return b;
       }(),
       true},
      {"exponent 1", KVR_ModelKeyData::RsaExponent,
       [] {
         Bytes b(128, 0);
         b[0] = 1;
         return b;
       }(),
       false},
      {"even exponent", KVR_ModelKeyData::RsaExponent,
       [] {
         Bytes b(128, 0);
         b[0] = 4;
         return b;
       }(),
       false},
      {"modulus", KVR_ModelKeyData::RsaModulus, number(128, 0x01, 0x01), true},
      {"even modulus", KVR_ModelKeyData::RsaModulus, number(128, 0x02, 0x01), false},
      {"ECC key", KVR_ModelKeyData::EccDeviceKey, validEccKey(), true},
      {"ECC key off the curve", KVR_ModelKeyData::EccDeviceKey, badPoint, false},
      {"ECC key of another form", KVR_ModelKeyData::EccDeviceKey, uncompressed, false},
      {"ECC key cut short", KVR_ModelKeyData::EccDeviceKey,
       [] {
         Bytes b = validEccKey();
         b.pop_back();
         return b;
       }(),
       false},
      {"AES key", KVR_ModelKeyData::AesKey, Bytes(32, 7), true},
      {"short AES key", KVR_ModelKeyData::AesKey, Bytes(31, 7), false},
      {"AES vector", KVR_ModelKeyData::AesIv, Bytes(16, 7), true},
      {"long AES vector", KVR_ModelKeyData::AesIv, Bytes(17, 7), false},
      {"login prefix", KVR_ModelKeyData::ZelNetLoginKeyPrefix, Bytes(15, 'k'), true},
      {"short login prefix", KVR_ModelKeyData::ZelNetLoginKeyPrefix, Bytes(14, 'k'), false},
      {"login prefix with a space", KVR_ModelKeyData::ZelNetLoginKeyPrefix,
       [] {
         Bytes b(15, 'k');
         b[3] = ' ';
         return b;
       }(),
       false},
  };
  for (const Case& c : cases) {
    registry.unregisterItem(Holder, c.item);
    EXPECT_EQ(registry.registerItem(Holder, c.item, c.bytes), c.accepted) << c.what;
    Bytes loaded;
    if (c.accepted) {
      ASSERT_TRUE(registry.loadItem(Holder, c.item, 0, loaded)) << c.what;
      EXPECT_EQ(loaded, c.bytes) << c.what;
    } else {
      EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_InvalidArgument) << c.what;
      EXPECT_TRUE(lastErrorNames(KVR_ModelKeyData::getItemName(c.item))) << c.what;
      // Nothing was kept: the item is still missing.
      EXPECT_FALSE(registry.loadItem(Holder, c.item, 0, loaded)) << c.what;
      EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_NotSupported) << c.what;
    }
  }

  // Names that would leave the keys folder.
  for (const char* bad : {"", "../etc", "a/b", "a b"}) {
    EXPECT_FALSE(registry.registerItem(bad, KVR_ModelKeyData::AesKey, Bytes(32, 7))) << bad;
    EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_InvalidArgument);
  }
}

TEST_F(KVR_ModelKeyDataTest, MissingItemFailsWith19NamingIt) {
  Bytes loaded{1, 2, 3};
  EXPECT_FALSE(registry.loadItem(Holder, KVR_ModelKeyData::RsaModulus, 128, loaded));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_NotSupported);
  EXPECT_TRUE(lastErrorNames("RSA_MODULUS")) << KVR_Object::getLastErrorDescription();
  EXPECT_TRUE(lastErrorNames(registry.getItemFilePath(Holder, KVR_ModelKeyData::RsaModulus)));
  EXPECT_EQ(loaded, (Bytes{1, 2, 3}));
  EXPECT_EQ(registry.getItemFilePath(Holder, KVR_ModelKeyData::ZelNetLoginKeyPrefix),
            (folder / "keys" / Holder / "ZELNET_LOGIN_KEY_PREFIX.bin").string());
}

TEST_F(KVR_ModelKeyDataTest, ReadsAndChecksTheItemFile) {
  const Bytes modulus = number(128, 0x01, 0x01);
  writeFile(KVR_ModelKeyData::RsaModulus, modulus);
  Bytes loaded;
  ASSERT_TRUE(registry.loadItem(Holder, KVR_ModelKeyData::RsaModulus, 128, loaded));
  EXPECT_EQ(loaded, modulus);

  // Another key size than the caller's.
  EXPECT_FALSE(registry.loadItem(Holder, KVR_ModelKeyData::RsaModulus, 64, loaded));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_InvalidArgument);

  // A file that breaks the rule is refused, naming the file.
  writeFile(KVR_ModelKeyData::RsaModulus, number(128, 0x02, 0x01));
  loaded.clear();
  EXPECT_FALSE(registry.loadItem(Holder, KVR_ModelKeyData::RsaModulus, 128, loaded));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_InvalidArgument);
  EXPECT_TRUE(lastErrorNames(registry.getItemFilePath(Holder, KVR_ModelKeyData::RsaModulus)));
  EXPECT_TRUE(loaded.empty());

  writeFile(KVR_ModelKeyData::AesIv, Bytes(15, 1));
  EXPECT_FALSE(registry.loadItem(Holder, KVR_ModelKeyData::AesIv, 0, loaded));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_InvalidArgument);
}

TEST_F(KVR_ModelKeyDataTest, RegisteredBytesStandInForTheFile) {
  writeFile(KVR_ModelKeyData::AesKey, Bytes(32, 1));
  ASSERT_TRUE(registry.registerItem(Holder, KVR_ModelKeyData::AesKey, Bytes(32, 2)));
  Bytes loaded;
  ASSERT_TRUE(registry.loadItem(Holder, KVR_ModelKeyData::AesKey, 0, loaded));
  EXPECT_EQ(loaded, Bytes(32, 2));
  registry.unregisterItem(Holder, KVR_ModelKeyData::AesKey);
  ASSERT_TRUE(registry.loadItem(Holder, KVR_ModelKeyData::AesKey, 0, loaded));
  EXPECT_EQ(loaded, Bytes(32, 1));
}

// The host's one resource folder also serves the key files.
TEST(KVR_ModelKeyDataPathTest, FollowsTheLibraryResourceFolder) {
  KVR_ResourcesSeam::setFolder("/tmp/kvr_key_folder/");
  EXPECT_EQ(KVR_ModelKeyData::getInstance().getItemFilePath("KVR_Kelto9A", KVR_ModelKeyData::RsaModulus),
            "/tmp/kvr_key_folder/keys/KVR_Kelto9A/RSA_MODULUS.bin");
  KVR_ResourcesSeam::setFolder("");
  EXPECT_EQ(KVR_ModelKeyData::getInstance().getItemFilePath("KVR_Kelto9A", KVR_ModelKeyData::AesIv),
            "keys/KVR_Kelto9A/AES_IV.bin");
}

}  // namespace

#pragma once

#include <kavrone/runtime/KVR_Export.h>
#include <kavrone/runtime/KVR_Mutex.h>
#include <kavrone/runtime/KVR_Object.h>

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

// The key material of the device channels, per holder: a model class (for
// instance "KVR_Kelto9A" for its RSA modulus, ECC device key, AES key and
// vector) or a key size of the Diffie-Hellman cipher ("KVR_ZelDh1024" for its
// prime, generator and RSA exponent). The library ships none of it: the host
// registers the bytes, or leaves them in the file
//   <resources path>/keys/<holder>/<ITEM>.bin
// (ITEM as getItemName gives it), which holds the bytes alone. The folder is
// the one the firmware images are found under, the host's resource folder
// (KVR_Kavrone::setResourcesPath).
//
// Big numbers (prime, generator, exponent, modulus) are little endian, least
// significant byte first, the order of the library's modular arithmetic, and
// as long as the key: 64 bytes for 512 bits, 128 for 1024 bits. Every item is
// checked when it is registered and again when it is read from its file:
//   prime, modulus   odd, the top byte not zero
//   generator        2 or more
//   exponent         odd, 3 or more
//   ECC device key   a compressed P-256 point of the curve (33 bytes)
//   AES key, vector  32 and 16 bytes
//   login-key prefix 15 printable ASCII characters
// Error texts name the holder, the item and the file, never a byte of it, and
// nothing here is logged. A missing item fails with 19; one that breaks its
// rule, or has another length than the caller's key size, with 28.
//
// Every operation may run on any thread.
class KVR_API KVR_ModelKeyData : public KVR_Object {
 public:
  enum Item {
    DhPrime,
    DhGenerator,
    RsaExponent,
    RsaModulus,
    EccDeviceKey,
    AesKey,
    AesIv,
    ZelNetLoginKeyPrefix,
  };
  static constexpr int ItemCount = 8;

  static constexpr uint32_t EccDeviceKeySize = 33;
  static constexpr uint32_t AesKeySize = 32;
  static constexpr uint32_t AesIvSize = 16;
  static constexpr uint32_t LoginKeyPrefixSize = 15;
  // Lengths a big number may have: whole 32-bit digits, 512 to 4096 bits.
  static constexpr uint32_t MinNumberSize = 64;
  static constexpr uint32_t MaxNumberSize = 512;

  KVR_ModelKeyData();
  ~KVR_ModelKeyData() override;
  KVR_ModelKeyData(const KVR_ModelKeyData&) = delete;
  KVR_ModelKeyData& operator=(const KVR_ModelKeyData&) = delete;

  // The process-wide registry, built on first use.
  static KVR_ModelKeyData& getInstance();

  // "DH_PRIME", "DH_GENERATOR", "RSA_EXPONENT", "RSA_MODULUS",
  // "ECC_DEVICE_KEY", "AES_KEY", "AES_IV", "ZELNET_LOGIN_KEY_PREFIX"; empty for
  // another value.
  static std::string getItemName(Item item);

  // Bytes from the host, checked; they stand in for the file. A holder name
  // is letters, digits and "_" only. Error 28 for a bad holder, item or value
  // (nothing kept).
  bool registerItem(const std::string& holder, Item item, const std::vector<uint8_t>& bytes);
  // Forgets registered bytes (wiped).
  void unregisterItem(const std::string& holder, Item item);

  std::string getItemFilePath(const std::string& holder, Item item) const;
  // The item: the registered bytes, else the checked file. expectedLength is
  // the key size in bytes the caller works with (0: any length the item's
  // rule allows; the fixed-size items always have theirs). Error 19 for a
  // missing item, 28 for one that does not pass its check.
  bool loadItem(const std::string& holder, Item item, uint32_t expectedLength, std::vector<uint8_t>& bytes) const;

 private:
  using Key = std::pair<std::string, Item>;

  bool pCheck(const std::string& holder, Item item, const std::vector<uint8_t>& bytes, uint32_t expectedLength,
              const std::string& where) const;

  mutable KVR_Mutex m_mutex{KVR_Mutex::Mode0};
  std::map<Key, std::vector<uint8_t>> m_items;
};

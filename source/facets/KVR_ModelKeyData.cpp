#include "kavrone/facets/KVR_ModelKeyData.h"

#include <algorithm>

#include "facets/KVR_ModelKeyDataCurve.h"
#include "kavrone/facets/KVR_FirmwareImageRegistry.h"
#include "kavrone/runtime/KVR_MutexLocker.h"
#include "kavrone/runtime/values/KVR_AssetFile.h"
#include "runtime/KVR_CryptoWipe.h"
#include "runtime/KVR_Fail.h"

namespace {

bool isValidItem(KVR_ModelKeyData::Item item) {
  return item >= 0 && static_cast<int>(item) < KVR_ModelKeyData::ItemCount;
}

// Holder names become a folder name: nothing that could leave the keys
// folder or be read as a path by the file system.
bool isValidHolder(const std::string& holder) {
  if (holder.empty()) return false;
  return std::all_of(holder.begin(), holder.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  });
}

bool isBigNumber(KVR_ModelKeyData::Item item) {
  return item == KVR_ModelKeyData::DhPrime || item == KVR_ModelKeyData::DhGenerator ||
         item == KVR_ModelKeyData::RsaExponent || item == KVR_ModelKeyData::RsaModulus;
}

uint32_t fixedSize(KVR_ModelKeyData::Item item) {
  switch (item) {
    case KVR_ModelKeyData::EccDeviceKey:
      return KVR_ModelKeyData::EccDeviceKeySize;
    case KVR_ModelKeyData::AesKey:
      return KVR_ModelKeyData::AesKeySize;
    case KVR_ModelKeyData::AesIv:
      return KVR_ModelKeyData::AesIvSize;
    case KVR_ModelKeyData::ZelNetLoginKeyPrefix:
      return KVR_ModelKeyData::LoginKeyPrefixSize;
    default:
      return 0;
  }
}

// Little endian: value >= minimum for a small minimum.
bool atLeast(const std::vector<uint8_t>& number, uint8_t minimum) {
  return number[0] >= minimum || std::any_of(number.begin() + 1, number.end(), [](uint8_t b) { return b != 0; });
}

// Why the value breaks the item's rule; empty when it passes.
std::string ruleBroken(KVR_ModelKeyData::Item item, const std::vector<uint8_t>& bytes) {
  if (isBigNumber(item)) {
    const size_t size = bytes.size();
    if (size < KVR_ModelKeyData::MinNumberSize || size > KVR_ModelKeyData::MaxNumberSize || size % 4 != 0) {
      return "has " + std::to_string(size) + " bytes, not a key size";
    }
  } else if (bytes.size() != fixedSize(item)) {
    return "has " + std::to_string(bytes.size()) + " bytes, " + std::to_string(fixedSize(item)) + " expected";
  }
  switch (item) {
    case KVR_ModelKeyData::DhPrime:
    case KVR_ModelKeyData::RsaModulus:
      if ((bytes.front() & 1) == 0) return "is even";
      if (bytes.back() == 0) return "does not fill its length";
      return "";
    case KVR_ModelKeyData::DhGenerator:
      return atLeast(bytes, 2) ? "" : "is below 2";
    case KVR_ModelKeyData::RsaExponent:
      if ((bytes.front() & 1) == 0) return "is even";
      return atLeast(bytes, 3) ? "" : "is below 3";
    case KVR_ModelKeyData::EccDeviceKey: {
      const KVR_ModelKeyDataCurve* curve = KVR_ModelKeyDataCurve::installed();
      if (!curve) return "cannot be checked: no curve arithmetic";
      return curve->isCompressedPointOnCurve(bytes.data()) ? "" : "is not a point of the curve";
    }
    case KVR_ModelKeyData::ZelNetLoginKeyPrefix:
      return std::all_of(bytes.begin(), bytes.end(), [](uint8_t c) { return c >= 0x21 && c <= 0x7E; })
                 ? ""
                 : "holds other than printable characters";
    default:
      return "";
  }
}

std::string itemText(const std::string& holder, KVR_ModelKeyData::Item item) {
  return "key item " + KVR_ModelKeyData::getItemName(item) + " of " + holder;
}

}  // namespace

KVR_ModelKeyData::KVR_ModelKeyData() : KVR_Object("KVR_ModelKeyData") {}

KVR_ModelKeyData::~KVR_ModelKeyData() {
  for (auto& entry : m_items) KVR_SecureWipe(entry.second.data(), entry.second.size());
}

KVR_ModelKeyData& KVR_ModelKeyData::getInstance() {
  static KVR_ModelKeyData* registry = new KVR_ModelKeyData();
  return *registry;
}

std::string KVR_ModelKeyData::getItemName(Item item) {
  static const char* const names[ItemCount] = {"DH_PRIME",    "DH_GENERATOR",           "RSA_EXPONENT",
                                               "RSA_MODULUS", "ECC_DEVICE_KEY",         "AES_KEY",
                                               "AES_IV",      "ZELNET_LOGIN_KEY_PREFIX"};
  return isValidItem(item) ? names[item] : "";
}

bool KVR_ModelKeyData::pCheck(const std::string& holder, Item item, const std::vector<uint8_t>& bytes,
                              uint32_t expectedLength, const std::string& where) const {
  std::string broken = ruleBroken(item, bytes);
  if (broken.empty() && isBigNumber(item) && expectedLength != 0 && bytes.size() != expectedLength) {
    broken = "has " + std::to_string(bytes.size()) + " bytes, " + std::to_string(expectedLength) + " expected";
  }
  if (broken.empty()) return true;
  setErrorD(KVR_Error_InvalidArgument, itemText(holder, item) + where + " " + broken, true, __FILE__, __LINE__);
  return false;
}

bool KVR_ModelKeyData::registerItem(const std::string& holder, Item item, const std::vector<uint8_t>& bytes) {
  if (!isValidHolder(holder) || !isValidItem(item)) {
    return KVR_FAIL(KVR_Error_InvalidArgument, "invalid key holder or item");
  }
  if (!pCheck(holder, item, bytes, 0, "")) return false;
  KVR_MutexLocker locker(m_mutex);
  std::vector<uint8_t>& kept = m_items[Key(holder, item)];
  KVR_SecureWipe(kept.data(), kept.size());
  kept = bytes;
  return true;
}

void KVR_ModelKeyData::unregisterItem(const std::string& holder, Item item) {
  KVR_MutexLocker locker(m_mutex);
  auto it = m_items.find(Key(holder, item));
  if (it == m_items.end()) return;
  KVR_SecureWipe(it->second.data(), it->second.size());
  m_items.erase(it);
}

std::string KVR_ModelKeyData::getItemFilePath(const std::string& holder, Item item) const {
  std::string folder = KVR_FirmwareImageRegistry::getResourcesPath();
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder + "keys/" + holder + "/" + getItemName(item) + ".bin";
}

bool KVR_ModelKeyData::loadItem(const std::string& holder, Item item, uint32_t expectedLength,
                                std::vector<uint8_t>& bytes) const {
  if (!isValidHolder(holder) || !isValidItem(item)) {
    return KVR_FAIL(KVR_Error_InvalidArgument, "invalid key holder or item");
  }
  std::vector<uint8_t> found;
  bool registered = false;
  {
    KVR_MutexLocker locker(m_mutex);
    auto it = m_items.find(Key(holder, item));
    if (it != m_items.end()) {
      found = it->second;
      registered = true;
    }
  }
  const std::string path = getItemFilePath(holder, item);
  if (!registered) {
    KVR_AssetFile file(path);
    if (!file.open()) {
      setErrorD(KVR_Error_NotSupported, "missing " + itemText(holder, item) + " (" + path + ")", true, __FILE__,
                __LINE__);
      return false;
    }
    const uint32_t size = file.getSize();
    if (size > MaxNumberSize) {
      setErrorD(KVR_Error_InvalidArgument, itemText(holder, item) + " in " + path + " is too long", true, __FILE__,
                __LINE__);
      return false;
    }
    found.resize(size);
    uint8_t extra = 0;
    if (file.read(found.data(), size) != size || file.read(&extra, 1) != 0) {
      KVR_SecureWipe(found.data(), found.size());
      setErrorD(KVR_Error_InvalidArgument, itemText(holder, item) + " in " + path + " cannot be read whole", true,
                __FILE__, __LINE__);
      return false;
    }
  }
  if (!pCheck(holder, item, found, expectedLength, registered ? "" : " in " + path)) {
    KVR_SecureWipe(found.data(), found.size());
    return false;
  }
  KVR_SecureWipe(bytes.data(), bytes.size());
  bytes = std::move(found);
  return true;
}

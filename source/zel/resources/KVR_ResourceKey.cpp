#include "zel/resources/KVR_ResourceKey.h"

#include <string>

#include "KVR_BuildSettings.h"

// Defined only when the builder set the key.
#ifndef KAVRONE_RESOURCE_HMAC_KEY
#define KAVRONE_RESOURCE_HMAC_KEY ""
#endif

namespace {

// The configure step accepts only 128 hexadecimal digits or nothing.
std::vector<uint8_t> parse(const std::string& hex) {
  std::vector<uint8_t> key;
  if (hex.size() != 2 * KVR_ResourceKey::Size) return key;
  for (size_t i = 0; i < hex.size(); i += 2) key.push_back(uint8_t(std::stoul(hex.substr(i, 2), nullptr, 16)));
  return key;
}

std::vector<uint8_t>& current() {
  static std::vector<uint8_t> key = parse(KAVRONE_RESOURCE_HMAC_KEY);
  return key;
}

}  // namespace

const std::vector<uint8_t>& KVR_ResourceKey::get() {
  return current();
}

void KVR_ResourceKey::replaceForTests(const std::vector<uint8_t>& key) {
  current() = key;
}

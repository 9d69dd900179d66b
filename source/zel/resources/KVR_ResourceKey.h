#pragma once

#include <cstdint>
#include <vector>

// The key of the resource files' integrity MAC: the build setting
// KAVRONE_RESOURCE_HMAC_KEY (128 hexadecimal digits, or empty for none).
namespace KVR_ResourceKey {

constexpr unsigned int Size = 64;

// The 64 key bytes, or empty when the build has no key.
const std::vector<uint8_t>& get();
// Tests only: puts another key (or none) in place of the built one; call it
// before resource files are opened.
void replaceForTests(const std::vector<uint8_t>& key);

}  // namespace KVR_ResourceKey

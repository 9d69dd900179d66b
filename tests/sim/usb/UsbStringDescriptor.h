#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The bytes of a USB string descriptor as a device sends them: bLength (by
// default the text's own length, header included), type 3, then the text's
// UTF-16LE units. A bLength that disagrees with the units makes a
// misbehaving device.
inline std::vector<uint8_t> usbStringDescriptor(const std::u16string& text, int bLength = -1) {
  std::vector<uint8_t> bytes = {static_cast<uint8_t>(bLength < 0 ? 2 + 2 * text.size() : bLength), 3};
  for (char16_t unit : text) {
    bytes.push_back(static_cast<uint8_t>(unit & 0xFF));
    bytes.push_back(static_cast<uint8_t>(unit >> 8));
  }
  return bytes;
}

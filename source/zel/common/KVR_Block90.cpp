#include "zel/common/KVR_Block90.h"

#include <cstring>

#include "zel/common/KVR_Kelto8Block.h"

namespace kvr_block90 {

namespace {

constexpr uint32_t DatesOffset = 32;
constexpr uint32_t TimeZoneOffset = 64;
constexpr uint32_t LatitudeOffset = 68;
constexpr uint32_t LongitudeOffset = 76;
constexpr uint32_t Word86Offset = 86;
constexpr uint16_t NoStartScene = 0xFFFF;

}  // namespace

std::array<uint8_t, Size> defaults(const char* name) {
  using kvr_kelto8_block::putDouble;
  using kvr_kelto8_block::putLe;
  // The dates and timings as the Kelto8 block has them; the rest moves up.
  const auto shared = kvr_kelto8_block::defaults(name, "");
  std::array<uint8_t, Size> block{};
  std::memcpy(block.data(), shared.data(), TimeZoneOffset);
  static_assert(DatesOffset < TimeZoneOffset && kvr_kelto8_block::NameOffset < DatesOffset,
                "the copied part holds them");
  putLe(block.data() + TimeZoneOffset, 60, 4);
  putDouble(block.data() + LatitudeOffset, 43.6);
  putDouble(block.data() + LongitudeOffset, 3.883);
  putLe(block.data() + StartSceneOffset, NoStartScene, 2);
  putLe(block.data() + Word86Offset, 1, 2);
  return block;
}

}  // namespace kvr_block90

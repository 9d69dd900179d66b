#pragma once

#include <kavrone/runtime/KVR_Export.h>
#include <kavrone/runtime/values/KVR_NamedVariant.h>
#include <kavrone/runtime/values/KVR_Variant.h>

#include <cstdint>
#include <string>

// Reading and writing the fields of a family's settings block: the
// little-endian integers and doubles, the bounded text fields, and the clock
// and location settings (ids 2 to 8), which every family encodes the same
// way at its own offsets. Only static members.
class KVR_API KVR_FamilyBlock {
 public:
  static uint16_t getU16(const uint8_t* block, uint32_t offset);
  static void putU16(uint8_t* block, uint32_t offset, uint16_t value);
  static uint32_t getU32(const uint8_t* block, uint32_t offset);
  static void putU32(uint8_t* block, uint32_t offset, uint32_t value);
  static double getDouble(const uint8_t* block, uint32_t offset);
  static void putDouble(uint8_t* block, uint32_t offset, double value);

  // A text field of width bytes: read up to the first NUL or the end of the
  // field; stored with at most width bytes, NUL-padded when shorter, cut
  // without a terminator when longer.
  static std::string getText(const uint8_t* block, uint32_t offset, uint32_t width);
  static void putText(uint8_t* block, uint32_t offset, uint32_t width, const std::string& text);

  // Where a family keeps its clock settings; NoField for a setting it lacks.
  struct ClockLayout {
    static constexpr int32_t NoField = -1;
    int32_t timeZone = NoField;   // i32, minutes from UTC (id 2)
    int32_t latitude = NoField;   // f64, degrees (id 3)
    int32_t longitude = NoField;  // f64, degrees (id 4)
    int32_t summer = NoField;     // day byte, month byte (id 5)
    int32_t winter = NoField;     // day byte, month byte (id 6)
    int32_t ntpServer = NoField;  // 32-byte text (id 7)
    int32_t ntpEnable = NoField;  // byte, true above 0 (id 8)
  };
  // Width of the time-server field.
  static constexpr uint32_t NtpServerWidth = 32;

  // The value of clock setting id into value; false (value untouched) for an
  // id the layout does not hold.
  static bool getClockSetting(const uint8_t* block, const ClockLayout& layout, uint32_t id, KVR_Variant& value);
  // Stores the converted value; false (nothing changed) for an id the layout
  // does not hold. A day or month is cut to its low byte.
  static bool setClockSetting(uint8_t* block, const ClockLayout& layout, uint32_t id, const KVR_Variant& value);

  // The starting-scene answer of a family without a computed show part, and
  // the value the computed part holds until it has read the device's.
  static constexpr uint32_t NotSetSceneValue = 65533;
  static KVR_NamedVariant notSetChoice();

  // The name of peripheral index among count names; error 23 and "" past them.
  static std::string peripheralName(const char* const* names, uint32_t count, uint32_t index);
};

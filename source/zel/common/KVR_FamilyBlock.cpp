#include "kavrone/zel/common/KVR_FamilyBlock.h"

#include <algorithm>
#include <cstring>

#include "kavrone/runtime/values/KVR_DayMonth.h"
#include "kavrone/runtime/values/KVR_SettingUids.h"
#include "runtime/KVR_Fail.h"

uint16_t KVR_FamilyBlock::getU16(const uint8_t* block, uint32_t offset) {
  return static_cast<uint16_t>(block[offset] | block[offset + 1] << 8);
}

void KVR_FamilyBlock::putU16(uint8_t* block, uint32_t offset, uint16_t value) {
  block[offset] = static_cast<uint8_t>(value);
  block[offset + 1] = static_cast<uint8_t>(value >> 8);
}

uint32_t KVR_FamilyBlock::getU32(const uint8_t* block, uint32_t offset) {
  return uint32_t(block[offset]) | uint32_t(block[offset + 1]) << 8 | uint32_t(block[offset + 2]) << 16 |
         uint32_t(block[offset + 3]) << 24;
}

void KVR_FamilyBlock::putU32(uint8_t* block, uint32_t offset, uint32_t value) {
  for (uint32_t i = 0; i < 4; ++i) block[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

double KVR_FamilyBlock::getDouble(const uint8_t* block, uint32_t offset) {
  uint64_t bits = 0;
  for (uint32_t i = 0; i < 8; ++i) bits |= uint64_t(block[offset + i]) << (8 * i);
  double value = 0;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

void KVR_FamilyBlock::putDouble(uint8_t* block, uint32_t offset, double value) {
  uint64_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  for (uint32_t i = 0; i < 8; ++i) block[offset + i] = static_cast<uint8_t>(bits >> (8 * i));
}

std::string KVR_FamilyBlock::getText(const uint8_t* block, uint32_t offset, uint32_t width) {
  const uint8_t* begin = block + offset;
  const uint8_t* end = std::find(begin, begin + width, 0);
  return std::string(reinterpret_cast<const char*>(begin), static_cast<size_t>(end - begin));
}

void KVR_FamilyBlock::putText(uint8_t* block, uint32_t offset, uint32_t width, const std::string& text) {
  const size_t length = std::min<size_t>(text.size(), width);
  std::memcpy(block + offset, text.data(), length);
  std::memset(block + offset + length, 0, width - length);
}

bool KVR_FamilyBlock::getClockSetting(const uint8_t* block, const ClockLayout& layout, uint32_t id,
                                      KVR_Variant& value) {
  switch (id) {
    case SUID_TimeZone:
      if (layout.timeZone < 0) return false;
      value = KVR_Variant(static_cast<int>(getU32(block, layout.timeZone)));
      return true;
    case SUID_Latitude:
      if (layout.latitude < 0) return false;
      value = KVR_Variant(getDouble(block, layout.latitude));
      return true;
    case SUID_Longitude:
      if (layout.longitude < 0) return false;
      value = KVR_Variant(getDouble(block, layout.longitude));
      return true;
    case SUID_SimpleSummerDST:
    case SUID_SimpleWinterDST: {
      const int32_t offset = id == SUID_SimpleSummerDST ? layout.summer : layout.winter;
      if (offset < 0) return false;
      KVR_DayMonth date;
      date.day = block[offset];
      date.month = block[offset + 1];
      value = KVR_Variant(date);
      return true;
    }
    case SUID_Ntp:
      if (layout.ntpServer < 0) return false;
      value = KVR_Variant(getText(block, layout.ntpServer, NtpServerWidth));
      return true;
    case SUID_NtpEnable:
      if (layout.ntpEnable < 0) return false;
      value = KVR_Variant(block[layout.ntpEnable] > 0);
      return true;
    default:
      return false;
  }
}

bool KVR_FamilyBlock::setClockSetting(uint8_t* block, const ClockLayout& layout, uint32_t id,
                                      const KVR_Variant& value) {
  switch (id) {
    case SUID_TimeZone:
      if (layout.timeZone < 0) return false;
      putU32(block, layout.timeZone, static_cast<uint32_t>(value.toInt()));
      return true;
    case SUID_Latitude:
      if (layout.latitude < 0) return false;
      putDouble(block, layout.latitude, value.toDouble());
      return true;
    case SUID_Longitude:
      if (layout.longitude < 0) return false;
      putDouble(block, layout.longitude, value.toDouble());
      return true;
    case SUID_SimpleSummerDST:
    case SUID_SimpleWinterDST: {
      const int32_t offset = id == SUID_SimpleSummerDST ? layout.summer : layout.winter;
      if (offset < 0) return false;
      const KVR_DayMonth date = value.to_KVR_DayMonth();
      block[offset] = static_cast<uint8_t>(date.day);
      block[offset + 1] = static_cast<uint8_t>(date.month);
      return true;
    }
    case SUID_Ntp:
      if (layout.ntpServer < 0) return false;
      putText(block, layout.ntpServer, NtpServerWidth, value.toString());
      return true;
    case SUID_NtpEnable:
      if (layout.ntpEnable < 0) return false;
      block[layout.ntpEnable] = value.toBool() ? 1 : 0;
      return true;
    default:
      return false;
  }
}

KVR_NamedVariant KVR_FamilyBlock::notSetChoice() {
  return KVR_NamedVariant(KVR_WString("Not Set"), KVR_Variant(static_cast<unsigned int>(NotSetSceneValue)));
}

std::string KVR_FamilyBlock::peripheralName(const char* const* names, uint32_t count, uint32_t index) {
  if (index >= count) {
    KVR_SET_ERROR(KVR_Error_OutOfBounds, "No peripheral of that index");
    return std::string();
  }
  return names[index];
}

#pragma once

#include <cstdint>

#include "kavrone/runtime/values/KVR_HostAddress.h"
#include "kavrone/runtime/values/KVR_SettingUids.h"
#include "kavrone/runtime/values/KVR_Variant.h"
#include "kavrone/zel/common/KVR_FamilyBlock.h"
#include "runtime/KVR_Fail.h"

// Block fields the Kelto7 families lay out alike at their own offsets.
namespace KVR_Kelto7Fields {

// Stores universe index's four timings as u16 from offset + 8 x index and
// gives true; error 23 and nothing changed past count universes.
inline bool putUniverseTimings(uint8_t* block, uint32_t offset, uint32_t count, uint32_t index,
                               const unsigned short timings[4]) {
  if (index >= count) return KVR_FAIL(KVR_Error_OutOfBounds, "No universe of that index");
  for (uint32_t k = 0; k < 4; ++k) KVR_FamilyBlock::putU16(block, offset + 8 * index + 2 * k, timings[k]);
  return true;
}

// The same four timings for each of count universes (a default block's).
inline void putEveryUniverseTimings(uint8_t* block, uint32_t offset, uint32_t count, const unsigned short timings[4]) {
  for (uint32_t index = 0; index < count; ++index) putUniverseTimings(block, offset, count, index, timings);
}

// The Ethernet settings (ids 11 to 15), one record from offset: the enabled
// byte, the DHCP byte, then address, mask and gateway, four octets each,
// first octet first. Ids 16 and 27 have no place there: they read nothing
// and change nothing.

constexpr uint32_t EnabledAt = 0;
constexpr uint32_t DhcpAt = 1;
constexpr uint32_t AddressAt = 2;
constexpr uint32_t MaskAt = 6;
constexpr uint32_t GatewayAt = 10;

// Offset of an address id within the record; 0 for any other id.
inline uint32_t addressOffset(uint32_t id) {
  switch (id) {
    case SUID_Address:
      return AddressAt;
    case SUID_Mask:
      return MaskAt;
    case SUID_Gateway:
      return GatewayAt;
    default:
      return 0;
  }
}

// The value of id into value; false (value untouched) for another id.
inline bool get(const uint8_t* block, uint32_t offset, uint32_t id, KVR_Variant& value) {
  const uint8_t* record = block + offset;
  if (id == SUID_EthernetEnabled || id == SUID_Dhcp) {
    value = KVR_Variant(record[id == SUID_Dhcp ? DhcpAt : EnabledAt] > 0);
    return true;
  }
  const uint32_t at = addressOffset(id);
  if (at == 0) return false;
  value = KVR_Variant(KVR_HostAddress(record[at], record[at + 1], record[at + 2], record[at + 3]));
  return true;
}

// Stores the converted value; false (nothing changed) for another id. An
// address is taken as its 32-bit value, most significant byte first.
inline bool set(uint8_t* block, uint32_t offset, uint32_t id, const KVR_Variant& value) {
  uint8_t* record = block + offset;
  if (id == SUID_EthernetEnabled || id == SUID_Dhcp) {
    record[id == SUID_Dhcp ? DhcpAt : EnabledAt] = value.toBool() ? 1 : 0;
    return true;
  }
  const uint32_t at = addressOffset(id);
  if (at == 0) return false;
  const uint32_t address = value.toUint32();
  for (uint32_t i = 0; i < 4; ++i) record[at + i] = static_cast<uint8_t>(address >> (24 - 8 * i));
  return true;
}

}  // namespace KVR_Kelto7Fields

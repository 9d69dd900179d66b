#pragma once

#include <kavrone/core/KVR_BusType.h>
#include <kavrone/runtime/KVR_ApiObject.h>
#include <kavrone/runtime/KVR_Export.h>

// Base of the per-bus configuration objects (the network buses derive their
// own); a host reaches them through KVR_Bus::getBusConfiguration or
// KVR_Kavrone::getBusConfiguration.
class KVR_API KVR_BusConfiguration : public KVR_ApiObject {
 public:
  KVR_BusConfiguration();
  ~KVR_BusConfiguration() override;
};

class KVR_ZelNetBusConfiguration;
class KVR_ArtNetBusConfiguration;

// The configuration class of each bus type that has one, for the typed
// KVR_Kavrone::getBusConfiguration<N>(). The classes come with their buses.
template <KVR_BusType N>
struct KVR_BusConfigurationClass;
template <>
struct KVR_BusConfigurationClass<KVR_BusType_ZelNet> {
  using Type = KVR_ZelNetBusConfiguration;
};
template <>
struct KVR_BusConfigurationClass<KVR_BusType_ArtNet> {
  using Type = KVR_ArtNetBusConfiguration;
};

// One step of the CRC-16/CCITT (polynomial 0x1021, most significant bit
// first, table driven): the previous value shifted left by 8, exclusive-or the
// table entry for the high byte of the previous value exclusive-or the byte.
// The caller chooses the start value and keeps the low 16 bits.
KVR_API unsigned KVR_Crc16Ccitt_update(unsigned char byte, unsigned crc);

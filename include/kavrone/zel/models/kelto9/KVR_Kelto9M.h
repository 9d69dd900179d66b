#pragma once

#include <kavrone/runtime/KVR_Export.h>
#include <kavrone/zel/common/KVR_Kelto9Ecc.h>
#include <kavrone/zel/models/kelto9/KVR_Kelto9Facts.h>

#include <cstdint>
#include <string>

// The Kelto9M (product id 0x601, device type 53 "KELTO9M"): one ECDH-keyed
// enciphered universe, computed stand-alone shows, three bytes of port state (16 ports;
// the functions "Next", "Previous", "Dimmer") and the
// 90-byte settings block. Its bootloader is KVR_Kelto9M_BL (0x600).
class KVR_API KVR_Kelto9M : public KVR_Kelto9Ecc<KVR_Kelto9M, 3> {
 public:
  using KVR_PomelDmxUniverse = Universe;

  static constexpr const KVR_UsbModelFacts& Facts = kvr_kelto9_facts::Kelto9M;
  static constexpr uint32_t PortsMask = 0xFFFF;
  static constexpr const char* KeyHolder = "KVR_Kelto9M";
  static constexpr const char* UniverseClassName = "KVR_Kelto9M::KVR_PomelDmxUniverse";
  static constexpr const char* FunctionNames[] = {"Next", "Previous", "Dimmer"};

  KVR_Kelto9M(KVR_UsbTransfert* transfer, KVR_ZelUsbBus* bus);
  ~KVR_Kelto9M() override;
};

// The Kelto9M's bootloader (product id 0x600, device type 52 "KELTO9M_BL").
class KVR_API KVR_Kelto9M_BL : public KVR_Kelto9EccBootloader<KVR_Kelto9M_BL, KVR_Kelto9M, 13> {
 public:
  KVR_Kelto9M_BL(KVR_UsbTransfert* transfer, KVR_ZelUsbBus* bus);
};

extern template class KVR_Kelto9Ecc<KVR_Kelto9M, 3>;

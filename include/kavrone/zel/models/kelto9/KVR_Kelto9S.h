#pragma once

#include <kavrone/runtime/KVR_Export.h>
#include <kavrone/zel/common/KVR_Kelto9Ecc.h>
#include <kavrone/zel/models/kelto9/KVR_Kelto9Facts.h>

#include <cstdint>
#include <string>

// The Kelto9S (product id 0x591, device type 51 "KELTO9S"): one ECDH-keyed
// enciphered universe, computed stand-alone shows, two bytes of port state (8 ports;
// the functions "Next", "Previous", "Dimmer", "Func") and the
// 90-byte settings block. Its bootloader is KVR_Kelto9S_BL (0x590).
class KVR_API KVR_Kelto9S : public KVR_Kelto9Ecc<KVR_Kelto9S, 2> {
 public:
  using KVR_Kelto9SDmxUniverse = Universe;

  static constexpr const KVR_UsbModelFacts& Facts = kvr_kelto9_facts::Kelto9S;
  static constexpr uint32_t PortsMask = 0xFF;
  static constexpr const char* KeyHolder = "KVR_Kelto9S";
  static constexpr const char* UniverseClassName = "KVR_Kelto9S";
  static constexpr const char* FunctionNames[] = {"Next", "Previous", "Dimmer", "Func"};

  KVR_Kelto9S(KVR_UsbTransfert* transfer, KVR_ZelUsbBus* bus);
  ~KVR_Kelto9S() override;
};

// The Kelto9S's bootloader (product id 0x590, device type 50 "KELTO9S_BL").
class KVR_API KVR_Kelto9S_BL : public KVR_Kelto9EccBootloader<KVR_Kelto9S_BL, KVR_Kelto9S, 12> {
 public:
  KVR_Kelto9S_BL(KVR_UsbTransfert* transfer, KVR_ZelUsbBus* bus);
};

extern template class KVR_Kelto9Ecc<KVR_Kelto9S, 2>;

#pragma once

#include <kavrone/runtime/KVR_Export.h>
#include <kavrone/zel/common/KVR_Kelto9Ecc.h>
#include <kavrone/zel/models/pomel1/KVR_Pomel1ADevice.h>
#include <kavrone/zel/models/pomel1/KVR_Pomel1Facts.h>

#include <cstdint>

// A Pomel1A (product id 0x541) whose firmware is older than 0x90 (device
// type 45 "POMEL1A"): 256 stand-alone channels. Its update to a 0x90 image
// ends with this object closed as disconnected (state 10, error 14): the
// bus builds a KVR_Pomel1A for the device that comes back.
class KVR_API KVR_Pomel1ATransition : public KVR_Pomel1ADevice<KVR_Pomel1ATransition> {
 public:
  static constexpr bool Transition = true;
  static constexpr const KVR_UsbModelFacts& Facts = kvr_pomel1_facts::Pomel1ATransition;
  static constexpr const char* UniverseClassName = "KVR_Pomel1ATransition::KVR_PomelDmxUniverse";

  KVR_Pomel1ATransition(KVR_UsbTransfert* transfer, KVR_ZelUsbBus* bus);
  ~KVR_Pomel1ATransition() override;
};

// A Pomel1A with firmware 0x90 or later (device type 46 "POMEL1A"): 512
// stand-alone channels, the key agreed before the generation's
// initialisation, never restarted by a store.
class KVR_API KVR_Pomel1A : public KVR_Pomel1ADevice<KVR_Pomel1A> {
 public:
  static constexpr bool Transition = false;
  static constexpr const KVR_UsbModelFacts& Facts = kvr_pomel1_facts::Pomel1A;
  static constexpr const char* UniverseClassName = "KVR_Pomel1A::KVR_PomelDmxUniverse";

  KVR_Pomel1A(KVR_UsbTransfert* transfer, KVR_ZelUsbBus* bus);
  ~KVR_Pomel1A() override;
};

// The Pomel1A's bootloader (built for product id 0x540, answers 0x510;
// device type 44 "POMEL1A_BL"): the Pomel1A images, each after its 33-byte
// key block.
class KVR_API KVR_Pomel1A_BL : public KVR_Kelto9EccBootloader<KVR_Pomel1A_BL, KVR_Pomel1A, 9> {
 public:
  static constexpr uint16_t AnsweredProductId = 0x510;
  KVR_Pomel1A_BL(KVR_UsbTransfert* transfer, KVR_ZelUsbBus* bus);

  uint32_t getProductId() override { return AnsweredProductId; }
};

extern template class KVR_Pomel1ADevice<KVR_Pomel1ATransition>;
extern template class KVR_Pomel1ADevice<KVR_Pomel1A>;

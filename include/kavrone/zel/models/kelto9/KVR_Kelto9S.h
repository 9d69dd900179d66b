#pragma once

#include <kavrone/runtime/KVR_Export.h>
#include <kavrone/zel/common/KVR_Kelto9Ecc.h>

#include <cstdint>
#include <string>

// The Kelto9S (product id 0x591, device type 51 "KELTO9S"): one ECDH-keyed
// enciphered universe, computed stand-alone shows, two bytes of port state (8 ports;
// the functions "Next", "Previous", "Dimmer", "Func") and the
// 90-byte settings block. Its bootloader is KVR_Kelto9S_BL (0x590).
class KVR_API KVR_Kelto9S : public KVR_Kelto9Ecc<KVR_Kelto9S, 2> {
 public:
  using KVR_Kelto9SDmxUniverse = Universe;

  static constexpr uint16_t ProductId = 0x591;
  static constexpr uint16_t BootloaderProductId = 0x590;
  static constexpr KVR_DeviceTypeId TypeId = 51;
  static constexpr uint32_t MinSerial = 379001;
  static constexpr uint32_t MaxSerial = 420000;
  static constexpr uint32_t PortsMask = 0xFF;
  static constexpr unsigned int FunctionCount = 4;
  static constexpr const char* KeyHolder = "KVR_Kelto9S";
  static constexpr const char* FirmwareHolder = "KVR_Kelto9S_Firmware";
  static constexpr const char* UniverseClassName = "KVR_Kelto9S";
  static const char* const* functionNames();

  KVR_Kelto9S(KVR_UsbTransfert* transfer, KVR_ZelUsbBus* bus);
  ~KVR_Kelto9S() override;
};

// The Kelto9S's bootloader (product id 0x590, device type 50 "KELTO9S_BL").
class KVR_API KVR_Kelto9S_BL : public KVR_Kelto9EccBootloader<KVR_Kelto9S_BL, KVR_Kelto9S> {
 public:
  static constexpr uint16_t ProductId = KVR_Kelto9S::BootloaderProductId;
  static constexpr KVR_DeviceTypeId TypeId = 50;
  static constexpr int ModelNumber = 12;

  KVR_Kelto9S_BL(KVR_UsbTransfert* transfer, KVR_ZelUsbBus* bus);
  ~KVR_Kelto9S_BL() override;
};

extern template class KVR_Kelto9Ecc<KVR_Kelto9S, 2>;
extern template class KVR_Kelto9EccBootloader<KVR_Kelto9S_BL, KVR_Kelto9S>;

#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "kavrone/zel/models/brane5/KVR_Brane5A.h"
#include "kavrone/zel/usb/KVR_UsbCsaDevice.h"
#include "kavrone/zel/usb/KVR_UsbRtc.h"
#include "sim/usb/SimFamilyUsbTransport.h"

// The Brane5A family's USB test variant on the simulator: the block over
// request 0x02, the restart over 0x32, the show memory over 0x15 (install a
// SimShowMemory in the personality) and the clock over 0x07.
class SimBrane5AUsb : public KVR_Brane5A, public SimFamilyUsbTransport, public KVR_UsbCsaDevice, public KVR_UsbRtc {
 public:
  static constexpr uint16_t ProductId = 0x581;
  static constexpr KVR_DeviceTypeId TypeId = 58;

  SimBrane5AUsb(KVR_UsbTransfert* transfer, KVR_ZelUsbBus* bus);
  ~SimBrane5AUsb() override;

  using KVR_Brane5A::m_settingsBlock;

 protected:
  void takeReadBlock(const std::vector<unsigned char>& block) override {
    std::memcpy(m_settingsBlock.data(), block.data(), BlockSize);
  }
};

// The bus's factory for the variant.
KVR_Device* simBrane5AFactory(KVR_UsbTransfert* transfer, KVR_ZelUsbBus* bus);

// Registers the variant for its product id for the holder's lifetime.
class SimBrane5ARegistered {
 public:
  SimBrane5ARegistered();
  ~SimBrane5ARegistered();
  SimBrane5ARegistered(const SimBrane5ARegistered&) = delete;
  SimBrane5ARegistered& operator=(const SimBrane5ARegistered&) = delete;
};

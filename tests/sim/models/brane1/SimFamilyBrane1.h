#pragma once

#include <cstdint>
#include <vector>

#include "kavrone/zel/models/brane1/KVR_Brane1A.h"
#include "kavrone/zel/usb/KVR_UsbRtc.h"
#include "sim/usb/SimFamilyUsbTransport.h"
#include "support/families/Brane1NoShow.h"

// The Brane1A family as a USB model on the simulator: the 96-byte block over
// request 0x02, the restart over 0x32, "Show1\conf.ini" through the USB file
// manager against the simulator's file store, and the clock facet.
class SimBrane1AUsb : public KVR_Brane1A, public SimFamilyUsbTransport, public Brane1NoShow {
 public:
  // A product id the bus builds models for and no stub model takes.
  static constexpr uint16_t ProductId = 0x591;

  SimBrane1AUsb(KVR_UsbTransfert* transfer, KVR_ZelUsbBus* bus);
  ~SimBrane1AUsb() override;

  uint32_t getMinSerialNumber() const override { return 1; }
  uint32_t getMaxSerialNumber() const override { return 0xFFFFFF; }

  using SimFamilyUsbTransport::getInterface;
  bool isInterfaceSupported(KVR_InterfaceType type) const override;
  KVR_Interface* getInterface(KVR_InterfaceType type) override;

  KVR_UsbRtc clock{this};

 protected:
  void takeReadBlock(const std::vector<unsigned char>& block) override { setSettingsBlock(block.data()); }
};

// Lists SimBrane1AUsb for its product id while it lives.
struct SimBrane1Registered {
  SimBrane1Registered();
  ~SimBrane1Registered();
};

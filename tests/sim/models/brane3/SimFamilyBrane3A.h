#pragma once

#include <cstdint>
#include <vector>

#include "sim/usb/SimFamilyUsbTransport.h"
#include "support/families/Brane3AVariants.h"

// The Brane3A's USB test variant on the simulator: the block over request
// 0x02, the restart over 0x32, "Show1\conf.ini" in the simulator's file
// store. The firmware version is the device descriptor's release number.
class SimUsbBrane3A : public Brane3ATestFamily, public SimFamilyUsbTransport {
 public:
  static constexpr uint16_t ProductId = 0x571;

  SimUsbBrane3A(KVR_UsbTransfert* transfer, KVR_ZelUsbBus* bus)
      : KVR_Object("SimUsbBrane3A"), KVR_ZelRtc(this), SimFamilyUsbTransport(constants(), transfer, bus) {}

  // Registered for ProductId while it lives.
  struct Registered {
    Registered();
    ~Registered();
  };

 protected:
  void takeReadBlock(const std::vector<unsigned char>& read) override { setSettingsBlock(read.data()); }

 private:
  static Constants constants() {
    Constants values;
    values.productId = ProductId;
    values.typeId = 60;
    return values;
  }
};

#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "kavrone/zel/models/kelto10/KVR_Kelto10A.h"
#include "kavrone/zel/usb/KVR_UsbCsaDevice.h"
#include "kavrone/zel/usb/KVR_ZelUsbBus.h"
#include "runtime/KVR_Fail.h"
#include "sim/usb/SimFamilyUsbTransport.h"

// The Kelto10A family's USB test variant on the simulator: the settings
// block over request 0x02, the restart over 0x32, the show through the
// USB computed stand-alone facet against the simulator's show memory.
class SimKelto10AUsb : public KVR_Kelto10A, public SimFamilyUsbTransport, public KVR_UsbCsaDevice {
 public:
  // The product id the tests list it under.
  static constexpr uint16_t ProductId = 0x611;

  SimKelto10AUsb(KVR_UsbTransfert* transfer, KVR_ZelUsbBus* bus)
      : KVR_Object("SimKelto10AUsb"),
        KVR_CsaForCsaDevices(this),
        KVR_ZelRtc(this),
        SimFamilyUsbTransport(constants(), transfer, bus),
        KVR_UsbCsaDevice(this) {}
  ~SimKelto10AUsb() override { clearSettingItems(); }

  static KVR_Device* factory(KVR_UsbTransfert* transfer, KVR_ZelUsbBus* bus) {
    return new SimKelto10AUsb(transfer, bus);
  }

  using SimFamilyUsbTransport::getInterface;
  bool isInterfaceSupported(KVR_InterfaceType type) const override {
    return type == KVR_InterfaceType_DmxComputedStandAlone || SimFamilyUsbTransport::isInterfaceSupported(type);
  }
  KVR_Interface* getInterface(KVR_InterfaceType type) override {
    if (type == KVR_InterfaceType_DmxComputedStandAlone) return static_cast<KVR_DmxComputedStandAloneInterface*>(this);
    return SimFamilyUsbTransport::getInterface(type);
  }
  using KVR_Kelto10A::m_settingsBlock;
  using KVR_Kelto10A::storeSettings;

  // The clock itself is not simulated here.
  bool getRtc(RtcData&) override { return KVR_FAIL(KVR_Error_NotSupported, ""); }
  bool setRtc(const RtcData&) override { return KVR_FAIL(KVR_Error_NotSupported, ""); }
  int getDstRuleLevel() override { return 1; }

 protected:
  void takeReadBlock(const std::vector<unsigned char>& block) override {
    std::memcpy(m_settingsBlock.data(), block.data(), BlockSize);
  }

 private:
  static Constants constants() {
    Constants c;
    c.productId = ProductId;
    c.typeId = 60;
    return c;
  }
};

// Lists SimKelto10AUsb under its product id for its lifetime.
struct SimKelto10ARegistered {
  SimKelto10ARegistered() { KVR_ZelUsbBus::registerUsbModel(SimKelto10AUsb::ProductId, &SimKelto10AUsb::factory); }
  ~SimKelto10ARegistered() { KVR_ZelUsbBus::unregisterUsbModel(SimKelto10AUsb::ProductId, &SimKelto10AUsb::factory); }
};

#pragma once

#include <kavrone/runtime/KVR_ErrorCode.h>
#include <kavrone/runtime/KVR_Export.h>
#include <kavrone/runtime/KVR_Object.h>
#include <kavrone/zel/net/KVR_ZelNetBus.h>
#include <kavrone/zel/usb/KVR_ZelUsbAt.h>
#include <kavrone/zel/usb/KVR_ZelUsbEsp82xx.h>

#include <cstdint>

class KVR_FirmwareManagementInterface;

// The ESP82xx Wi-Fi module behind an AT pipe of a USB model (the Kelto10A
// and the Brane5A), between the module's drivers and the model (CRTP): the
// AT bulk pair, and what the model's firmware decides about the module.
//
// Model gives AtOutEndpoint and AtInEndpoint (the AT bulk pair),
// NetworkFirmware (the firmware from which the module has its own restart,
// its state and UPnP), UpnpModuleVersion (the module's own version from
// which it knows the UPnP commands) and ModuleStateText (the error text of
// a firmware that cannot tell the module state). The model constructs the
// virtual bases (KVR_WifiInterface among them) before this class.
template <class Model>
class KVR_API KVR_UsbWifiModule : public KVR_ZelUsbAt, public KVR_ZelUsbEsp82xx {
 public:
  // The AT channel and the module on model's pipe; model's firmware facet
  // hears how a module reflash goes. The virtual bases are the model's to
  // construct (this class is never the most derived one): what is given
  // them here is never used.
  explicit KVR_UsbWifiModule(Model* model)
      : KVR_Object("KVR_UsbWifiModule"),
        KVR_WifiInterface(model),
        KVR_ZelUsbAt(model),
        KVR_ZelUsbEsp82xx(model, static_cast<KVR_ZelUsbAt*>(this), static_cast<KVR_FirmwareManagementInterface*>(model)),
        m_model(model) {}

  // AT pipe.
  uint8_t getAtOutEndpoint() override { return Model::AtOutEndpoint; }
  uint8_t getAtInEndpoint() override { return Model::AtInEndpoint; }

  // Below NetworkFirmware the module restarts with the whole device.
  bool reInitWifi() override {
    if (m_model->getDeviceFirmwareVersion() < Model::NetworkFirmware) return m_model->restart(false, true);
    return KVR_ZelUsbEsp82xx::reInitWifi();
  }
  // 0 with 19 below NetworkFirmware.
  uint32_t getModuleState() override {
    if (m_model->getDeviceFirmwareVersion() < Model::NetworkFirmware) {
      KVR_SET_ERROR(KVR_Error_NotSupported, Model::ModuleStateText);
      return 0;
    }
    return KVR_ZelUsbEsp82xx::getModuleState();
  }
  // NetworkFirmware, a known module version and the module's own version
  // UpnpModuleVersion or more.
  bool isUpnpIgdSupported() override {
    if (m_model->getDeviceFirmwareVersion() < Model::NetworkFirmware) return false;
    ModuleVersion version;
    if (!getModuleVersion(version) || !version.known) return false;
    return version.custom.getValue() >= Model::UpnpModuleVersion;
  }
  // The device's network side, looked for on the LAN by the serial number
  // (KVR_ZelNetBus::findOnNetwork); the value is unused.
  bool checkNetworkConnection(uint32_t) override {
    return KVR_ZelNetBus::findOnNetwork(m_model->getSerialNumber(), nullptr);
  }

 protected:
  // Reflashes the module (updateModuleFirmware); the module's setting items
  // may differ afterwards (UPnP), so the model builds them again on next use.
  bool pReflashModule() {
    if (!updateModuleFirmware()) return false;
    m_model->clearSettingItems();
    return true;
  }

 private:
  Model* const m_model;
};

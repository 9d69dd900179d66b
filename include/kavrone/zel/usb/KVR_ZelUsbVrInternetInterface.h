#pragma once

#include <kavrone/facets/KVR_ZelInternetInterface.h>
#include <kavrone/runtime/KVR_Export.h>
#include <kavrone/zel/usb/KVR_ZelUsbConstantes.h>

#include <cstdint>

class KVR_ZelUsbDevice;

// The Internet facet of a USB device of the maker whose firmware runs the
// UPnP port-mapping client itself: the settings and the answers derived from
// them come from KVR_ZelInternetInterface; the device adds its current UPnP
// state, request 0x54. The including model decides through its overrides of
// isUpnpIgdSupported and isGetUpnpInformationsSupported whether UPnP is
// offered (both false here).
//
// The device lock is held only around the one request.
class KVR_API KVR_ZelUsbVrInternetInterface : public KVR_ZelInternetInterface, public KVR_ZelUsbConstantes {
 public:
  // The UPnP state's size on the wire.
  static constexpr uint32_t UpnpStateLength = 20;

  explicit KVR_ZelUsbVrInternetInterface(KVR_ZelUsbDevice* device);
  ~KVR_ZelUsbVrInternetInterface() override;

  // The device does not report an Internet status over USB: false; the
  // address and the port record error 19 and give no address and 0.
  bool getInternetStatus() override { return false; }
  KVR_HostAddress getInternetStatusAddress() override;
  uint16_t getInternetStatusPort() override;
  // Without support 19; a null record 24; else the record is cleared and
  // filled field by field from request 0x54, and stays cleared when the
  // read fails.
  bool getUpnpInformations(UpnpInformations* informations) override;

  KVR_ZelUsbDevice* getUsbDevice() const { return m_device; }

 private:
  KVR_ZelUsbDevice* m_device;
};

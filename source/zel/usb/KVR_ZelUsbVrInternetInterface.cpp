#include "kavrone/zel/usb/KVR_ZelUsbVrInternetInterface.h"

#include <cstring>

#include "kavrone/runtime/values/KVR_Endian.h"
#include "kavrone/zel/usb/KVR_ZelUsbDevice.h"
#include "runtime/KVR_Fail.h"
#include "zel/usb/KVR_UsbFacetRequest.h"

namespace {

uint16_t u16At(const uint8_t* bytes, uint32_t offset) {
  return KVR_Endian_Uint16FromBytes(bytes[offset], bytes[offset + 1], LittleEndian);
}

}  // namespace

KVR_ZelUsbVrInternetInterface::KVR_ZelUsbVrInternetInterface(KVR_ZelUsbDevice* device)
    : KVR_Object("KVR_ZelVrUsbInternetInterface"), KVR_ZelInternetInterface(device), m_device(device) {}

KVR_ZelUsbVrInternetInterface::~KVR_ZelUsbVrInternetInterface() = default;

KVR_HostAddress KVR_ZelUsbVrInternetInterface::getInternetStatusAddress() {
  KVR_SET_ERROR(KVR_Error_NotSupported, "");
  return KVR_HostAddress::NoAddress();
}

uint16_t KVR_ZelUsbVrInternetInterface::getInternetStatusPort() {
  KVR_SET_ERROR(KVR_Error_NotSupported, "");
  return 0;
}

bool KVR_ZelUsbVrInternetInterface::getUpnpInformations(UpnpInformations* informations) {
  if (!isGetUpnpInformationsSupported()) return KVR_FAIL(KVR_Error_NotSupported, "");
  if (!informations) return KVR_FAIL(KVR_Error_UsageError, "No UPnP record to fill");
  std::memset(informations, 0, sizeof *informations);
  uint8_t state[UpnpStateLength] = {};
  if (!kvrReadFacetRequest(m_device, RequestUpnpState, state, UpnpStateLength, KVR_StallMeaning::UsbError)) {
    return false;
  }
  // Bytes 10, 11 and 17 are reserved on the wire.
  informations->flag = state[0];
  informations->state = state[1];
  informations->number1 = u16At(state, 2);
  informations->publicTcpPort = u16At(state, 4);
  informations->number3 = u16At(state, 6);
  informations->publicUdpPort = u16At(state, 8);
  informations->publicIpAddress = KVR_Endian_Uint32FromBytes(state[12], state[13], state[14], state[15], LittleEndian);
  informations->value8 = state[16];
  informations->value16 = u16At(state, 18);
  return true;
}

#pragma once

#include <kavrone/core/KVR_Interface.h>
#include <kavrone/runtime/KVR_Export.h>
#include <kavrone/runtime/values/KVR_HostAddress.h>
#include <kavrone/runtime/values/KVR_WString.h>

#include <cstdint>
#include <string>

// Reaching a device from the Internet: the remote-access port and
// passwords, and UPnP port mapping on the local router. The device families
// supply the abstract operations.
class KVR_API KVR_InternetInterface : public KVR_Interface {
 public:
  // An action sent to the router's Internet Gateway Device service.
  using UpnpIgdAction = int32_t;
  // The state of the device's UPnP client.
  using UpnpClientState = int32_t;
  // An action error of the router's WANIPConnection service (401 to 1000).
  using UpnpErrorCode = int32_t;

  // The UPnP state a device reports, in the device's own field order and widths.
  struct UpnpInformations {
    uint8_t flag;
    uint8_t state;
    uint16_t number1;
    uint16_t publicTcpPort;
    uint16_t number3;
    uint16_t publicUdpPort;
    // The public IPv4 address, in the form of KVR_HostAddress::toIPv4Address.
    uint32_t publicIpAddress;
    uint8_t value8;
    uint16_t value16;
  };

  ~KVR_InternetInterface() override = default;

  std::string getInterfaceName() const override { return "Internet"; }
  // Status queries the device families answer.
  virtual bool getInternetStatus() = 0;
  virtual KVR_HostAddress getInternetStatusAddress() = 0;
  virtual uint16_t getInternetStatusPort() = 0;
  virtual void setPassword(const std::string& user, const KVR_WString& password) = 0;
  virtual void setInternetEnabled(bool enabled) = 0;
  virtual uint16_t getPort() = 0;
  virtual void setPort(uint16_t port) = 0;
  virtual bool isUpnpIgdSupported() { return false; }
  virtual bool isUpnpIgdEnabled() = 0;
  virtual bool setUpnpIgdEnabled(bool enabled) = 0;
  virtual uint16_t getPublicTcpPort() = 0;
  virtual bool setPublicTcpPort(uint16_t port) = 0;
  virtual uint16_t getPublicUdpPort() = 0;
  virtual bool setPublicUdpPort(uint16_t port) = 0;
  virtual KVR_HostAddress getPublicIpAddress() = 0;
  virtual bool isGetUpnpInformationsSupported() { return false; }
  // Error 19, false here.
  virtual bool getUpnpInformations(UpnpInformations* informations);
  virtual bool getPassword(const std::string& user, KVR_WString& password) = 0;

  // "AddPortMapping" and the other action names; "Unknown" for any other value.
  static std::string upnpActionToString(UpnpIgdAction action);
  // "Disabled", "Idle", "Running", "Done", else "Failed".
  static std::string upnpClientStateToString(UpnpClientState state);
  // The service's error names; "Unknown" for any other value.
  static std::string upnpErrorCodeToString(UpnpErrorCode code);

 protected:
  KVR_InternetInterface() : KVR_Interface(KVR_InterfaceType_Internet) {}
};

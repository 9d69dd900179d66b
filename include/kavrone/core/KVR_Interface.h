#pragma once

#include <kavrone/runtime/KVR_Export.h>

#include <cstdint>
#include <string>

// Identifies a capability facet of a device. A plain 32-bit integer; the
// facet class of each value is given by KVR_InterfaceClass below.
using KVR_InterfaceType = int32_t;

enum : KVR_InterfaceType {
  KVR_InterfaceType_Usb = 0,
  KVR_InterfaceType_Ethernet = 1,
  KVR_InterfaceType_ArtNet = 2,
  KVR_InterfaceType_DmxIo = 3,
  KVR_InterfaceType_IoPort = 4,
  KVR_InterfaceType_DmxComputedStandAlone = 5,
  KVR_InterfaceType_DmxSampledStandAlone = 6,
  KVR_InterfaceType_Rtc = 8,
  KVR_InterfaceType_FirmwareManagement = 10,
  KVR_InterfaceType_Bootloader = 11,
  KVR_InterfaceType_RemoteControl = 14,
  KVR_InterfaceType_ZelSettings = 15,
  KVR_InterfaceType_FileManager = 16,
  KVR_InterfaceType_VirtualArtNet = 18,
  KVR_InterfaceType_Dali = 20,
  KVR_InterfaceType_Internet = 21,
  KVR_InterfaceType_Wifi = 22,
  KVR_InterfaceType_At = 23,
  KVR_InterfaceType_IoDisk = 24,
  KVR_InterfaceType_ZelFatFsFileManager = 25,
};

// Base of every capability facet. A device class joins the facets it has and
// hands each out through KVR_Device::getInterface(type).
class KVR_API KVR_Interface {
 public:
  explicit KVR_Interface(KVR_InterfaceType type) : m_type(type) {}
  virtual ~KVR_Interface() = default;

  // The facet's display name.
  virtual std::string getInterfaceName() const = 0;

  KVR_InterfaceType getInterfaceType() const { return m_type; }

 private:
  KVR_InterfaceType m_type;
};

class KVR_UsbInterface;
class KVR_EthernetInterface;
class KVR_ArtNetInterface;
class KVR_DmxIoInterface;
class KVR_IoPortInterface;
class KVR_DmxComputedStandAloneInterface;
class KVR_DmxSampledStandAloneInterface;
class KVR_RtcInterface;
class KVR_FirmwareManagementInterface;
class KVR_BootloaderInterface;
class KVR_RemoteControlInterface;
class KVR_ZelSettingsInterface;
class KVR_FileManagerInterface;
class KVR_VirtualArtNetInterface;
class KVR_DaliInterface;
class KVR_InternetInterface;
class KVR_WifiInterface;
class KVR_AtInterface;
class KVR_IoDiskInterface;
class KVR_ZelFatFsFileManagerInterface;

// The facet class that KVR_Device::getInterface<N>() returns for type N. The
// typed getter needs the class's own header where it is used.
template <KVR_InterfaceType N>
struct KVR_InterfaceClass;

#define KVR_INTERFACE_CLASS(number, facet) \
  template <>                              \
  struct KVR_InterfaceClass<number> {      \
    using Type = facet;                    \
  }

KVR_INTERFACE_CLASS(0, KVR_UsbInterface);
KVR_INTERFACE_CLASS(1, KVR_EthernetInterface);
KVR_INTERFACE_CLASS(2, KVR_ArtNetInterface);
KVR_INTERFACE_CLASS(3, KVR_DmxIoInterface);
KVR_INTERFACE_CLASS(4, KVR_IoPortInterface);
KVR_INTERFACE_CLASS(5, KVR_DmxComputedStandAloneInterface);
KVR_INTERFACE_CLASS(6, KVR_DmxSampledStandAloneInterface);
KVR_INTERFACE_CLASS(8, KVR_RtcInterface);
KVR_INTERFACE_CLASS(10, KVR_FirmwareManagementInterface);
KVR_INTERFACE_CLASS(11, KVR_BootloaderInterface);
KVR_INTERFACE_CLASS(14, KVR_RemoteControlInterface);
KVR_INTERFACE_CLASS(15, KVR_ZelSettingsInterface);
KVR_INTERFACE_CLASS(16, KVR_FileManagerInterface);
KVR_INTERFACE_CLASS(18, KVR_VirtualArtNetInterface);
KVR_INTERFACE_CLASS(20, KVR_DaliInterface);
KVR_INTERFACE_CLASS(21, KVR_InternetInterface);
KVR_INTERFACE_CLASS(22, KVR_WifiInterface);
KVR_INTERFACE_CLASS(23, KVR_AtInterface);
KVR_INTERFACE_CLASS(24, KVR_IoDiskInterface);
KVR_INTERFACE_CLASS(25, KVR_ZelFatFsFileManagerInterface);

#undef KVR_INTERFACE_CLASS

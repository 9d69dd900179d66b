#pragma once

#include <kavrone/runtime/KVR_Export.h>
#include <kavrone/runtime/values/KVR_Variant.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

class KVR_WifiEsp82xx;
class KVR_ZelInternetInterface;

// The network settings of the families whose devices carry the ESP82xx
// Wi-Fi module: the "Ethernet" items (ids 11 to 16) answered partly from the
// settings block and partly by the module, and the LAN and remote-access
// items (ids 17 to 24) kept in the settings block. The families differ only
// in where the fields lie in their blocks (Layout).
//
// A family's setting-item changer hands these ids over:
//   ids 11 to 16 and 27 -> pGetIpSettingValue / pSetIpSettingValue, with the device's
//                          KVR_WifiEsp82xx part (27 is accepted and ignored);
//   ids 17 to 24        -> pGetWifiSettingValue / pSetWifiSettingValue, with the
//                          device's KVR_ZelInternetInterface part;
// then marks its settings changed after a set, as for any other id. The
// record is the family's block copy; nothing reaches the device until the
// family stores its settings. Any other id is ignored (a read leaves the
// variant as the caller gave it).
//
// Passwords are stored as UTF-8, at most PasswordWidth bytes cut at the last
// whole character, the rest of the field zeroed; they are never logged.
//
// Threads: called on the host's threads through the setting items. The
// module operations hold the owner device's lock for each module exchange
// (so they are refused, error 63, on the device's delivery thread); the
// record is guarded as the family guards its block.
class KVR_API KVR_FamilyNetworkSettings {
 public:
  // Byte offsets in the family's settings block.
  struct Layout {
    uint32_t ethernetEnabled;         // byte, non-zero = enabled
    uint32_t remoteFlags;             // bit 0 remote access, bit 1 UPnP IGD
    uint32_t lanFlags;                // bit 0 LAN usage
    uint32_t softwarePasswordLength;  // byte, 0 to PasswordWidth
    uint32_t remotePasswordLength;    // byte, 0 to PasswordWidth
    uint32_t softwarePassword;        // PasswordWidth bytes, UTF-8, not terminated
    uint32_t remotePassword;          // PasswordWidth bytes, UTF-8, not terminated
    uint32_t remotePort;              // u16
    uint32_t publicTcpPort;           // u16
    uint32_t publicUdpPort;           // u16
    // One past the last byte the layout touches.
    constexpr uint32_t end() const;
  };
  static constexpr uint32_t PasswordWidth = 32;
  static constexpr Layout Kelto10ALayout{92, 127, 128, 129, 130, 131, 163, 195, 197, 89};
  static constexpr Layout Brane5ALayout{98, 133, 134, 135, 136, 137, 169, 201, 203, 205};

  explicit constexpr KVR_FamilyNetworkSettings(const Layout& layout) : m_layout(layout) {}

  // Whether the id belongs to the module's items (11 to 16, 27) or to the
  // Internet items (17 to 24).
  static bool isIpSetting(uint32_t id);
  static bool isInternetSetting(uint32_t id);

  // 11: the block's enable byte; 12: the module's current station DHCP state
  // (false when the module cannot tell); 13 to 15: the saved station address,
  // mask and gateway as a 32-bit value (an unsigned-int variant), or a
  // host-address variant holding no address while the module cannot tell;
  // 16: the station MAC as bytes (none while the module cannot tell).
  void pGetIpSettingValue(KVR_WifiEsp82xx& wifi, const uint8_t* record, uint32_t id, KVR_Variant& value);
  // 11: the enable byte; 12: the module's station DHCP state (current
  // setting); 13 to 15: the module's saved station configuration with that
  // one address replaced (an IPv4 host address or its 32-bit value); 16 and
  // 27: nothing.
  void pSetIpSettingValue(KVR_WifiEsp82xx& wifi, uint8_t* record, uint32_t id, const KVR_Variant& value);

  // 17, 18, 24: the flag bits as bools; 19, 21: the passwords as wide
  // strings (19 empty while its first byte is 0); 20: the remote port; 22,
  // 23: the public TCP and UDP ports, taken from the module's UPnP state
  // while UPnP IGD is on (the stored port when that cannot be read).
  void pGetWifiSettingValue(KVR_ZelInternetInterface& internet, const uint8_t* record, uint32_t id, KVR_Variant& value);
  // Stores into the record; 24 then shows the ports of the new UPnP state
  // on the facet's items.
  void pSetWifiSettingValue(KVR_ZelInternetInterface& internet, uint8_t* record, uint32_t id, const KVR_Variant& value);

  // Zeroes both passwords and their lengths in a block of length bytes that
  // leaves the process (a hand-over to another library instance).
  void clearPasswords(uint8_t* record, size_t length) const;

  // The next read of items 22 to 24 first brings the facet's port items in
  // line with the UPnP flag of the record (after the block was read again).
  void requestItemRefresh() { m_refreshPending = true; }

 private:
  // The facet's port items follow the UPnP flag; their own echo of the
  // values is not stored (it would replace the user's ports with the
  // router's).
  void pRefreshItems(KVR_ZelInternetInterface& internet, bool upnpActive);

  const Layout m_layout;
  std::atomic<bool> m_refreshPending{true};
  std::atomic<bool> m_refreshing{false};
};

constexpr uint32_t KVR_FamilyNetworkSettings::Layout::end() const {
  uint32_t last = 0;
  for (uint32_t byteField : {ethernetEnabled, remoteFlags, lanFlags, softwarePasswordLength, remotePasswordLength}) {
    last = byteField + 1 > last ? byteField + 1 : last;
  }
  for (uint32_t wordField : {remotePort, publicTcpPort, publicUdpPort}) {
    last = wordField + 2 > last ? wordField + 2 : last;
  }
  for (uint32_t text : {softwarePassword, remotePassword}) {
    last = text + PasswordWidth > last ? text + PasswordWidth : last;
  }
  return last;
}

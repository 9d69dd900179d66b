#pragma once

#include <kavrone/runtime/KVR_ApiObject.h>
#include <kavrone/runtime/KVR_Export.h>
#include <kavrone/runtime/values/KVR_HostAddress.h>

#include <cstdint>
#include <string>
#include <vector>

// One local IPv4 adapter: its name, first address with its mask, and its
// hardware address.
class KVR_API KVR_Network : public KVR_ApiObject {
 public:
  KVR_Network();
  KVR_Network(const std::string& name, const KVR_HostAddress& address, const KVR_HostAddress& mask,
              const std::vector<uint8_t>& mac);
  KVR_Network(const KVR_Network& other);
  KVR_Network& operator=(const KVR_Network& other);
  ~KVR_Network() override;

  const std::string& getName() const { return m_name; }
  const KVR_HostAddress& getAddress() const { return m_address; }
  const KVR_HostAddress& getNetworkMask() const { return m_mask; }
  const std::vector<uint8_t>& getMacAddress() const { return m_mac; }

  // Address OR the complement of the mask; no address unless both are IPv4.
  KVR_HostAddress getNetworkBroadcastAddress() const;
  KVR_HostAddress getNetworkBordcastAddress() const { return getNetworkBroadcastAddress(); }
  bool isLoopBack() const;
  // host AND mask equals address AND mask (both IPv4).
  bool isReachable(const KVR_HostAddress& host) const;

  // "00:1A:2B" style; "Invalid Mac Address" for no bytes.
  static std::string stringifyMac(std::vector<uint8_t> mac);

  // Same address and same mask.
  bool operator==(const KVR_Network& other) const;

 private:
  std::string m_name;
  KVR_HostAddress m_address;
  KVR_HostAddress m_mask;
  std::vector<uint8_t> m_mac;
};

#pragma once

#include <kavrone/net/KVR_Network.h>
#include <kavrone/net/KVR_Socket.h>
#include <kavrone/runtime/KVR_ApiObject.h>
#include <kavrone/runtime/KVR_Export.h>
#include <kavrone/runtime/KVR_ReadWriteLock.h>
#include <kavrone/runtime/values/KVR_HostAddress.h>
#include <kavrone/runtime/values/KVR_WString.h>

#include <atomic>
#include <list>
#include <string>
#include <vector>

// The machine's IPv4 networks in use, and what the library asks of them:
// reachability of a host, the machine's own addresses, LAN availability,
// the public address and the reachability of the maker's server.
//
// Any thread may call it. Networks are handed out as pointers that stay
// valid for the manager's life: a network once seen is never removed, only
// left out of the used list while its adapter is gone. Lock order: the
// server-reachability lock before the list lock, never the reverse.
class KVR_API KVR_NetworksManager : public KVR_ApiObject {
 public:
  KVR_NetworksManager();
  ~KVR_NetworksManager() override;
  KVR_NetworksManager(const KVR_NetworksManager&) = delete;
  KVR_NetworksManager& operator=(const KVR_NetworksManager&) = delete;

  // With refresh, re-reads the adapters first. When the system cannot list
  // them (at the descriptor limit, error 53; out of memory, 11) the lists
  // stay as they were, with the error recorded: a failed query is no
  // evidence that the networks went away, and the next refresh that
  // succeeds brings the list up to date.
  std::list<const KVR_Network*> getUsedNetworks(bool refresh);
  std::list<const KVR_Network*> getUsedNetworks() const;
  // The directed broadcast address (host order) of each used IPv4 network,
  // in the used list's order, into addresses up to capacity; answers how
  // many there are (more than capacity: the rest were left out). Nothing is
  // allocated: the broadcast of every frame goes through it.
  size_t getUsedBroadcastAddresses(uint32_t* addresses, size_t capacity) const;
  std::list<const KVR_Network*> getReachableNetworks(const KVR_HostAddress& host) const;
  bool haveReachableNetworks(const KVR_HostAddress& host) const;
  bool isMineIpAddress(const KVR_HostAddress& address) const;
  // The mask of the first network that reaches host; for an unreached 2.x or
  // 10.x host, that first byte followed by 255.255.255; else no address.
  KVR_HostAddress getNetworkMaskForAddress(const KVR_HostAddress& host) const;

  // The system's adapters with an IPv4 address (loopback left out); the
  // caller deletes the vector. Null (error 11) when memory ran out; empty,
  // with the system's error recorded, when the system could not list them.
  static std::vector<KVR_Network>* getLocalNetworks();
  // Whether the machine is connected to a network. When the system cannot
  // tell (at the descriptor limit), the last answer it gave (true before
  // any), with the system's error recorded: an enumeration then tries, and
  // fails with what its sockets meet, rather than skipping as if offline.
  bool isLanAvailable() const;
  bool isWanAvailable() const;

  // Host of the outside service that answers GET "/plain" on port 80 with
  // the caller's public address. Empty (the default) turns the query off.
  void setPublicAddressEchoHost(const KVR_WString& host);
  KVR_WString getPublicAddressEchoHost() const;
  // The machine's address as seen from the Internet, or no address.
  KVR_HostAddress getInternetVisibleAddress();

  // Whether the maker's server answers and accepts this library's version.
  // Probed once, then cached until force asks again.
  bool isKvrBrevandolegroupComReachable(bool force);

  // Whether a firewall rule stops the program's traffic on port/protocol.
  // This system has no firewall policy of its own to read: always true,
  // description unchanged.
  static bool checkFirewallRules(unsigned int port, KVR_Socket::Protocol protocol, KVR_WString& description);

 private:
  struct Known {
    KVR_Network network;
    bool gone;
  };

  void pRefresh();
  bool pProbe();

  std::list<Known> m_known;
  std::list<const KVR_Network*> m_used;
  mutable KVR_ReadWriteLock m_listLock;
  KVR_ReadWriteLock m_cacheLock;
  bool m_reachable = false;
  bool m_probed = false;
  KVR_WString m_echoHost;  // guarded by m_listLock
  mutable std::atomic<bool> m_lanAvailable{true};  // the system's last answer
};

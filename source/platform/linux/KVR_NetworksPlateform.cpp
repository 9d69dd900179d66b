#include "net/KVR_NetworksPlateform.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <netinet/in.h>
#include <netpacket/packet.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>

namespace {

KVR_NetworkAdapterInfo::Kind kindOf(unsigned int type) {
  switch (type) {
    case ARPHRD_ETHER:
    case ARPHRD_IEEE80211:
      return KVR_NetworkAdapterInfo::Kind::Kept;
    case ARPHRD_LOOPBACK:
    case ARPHRD_PPP:
    case ARPHRD_SLIP:
    case ARPHRD_CSLIP:
    case ARPHRD_SLIP6:
    case ARPHRD_CSLIP6:
    case ARPHRD_FDDI:
    case ARPHRD_IEEE802_TR:
    case ARPHRD_NONE:
    case ARPHRD_VOID:
      return KVR_NetworkAdapterInfo::Kind::Skipped;
    default:
      return KVR_NetworkAdapterInfo::Kind::Unknown;
  }
}

// Adapters from getifaddrs: the packet entry gives the hardware type and
// address, the first IPv4 entry the address and mask.
class SystemNetworks : public KVR_NetworksPlateform {
 public:
  Listing listAdapters(std::vector<KVR_NetworkAdapterInfo>& adapters, unsigned int& systemError) override {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) {
      systemError = static_cast<unsigned int>(errno);
      return systemError == ENOMEM ? Listing::OutOfMemory : Listing::Failed;
    }
    std::map<std::string, size_t> index;
    std::vector<bool> hasAddress;
    auto entryFor = [&](const char* name) -> KVR_NetworkAdapterInfo& {
      auto found = index.find(name);
      if (found != index.end()) return adapters[found->second];
      index[name] = adapters.size();
      adapters.push_back(KVR_NetworkAdapterInfo{});
      hasAddress.push_back(false);
      adapters.back().name = name;
      return adapters.back();
    };
    // Packet entries come first, in interface order, so adapters keep it.
    for (ifaddrs* entry = list; entry; entry = entry->ifa_next) {
      if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_PACKET) continue;
      const auto* link = reinterpret_cast<const sockaddr_ll*>(entry->ifa_addr);
      KVR_NetworkAdapterInfo& adapter = entryFor(entry->ifa_name);
      adapter.systemType = link->sll_hatype;
      adapter.kind =
          (entry->ifa_flags & IFF_LOOPBACK) ? KVR_NetworkAdapterInfo::Kind::Skipped : kindOf(link->sll_hatype);
      adapter.mac.assign(link->sll_addr, link->sll_addr + std::min<size_t>(link->sll_halen, sizeof link->sll_addr));
    }
    for (ifaddrs* entry = list; entry; entry = entry->ifa_next) {
      if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET) continue;
      auto found = index.find(entry->ifa_name);
      // An address without a packet entry belongs to no hardware adapter.
      if (found == index.end() || hasAddress[found->second]) continue;
      KVR_NetworkAdapterInfo& adapter = adapters[found->second];
      hasAddress[found->second] = true;
      adapter.address = ntohl(reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr.s_addr);
      if (entry->ifa_netmask)
        adapter.mask = ntohl(reinterpret_cast<const sockaddr_in*>(entry->ifa_netmask)->sin_addr.s_addr);
    }
    freeifaddrs(list);
    return Listing::Ok;
  }

  Listing isNetworkAlive(bool& answer, unsigned int& systemError) override {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) {
      systemError = static_cast<unsigned int>(errno);
      return systemError == ENOMEM ? Listing::OutOfMemory : Listing::Failed;
    }
    bool alive = false;
    for (ifaddrs* entry = list; entry && !alive; entry = entry->ifa_next) {
      if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET) continue;
      unsigned int flags = entry->ifa_flags;
      alive = (flags & IFF_UP) && (flags & IFF_RUNNING) && !(flags & IFF_LOOPBACK);
    }
    freeifaddrs(list);
    answer = alive;
    return Listing::Ok;
  }
};

}  // namespace

KVR_NetworksPlateform& KVR_NetworksPlateform::system() {
  static SystemNetworks* source = new SystemNetworks;
  return *source;
}

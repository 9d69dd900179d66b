// libFuzzer target: Art-Net bus dispatch to nodes. The input is a run of
// records, each one datagram handed to the bus as its receive thread hands
// it on, from one of four senders: discovery turns poll replies into remote
// nodes (during an enumeration, or through a hot-plug listener), which then
// take their own ArtPollReply, ArtDmx and ArtIpProgReply, and three virtual
// nodes answer ArtPoll and take ArtDmx into their ports.
//
// Record: one control byte (bits 0-1 the sender, bit 2 as during an
// enumeration, bit 3 the hot-plug listener accepts a new node), the length
// in two bytes, most significant first (at most 1022 are taken, as the
// receive loop does), then the datagram. A first control byte with bit 7 set
// ends the run with the pruning the library does after its adapters changed.
//
// The bus is told it is going before its first use: it opens no socket and
// starts no thread, and the nodes' sends fail as they would without one. The
// adapters are scripted (127.0.0.1/8), so the run does not depend on the
// machine's.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kavrone/artnet/KVR_ArtNetBus.h"
#include "kavrone/artnet/KVR_VirtualArtNetDevice.h"
#include "kavrone/core/KVR_Kavrone.h"
#include "kavrone/net/KVR_NetworksManager.h"
#include "support/FakeArtNetPeer.h"
#include "support/FakeNetworks.h"

namespace {

constexpr size_t MaxDatagram = 1022;

// The machine's own address, two hosts of its network, and one no adapter
// reaches.
const KVR_HostAddress kSenders[4] = {KVR_HostAddress(127, 0, 0, 1), KVR_HostAddress(127, 0, 0, 2),
                                     KVR_HostAddress(127, 0, 0, 3), KVR_HostAddress(10, 1, 2, 3)};

class FuzzBus : public KVR_ArtNetBus {
 public:
  FuzzBus() : KVR_Object("FuzzBus") { pAboutToBeDestroyed(); }
  void announce() { pAnnounceVirtualDevices(); }
  void dispatch(const std::vector<uint8_t>& datagram, const KVR_HostAddress& sender, bool enumerating) {
    m_enumerating = enumerating;
    pHandleDatagram(datagram, sender);
    m_enumerating = false;
  }
};

KVR_VirtualArtNetDevice* virtualNode(FuzzBus& bus, const KVR_HostAddress& address) {
  return static_cast<KVR_VirtualArtNetDevice*>(bus.addVirtualDevice(address, KVR_HostAddress(255, 0, 0, 0)));
}

FakeNetworks* g_networks = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_networks = new FakeNetworks;  // kept for the process: the seam stays installed
  g_networks->set({FakeNetworks::ethernet("lo", 0x7F000001, 0xFF000000)});
  KVR_Kavrone::getInstance().getNetworksManager().getUsedNetworks(true);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ArtNetHotPlugAnswer accepting;
  auto bus = std::make_unique<FuzzBus>();
  bus->addCallBackHotPlug(&accepting);

  // One that answers polls, one that listens to the network's broadcasts
  // and makes ports, one with fixed ports only (two on the same address).
  KVR_VirtualArtNetDevice* answering = virtualNode(*bus, kSenders[0]);
  answering->setReplyToPool(true);
  answering->setMac(0, {0x02, 0x00, 0x00, 0x00, 0x00, 0x01});
  virtualNode(*bus, KVR_HostAddress(127, 255, 255, 255));
  KVR_VirtualArtNetDevice* fixed = virtualNode(*bus, KVR_HostAddress(127, 0, 0, 9));
  fixed->setAutomaticPortCreation(false);
  fixed->addNewPort(KVR_ArtNetTypesAndConstants::Dmx512, true, 0x0001, false, 0);
  fixed->addNewPort(KVR_ArtNetTypesAndConstants::Dmx512, true, 0x0001, true, 0x0002);
  fixed->getDmxUniverse(0);
  bus->announce();

  const bool prune = size > 0 && (data[0] & 0x80) != 0;
  std::vector<uint8_t> datagram;
  size_t at = 0;
  while (size - at >= 3) {
    const uint8_t control = data[at];
    size_t length = (static_cast<size_t>(data[at + 1]) << 8) | data[at + 2];
    at += 3;
    length = std::min({length, size - at, MaxDatagram});
    datagram.assign(data + at, data + at + length);
    at += length;
    accepting.accept = (control & 0x08) != 0;
    bus->dispatch(datagram, kSenders[control & 0x03], (control & 0x04) != 0);
  }
  if (prune) {
    g_networks->set({FakeNetworks::ethernet("lo", 0x0A000001, 0xFFFFFF00)});
    KVR_Kavrone::getInstance().getNetworksManager().getUsedNetworks(true);
    accepting.accept = true;
    bus->networksChanged(false);
    g_networks->set({FakeNetworks::ethernet("lo", 0x7F000001, 0xFF000000)});
    KVR_Kavrone::getInstance().getNetworksManager().getUsedNetworks(true);
  }
  bus->removeCallBackHotPlug(&accepting);
  bus.reset();
  return 0;
}

// Discovery of the Art-Net bus: enumeration, the poll-reply handlers, the
// node factory and the pruning of nodes no adapter reaches any more.
#include <algorithm>
#include <cstdlib>
#include <new>
#include <string>

#include "artnet/KVR_ArtNetPackets.h"
#include "core/KVR_BusContext.h"
#include "kavrone/artnet/KVR_ArtNetBus.h"
#include "kavrone/artnet/KVR_ArtNetDevice.h"
#include "kavrone/artnet/KVR_VirtualArtNetDevice.h"
#include "kavrone/net/KVR_Network.h"
#include "kavrone/net/KVR_NetworksManager.h"
#include "kavrone/runtime/KVR_HighResolutionTimer.h"
#include "kavrone/runtime/KVR_MutexLocker.h"
#include "kavrone/runtime/KVR_RWLLocker.h"
#include "runtime/KVR_Fail.h"

namespace P = KVR_ArtNetPackets;

namespace {

// Passes of one ArtPoll. With the pause of 20 to 43 ms after each, three passes hold the caller
// for 60 to 129 ms plus the sends.
constexpr int PollPasses = 3;
// Upper limit of the wait in delay(). It is tested once per step, so the wait can overrun by about
// one step.
constexpr uint64_t OwnPollWaitMs = 100;
constexpr uint64_t OwnPollStepMs = 10;
// Offset of the MAC in a poll reply, the same place where buildPollReply writes it.
constexpr size_t MacOffset = 201;

// The dotted address without the port a received address carries.
std::string dotted(const KVR_HostAddress& address) {
  return KVR_HostAddress(address.toIPv4Address()).toString();
}

}  // namespace

bool KVR_ArtNetBus::enumerate(bool, bool, bool) {
  // Without a LAN this counts as success, and the device list is left as it was.
  if (!getContext().networksManager().isLanAvailable()) return true;
  // Held through the whole enumeration, its sleeps included, so other users of the bus mutex wait
  // that long.
  KVR_MutexLocker locker(this);
  try {
    return pEnumerate();
  } catch (const std::bad_alloc&) {
    // The bus is left as after an enumeration that could not send.
    m_enumerating = false;
    // Announcing can run out of memory too. The second exception is swallowed so that the caller
    // still gets the OutOfMemory error.
    try {
      pAnnounceVirtualDevices();
    } catch (const std::bad_alloc&) {
    }
    return KVR_FAIL(KVR_Error_OutOfMemory, "");
  }
}

bool KVR_ArtNetBus::pEnumerate() {
  if (getDeviceCount() != 0) clearDeviceList();
  pKeepVirtualNodesTakingDmx();
  closeAndCleanDeviceList();
  // Raised before the first poll, because a reply can arrive while the later passes are still
  // going out, and pReportUnreachableNode stays silent when the flag is down.
  m_enumerating = true;
  const bool sent = pBroadcastArtPoll();
  pAnnounceVirtualDevices();
  if (!sent) {
    logErrorLine("[KVR_ArtNetBus::enumerate] sendPool failed");
    m_enumerating = false;
    return false;
  }
  // The time nodes get to answer. The flag stays up until it has passed, so late replies still
  // count as part of this enumeration.
  KVR_Thread::msleep(m_enumerationDelay.load(), false);
  m_enumerating = false;
  return true;
}

bool KVR_ArtNetBus::pBroadcastArtPoll() {
  const auto packet = P::buildPoll(6);
  if (!getSocket()) return false;
  bool sent = true;
  // The first failed pass ends the loop and gives the result. The pause follows each pass,
  // including the last or failed one.
  for (int pass = 0; pass < PollPasses && sent; ++pass) {
    sent = broadcast(packet.data(), static_cast<unsigned int>(packet.size()), this);
    KVR_Thread::msleep(static_cast<unsigned long long>(std::rand() % 24 + 20), false);
  }
  return sent;
}

uint32_t KVR_ArtNetBus::delay() {
  KVR_HighResolutionTimer timer;
  // Waits for an own poll that no earlier call has acknowledged. With 4 acknowledged, a count of 5
  // ends the wait and 5 is returned; if none comes in time, 4 is returned again.
  while (m_ownPollCount.load() <= m_acknowledgedOwnPollCount.load() && timer.getElapsedMilliSeconds() < OwnPollWaitMs)
    KVR_Thread::msleep(OwnPollStepMs, false);
  const uint32_t count = m_ownPollCount.load();
  m_acknowledgedOwnPollCount = count;
  return count;
}

// Looks the MAC up among the remote nodes, then among the listed virtual ones. The full flag means
// something only when the result is false: a known node is still recognised when the list is full.
bool KVR_ArtNetBus::pIsKnownMac(const std::array<uint8_t, PollReplyRecordSize>& record, bool& full) {
  const uint64_t mac = pMacKey(record.data() + MacOffset);
  KVR_RWLLocker locker(&m_nodesLock, 0);
  full = false;
  if (m_remoteNodesByMac.find(mac) != m_remoteNodesByMac.end()) return true;
  std::vector<uint8_t> bytes;
  for (KVR_BasicArtNetDevice* node : m_listedVirtualNodes) {
    // A virtual node that gives no MAC, or one that is not six bytes long, cannot match.
    if (node->getMac(bytes) && bytes.size() == 6 && pMacKey(bytes.data()) == mac) return true;
  }
  full = m_remoteNodeCount >= MaxRemoteNodes;
  return false;
}

void KVR_ArtNetBus::pReportFullNodeList() {
  // The exchange lets one caller through even when several arrive together. While the flag stays
  // set, further replies add no log lines.
  if (m_fullListReported.exchange(true)) return;
  logErrorLine("[KVR_ArtNetBus::pOnPollReply] " + std::to_string(MaxRemoteNodes) +
               " remote nodes listed: replies from new nodes are ignored");
}

// During an enumeration the node is added without asking a listener, and the found event follows.
// pOnPollReply asks first and may drop the node.
void KVR_ArtNetBus::pOnEnumerationPollReply(const std::array<uint8_t, PollReplyRecordSize>& record,
                                            const KVR_HostAddress& sender, bool shortReply) {
  bool full = false;
  if (pIsKnownMac(record, full)) return;  // the node itself gets the datagram
  if (full) return pReportFullNodeList();
  KVR_ArtNetDevice* node = factoryArtNetDevice(record, sender, shortReply);
  if (!node) return;
  try {
    pAddNode(node, true);
  } catch (const std::bad_alloc&) {
    // The node did not get listed, so it is given up here before the exception goes on to the
    // caller.
    pDiscardNode(node);
    throw;
  }
  emitDeviceFound(0, node->getShortName(), "IP: " + dotted(node->getNodeAddress()));
}

void KVR_ArtNetBus::pOnPollReply(const std::array<uint8_t, PollReplyRecordSize>& record, const KVR_HostAddress& sender,
                                 bool shortReply) {
  bool full = false;
  if (pIsKnownMac(record, full)) return;
  if (full) return pReportFullNodeList();
  KVR_ArtNetDevice* node = factoryArtNetDevice(record, sender, shortReply);
  if (!node) return;
  const std::string description = "Name: " + node->getShortName() + "\nIP: " + dotted(node->getNodeAddress());
  // The listener decides. An accepted node is added before the list change is announced, so
  // whoever reads the list on that signal finds it.
  if (emitDeviceArrival(node, 0, node->getDeviceTypeName(), description)) {
    try {
      pAddNode(node, true);
    } catch (const std::bad_alloc&) {
      pDiscardNode(node);
      throw;
    }
    emitDeviceListChanged();
  } else {
    // A refused node was not added to the list, so it is freed directly.
    freeDevice(node);
  }
}

KVR_ArtNetDevice* KVR_ArtNetBus::factoryArtNetDevice(const std::array<uint8_t, PollReplyRecordSize>& record,
                                                     const KVR_HostAddress& sender, bool shortReply) {
  const KVR_HostAddress mask = getContext().networksManager().getNetworkMaskForAddress(sender);
  // A missing mask is logged and reported but does not stop the node from being made; it then gets
  // the invalid mask.
  if (!mask.isValid()) {
    const std::string shortName = P::readText(record.data() + 26, P::ShortNameSize);
    logErrorLine("[KVR_ArtNetBus::factoryArtNetDevice] Cannot find network mask for IP" + dotted(sender) +
                 " for device " + shortName);
    pReportUnreachableNode(shortName, sender);
  }
  KVR_ArtNetDevice* node = nullptr;
  try {
    // The nothrow form covers only the object's own storage. Members that allocate during
    // construction can still throw, hence the catch. Both cases end in null, and the callers then
    // drop the reply.
    node = new (std::nothrow) KVR_ArtNetDevice(this, record, sender, mask);
  } catch (const std::bad_alloc&) {
    node = nullptr;  // its construction ran out of memory
  }
  if (node && shortReply) node->setCrappyArtNetDevice(true);
  return node;
}

void KVR_ArtNetBus::pReportUnreachableNode(const std::string& shortName, const KVR_HostAddress& sender) {
  // Outside an enumeration the log line of the factory is the only trace.
  if (!m_enumerating) return;
  std::string text = "a ArtNert device \"" + shortName + "\" with IP:" + dotted(sender) + "\n" +
                     "is not reacheable, because this device is not properly configured to be reach by one of the "
                     "following network adapter(s):\n";
  for (const KVR_Network* network : getContext().networksManager().getUsedNetworks())
    text += network->getName() + " " + dotted(network->getAddress()) + "/" + dotted(network->getNetworkMask()) + "\n";
  emitDeviceFound(10, "ArtNet " + shortName, text);
}

// Unreachable nodes are collected under the node-list lock and handled
// after it is released: the device-left listeners and the paced ArtPolls
// must not stall the receive thread, which needs that lock for every
// datagram (and whose own-poll count ends each pacing wait).
bool KVR_ArtNetBus::networksChanged(bool flag) {
  if (flag) return true;
  // pRemoveNode locks this mutex again while it is held here, so the mutex has to be recursive.
  KVR_MutexLocker locker(this);
  std::vector<KVR_Device*> unreachable;
  {
    KVR_RWLLocker nodes(&m_nodesLock, 0);
    for (const ListEntry& entry : m_nodes) {
      // Virtual nodes are kept whatever the networks do. The at() call throws for a listed node
      // without a key, so both containers must be changed together.
      if (!m_nodeKeys.at(entry.node).remote) continue;
      if (!getContext().networksManager().haveReachableNetworks(KVR_HostAddress(entry.address)))
        unreachable.push_back(entry.node);
    }
  }
  // Each removal is told not to notify, so three lost nodes give one list change below instead of
  // three.
  for (KVR_Device* device : unreachable) pRemoveNode(device, false, true);
  if (!unreachable.empty()) emitDeviceListChanged();
  return true;
}

bool KVR_ArtNetBus::pRemoveNode(KVR_Device* node, bool notify, bool removeFromList) {
  if (!node) return false;
  bool accepted = false;
  if (!node->isClosing()) {
    // Closed before the listeners hear of it. If they refuse the departure, the node stays listed
    // but closed.
    node->close(KVR_DeviceState_ErrorDisconnected, 14);
    KVR_MutexLocker locker(this);
    accepted = emitDeviceLeft(node);
    if (accepted) pDetachNode(node, notify, removeFromList);
  }
  // Sent even when the node was already closing or its departure was refused.
  pBroadcastArtPoll();
  return accepted;
}

void KVR_ArtNetBus::pDetachNode(KVR_Device* node, bool notify, bool removeFromList) {
  if (removeFromList) {
    // Unlisting needs the exclusive mode, and comes first so that the receive thread stops finding
    // the node before it is taken apart.
    KVR_RWLLocker locker(&m_nodesLock, 1);
    pUnlistNode(node);
  }
  removeDevice(node);
  getContext().unregisterDevice(node);
  // Kept readable in state 12 until purgeDevices: the host that accepted
  // the departure may still hold the pointer. Left to the receive thread
  // while a datagram is being handed to it (this runs under the bus mutex).
  if (pSettleDelivery(node, false, false)) destroyDevice(node);
  if (notify) emitDeviceListChanged();
}

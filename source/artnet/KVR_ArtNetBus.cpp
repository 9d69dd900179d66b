#include "kavrone/artnet/KVR_ArtNetBus.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <typeinfo>

#include "artnet/KVR_ArtNetBroadcastTarget.h"
#include "artnet/KVR_ArtNetPackets.h"
#include "core/KVR_BusContext.h"
#include "core/KVR_BusFactory.h"
#include "kavrone/artnet/KVR_ArtNetDevice.h"
#include "kavrone/artnet/KVR_VirtualArtNetDevice.h"
#include "kavrone/core/KVR_Device.h"
#include "kavrone/net/KVR_NetworksManager.h"
#include "kavrone/net/KVR_UdpSocket.h"
#include "kavrone/runtime/KVR_MutexLocker.h"
#include "kavrone/runtime/KVR_RWLLocker.h"
#include "runtime/KVR_Fail.h"

namespace P = KVR_ArtNetPackets;

namespace {

// Erases the one entry of an index that holds this node.
template <class Index>
void eraseEntry(Index& index, const typename Index::key_type& key, const KVR_Device* node) {
  auto [first, last] = index.equal_range(key);
  for (auto at = first; at != last; ++at) {
    if (at->second == node) {
      index.erase(at);
      return;
    }
  }
}

KVR_Bus* createArtNetBus() {
  KVR_Bus* bus = new (std::nothrow) KVR_ArtNetBus();
  if (!bus) KVR_Object::setErrorD(KVR_Error_OutOfMemory, "", true, __FILE__, __LINE__);
  return bus;
}

// enableBus(3) builds this bus.
const bool g_registered = [] {
  KVR_BusFactory::registerBusType(KVR_BusType_ArtNet, &createArtNetBus);
  return true;
}();

}  // namespace

KVR_ArtNetBus::KVR_ArtNetBus()
    : KVR_Object("KVR_ArtNetBus"),
      KVR_UdpBusThread("KVR_ArtNetBus", DefaultPort, SocketBufferSize, LargestDatagram, FailurePauseMs, true) {}

KVR_ArtNetBus::~KVR_ArtNetBus() {
  pStopReceiveThread();
  closeAndCleanDeviceList();
  // Before the socket goes: a node's periodic poll may still send through it.
  removeAllVirtualDevice();
}

void KVR_ArtNetBus::pAboutToBeDestroyed() {
  KVR_Bus::pAboutToBeDestroyed();
  pStopReceiveThread();
}

void KVR_ArtNetBus::pStopReceiveThread() {
  stopReceiving();
}

KVR_BusConfiguration* KVR_ArtNetBus::getBusConfiguration() {
  return static_cast<KVR_ArtNetBusConfiguration*>(this);
}

unsigned int KVR_ArtNetBus::getDeviceCount() {
  KVR_RWLLocker locker(&m_nodesLock, 0);
  return static_cast<unsigned int>(m_nodes.size());
}

// The node-list lock only: a callback on the receive thread may ask while an
// enumeration holds the bus mutex and waits for that callback's delivery.
KVR_Device* KVR_ArtNetBus::getDevice(unsigned int index) {
  KVR_RWLLocker locker(&m_nodesLock, 0);
  return index < m_nodes.size() ? m_nodes[index].node : nullptr;
}

bool KVR_ArtNetBus::isValidDevice(const KVR_Device* device) const {
  KVR_RWLLocker locker(&m_nodesLock, 0);
  return m_nodeKeys.count(device) != 0;
}

// The nodes are destroyed after the list lock is released: the state change
// tells the state listeners, and a node may still be handling a datagram.
void KVR_ArtNetBus::closeAndCleanDeviceList() {
  std::vector<KVR_Device*> removed;
  {
    KVR_RWLLocker locker(&m_nodesLock, 1);
    // Short of memory, before anything changed.
    removed.reserve(m_nodes.size());
    for (const ListEntry& entry : m_nodes) {
      // A virtual node lives on in the virtual node list.
      if (!m_nodeKeys.at(entry.node).remote) continue;
      removeDevice(entry.node);
      getContext().unregisterDevice(entry.node);
      removed.push_back(entry.node);
    }
    m_nodes.clear();
    pDmxReceiversChanged();
    m_nodeKeys.clear();
    m_remoteNodesByMac.clear();
    m_nodesByAddress.clear();
    m_listedVirtualNodes.clear();
    m_remoteNodeCount = 0;
    m_fullListReported = false;
  }
  // Never waits: an enumeration calls it under the bus mutex, which a
  // callback of the delivery may be waiting for.
  for (KVR_Device* node : removed) {
    if (pSettleDelivery(node, false, true)) destroyDevice(node);
  }
  purgeDevices();
}

void KVR_ArtNetBus::pKeepVirtualNodesTakingDmx() {
  KVR_RWLLocker locker(&m_nodesLock, 1);
  for (const ListEntry& entry : m_nodes) {
    if (!m_nodeKeys.at(entry.node).remote) m_enumeratedVirtualNodes.push_back(entry);
  }
  pDmxReceiversChanged();
}

void KVR_ArtNetBus::pDiscardNode(KVR_Device* node) {
  {
    KVR_RWLLocker locker(&m_nodesLock, 1);
    pUnlistNode(node);
  }
  removeDevice(node);
  getContext().unregisterDevice(node);
  if (pSettleDelivery(node, true, false)) freeDevice(node);
}

bool KVR_ArtNetBus::pSettleDelivery(KVR_Device* node, bool wait, bool purge) {
  KVR_MutexLocker locker(m_deliveryMutex);
  auto delivering = [&] { return std::find(m_delivering.begin(), m_delivering.end(), node) != m_delivering.end(); };
  if (!delivering()) return true;
  if (wait && KVR_Thread::callingThreadID() != getID()) {
    ++m_deliveryWaiters;
    while (delivering()) m_deliveryEnded.wait(&m_deliveryMutex);
    --m_deliveryWaiters;
    return true;
  }
  m_retired.push_back(Retired{node, purge});
  return false;
}

// Hot: on every DMX send's path, kept with the others in the text (see
// KVR_DmxUniverse.cpp).
[[gnu::hot]] bool KVR_ArtNetBus::isOwnThread() const {
  return isRunning() && KVR_Thread::callingThreadID() == getID();
}

[[gnu::hot]] bool KVR_ArtNetBus::checkThread(KVR_Device*, bool allowedOnBusThread) {
  if (!allowedOnBusThread && isOwnThread()) {
    return KVR_FAIL(KVR_Error_WrongThread, "");
  }
  return true;
}

void KVR_ArtNetBus::setPort(unsigned short port) {
  setPortToBind(port);
}

unsigned short KVR_ArtNetBus::getPort() const {
  return KVR_UdpBusThread::getPort();
}

void KVR_ArtNetBus::setPeerPort(unsigned short port) {
  m_peerPort = port;
}

[[gnu::hot]] unsigned short KVR_ArtNetBus::getPeerPort() const {
  return m_peerPort;
}

bool KVR_ArtNetBus::broadcast(const void* data, unsigned int length, KVR_Delayer* delayer) {
  KVR_UdpSocket* socket = getSocket();
  if (!socket) {
    return KVR_FAIL(KVR_Error_UnknownError, "");
  }
  const KVR_ArtNetBroadcastTarget target = KVR_ArtNetBroadcastTarget::get();
  if (target.addresses.empty()) {
    // Every frame of a broadcasting node comes here: no copy of the list.
    return socket->broadcastToUsedNetworks(data, length, m_peerPort, getContext().networksManager(), delayer);
  }
  bool sent = true;
  for (const KVR_HostAddress& address : target.addresses) {
    sent = socket->sendTo(data, length, address, m_peerPort) && sent;
    if (delayer) delayer->delay();
  }
  return sent;
}

// An open socket is handed out without a lock, so a node sending from the
// receive thread never waits for an enumeration holding the bus mutex.
[[gnu::hot]] KVR_UdpSocket* KVR_ArtNetBus::getSocket() {
  return openSendSocket();
}

[[gnu::hot]] bool KVR_ArtNetBus::hasOpenSocket() const {
  return KVR_UdpBusThread::hasOpenSocket();
}

void KVR_ArtNetBus::pHandleDatagram(const std::vector<uint8_t>& data, const KVR_HostAddress& sender) {
  pHandleDatagram(data.data(), data.size(), sender);
}

// Short of memory the datagram is dropped (counted, one line), and the
// thread goes on with the next one.
void KVR_ArtNetBus::pDropForMemory() {
  const uint64_t dropped = ++m_droppedForMemory;
  try {
    logErrorLine("[KVR_ArtNetBus::run] out of memory: datagram dropped (" + std::to_string(dropped) + " so far)");
  } catch (const std::bad_alloc&) {
  }
}

void KVR_ArtNetBus::pHandleDatagram(const uint8_t* data, size_t size, const KVR_HostAddress& sender) {
  try {
    pParseAndDeliver(data, size, sender);
  } catch (const std::bad_alloc&) {
    pDropForMemory();
  }
}

// The datagram is parsed here, once, and the nodes get the result.
void KVR_ArtNetBus::pParseAndDeliver(const uint8_t* data, size_t size, const KVR_HostAddress& sender) {
  if (size < 9) return;
  Datagram datagram;
  datagram.data = data;
  datagram.size = size;
  datagram.artNet = P::isArtNet(data, size);
  if (datagram.artNet) {
    const uint16_t op = P::opCode(data, size);
    datagram.opCode = op;
    if (op == P::OpDmx) {
      P::DmxFrame frame;
      if (P::parseDmx(data, size, frame)) {
        datagram.dmx = true;
        datagram.portAddress = frame.portAddress;
        datagram.slots = frame.data;
        datagram.slotCount = static_cast<unsigned int>(frame.length);
      }
    } else if (op == P::OpPoll) {
      if (getContext().networksManager().isMineIpAddress(sender)) ++m_ownPollCount;
    } else if (op == P::OpPollReply) {
      bool shortReply = false;
      const auto record = P::normalizePollReply(data, size, shortReply);
      if (m_enumerating)
        pOnEnumerationPollReply(record, sender, shortReply);
      else
        pOnPollReply(record, sender, shortReply);
    }
  }
  pDeliverToNodes(datagram, sender);
}

void KVR_ArtNetBus::pUpdateDmxReceivers() {
  const uint64_t version = m_dmxReceiversVersion.load(std::memory_order_acquire);
  if (version == m_dmxReceiversBuilt) return;
  m_dmxReceivers.clear();
  m_everyDmxReceivers.clear();
  auto addReceiver = [this](size_t rank, const ListEntry& entry) {
    if (entry.route == DmxRoute::BySender) return;  // found by address at each datagram
    if (entry.route == DmxRoute::Every) {
      m_everyDmxReceivers.push_back(DmxReceiver{rank, entry.node});
      return;
    }
    auto* node = static_cast<KVR_VirtualArtNetDevice*>(entry.node);
    if (node->getAutomaticPortCreation()) {
      m_everyDmxReceivers.push_back(DmxReceiver{rank, entry.node});
      return;
    }
    node->pInputPortAddresses(m_portScratch);
    for (uint16_t address : m_portScratch) {
      std::vector<DmxReceiver>& receivers = m_dmxReceivers[address];
      if (receivers.empty() || receivers.back().node != entry.node) receivers.push_back(DmxReceiver{rank, entry.node});
    }
  };
  for (size_t rank = 0; rank < m_nodes.size(); ++rank) addReceiver(rank, m_nodes[rank]);
  // After the listed nodes, in the order they had in the list.
  for (size_t k = 0; k < m_enumeratedVirtualNodes.size(); ++k) {
    const ListEntry& entry = m_enumeratedVirtualNodes[k];
    if (m_nodeKeys.count(entry.node) == 0) addReceiver(m_nodes.size() + k, entry);
  }
  m_dmxReceiversBuilt = version;
}

// Three lists in list order merged into one: the nodes taking every ArtDmx,
// the virtual nodes on the port address and the remote nodes at the
// sender's address (a run of the list).
void KVR_ArtNetBus::pCollectDmxReceivers(const Datagram& datagram, const KVR_HostAddress& sender) {
  // Past every rank: the ranks of the nodes an enumeration keeps taking
  // ArtDmx follow those of the list.
  constexpr size_t End = SIZE_MAX;
  size_t first = m_nodes.size();
  size_t last = first;
  if (sender.isIpv4()) {
    const uint32_t address = sender.toIPv4Address();
    auto at = std::lower_bound(m_nodes.begin(), m_nodes.end(), address,
                               [](const ListEntry& entry, uint32_t key) { return entry.address < key; });
    first = static_cast<size_t>(at - m_nodes.begin());
    last = first;
    while (last < m_nodes.size() && m_nodes[last].address == address) ++last;
  }
  static const std::vector<DmxReceiver> none;
  auto onPort = m_dmxReceivers.find(datagram.portAddress);
  const std::vector<DmxReceiver>& byPort = onPort == m_dmxReceivers.end() ? none : onPort->second;
  const std::vector<DmxReceiver>& every = m_everyDmxReceivers;
  size_t e = 0;
  size_t p = 0;
  size_t r = first;
  for (;;) {
    const size_t nextEvery = e < every.size() ? every[e].rank : End;
    const size_t nextPort = p < byPort.size() ? byPort[p].rank : End;
    while (r < last && m_nodes[r].route != DmxRoute::BySender) ++r;
    const size_t nextRemote = r < last ? r : End;
    const size_t next = std::min({nextEvery, nextPort, nextRemote});
    if (next == End) break;
    if (next == nextEvery) {
      m_delivering.push_back(every[e++].node);
    } else if (next == nextPort) {
      m_delivering.push_back(byPort[p++].node);
    } else {
      m_delivering.push_back(m_nodes[r++].node);
    }
  }
}

void KVR_ArtNetBus::pDeliverToNodes(const Datagram& datagram, const KVR_HostAddress& sender) {
  {
    KVR_RWLLocker locker(&m_nodesLock, 0);
    if (datagram.dmx) pUpdateDmxReceivers();
    KVR_MutexLocker delivery(m_deliveryMutex);
    m_delivering.clear();
    try {
      if (datagram.dmx) {
        pCollectDmxReceivers(datagram, sender);
      } else {
        for (const ListEntry& entry : m_nodes) m_delivering.push_back(entry.node);
      }
    } catch (const std::bad_alloc&) {
      // No node gets it: none may be left marked as being handed it.
      m_delivering.clear();
      throw;
    }
  }
  // Only this thread writes the entries, under the delivery mutex; reading
  // them here needs no lock. Nodes are retired only while they are being
  // delivered to, so the last node's section also collects the retired.
  const size_t count = m_delivering.size();
  std::vector<Retired> retired;
  for (size_t i = 0; i < count; ++i) {
    // A node that runs out of memory loses this datagram; the others still
    // get it, and its delivery ends as theirs do.
    try {
      m_delivering[i]->handlePacket(datagram, sender);
    } catch (const std::bad_alloc&) {
      pDropForMemory();
    }
    KVR_MutexLocker delivery(m_deliveryMutex);
    m_delivering[i] = nullptr;
    if (m_deliveryWaiters != 0) m_deliveryEnded.wakeAll();
    if (i + 1 == count) {
      m_delivering.clear();
      retired.swap(m_retired);
    }
  }
  bool purge = false;
  for (const Retired& node : retired) {
    destroyDevice(node.node);
    purge = purge || node.purge;
  }
  if (purge) purgeDevices();
}

void KVR_ArtNetBus::pAddDevice(KVR_Device* device) {
  auto* node = dynamic_cast<KVR_BasicArtNetDevice*>(device);
  if (!node) return;
  pAddNode(node, dynamic_cast<KVR_VirtualArtNetDevice*>(node) == nullptr);
}

uint64_t KVR_ArtNetBus::pMacKey(const uint8_t* mac) {
  uint64_t key = 0;
  for (int i = 0; i < 6; ++i) key = (key << 8) | mac[i];
  return key;
}

// A node listed already stays where it is: a second entry would outlive it
// when it is taken out once.
void KVR_ArtNetBus::pAddNode(KVR_BasicArtNetDevice* node, bool remote) {
  DmxRoute route = DmxRoute::Every;
  if (typeid(*node) == typeid(KVR_ArtNetDevice)) route = DmxRoute::BySender;
  if (typeid(*node) == typeid(KVR_VirtualArtNetDevice)) route = DmxRoute::ByPort;
  NodeKeys keys{0, 0, remote, route};
  if (remote) {
    // A remote node's MAC is its identity and never changes.
    std::vector<uint8_t> mac;
    if (node->getMac(mac) && mac.size() >= 6) keys.mac = pMacKey(mac.data());
  }
  {
    KVR_RWLLocker locker(&m_nodesLock, 1);
    // Read under the lock: pNodeAddressChanged cannot slip in between.
    keys.address = node->getNodeAddress().toIPv4Address();
    if (!m_nodeKeys.emplace(node, keys).second) return;
    try {
      // Listed again after an enumeration: through the list only from now on.
      if (!remote) std::erase_if(m_enumeratedVirtualNodes, [node](const ListEntry& e) { return e.node == node; });
      pPlaceNode(node, keys.address);
      if (remote) {
        ++m_remoteNodeCount;
        m_remoteNodesByMac.emplace(keys.mac, node);
      } else {
        m_listedVirtualNodes.push_back(node);
      }
    } catch (const std::bad_alloc&) {
      // Short of memory: in no list or index at all.
      pUnlistNode(node);
      throw;
    }
  }
  addDevice(node);
  getContext().registerDevice(node);
}

void KVR_ArtNetBus::pPlaceNode(KVR_BasicArtNetDevice* node, uint32_t address) {
  auto at = std::lower_bound(m_nodes.begin(), m_nodes.end(), address,
                             [](const ListEntry& entry, uint32_t key) { return entry.address < key; });
  m_nodes.insert(at, ListEntry{address, node, m_nodeKeys.at(node).route});
  m_nodesByAddress.emplace(address, node);
  pDmxReceiversChanged();
}

void KVR_ArtNetBus::pDisplaceNode(const KVR_Device* node, uint32_t address) {
  auto at = std::lower_bound(m_nodes.begin(), m_nodes.end(), address,
                             [](const ListEntry& entry, uint32_t key) { return entry.address < key; });
  while (at != m_nodes.end() && at->address == address && at->node != node) ++at;
  if (at != m_nodes.end() && at->node == node) m_nodes.erase(at);
  eraseEntry(m_nodesByAddress, address, node);
  pDmxReceiversChanged();
}

bool KVR_ArtNetBus::pUnlistNode(const KVR_Device* node) {
  // An enumeration may have taken it out of the list while it takes ArtDmx.
  if (std::erase_if(m_enumeratedVirtualNodes, [node](const ListEntry& e) { return e.node == node; }) != 0)
    pDmxReceiversChanged();
  auto keys = m_nodeKeys.find(node);
  if (keys == m_nodeKeys.end()) return false;
  pDisplaceNode(node, keys->second.address);
  if (keys->second.remote) {
    eraseEntry(m_remoteNodesByMac, keys->second.mac, node);
    --m_remoteNodeCount;
    m_fullListReported = false;
  } else {
    std::erase(m_listedVirtualNodes, node);
  }
  m_nodeKeys.erase(keys);
  return true;
}

void KVR_ArtNetBus::pNodeAddressChanged(KVR_BasicArtNetDevice* node) {
  KVR_RWLLocker locker(&m_nodesLock, 1);
  auto keys = m_nodeKeys.find(node);
  if (keys == m_nodeKeys.end()) return;
  const uint32_t address = node->getNodeAddress().toIPv4Address();
  if (address == keys->second.address) return;
  pDisplaceNode(node, keys->second.address);
  keys->second.address = address;
  pPlaceNode(node, address);
}

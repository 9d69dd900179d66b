// The configuration face of the Art-Net bus: the virtual nodes the library
// presents on the network, their list, and their announcement at each
// enumeration.
#include <algorithm>
#include <list>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "core/KVR_BusContext.h"
#include "kavrone/artnet/KVR_ArtNetBus.h"
#include "kavrone/artnet/KVR_VirtualArtNetDevice.h"
#include "kavrone/core/KVR_Kavrone.h"
#include "kavrone/net/KVR_Network.h"
#include "kavrone/net/KVR_NetworksManager.h"
#include "kavrone/runtime/KVR_MutexLocker.h"
#include "kavrone/runtime/KVR_RWLLocker.h"

namespace {

constexpr unsigned int ControllerPorts = 4;
// Status2 of the reply then tells controllers the node takes 15-bit port
// addresses, which its net and sub-net switches need.
constexpr uint32_t ControllerArtNetProtocol = 3;
constexpr uint32_t BroadcastListenerArtNetProtocol = 2;

// The dotted address without the port an address may carry.
std::string dotted(const KVR_HostAddress& address) {
  return KVR_HostAddress(address.toIPv4Address()).toString();
}

bool updatesDeviceListAtOnce() {
  KVR_Kavrone* library = KVR_Kavrone::getInstancePointer();
  if (!library || library->getSoftware() == -1) return false;
  return library->getSoftwareProfile().updateDeviceListOnManualChange(KVR_BusType_ArtNet);
}

KVR_VirtualArtNetDevice* makeNode(KVR_ArtNetBus* bus, const KVR_HostAddress& address, const KVR_HostAddress& mask,
                                  bool periodicPoll) {
  KVR_VirtualArtNetDevice* node = nullptr;
  try {
    node = new (std::nothrow) KVR_VirtualArtNetDevice(bus, address, mask, periodicPoll);
  } catch (const std::bad_alloc&) {
    node = nullptr;  // its construction ran out of memory
  }
  if (!node) KVR_Object::setErrorD(KVR_Error_OutOfMemory, "", true, __FILE__, __LINE__);
  return node;
}


// An adapter without a hardware address (a tunnel) leaves the node's zeros.
void giveAdapterMac(KVR_VirtualArtNetDevice* node, const KVR_Network& adapter) {
  if (adapter.getMacAddress().size() >= 6) node->setMac(0, adapter.getMacAddress());
}

std::list<const KVR_Network*> adaptersButLoopback(KVR_NetworksManager& networks) {
  std::list<const KVR_Network*> adapters = networks.getUsedNetworks();
  adapters.remove_if([](const KVR_Network* adapter) { return !adapter || adapter->isLoopBack(); });
  return adapters;
}

}  // namespace

// A new node whose settings ran out of memory: never shown, freed.
KVR_Device* KVR_ArtNetBus::pDropNewNode(KVR_VirtualArtNetDevice* node) {
  freeDevice(node);
  KVR_Object::setErrorD(KVR_Error_OutOfMemory, "", true, __FILE__, __LINE__);
  return nullptr;
}

unsigned int KVR_ArtNetBus::getVirtualDeviceCount() {
  KVR_RWLLocker locker(&m_virtualNodesLock, 0);
  return static_cast<unsigned int>(m_virtualNodes.size());
}

KVR_Device* KVR_ArtNetBus::getVirtualDevice(unsigned int index) {
  KVR_RWLLocker locker(&m_virtualNodesLock, 0);
  return index < m_virtualNodes.size() ? m_virtualNodes[index] : nullptr;
}

KVR_Device* KVR_ArtNetBus::addVirtualDevice(const KVR_HostAddress& address, const KVR_HostAddress& mask) {
  KVR_MutexLocker locker(this);
  KVR_VirtualArtNetDevice* node = makeNode(this, address, mask, true);
  if (!node) return nullptr;
  try {
    node->setShortName("Virtual Device");
    node->setLongName("Virtual Device " + dotted(address));
  } catch (const std::bad_alloc&) {
    return pDropNewNode(node);
  }
  return pRegisterVirtualDevice(node) ? node : nullptr;
}

KVR_Device* KVR_ArtNetBus::addController(const KVR_Network& adapter, const std::string& shortName,
                                         const std::string& longName, unsigned int net, unsigned int subNet,
                                         bool createPorts) {
  KVR_MutexLocker locker(this);
  KVR_VirtualArtNetDevice* node = makeNode(this, adapter.getAddress(), adapter.getNetworkMask(), true);
  if (!node) return nullptr;
  try {
    pSetUpController(node, adapter, shortName, longName, net, subNet, createPorts);
  } catch (const std::bad_alloc&) {
    return pDropNewNode(node);
  }
  return pRegisterVirtualDevice(node) ? node : nullptr;
}

void KVR_ArtNetBus::pSetUpController(KVR_VirtualArtNetDevice* node, const KVR_Network& adapter,
                                     const std::string& shortName, const std::string& longName, unsigned int net,
                                     unsigned int subNet, bool createPorts) {
  node->setArtNetProtocol(ControllerArtNetProtocol);
  giveAdapterMac(node, adapter);
  node->setShortName(shortName);
  node->setLongName(longName.empty() ? shortName + " " + adapter.getName() : longName);
  if (createPorts) {
    const unsigned int base = ((net * 16) | subNet) * 16;
    uint8_t switches[ControllerPorts];
    for (unsigned int i = 0; i < ControllerPorts; ++i) {
      const auto address = static_cast<uint16_t>(base | i);
      node->addNewPort(KVR_ArtNetTypesAndConstants::Dmx512, true, address, true, address);
      switches[i] = static_cast<uint8_t>(i);
    }
    node->setAddress(static_cast<uint8_t>(net), static_cast<uint8_t>(subNet), switches, switches);
  }
  node->setReplyToPool(true);
  node->setBrodcastSending(true);
  node->setAutomaticPortCreation(false);
  node->setStyle(KVR_ArtNetTypesAndConstants::StController);
}

void KVR_ArtNetBus::addControllerForAllNetworkAdapter(const std::string& shortName, const std::string& longName) {
  KVR_MutexLocker locker(this);
  for (const KVR_Network* adapter : adaptersButLoopback(getContext().networksManager()))
    addController(*adapter, shortName, longName, 0, 0, true);
}

KVR_Device* KVR_ArtNetBus::addVirtualBrodcastNode(const KVR_Network& adapter) {
  KVR_MutexLocker locker(this);
  const KVR_HostAddress broadcast = adapter.getNetworkBroadcastAddress();
  KVR_VirtualArtNetDevice* node = makeNode(this, broadcast, adapter.getNetworkMask(), false);
  if (!node) return nullptr;
  try {
    giveAdapterMac(node, adapter);
    node->setShortName("Broadcast " + adapter.getName());
    node->setLongName("Virtual Broadcast Device " + adapter.getName() + " " + dotted(broadcast));
    node->setArtNetProtocol(BroadcastListenerArtNetProtocol);
    node->setReplyToPool(false);
    node->setBrodcastSending(false);
    node->setAutomaticPortCreation(true);
    node->setStyle(KVR_ArtNetTypesAndConstants::StNode);
  } catch (const std::bad_alloc&) {
    return pDropNewNode(node);
  }
  return pRegisterVirtualDevice(node) ? node : nullptr;
}

void KVR_ArtNetBus::addVirtualBordcastNodeForAllNetworkAdapter() {
  KVR_MutexLocker locker(this);
  for (const KVR_Network* adapter : adaptersButLoopback(getContext().networksManager()))
    addVirtualBrodcastNode(*adapter);
}

bool KVR_ArtNetBus::pRegisterVirtualDevice(KVR_VirtualArtNetDevice* node) {
  try {
    KVR_RWLLocker locker(&m_virtualNodesLock, 1);
    m_virtualNodes.push_back(node);
  } catch (const std::bad_alloc&) {
    pDropNewNode(node);
    return false;
  }
  if (!updatesDeviceListAtOnce()) return true;
  try {
    pAddNode(node, false);
  } catch (const std::bad_alloc&) {
    {
      KVR_RWLLocker locker(&m_virtualNodesLock, 1);
      std::erase(m_virtualNodes, node);
    }
    pDiscardNode(node);
    KVR_Object::setErrorD(KVR_Error_OutOfMemory, "", true, __FILE__, __LINE__);
    return false;
  }
  pEmitListChangedIfMemoryAllows();
  return true;
}

// The list changed whatever happens: a listener that runs out of memory
// misses the news.
void KVR_ArtNetBus::pEmitListChangedIfMemoryAllows() {
  try {
    emitDeviceListChanged();
  } catch (const std::bad_alloc&) {
  }
}

bool KVR_ArtNetBus::pUnlistVirtualDevice(size_t index) {
  KVR_Device* node = m_virtualNodes[index];
  m_virtualNodes.erase(m_virtualNodes.begin() + static_cast<std::ptrdiff_t>(index));
  bool listed = false;
  {
    KVR_RWLLocker locker(&m_nodesLock, 1);
    listed = pUnlistNode(node);
  }
  // The maps may hold it though the list does not (the list was emptied
  // without them); an entry left behind would outlive the node.
  removeDevice(node);
  getContext().unregisterDevice(node);
  return listed;
}

// The node leaves the destroyed list at once: no one may reach it after its
// removal. A datagram being handed to it is waited for, so no callback of
// the node runs once the removal returns (on the receive thread itself, the
// node goes when that delivery ends).
void KVR_ArtNetBus::pDestroyVirtualDevice(KVR_Device* node) {
  if (!pSettleDelivery(node, true, true)) return;
  destroyDevice(node);
  purgeDevices();
}

// The events go out after the list locks are released: a listener that reads
// the lists (not recursive locks) would otherwise block for good.
void KVR_ArtNetBus::removeVirtualDevice(unsigned int index) {
  KVR_Device* node = nullptr;
  bool listed = false;
  {
    KVR_RWLLocker locker(&m_virtualNodesLock, 1);
    if (index >= m_virtualNodes.size()) return;
    node = m_virtualNodes[index];
    listed = pUnlistVirtualDevice(index);
  }
  if (listed && updatesDeviceListAtOnce()) pEmitListChangedIfMemoryAllows();
  pDestroyVirtualDevice(node);
}

void KVR_ArtNetBus::removeVirtualDevice(KVR_Device* node) {
  bool listed = false;
  {
    KVR_RWLLocker locker(&m_virtualNodesLock, 1);
    auto at = std::find(m_virtualNodes.begin(), m_virtualNodes.end(), node);
    if (at == m_virtualNodes.end()) return;
    listed = pUnlistVirtualDevice(static_cast<size_t>(at - m_virtualNodes.begin()));
  }
  if (updatesDeviceListAtOnce()) {
    if (listed) pEmitListChangedIfMemoryAllows();
    pEmitListChangedIfMemoryAllows();
  }
  pDestroyVirtualDevice(node);
}

void KVR_ArtNetBus::removeAllVirtualDevice() {
  std::vector<KVR_Device*> removed;
  {
    KVR_RWLLocker locker(&m_virtualNodesLock, 1);
    while (!m_virtualNodes.empty()) {
      removed.push_back(m_virtualNodes.front());
      pUnlistVirtualDevice(0);
    }
  }
  for (KVR_Device* node : removed) {
    if (pSettleDelivery(node, true, true)) destroyDevice(node);
  }
  purgeDevices();
}

// Each virtual node enters the node list again (the enumeration emptied it)
// and is reported as found. The reports go out after the lock is released,
// from what was read under it: a remove may run meanwhile.
void KVR_ArtNetBus::pAnnounceVirtualDevices() {
  std::vector<std::pair<std::string, std::string>> found;
  {
    KVR_RWLLocker locker(&m_virtualNodesLock, 0);
    for (KVR_VirtualArtNetDevice* node : m_virtualNodes) {
      found.emplace_back(node->getShortName(), "IP: " + dotted(node->getLocalNetworkAddress()));
      {
        KVR_RWLLocker list(&m_nodesLock, 0);
        if (m_nodeKeys.count(node) != 0) continue;
      }
      removeDevice(node);
      pAddNode(node, false);
    }
  }
  {
    // Every one of them is listed again (a removed one left both lists).
    KVR_RWLLocker list(&m_nodesLock, 1);
    m_enumeratedVirtualNodes.clear();
    pDmxReceiversChanged();
  }
  for (const auto& [name, description] : found) emitDeviceFound(0, name, description);
}

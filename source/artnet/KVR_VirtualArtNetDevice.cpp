#include "kavrone/artnet/KVR_VirtualArtNetDevice.h"

#include <algorithm>
#include <atomic>
#include <new>

#include "kavrone/runtime/KVR_MutexLocker.h"
#include "kavrone/runtime/KVR_RWLLocker.h"
#include "kavrone/runtime/values/KVR_StringOf.h"
#include "runtime/KVR_Fail.h"

namespace {

std::atomic<uint32_t> g_constructedNodes{0};

}  // namespace

KVR_VirtualArtNetDevice::KVR_VirtualArtNetDevice(KVR_ArtNetBus* bus, const KVR_HostAddress& address,
                                                 const KVR_HostAddress& mask, bool performPeriodicPool)
    : KVR_Object("KVR_VirtualArtNetDevice"),
      KVR_BasicArtNetDevice(bus, address, mask, false),
      m_number(++g_constructedNodes) {
  // Scheduled once the object is whole: the pool thread that runs the poll
  // must not meet a device still being built.
  if (performPeriodicPool) setPerformPeriodicPool(true);
}

KVR_VirtualArtNetDevice::~KVR_VirtualArtNetDevice() {
  pStopPeriodicPool();
}

bool KVR_VirtualArtNetDevice::isInterfaceSupported(KVR_InterfaceType type) const {
  if (type == KVR_InterfaceType_Ethernet || type == KVR_InterfaceType_ArtNet || type == KVR_InterfaceType_VirtualArtNet)
    return true;
  return KVR_BasicArtNetDevice::isInterfaceSupported(type);
}

KVR_Interface* KVR_VirtualArtNetDevice::getInterface(KVR_InterfaceType type) {
  if (type == KVR_InterfaceType_VirtualArtNet) return static_cast<KVR_VirtualArtNetInterface*>(this);
  return KVR_BasicArtNetDevice::getInterface(type);
}

std::string KVR_VirtualArtNetDevice::getConnectionName() const {
  return "ArtNet-" + const_cast<KVR_VirtualArtNetDevice*>(this)->getNodeAddress().toString();
}

std::string KVR_VirtualArtNetDevice::pGetUID() const {
  return "ARTNET:VirtualDevice#" + KVR_StringOf<unsigned int>(m_number);
}

// Identity

bool KVR_VirtualArtNetDevice::pSetText(std::string& field, const std::string& value, size_t maxLength) {
  {
    KVR_MutexLocker locker(m_settingsMutex);
    if (field == value) return false;
    field = value.substr(0, maxLength);
  }
  pEmitConfigurationChanged();
  return true;
}

bool KVR_VirtualArtNetDevice::setShortName(const std::string& name) {
  pSetText(m_shortName, name, MaxShortNameLength);
  return true;
}

bool KVR_VirtualArtNetDevice::setLongName(const std::string& name) {
  pSetText(m_longName, name, MaxLongNameLength);
  return true;
}

void KVR_VirtualArtNetDevice::setEstaName(const std::string& estaName) {
  pSetText(m_estaName, estaName, MaxEstaNameLength);
}

std::string KVR_VirtualArtNetDevice::getShortName() {
  KVR_MutexLocker locker(m_settingsMutex);
  return m_shortName;
}

std::string KVR_VirtualArtNetDevice::getLongName() {
  KVR_MutexLocker locker(m_settingsMutex);
  return m_longName;
}

std::string KVR_VirtualArtNetDevice::getEstaName() {
  KVR_MutexLocker locker(m_settingsMutex);
  return m_estaName;
}

uint16_t KVR_VirtualArtNetDevice::getOem() {
  KVR_MutexLocker locker(m_settingsMutex);
  return m_oemCode;
}

void KVR_VirtualArtNetDevice::setOemCode(uint16_t oemCode) {
  {
    KVR_MutexLocker locker(m_settingsMutex);
    if (m_oemCode == oemCode) return;
    m_oemCode = oemCode;
  }
  pEmitConfigurationChanged();
}

KVR_ArtNetTypesAndConstants::StyleCode KVR_VirtualArtNetDevice::getStyleCode() {
  KVR_MutexLocker locker(m_settingsMutex);
  return static_cast<StyleCode>(m_styleCode);
}

void KVR_VirtualArtNetDevice::setStyle(StyleCode style) {
  {
    KVR_MutexLocker locker(m_settingsMutex);
    if (m_styleCode == static_cast<uint32_t>(style)) return;
    m_styleCode = static_cast<uint32_t>(style);
  }
  pEmitConfigurationChanged();
}

int KVR_VirtualArtNetDevice::getArtNetProtocol() {
  KVR_MutexLocker locker(m_settingsMutex);
  return static_cast<int>(m_artNetProtocol);
}

void KVR_VirtualArtNetDevice::setArtNetProtocol(uint32_t protocol) {
  {
    KVR_MutexLocker locker(m_settingsMutex);
    if (m_artNetProtocol == protocol) return;
    m_artNetProtocol = protocol;
  }
  pEmitConfigurationChanged();
}

uint8_t KVR_VirtualArtNetDevice::getNetSwitch() {
  KVR_MutexLocker locker(m_settingsMutex);
  return m_netSwitch;
}

uint8_t KVR_VirtualArtNetDevice::getSubSwitch() {
  KVR_MutexLocker locker(m_settingsMutex);
  return m_subSwitch;
}

// The switches are announced as stored; the port addresses keep their upper
// bits and take swIn/swOut in place of their low four.
bool KVR_VirtualArtNetDevice::setAddress(uint8_t net, uint8_t sub, const uint8_t swIn[4], const uint8_t swOut[4]) {
  {
    KVR_MutexLocker device(static_cast<KVR_Device*>(this));
    {
      KVR_MutexLocker locker(m_settingsMutex);
      m_netSwitch = net;
      m_subSwitch = sub;
    }
    KVR_RWLLocker ports(&m_portLock, 1);
    const size_t count = std::min<size_t>(4, m_ports.size());
    for (size_t i = 0; i < count; ++i) {
      m_ports[i].inAddress = static_cast<uint16_t>((m_ports[i].inAddress & ~0x0Fu) | swIn[i]);
      m_ports[i].outAddress = static_cast<uint16_t>((m_ports[i].outAddress & ~0x0Fu) | swOut[i]);
    }
    pReindexPorts();
  }
  pPortsChanged();
  pEmitConfigurationChanged();
  return true;
}

bool KVR_VirtualArtNetDevice::setInput(uint32_t) {
  return KVR_FAIL(KVR_Error_NotSupported, "");
}

bool KVR_VirtualArtNetDevice::setAddressNodeConfig(uint8_t) {
  return KVR_FAIL(KVR_Error_NotSupported, "");
}

// Ports

uint32_t KVR_VirtualArtNetDevice::portFlags(uint32_t portType, bool input, bool output) {
  return portType | (input ? PortInput : 0u) | (output ? PortOutput : 0u);
}

bool KVR_VirtualArtNetDevice::readPort(unsigned int index, Port& port) {
  KVR_RWLLocker locker(&m_portLock, 0);
  if (index >= m_ports.size()) return false;
  port = m_ports[index];
  return true;
}

unsigned int KVR_VirtualArtNetDevice::getPortCount() {
  KVR_RWLLocker locker(&m_portLock, 0);
  return static_cast<unsigned int>(m_ports.size());
}

uint8_t KVR_VirtualArtNetDevice::getPortInAddress(unsigned int index) {
  Port port;
  return readPort(index, port) ? static_cast<uint8_t>(port.inAddress & 0x0F) : 0;
}

uint8_t KVR_VirtualArtNetDevice::getPortOutAddress(unsigned int index) {
  Port port;
  return readPort(index, port) ? static_cast<uint8_t>(port.outAddress & 0x0F) : 0;
}

uint16_t KVR_VirtualArtNetDevice::getCompletPortInAddress(unsigned int index) {
  Port port;
  return readPort(index, port) ? port.inAddress : 0;
}

uint16_t KVR_VirtualArtNetDevice::getCompletPortOutAddress(unsigned int index) {
  Port port;
  return readPort(index, port) ? port.outAddress : 0;
}

KVR_ArtNetTypesAndConstants::PortType KVR_VirtualArtNetDevice::getPortType(unsigned int index) {
  Port port;
  return static_cast<PortType>(readPort(index, port) ? (port.flags & 0x3F) : 63);
}

bool KVR_VirtualArtNetDevice::canInputDataOntoArtNet(unsigned int index) {
  Port port;
  return readPort(index, port) && (port.flags & PortInput) != 0;
}

bool KVR_VirtualArtNetDevice::canOuputDataFromArtNet(unsigned int index) {
  Port port;
  return readPort(index, port) && (port.flags & PortOutput) != 0;
}

void KVR_VirtualArtNetDevice::pInputPortAddresses(std::vector<uint16_t>& addresses) {
  KVR_RWLLocker locker(&m_portLock, 0);
  addresses.clear();
  for (const auto& port : m_inputPorts) addresses.push_back(port.first);
}

void KVR_VirtualArtNetDevice::pPortsChanged() {
  pSendRouteChanged();
  if (KVR_ArtNetBus* bus = getBus()) bus->pDmxReceiversChanged();
}

void KVR_VirtualArtNetDevice::setAutomaticPortCreation(bool on) {
  m_automaticPortCreation = on;
  pPortsChanged();
}

void KVR_VirtualArtNetDevice::pReindexPorts() {
  m_inputPorts.clear();
  for (size_t i = 0; i < m_ports.size(); ++i) {
    if (m_ports[i].flags & PortInput) m_inputPorts.emplace(m_ports[i].inAddress, static_cast<unsigned int>(i));
  }
}

KVR_VirtualArtNetDevice::Append KVR_VirtualArtNetDevice::pAppendPort(const Port& port, bool automatic,
                                                                     unsigned int& index) {
  KVR_RWLLocker locker(&m_portLock, 1);
  if (automatic) {
    // A host thread may have added a port for the address meanwhile.
    if (m_inputPorts.count(port.inAddress) != 0) return Append::Known;
    if (m_ports.size() >= MaxAutomaticPorts) {
      if (m_portLimitReported) return Append::Full;
      m_portLimitReported = true;
      return Append::FullFirstTime;
    }
  }
  index = static_cast<unsigned int>(m_ports.size());
  m_ports.push_back(port);
  // emplace keeps an earlier port on the same address: the lowest index wins.
  if (port.flags & PortInput) m_inputPorts.emplace(port.inAddress, index);
  // A universe left at this index by a removed port sends for the new one.
  pSendRouteChanged();
  return Append::Added;
}

unsigned int KVR_VirtualArtNetDevice::addNewPort(uint32_t portType, bool input, uint16_t inAddress, bool output,
                                                 uint16_t outAddress) {
  unsigned int index = 0;
  pAppendPort(Port{inAddress, outAddress, portFlags(portType, input, output)}, false, index);
  pPortsChanged();
  emitConfigurationChanged(this);
  pEmitConfigurationChanged();
  return index;
}

void KVR_VirtualArtNetDevice::removePort(unsigned int index) {
  {
    KVR_RWLLocker locker(&m_portLock, 1);
    if (index >= m_ports.size()) return;
    m_ports.erase(m_ports.begin() + index);
    pReindexPorts();
    m_portLimitReported = false;
  }
  pPortsChanged();
  pEmitConfigurationChanged();
}

void KVR_VirtualArtNetDevice::setPortAddress(unsigned int index, uint32_t portType, bool input, uint16_t inAddress,
                                             bool output, uint16_t outAddress) {
  {
    KVR_RWLLocker locker(&m_portLock, 1);
    if (index >= m_ports.size()) return;
    m_ports[index] = Port{inAddress, outAddress, portFlags(portType, input, output)};
    pReindexPorts();
  }
  pPortsChanged();
  emitConfigurationChanged(this);
  pEmitConfigurationChanged();
}

KVR_DmxUniverse* KVR_VirtualArtNetDevice::pCreateDmxUniverse(unsigned int index) {
  Port port;
  if (!readPort(index, port) || (port.flags & 0x3F) != Dmx512) return nullptr;
  auto* universe = new (std::nothrow)
      KVR_VirtualArtNetDeviceDmxUniverse(this, index, (port.flags & PortInput) != 0, (port.flags & PortOutput) != 0);
  if (universe) pUniverseMade(universe);
  return universe;
}

KVR_VirtualArtNetDevice::KVR_VirtualArtNetDeviceDmxUniverse* KVR_VirtualArtNetDevice::portUniverse(unsigned int index) {
  // The node makes its universes itself (pCreateDmxUniverse), all of this
  // class.
  return static_cast<KVR_VirtualArtNetDeviceDmxUniverse*>(getDmxUniverse(index));
}

KVR_DmxMerger<KVR_HostAddress>* KVR_VirtualArtNetDevice::getMerger(unsigned int index) {
  KVR_VirtualArtNetDeviceDmxUniverse* universe = portUniverse(index);
  return universe ? universe->getMerger() : nullptr;
}

void KVR_VirtualArtNetDevice::setMerger(unsigned int index, KVR_DmxMerger<KVR_HostAddress>* merger) {
  if (KVR_VirtualArtNetDeviceDmxUniverse* universe = portUniverse(index)) universe->setMerger(merger);
}

// Ethernet facet

bool KVR_VirtualArtNetDevice::canModifyIpConf(uint32_t adapter) {
  if (adapter >= getNetworkAdaptersCount()) {
    return KVR_FAIL(KVR_Error_OutOfBounds, "");
  }
  return true;
}

bool KVR_VirtualArtNetDevice::getIpConfUsedField(uint32_t adapter, bool& enableUsed, bool& dhcpUsed, bool& gatewayUsed,
                                                 uint32_t& dnsUsed) {
  if (!canModifyIpConf(adapter)) return false;
  enableUsed = false;
  dhcpUsed = false;
  gatewayUsed = false;
  dnsUsed = 0;
  return true;
}

bool KVR_VirtualArtNetDevice::setIpConf(uint32_t adapter, bool, bool, const KVR_HostAddress& address,
                                        const KVR_HostAddress& mask, const KVR_HostAddress&,
                                        const std::vector<uint8_t>&, const std::list<KVR_HostAddress>&) {
  if (!canModifyIpConf(adapter)) return false;
  if (!address.isIpv4() || !mask.isIpv4()) {
    return KVR_FAIL(KVR_Error_InvalidArgument, "");
  }
  pSetAddress(address);
  pSetMask(mask);
  return true;
}

bool KVR_VirtualArtNetDevice::getIpConf(uint32_t adapter, bool& enable, bool&, KVR_HostAddress& address,
                                        KVR_HostAddress& mask, KVR_HostAddress& gateway, std::vector<uint8_t>& mac,
                                        std::list<KVR_HostAddress>& dns) {
  if (!canModifyIpConf(adapter)) return false;
  enable = true;
  address = getNodeAddress();
  mask = getNodeMask();
  gateway = KVR_HostAddress::NoAddress();
  getMac(mac);
  dns.clear();
  return true;
}

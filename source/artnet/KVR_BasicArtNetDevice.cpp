#include "kavrone/artnet/KVR_BasicArtNetDevice.h"

#include <algorithm>

#include "artnet/KVR_ArtNetPackets.h"
#include "core/KVR_BusContext.h"
#include "kavrone/net/KVR_UdpSocket.h"
#include "kavrone/runtime/KVR_MutexLocker.h"
#include "runtime/KVR_Fail.h"

namespace P = KVR_ArtNetPackets;

namespace {

// The library's pool, not the bus's context: a node may outlive the bus
// that found it (a host may still hold it), and its periodic poll is
// withdrawn in its destructor.
KVR_ThreadPool* libraryPool() {
  return KVR_BusContext::library().threadPool();
}

}  // namespace

KVR_BasicArtNetDevice::KVR_PeriodicPoolJob::KVR_PeriodicPoolJob(KVR_BasicArtNetDevice* device)
    : KVR_Object("KVR_PeriodicPoolJob"), m_device(device), m_deviceMutex(static_cast<KVR_Device*>(device)) {
  setAutoDelete(false);
  addUsedObject(device);
}

// Reschedules itself under the device mutex, so the destructor, which
// clears the flag under the same mutex before withdrawing the job, never
// leaves an entry behind. The poll itself is sent without the mutex.
//
// The node classes schedule the job at the end of their constructors, once
// the object is whole; the job still reaches the device without its virtual
// functions (the mutex taken when the job was made, the base's own checks
// and poll).
void KVR_BasicArtNetDevice::KVR_PeriodicPoolJob::run() {
  bool poll = false;
  {
    KVR_MutexLocker locker(m_deviceMutex);
    if (m_device->m_performPeriodicPool.load() && m_device->KVR_BasicArtNetDevice::pIsCommunicationOpen()) {
      poll = true;
      if (KVR_ThreadPool* pool = libraryPool()) pool->addDelayedJob(PeriodicPollMs, this, PeriodicPollPriority);
    }
  }
  if (poll) m_device->KVR_BasicArtNetDevice::sendArtPoll(TalkToMe);
}

KVR_BasicArtNetDevice::KVR_BasicArtNetDevice(KVR_ArtNetBus* bus, const KVR_HostAddress& address,
                                             const KVR_HostAddress& mask, bool performPeriodicPool)
    : m_bus(bus), m_periodicPoolJob(this), m_address(address), m_mask(mask) {
  m_ipv4Address = pAddressWord(address);
  m_ipv4Mask = mask.toIPv4Address();
  setPerformPeriodicPool(performPeriodicPool);
}

KVR_BasicArtNetDevice::~KVR_BasicArtNetDevice() {
  pStopPeriodicPool();
}

void KVR_BasicArtNetDevice::pStopPeriodicPool() {
  {
    KVR_MutexLocker locker(static_cast<KVR_Device*>(this));
    m_performPeriodicPool = false;
  }
  // Withdraws the job and waits for a run in progress (called without the
  // device mutex, which that run needs).
  if (KVR_ThreadPool* pool = libraryPool()) pool->removePendingAndWaitRunningJobUsingObject(this);
}

bool KVR_BasicArtNetDevice::isInterfaceSupported(KVR_InterfaceType type) const {
  if (type == KVR_InterfaceType_Ethernet || type == KVR_InterfaceType_ArtNet || type == KVR_InterfaceType_DmxIo)
    return isCommunicationOpen();
  return false;
}

KVR_Interface* KVR_BasicArtNetDevice::getInterface(KVR_InterfaceType type) {
  switch (type) {
    case KVR_InterfaceType_Ethernet:
      return static_cast<KVR_EthernetInterface*>(this);
    case KVR_InterfaceType_ArtNet:
      return static_cast<KVR_ArtNetInterface*>(this);
    case KVR_InterfaceType_DmxIo:
      return static_cast<KVR_DmxIoInterface*>(this);
    default:
      return KVR_Device::getInterface(type);
  }
}

KVR_BusType KVR_BasicArtNetDevice::getOwnerBusType() const {
  return m_bus ? m_bus->getBusType() : KVR_BusType_ArtNet;
}

KVR_WString KVR_BasicArtNetDevice::getDeviceName() {
  KVR_WString name;
  name.fromUtf8String(getShortName());
  return name;
}

bool KVR_BasicArtNetDevice::pOpenTransport(bool) {
  if (!m_bus || !m_bus->getSocket()) {
    if (KVR_Object::getLastError() == KVR_Error_NoError)
      KVR_Object::setErrorD(KVR_Error_UnknownError, "", true, __FILE__, __LINE__);
    return false;
  }
  m_transportOpen = true;
  return true;
}

void KVR_BasicArtNetDevice::setDeviceState(KVR_DeviceState state, KVR_ErrorCode error) {
  KVR_MutexLocker locker(static_cast<KVR_Device*>(this));
  KVR_Device::setDeviceState(state, error);
  if (state != KVR_DeviceState_Open && state != KVR_DeviceState_OpenPartial &&
      state != KVR_DeviceState_OpenNotInitialised)
    m_transportOpen = false;
}

// Hot: on every DMX send's path, kept with the others in the text (see
// KVR_DmxUniverse.cpp).
[[gnu::hot]] bool KVR_BasicArtNetDevice::pIsCommunicationOpen() const {
  return m_transportOpen.load() && m_bus && m_bus->hasOpenSocket();
}

[[gnu::hot]] bool KVR_BasicArtNetDevice::checkOpenAndThread(bool allowedOnBusThread) {
  // Held already, the mutex would only count a second hold and release it.
  const bool held = static_cast<KVR_Mutex*>(this)->isLockedByCallingThread();
  if (!(held ? pIsCommunicationOpen() : isCommunicationOpen())) {
    return KVR_FAIL(KVR_Error_DeviceNotOpened, "");
  }
  return m_bus->checkThread(this, allowedOnBusThread);
}

bool KVR_BasicArtNetDevice::sendArtPoll(uint8_t talkToMe) {
  const auto packet = P::buildPoll(talkToMe);
  KVR_UdpSocket* socket = m_bus ? m_bus->getSocket() : nullptr;
  if (!socket) {
    return KVR_FAIL(KVR_Error_UnknownError, "");
  }
  return socket->sendTo(packet.data(), packet.size(), getNodeAddress(), m_bus->getPeerPort());
}

// sendToNode is defined with the ArtDmx send, its main caller.

KVR_UdpSocket* KVR_BasicArtNetDevice::pSeriesTarget(KVR_OutgoingDatagram& target) {
  if (m_broadcastSending.load() || !m_bus) return nullptr;
  const uint64_t word = m_ipv4Address.load(std::memory_order_acquire);
  if (!(word & IPv4Flag)) return nullptr;
  KVR_UdpSocket* socket = m_bus->getSocket();
  if (!socket) return nullptr;
  target.address = static_cast<uint32_t>(word);
  target.port = m_bus->getPeerPort();
  return socket;
}

std::string KVR_BasicArtNetDevice::getOemName() {
  return OemName(getOem());
}

uint16_t KVR_BasicArtNetDevice::getCommonPortAddress() {
  return static_cast<uint16_t>((getNetSwitch() << 8) | (getSubSwitch() << 4));
}

void KVR_BasicArtNetDevice::addConfigurationChangedListener(ConfigurationChangedListener* listener) {
  if (listener) m_configurationChangedListeners.addListener(listener);
}

void KVR_BasicArtNetDevice::removeConfigurationChangedListener(ConfigurationChangedListener* listener) {
  if (listener) m_configurationChangedListeners.removeListener(listener);
}

void KVR_BasicArtNetDevice::pEmitConfigurationChanged() {
  m_configurationChangedListeners.emit(&ConfigurationChangedListener::onConfigurationChanged,
                                       static_cast<KVR_Device*>(this));
}

void KVR_BasicArtNetDevice::setPerformPeriodicPool(bool on) {
  KVR_MutexLocker locker(static_cast<KVR_Device*>(this));
  KVR_ThreadPool* pool = libraryPool();
  if (on && !m_performPeriodicPool.load()) {
    if (pool) pool->addDelayedJob(PeriodicPollMs, &m_periodicPoolJob, PeriodicPollPriority);
  } else if (!on && pool) {
    pool->removeJob(&m_periodicPoolJob);
  }
  m_performPeriodicPool = on;
}

bool KVR_BasicArtNetDevice::getMac(std::vector<uint8_t>& mac) {
  KVR_MutexLocker locker(m_addressMutex);
  mac.assign(m_mac.begin(), m_mac.end());
  return true;
}

bool KVR_BasicArtNetDevice::checkNetworkConnection(uint32_t) {
  return KVR_FAIL(KVR_Error_NotSupported, "");
}

bool KVR_BasicArtNetDevice::canModifyMac(uint32_t adapter) const {
  if (adapter >= getNetworkAdaptersCount()) {
    return KVR_FAIL(KVR_Error_OutOfBounds, "");
  }
  return true;
}

bool KVR_BasicArtNetDevice::setMac(uint32_t adapter, const std::vector<uint8_t>& mac) {
  if (!canModifyMac(adapter)) return false;
  if (mac.size() < m_mac.size()) {
    return KVR_FAIL(KVR_Error_InvalidArgument, "");
  }
  KVR_MutexLocker locker(m_addressMutex);
  std::copy_n(mac.begin(), m_mac.size(), m_mac.begin());
  return true;
}

KVR_DmxUniverse* KVR_BasicArtNetDevice::pCreateDmxUniverse(unsigned int index) {
  if (index >= getPortCount() || getPortType(index) != 0) return nullptr;
  auto* universe = new (std::nothrow)
      KVR_ArtNetDeviceDmxUniverse(this, index, canInputDataOntoArtNet(index), canOuputDataFromArtNet(index));
  if (universe) pUniverseMade(universe);
  return universe;
}

bool KVR_BasicArtNetDevice::applyDmxTunings() {
  return KVR_FAIL(KVR_Error_NotSupported, "");
}

KVR_HostAddress KVR_BasicArtNetDevice::getNodeAddress() {
  KVR_MutexLocker locker(m_addressMutex);
  return m_address;
}

// The bus's list order and address index follow; its lock is taken after
// the address lock is released.
void KVR_BasicArtNetDevice::pSetAddress(const KVR_HostAddress& address) {
  {
    KVR_MutexLocker locker(m_addressMutex);
    m_address = address;
    m_ipv4Address = pAddressWord(address);
  }
  if (m_bus) m_bus->pNodeAddressChanged(this);
}

KVR_HostAddress KVR_BasicArtNetDevice::getNodeMask() {
  KVR_MutexLocker locker(m_addressMutex);
  return m_mask;
}

void KVR_BasicArtNetDevice::pSetMask(const KVR_HostAddress& mask) {
  KVR_MutexLocker locker(m_addressMutex);
  m_mask = mask;
  m_ipv4Mask = mask.toIPv4Address();
}

uint64_t KVR_BasicArtNetDevice::pAddressWord(const KVR_HostAddress& address) {
  return address.isIpv4() ? (IPv4Flag | address.toIPv4Address()) : 0;
}

bool KVR_BasicArtNetDevice::pIsNodeAddress(const KVR_HostAddress& sender) const {
  const uint64_t word = m_ipv4Address.load(std::memory_order_acquire);
  if (!sender.isIpv4() || !(word & IPv4Flag)) {
    KVR_MutexLocker locker(m_addressMutex);
    return sender == m_address;
  }
  return sender.toIPv4Address() == static_cast<uint32_t>(word);
}

bool KVR_BasicArtNetDevice::pIsOnNodeNetwork(const KVR_HostAddress& sender) const {
  const uint64_t word = m_ipv4Address.load(std::memory_order_acquire);
  if (!sender.isIpv4() || !(word & IPv4Flag)) return pIsNodeAddress(sender);
  const uint32_t from = sender.toIPv4Address();
  const uint32_t address = static_cast<uint32_t>(word);
  const uint32_t mask = m_ipv4Mask.load();
  return from == address || (from & mask) == (address & mask);
}

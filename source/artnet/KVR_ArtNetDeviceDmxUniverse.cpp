#include <algorithm>
#include <cstring>

#include "artnet/KVR_ArtNetPackets.h"
#include "kavrone/artnet/KVR_BasicArtNetDevice.h"
#include "kavrone/dmx/KVR_DmxSecuredBuffer.h"
#include "kavrone/net/KVR_UdpSocket.h"
#include "kavrone/runtime/KVR_MutexLocker.h"
#include "runtime/KVR_Fail.h"

namespace P = KVR_ArtNetPackets;

using Universe = KVR_BasicArtNetDevice::KVR_ArtNetDeviceDmxUniverse;

// Hot: on every DMX send's path, kept with the others in the text (see
// KVR_DmxUniverse.cpp).
// The address word is read without the address lock and no address object
// is made: this is the path of every ArtDmx. Defined here, with the ArtDmx
// send, which inlines it: after the system call each return to a frame made
// before it is a mispredicted one, and this saves one.
[[gnu::hot]] inline bool KVR_BasicArtNetDevice::pSendToNode(const void* data, unsigned int length) {
  if (m_broadcastSending.load()) return m_bus->broadcast(data, length);
  KVR_UdpSocket* socket = m_bus ? m_bus->getSocket() : nullptr;
  if (!socket) {
    return KVR_FAIL(KVR_Error_UnknownError, "");
  }
  const uint64_t word = m_ipv4Address.load(std::memory_order_acquire);
  if (word & IPv4Flag) return socket->sendToIPv4(data, length, static_cast<uint32_t>(word), m_bus->getPeerPort());
  return socket->sendTo(data, length, getNodeAddress(), m_bus->getPeerPort());
}

bool KVR_BasicArtNetDevice::sendToNode(const void* data, unsigned int length) {
  return pSendToNode(data, length);
}

Universe::KVR_ArtNetDeviceDmxUniverse(KVR_BasicArtNetDevice* device, unsigned int port, bool canInput, bool canOutput)
    : KVR_Object("KVR_ArtNetDevice"),
      KVR_DmxUniverse(KVR_DmxUniverseConfiguration(512, canInput, canOutput, false), device,
                      static_cast<uint16_t>(port), false),
      m_device(device) {
  static_assert(sizeof m_header == P::DmxHeaderSize);
  const auto packet = P::buildDmx(0, static_cast<uint8_t>(port + 1), 0, nullptr, 0);
  std::memcpy(m_header.data(), packet.data(), m_header.size());
}

Universe::~KVR_ArtNetDeviceDmxUniverse() = default;

[[gnu::hot]] bool Universe::pCanCarryDmx() {
  return pOwnerNotDestroyed() && m_device->checkOpenAndThread(false);
}

[[gnu::hot]] void Universe::pPrefetchTransportForSend() const {
  // The node's send fields may straddle two lines.
  __builtin_prefetch(&m_device->m_bus);
  __builtin_prefetch(&m_device->m_ipv4Mask);
  // Only the addresses: prefetchForSend, called by its class's name, reads
  // nothing of the other universe.
  if (const Universe* next = m_nextPort.load(std::memory_order_relaxed)) next->KVR_DmxUniverse::prefetchForSend();
}

void KVR_BasicArtNetDevice::pUniverseMade(KVR_ArtNetDeviceDmxUniverse* universe) {
  if (m_lastMadeUniverse && m_lastMadeUniverse->getUniverseNumber() + 1u == universe->getUniverseNumber())
    m_lastMadeUniverse->m_nextPort.store(universe, std::memory_order_relaxed);
  m_lastMadeUniverse = universe;
}

[[gnu::hot]] void Universe::pBuildArtDmx(const KVR_DmxSecuredBuffer& frame, unsigned int count, uint8_t* packet) {
  m_sequence = m_sequence > 254 ? 1 : m_sequence + 1;
  count = std::min<unsigned int>(count, P::DmxMaxSlots);
  // The version is read before the address: a change after this read moves
  // it again, and the next send reads the address anew.
  const uint64_t route = m_device->getSendRouteVersion();
  if (route != m_routeBuilt) {
    const uint16_t portAddress = m_device->getCompletPortOutAddress(getUniverseNumber());
    m_header[14] = static_cast<uint8_t>(portAddress & 0xFF);
    m_header[15] = static_cast<uint8_t>(portAddress >> 8);
    m_routeBuilt = route;
  }
  // Every datagram is the full 530 bytes; slots past a shorter frame are 0,
  // as in a freshly built packet.
  std::memcpy(packet, m_header.data(), P::DmxHeaderSize);
  uint8_t* slots = packet + P::DmxHeaderSize;
  frame.copyTo(slots, count);
  std::memset(slots + count, 0, P::DmxMaxSlots - count);
  const unsigned int length = std::max(2u, (count + 1) & ~1u);
  packet[12] = static_cast<uint8_t>(m_sequence);
  packet[16] = static_cast<uint8_t>(length >> 8);
  packet[17] = static_cast<uint8_t>(length & 0xFF);
}

void Universe::pSendFailed() {
  pCloseOwnerWhenUnreachable(KVR_Error_NetworkUnreachable);
}

[[gnu::hot]] bool Universe::pWriteDmx(const KVR_DmxSecuredBuffer& frame, unsigned int count) {
  alignas(64) uint8_t packet[P::DmxSize];
  pBuildArtDmx(frame, count, packet);
  if (m_device->pSendToNode(packet, static_cast<unsigned int>(sizeof packet))) return true;
  pSendFailed();
  return false;
}

size_t Universe::sendDmxSeries(KVR_DmxOut* const* outputs, const KVR_DmxSecuredBuffer* const* frames,
                               size_t count) {
  // Frames one batch carries, put together on the stack.
  constexpr size_t kMaxSeries = 16;
  size_t run = 1;
  while (run < count && run < kMaxSeries && outputs[run] && outputs[run]->seriesKey() == m_device) ++run;
  if (run < 2) return 0;
  KVR_OutgoingDatagram target;
  KVR_UdpSocket* socket = m_device->pSeriesTarget(target);
  if (!socket) return 0;
  alignas(64) uint8_t packets[kMaxSeries][P::DmxSize];
  KVR_OutgoingDatagram datagrams[kMaxSeries];
  Universe* senders[kMaxSeries];
  int errors[kMaxSeries];
  unsigned int used = 0;
  KVR_MutexLocker locker(static_cast<KVR_Device*>(m_device));
  for (size_t k = 0; k < run; ++k) {
    // Only this class answers a node as its key.
    auto* universe = static_cast<Universe*>(outputs[k]);
    if (k + 1 < run) outputs[k + 1]->prefetchForSend();
    // A refused frame is left out with its error, as sendDmx refuses it.
    unsigned int slots = 0;
    if (!universe->pAcceptFrame(*frames[k], slots)) continue;
    universe->pBuildArtDmx(*frames[k], slots, packets[used]);
    datagrams[used] = target;
    datagrams[used].data = packets[used];
    datagrams[used].length = P::DmxSize;
    senders[used++] = universe;
  }
  if (used == 0) return run;
  socket->sendBatch(datagrams, used, errors);
  // Each failed datagram's error is its universe's, recorded in order, with
  // what a failed sendDmx of it would do.
  for (unsigned int i = 0; i < used; ++i) {
    if (errors[i] == 0) continue;
    KVR_Object::KVR_LoadSystemError(true, static_cast<unsigned int>(errors[i]));
    senders[i]->pSendFailed();
  }
  return run;
}

bool Universe::setIoMode(KVR_IoMode mode) {
  const KVR_DmxUniverseConfiguration* configuration = getConfiguration();
  bool allowed = false;
  if (mode == IoMode_Input || mode == IoMode_EventInput) allowed = configuration->input;
  if (mode == IoMode_Output) allowed = configuration->output;
  if (!allowed) return false;
  return KVR_DmxUniverse::setIoMode(mode);
}

Universe::KVR_DmxInAction Universe::pDmxInAction(KVR_IoMode mode) const {
  if (mode == IoMode_Input || mode == IoMode_EventInput) return KVR_DmxInAction::StoreAndCall;
  return KVR_DmxInAction::Drop;
}

void Universe::receiveArtDmx(const uint8_t* slots, unsigned int count) {
  KVR_MutexLocker locker(static_cast<KVR_Device*>(m_device));
  if (!m_device->pIsCommunicationOpen()) return;
  pFrameReceived(slots, count);
}

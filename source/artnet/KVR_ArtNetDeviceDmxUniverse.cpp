#include <algorithm>
#include <cstring>

#include "artnet/KVR_ArtNetPackets.h"
#include "kavrone/artnet/KVR_ArtNetBus.h"
#include "kavrone/artnet/KVR_BasicArtNetDevice.h"
#include "kavrone/dmx/KVR_DmxSecuredBuffer.h"
#include "kavrone/runtime/KVR_MutexLocker.h"
#include "runtime/KVR_Fail.h"

namespace P = KVR_ArtNetPackets;

using Universe = KVR_BasicArtNetDevice::KVR_ArtNetDeviceDmxUniverse;

Universe::KVR_ArtNetDeviceDmxUniverse(KVR_BasicArtNetDevice* device, unsigned int port, bool canInput, bool canOutput)
    : KVR_Object("KVR_ArtNetDevice"),
      KVR_DmxUniverse(KVR_DmxUniverseConfiguration(512, canInput, canOutput, false), device,
                      static_cast<uint16_t>(port), false),
      m_device(device) {
  static_assert(sizeof m_packet == P::DmxSize);
  m_packet = P::buildDmx(0, static_cast<uint8_t>(port + 1), 0, nullptr, 0);
}

Universe::~KVR_ArtNetDeviceDmxUniverse() = default;

// The node's checkOpenAndThread(false), without taking the device mutex again
// for the open test: the send holds it already.
bool Universe::pCanCarryDmx() {
  if (!m_device->pIsCommunicationOpen()) {
    return KVR_FAIL(KVR_Error_DeviceNotOpened, "");
  }
  return m_device->m_bus->checkThread(m_device, false);
}

bool Universe::pWriteDmx(const KVR_DmxSecuredBuffer& frame, unsigned int count) {
  m_sequence = m_sequence > 254 ? 1 : m_sequence + 1;
  count = std::min({count, static_cast<unsigned int>(P::DmxMaxSlots), frame.getSize()});
  // Only the header of m_packet is kept up to date: the datagram is put
  // together on the stack, which the sending thread has in its cache, where
  // a packet kept per universe is mostly out of it by the next frame. Slots
  // past the frame go out as zeros, as in a freshly built packet.
  // The version is read before the address: a change after this read moves
  // it again, and the next send reads the address anew.
  const uint64_t route = m_device->getSendRouteVersion();
  if (route != m_routeBuilt) {
    const uint16_t portAddress = m_device->getCompletPortOutAddress(getUniverseNumber());
    m_packet[14] = static_cast<uint8_t>(portAddress & 0xFF);
    m_packet[15] = static_cast<uint8_t>(portAddress >> 8);
    m_routeBuilt = route;
  }
  const unsigned int length = std::max(2u, (count + 1) & ~1u);
  m_packet[12] = static_cast<uint8_t>(m_sequence);
  m_packet[16] = static_cast<uint8_t>(length >> 8);
  m_packet[17] = static_cast<uint8_t>(length & 0xFF);
  alignas(64) uint8_t datagram[P::DmxSize];
  std::memcpy(datagram, m_packet.data(), P::DmxHeaderSize);
  uint8_t* slots = datagram + P::DmxHeaderSize;
  frame.copyTo(slots, count);
  std::memset(slots + count, 0, P::DmxMaxSlots - count);
  if (m_device->sendToNode(datagram, static_cast<unsigned int>(sizeof datagram))) return true;
  const KVR_ErrorCode error = KVR_Object::getLastError();
  if (error == KVR_Error_NetworkUnreachable || error == KVR_Error_NoRouteToHost) {
    m_device->close(KVR_DeviceState_ErrorDisconnected, KVR_Error_NetworkUnreachable);
    KVR_Object::setErrorD(error, "", false, __FILE__, __LINE__);
  }
  return false;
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

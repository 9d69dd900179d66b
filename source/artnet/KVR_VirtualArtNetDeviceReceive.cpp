/*
 * Answers the Art-Net packets that reach a virtual node: a poll gets a reply describing the node,
 * and a DMX frame goes to the universe of the input port with its port address. handlePacket
 * filters by sender and dispatches; handleArtDmx finds the port or may append one; receiveArtDmx
 * merges the frame and hands the result to pFrameReceived. The settings, the ports and the merger
 * each have a lock of their own, held only while data is copied or merged and released before
 * anything is sent or called back.
 */
#include <algorithm>
#include <string>

#include "artnet/KVR_ArtNetPackets.h"
#include "kavrone/artnet/KVR_VirtualArtNetDevice.h"
#include "kavrone/core/KVR_Kavrone.h"
#include "kavrone/dmx/KVR_DmxLtpMerger.h"
#include "kavrone/net/KVR_UdpSocket.h"
#include "kavrone/runtime/KVR_MutexLocker.h"
#include "kavrone/runtime/KVR_RWLLocker.h"
#include "runtime/KVR_Fail.h"

namespace P = KVR_ArtNetPackets;

bool KVR_VirtualArtNetDevice::isFromOwnNetwork(const KVR_HostAddress& sender) {
  return pIsOnNodeNetwork(sender);
}

void KVR_VirtualArtNetDevice::handlePacket(const Datagram& datagram, const KVR_HostAddress& sender) {
  if (!datagram.artNet || !sender.isIpv4() || !isFromOwnNetwork(sender)) return;
  switch (datagram.opCode) {
    case P::OpPoll:
      if (m_replyToPool.load()) sendArtPollReply(sender);
      break;
    case P::OpDmx:
      if (datagram.dmx) handleArtDmx(datagram, sender);
      break;
    default:
      break;
  }
}

// The reply goes back to the poller: the node's own address would reach no
// controller.
bool KVR_VirtualArtNetDevice::sendArtPollReply(const KVR_HostAddress& destination) {
  P::PollReplyFields fields;
  fields.ipAddress = getNodeAddress().toIPv4Address();
  fields.versionHi = static_cast<uint8_t>(KVR_Kavrone::getMajorVersion());
  fields.versionLo = static_cast<uint8_t>(KVR_Kavrone::getMinorVersion());
  {
    KVR_MutexLocker locker(m_settingsMutex);
    fields.netSwitch = m_netSwitch;
    fields.subSwitch = m_subSwitch;
    fields.oem = m_oemCode;
    fields.estaName = m_estaName;
    fields.shortName = m_shortName;
    fields.longName = m_longName;
    fields.style = static_cast<uint8_t>(m_styleCode);
    fields.protocol = static_cast<int>(m_artNetProtocol);
  }
  {
    KVR_RWLLocker locker(&m_portLock, 0);
    // A reply describes at most four ports: a node with six leaves its last two out.
    const size_t count = std::min<size_t>(4, m_ports.size());
    for (size_t i = 0; i < count; ++i) {
      const Port& port = m_ports[i];
      // Only the low four bits of an address go with a port, so 0x0123 gives 3. The higher bits of
      // an Art-Net port address travel in the net and sub switches.
      fields.ports.push_back(P::PollReplyPort{static_cast<uint8_t>(port.flags & 0xFF),
                                              static_cast<uint8_t>(port.inAddress & 0x0F),
                                              static_cast<uint8_t>(port.outAddress & 0x0F)});
    }
  }
  std::vector<uint8_t> mac;
  getMac(mac);
  // The shorter length wins: a short or empty address leaves the other bytes of the field as they
  // were, and a long one cannot overrun it.
  std::copy_n(mac.begin(), std::min(mac.size(), fields.mac.size()), fields.mac.begin());
  const auto reply = P::buildPollReply(fields);

  if (getBrodcastSending()) return sendToNode(reply.data(), static_cast<unsigned int>(reply.size()));
  KVR_UdpSocket* socket = getBus() ? getBus()->getSocket() : nullptr;
  if (!socket) {
    return KVR_FAIL(KVR_Error_UnknownError, "");
  }
  return socket->sendTo(reply.data(), reply.size(), destination, getBus()->getPeerPort());
}

void KVR_VirtualArtNetDevice::handleArtDmx(const Datagram& frame, const KVR_HostAddress& sender) {
  // The port index is copied out so that the port lock is free again before the universe runs its
  // callbacks.
  int found = -1;
  {
    KVR_RWLLocker locker(&m_portLock, 0);
    auto port = m_inputPorts.find(frame.portAddress);
    if (port != m_inputPorts.end()) found = static_cast<int>(port->second);
  }
  if (found >= 0) {
    const auto index = static_cast<size_t>(found);
    // The table is indexed by port and grows on demand: port 5 with a table of 2 makes it 6 long,
    // with null in the gaps until those ports get a frame.
    if (index >= m_dmxInUniverses.size()) m_dmxInUniverses.resize(index + 1, nullptr);
    KVR_VirtualArtNetDeviceDmxUniverse*& universe = m_dmxInUniverses[index];
    // A null answer is not remembered, so the next frame for this port asks again.
    if (!universe) universe = portUniverse(static_cast<unsigned int>(found));
    if (universe) universe->receiveArtDmx(frame.slots, frame.slotCount, sender);
    return;
  }
  if (!m_automaticPortCreation.load()) return;
  unsigned int index = 0;
  // The frame that leads to a new port is not delivered itself. Listeners hear of the changed
  // configuration first and of the new port after it.
  switch (pAppendPort(Port{frame.portAddress, 0, portFlags(Dmx512, true, false)}, true, index)) {
    case Append::Added:
      emitConfigurationChanged(this);
      pEmitConfigurationChanged();
      emitNewPort(this, index, frame.portAddress);
      break;
    case Append::FullFirstTime:
      logErrorLine("[KVR_VirtualArtNetDevice::handleArtDmx] " + std::to_string(MaxAutomaticPorts) +
                   " ports: no port is made for new universes");
      break;
    case Append::Known:
    case Append::Full:
      break;
  }
}

// Universe

using VirtualUniverse = KVR_VirtualArtNetDevice::KVR_VirtualArtNetDeviceDmxUniverse;

// m_merger points at the merger that m_ownMerger owns until setMerger puts another in its place.
VirtualUniverse::KVR_VirtualArtNetDeviceDmxUniverse(KVR_VirtualArtNetDevice* device, unsigned int port, bool canInput,
                                                    bool canOutput)
    : KVR_Object("KVR_VirtualArtNetDevice::KVR_VirtualArtNetDeviceDmxUniverse"),
      KVR_ArtNetDeviceDmxUniverse(device, port, canInput, canOutput),
      m_ownMerger(new KVR_DmxLtpMerger<KVR_HostAddress>()),
      m_merger(m_ownMerger.get()) {}

VirtualUniverse::~KVR_VirtualArtNetDeviceDmxUniverse() = default;

KVR_DmxMerger<KVR_HostAddress>* VirtualUniverse::getMerger() {
  KVR_MutexLocker locker(m_mergerMutex);
  return m_merger;
}

// The built-in merger is dropped for good. The new one is not owned, so it must live as long as it
// is set here; null turns merging off and frames then pass unmerged.
void VirtualUniverse::setMerger(KVR_DmxMerger<KVR_HostAddress>* merger) {
  KVR_MutexLocker locker(m_mergerMutex);
  m_ownMerger.reset();
  m_merger = merger;
}

// The merged output is copied before the callbacks run, so a callback (or
// another thread) may replace the merger meanwhile.
void VirtualUniverse::receiveArtDmx(const uint8_t* slots, unsigned int length, const KVR_HostAddress& sender) {
  bool merged = false;
  {
    KVR_MutexLocker locker(m_mergerMutex);
    if (m_merger) {
      m_frame.setSize(length);
      m_frame.copyFrom(slots, length);
      m_merger->merge(sender, m_frame);
      m_output = m_merger->getMergedBuffer();
      merged = true;
    }
  }
  // Without a merger the slots go straight from the datagram into the
  // stored frame.
  if (merged)
    pFrameReceived(0, m_output);
  else
    pFrameReceived(slots, length);
}

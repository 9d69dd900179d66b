/*
 * Sends DMX frames as ArtDmx packets without a bus or device object, through one socket shared by
 * the whole process. The socket must be initialised before the first send and can be released or
 * replaced while other threads are sending. Where the packets go is a second shared setting with
 * its own lock, and each send works on a copy of it.
 */
#include "kavrone/artnet/KVR_ArtNetInterface.h"

#include <memory>
#include <mutex>
#include <new>
#include <shared_mutex>

#include "artnet/KVR_ArtNetBroadcastTarget.h"
#include "artnet/KVR_ArtNetPackets.h"
#include "core/KVR_BusContext.h"
#include "kavrone/dmx/KVR_DmxSecuredBuffer.h"
#include "kavrone/net/KVR_NetworksManager.h"
#include "kavrone/net/KVR_UdpSocket.h"
#include "kavrone/runtime/KVR_Object.h"
#include "runtime/KVR_Fail.h"

namespace {

// Sends share the socket; init and finalize take it exclusively, so a socket
// is never freed while a send still uses it.
std::shared_mutex g_senderLock;
// Null until the first successful init and again after finalize; a send then fails with a usage
// error.
std::unique_ptr<KVR_UdpSocket> g_senderSocket;

std::mutex g_targetLock;
KVR_ArtNetBroadcastTarget g_target;

}  // namespace

KVR_ArtNetBroadcastTarget KVR_ArtNetBroadcastTarget::get() {
  std::lock_guard<std::mutex> lock(g_targetLock);
  return g_target;
}

void KVR_ArtNetBroadcastTarget::set(const KVR_ArtNetBroadcastTarget& target) {
  std::lock_guard<std::mutex> lock(g_targetLock);
  g_target = target;
}

// The new socket is opened before the lock is taken, so a failed init leaves an earlier socket
// working and sends do not wait for the setup.
bool KVR_ArtNetInterface::initSendArtNetDmxOldWay() {
  std::unique_ptr<KVR_UdpSocket> socket(new (std::nothrow) KVR_UdpSocket());
  if (!socket) {
    return KVR_FAIL(KVR_Error_OutOfMemory, "");
  }
  if (!socket->openClient() || !socket->setBroadcast()) {
    if (KVR_Object::getLastError() == KVR_Error_NoError) KVR_Object::KVR_LoadSystemError(true, KVR_LastSystemError);
    return false;
  }
  std::unique_lock<std::shared_mutex> lock(g_senderLock);
  g_senderSocket = std::move(socket);
  return true;
}

bool KVR_ArtNetInterface::sendArtNetDmxOldWay(uint16_t portAddress, const KVR_DmxSecuredBuffer& buffer) {
  std::shared_lock<std::shared_mutex> lock(g_senderLock);
  if (!g_senderSocket) {
    return KVR_FAIL(KVR_Error_UsageError, "call initSendArtNetDmxOldWay first!");
  }
  uint8_t slots[KVR_ArtNetPackets::DmxMaxSlots];
  // A longer buffer is cut to the maximum. An empty one gives count 0, and buildDmx then sends two
  // zero slots.
  const unsigned int count = std::min<unsigned int>(buffer.getSize(), KVR_ArtNetPackets::DmxMaxSlots);
  buffer.copyTo(slots, count);
  const auto packet = KVR_ArtNetPackets::buildDmx(0, 0, portAddress, slots, count);

  const KVR_ArtNetBroadcastTarget target = KVR_ArtNetBroadcastTarget::get();
  bool sent = true;
  // No configured address means a broadcast on the used networks.
  if (target.addresses.empty()) {
    sent = g_senderSocket->broadcastToUsedNetworks(packet.data(), packet.size(), target.port,
                                                   KVR_BusContext::library().networksManager());
  } else {
    // The send stands before the && so that a failed address does not keep the later ones from
    // being tried.
    for (const KVR_HostAddress& address : target.addresses)
      sent = g_senderSocket->sendTo(packet.data(), packet.size(), address, target.port) && sent;
  }
  if (!sent) {
    const KVR_ErrorCode error = KVR_Object::getLastError();
    // These two errors are not logged, but the caller still gets false.
    if (error != KVR_Error_NoError && error != KVR_Error_TryAgain && error != KVR_Error_NetworkUnreachable)
      KVR_Object::KVR_StaticWarningStream("KVR_ArtNetInterface")
          << "[KVR_ArtNetInterface::sendArtNetDmx]Unkwown error" << error << std::endl;
  }
  return sent;
}

void KVR_ArtNetInterface::finalyzeSendArtNetDmxOldWay() {
  std::unique_ptr<KVR_UdpSocket> released;
  {
    std::unique_lock<std::shared_mutex> lock(g_senderLock);
    // Moving the pointer out keeps the exclusive lock short: the socket is closed after the lock
    // is released.
    released = std::move(g_senderSocket);
  }
}

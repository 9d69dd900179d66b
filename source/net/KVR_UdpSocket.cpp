/*
 * Binds UDP sockets and sends and receives datagrams singly, in batches or as broadcasts. The bind
 * forms meet in pBind(), which can also prepare a port for sharing with a second socket opened by
 * openSendingFrom(). IPv4 sends and both broadcast() forms go through pSend(), after their own
 * isOpen() check. Most failures end up as the recorded last error, but openSendingFrom() and
 * sendBatch() report only through what they hand back.
 */
#include "kavrone/net/KVR_UdpSocket.h"

#include <array>

#include "kavrone/net/KVR_Network.h"
#include "kavrone/net/KVR_NetworksManager.h"
#include "net/KVR_SocketPlateform.h"
#include "runtime/KVR_Fail.h"

KVR_UdpSocket::KVR_UdpSocket() : KVR_Object("KVR_UdpSocket"), KVR_Socket(UDP) {}

KVR_UdpSocket::~KVR_UdpSocket() = default;

bool KVR_UdpSocket::bind(unsigned short port, const KVR_HostAddress& address, bool reuse) {
  if (!address.isIpv4()) {
    return KVR_FAIL(KVR_Error_InternalNetworkError, "");
  }
  return pBind(address.getSocketAddress(), port, reuse);
}

bool KVR_UdpSocket::bind(unsigned short port, bool reuse) {
  return pBind(nullptr, port, reuse);
}

bool KVR_UdpSocket::bindReceiving(unsigned short port, bool& shared) {
  return pBind(nullptr, port, true, &shared);
}

bool KVR_UdpSocket::openSendingFrom(unsigned short port) {
  return plateform().openSendingFrom(port) == 0;
}

// The order matters: address reuse and port sharing are set before the bind, and steering is asked
// for after it. A null addressRecord binds to any address, and a null shared leaves port sharing
// out. Refused sharing or steering does not fail the bind; it only makes *shared false, and
// KVR_UdpBusThread then opens no sending socket.
bool KVR_UdpSocket::pBind(const void* addressRecord, unsigned short port, bool reuse, bool* shared) {
  int error = 0;
  if (!pCreateHandle(error)) {
    logErrorLine("[KVR_UdpSocket::bind]socket creation error");
    KVR_LoadSystemError(true, static_cast<unsigned int>(error));
    return false;
  }
  if (reuse) {
    error = plateform().setReuseAddress();
    if (error != 0) {
      logErrorLine("[error][KVR_UdpSocket::bind]reuseaddr error");
      KVR_LoadSystemError(true, static_cast<unsigned int>(error));
      return false;
    }
  }
  // A system without port sharing binds as before.
  if (shared) *shared = plateform().shareReceivingPort(true) == 0;
  error = plateform().bind(addressRecord, port);
  if (error == 0) {
    if (shared && *shared && plateform().steerToFirst() != 0) {
      // Shared without the steering, the system would hand datagrams to the
      // sending socket as well.
      plateform().shareReceivingPort(false);
      *shared = false;
    }
    return true;
  }
  logErrorLine("[KVR_UdpSocket::bind]socket bind error");
  KVR_LoadSystemError(true, static_cast<unsigned int>(error));
  // Reads the code that KVR_LoadSystemError() has just stored, so it has to follow that call.
  if (getLastError() == KVR_Error_InvalidHandle) KVR_SET_ERROR(KVR_Error_AddressInUse, "");
  return false;
}

// Opens without binding, so the system picks a local port at the first send. An already open
// socket counts as success.
bool KVR_UdpSocket::openClient() {
  int error = 0;
  if (pCreateHandle(error)) return true;
  KVR_LoadSystemError(true, static_cast<unsigned int>(error));
  return false;
}

bool KVR_UdpSocket::setBroadcast() {
  if (!isOpen()) {
    return KVR_FAIL(KVR_Error_InvalidSocket, "");
  }
  int error = plateform().setBroadcast();
  if (error != 0) KVR_LoadSystemError(true, static_cast<unsigned int>(error));
  return error == 0;
}

// Tells which port the system chose after a bind to port 0, as KVR_UdpBusThread uses it. A result
// of 0 means failure or a local address that is not IPv4; the latter records no error here.
unsigned short KVR_UdpSocket::getLocalPort() {
  if (!isOpen()) {
    KVR_SET_ERROR(KVR_Error_InvalidSocket, "");
    return 0;
  }
  uint16_t port = 0;
  bool isIpv4 = false;
  int error = plateform().localPort(port, isIpv4);
  if (error != 0) {
    KVR_LoadSystemError(true, static_cast<unsigned int>(error));
    return 0;
  }
  return isIpv4 ? port : 0;
}

// Receives into a member buffer that is sized on the first call and kept, so two threads must not
// use this form on one object at once. data is emptied first and then gets just the bytes
// received; after a failure it is empty and from is unchanged.
bool KVR_UdpSocket::receiveFrom(std::vector<uint8_t>& data, KVR_HostAddress& from) {
  data.clear();
  if (!isOpen()) {
    return KVR_FAIL(KVR_Error_InvalidSocket, "");
  }
  if (m_receiveBuffer.empty()) m_receiveBuffer.resize(ReceiveBufferSize);
  std::array<uint8_t, KVR_HostAddress::SocketAddressSize> sender{};
  unsigned int got = 0;
  int error = plateform().receiveFrom(m_receiveBuffer.data(), ReceiveBufferSize, got, sender.data());
  if (error != 0) {
    pRecordReceiveError(error);
    return false;
  }
  data.assign(m_receiveBuffer.begin(), m_receiveBuffer.begin() + got);
  from.assignFrom(sender.data());
  return true;
}

// Writes straight into the caller's buffer without the member buffer or a copy. A datagram longer
// than capacity fails with the message-size error instead of arriving cut.
bool KVR_UdpSocket::receiveFrom(void* buffer, unsigned int capacity, unsigned int& received, KVR_HostAddress& from) {
  received = 0;
  if (!isOpen()) {
    return KVR_FAIL(KVR_Error_InvalidSocket, "");
  }
  std::array<uint8_t, KVR_HostAddress::SocketAddressSize> sender{};
  int error = plateform().receiveFrom(buffer, capacity, received, sender.data());
  if (error != 0) {
    pRecordReceiveError(error);
    return false;
  }
  from.assignFrom(sender.data());
  return true;
}

bool KVR_UdpSocket::sendTo(const void* buffer, unsigned int length, const KVR_HostAddress& address,
                           unsigned short port) {
  if (!isOpen()) {
    return KVR_FAIL(KVR_Error_InvalidSocket, "");
  }
  if (!address.isValid()) {
    return KVR_FAIL(KVR_Error_InvalidArgument, "");
  }
  int error = plateform().sendTo(buffer, length, address.getSocketAddress(), port);
  if (error != 0) KVR_LoadSystemError(true, static_cast<unsigned int>(error));
  return error == 0;
}

// Inlined into its callers: a unicast ArtDmx comes back from the system
// through one frame fewer, and after a send each return to a frame made
// before it is a mispredicted one.
[[gnu::always_inline]] inline bool KVR_UdpSocket::pSend(const void* buffer, unsigned int length,
                                                        unsigned int hostOrderAddress, unsigned short port) {
  // Does not check for an open handle: each caller does so once, before its first send.
  int error = plateform().sendToIPv4(buffer, length, hostOrderAddress, port);
  if (error != 0) KVR_LoadSystemError(true, static_cast<unsigned int>(error));
  return error == 0;
}

// Hot: on every DMX send's path, kept with the others in the text (see
// KVR_DmxUniverse.cpp).
[[gnu::hot]] bool KVR_UdpSocket::sendToIPv4(const void* buffer, unsigned int length, uint32_t hostOrderAddress,
                                            unsigned short port) {
  if (!isOpen()) {
    return KVR_FAIL(KVR_Error_InvalidSocket, "");
  }
  return pSend(buffer, length, hostOrderAddress, port);
}

// systemErrors needs room for count entries, one per datagram. If the second of five fails, its
// entry holds the error number, the other four still go out and the answer is 4.
unsigned int KVR_UdpSocket::sendBatch(const KVR_OutgoingDatagram* datagrams, unsigned int count, int* systemErrors) {
  return plateform().sendBatch(datagrams, count, systemErrors);
}

// Keeps the network bits and sets all host bits. For address 0x0A000105 and mask 0xFFFFFF00 the
// inverted mask is 0x000000FF, which gives 0x0A0001FF.
uint32_t KVR_UdpSocket::directedBroadcastAddress(const KVR_Network& network) {
  return network.getAddress().toIPv4Address() | ~network.getNetworkMask().toIPv4Address();
}

// Sends to the limited broadcast address first, then to each network's own. Null entries and
// networks without an IPv4 address are skipped and do not make the result false. The delayer, when
// given, runs after every send, the last one included.
bool KVR_UdpSocket::broadcast(const void* buffer, unsigned int length, unsigned short port,
                              const std::list<const KVR_Network*>& networks, KVR_Delayer* delayer) {
  if (!isOpen()) {
    return KVR_FAIL(KVR_Error_InvalidSocket, "");
  }
  bool allSent = pSend(buffer, length, 0xFFFFFFFFu, port);
  if (delayer) delayer->delay();
  for (const KVR_Network* network : networks) {
    if (!network || !network->getAddress().isIpv4()) continue;
    // pSend() stands before allSent so that it still runs after an earlier failure; swapped, the
    // && would skip the remaining networks.
    allSent = pSend(buffer, length, directedBroadcastAddress(*network), port) && allSent;
    if (delayer) delayer->delay();
  }
  return allSent;
}

// The same sequence for addresses worked out beforehand in host order; a count of 0 leaves just
// the limited broadcast.
bool KVR_UdpSocket::broadcast(const void* buffer, unsigned int length, unsigned short port,
                              const uint32_t* directedAddresses, size_t count, KVR_Delayer* delayer) {
  if (!isOpen()) {
    return KVR_FAIL(KVR_Error_InvalidSocket, "");
  }
  bool allSent = pSend(buffer, length, 0xFFFFFFFFu, port);
  if (delayer) delayer->delay();
  for (size_t i = 0; i < count; ++i) {
    allSent = pSend(buffer, length, directedAddresses[i], port) && allSent;
    if (delayer) delayer->delay();
  }
  return allSent;
}

bool KVR_UdpSocket::broadcastToUsedNetworks(const void* buffer, unsigned int length, unsigned short port,
                                            const KVR_NetworksManager& networks, KVR_Delayer* delayer) {
  // Up to 16 addresses fit in this local array. The returned count may be larger than the array,
  // in which case the array is not used: 3 networks go out from it, 20 take the path through
  // getUsedNetworks(), so none is left out.
  std::array<uint32_t, 16> directed{};
  const size_t count = networks.getUsedBroadcastAddresses(directed.data(), directed.size());
  if (count <= directed.size()) return broadcast(buffer, length, port, directed.data(), count, delayer);
  return broadcast(buffer, length, port, networks.getUsedNetworks(), delayer);
}

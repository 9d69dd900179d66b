#pragma once

#include <kavrone/net/KVR_OutgoingDatagram.h>
#include <kavrone/net/KVR_Socket.h>
#include <kavrone/runtime/KVR_Delayer.h>
#include <kavrone/runtime/KVR_Export.h>
#include <kavrone/runtime/values/KVR_HostAddress.h>

#include <cstddef>
#include <cstdint>
#include <list>
#include <vector>

class KVR_Network;
class KVR_NetworksManager;

// A UDP socket, bound or unbound. It may send to broadcast addresses from
// the moment its handle exists.
//
// One thread may receive while another sends; only one thread at a time may
// receive (the receive buffer is the socket's own).
class KVR_API KVR_UdpSocket : public KVR_Socket {
 public:
  // Largest datagram receiveFrom accepts.
  static constexpr unsigned int ReceiveBufferSize = 1022;

  KVR_UdpSocket();
  ~KVR_UdpSocket() override;

  // address must be IPv4 (error 3). With reuse, several sockets of the
  // machine may bind the same port and each gets the broadcasts sent to it.
  bool bind(unsigned short port, const KVR_HostAddress& address, bool reuse);
  bool bind(unsigned short port, bool reuse);
  // bind(port, true) to every local address, leaving the port to one
  // sending socket (openSendingFrom) where the system allows it: every
  // datagram for the port still comes to this socket. shared tells whether
  // the port may be shared.
  bool bindReceiving(unsigned short port, bool& shared);
  // Opens this socket, which has no handle, for sending from port, which a
  // socket bound with bindReceiving shares: peers see that socket's address
  // and port, and what arrives here is dropped. Its own sends then do not
  // touch the receiving socket, whose receiver is not disturbed by them.
  // False, with nothing recorded or logged, when the system refuses.
  bool openSendingFrom(unsigned short port);
  // Creates the handle without binding; true when it exists already.
  bool openClient();
  bool setBroadcast();
  // Local port (host order); 0 on failure.
  unsigned short getLocalPort();

  // One datagram of at most ReceiveBufferSize bytes; a longer one fails
  // whole. from receives the sender's address and port (network order).
  bool receiveFrom(std::vector<uint8_t>& data, KVR_HostAddress& from);
  // The same straight into the caller's buffer: one datagram of at most
  // capacity bytes (a longer one fails whole with the message-size error and
  // is dropped);
  // received gets its length. Nothing is copied or allocated after the
  // system receive.
  bool receiveFrom(void* buffer, unsigned int capacity, unsigned int& received, KVR_HostAddress& from);
  // One datagram to address (IPv4) and port (host order).
  bool sendTo(const void* buffer, unsigned int length, const KVR_HostAddress& address, unsigned short port);
  // The same to an IPv4 address in host order, with no address object made
  // on the way.
  bool sendToIPv4(const void* buffer, unsigned int length, uint32_t hostOrderAddress, unsigned short port);
  // The datagrams in order, in as few system calls as the system allows
  // (several datagrams a call; a run of datagrams of one length to one
  // destination given to the system whole, which sends them as separate
  // datagrams). systemErrors gets, for each datagram, 0 when it went out or
  // the system error it failed with (as KVR_LoadSystemError takes it); the
  // datagrams after a failed one are still sent. Answers how many went out;
  // nothing is recorded as the last error.
  unsigned int sendBatch(const KVR_OutgoingDatagram* datagrams, unsigned int count, int* systemErrors);
  // Sends the datagram to 255.255.255.255, then to the directed broadcast
  // address of every IPv4 network of the list, in order; delayer->delay()
  // runs after every send. True only when every send succeeded.
  bool broadcast(const void* buffer, unsigned int length, unsigned short port,
                 const std::list<const KVR_Network*>& networks, KVR_Delayer* delayer = nullptr);
  // The same with the directed broadcast addresses given (host order), as
  // KVR_NetworksManager::getUsedBroadcastAddresses lists them.
  bool broadcast(const void* buffer, unsigned int length, unsigned short port, const uint32_t* directedAddresses,
                 size_t count, KVR_Delayer* delayer = nullptr);
  // The same to the networks the manager uses now, without copying its
  // list (nothing is allocated unless the machine has more than 16
  // networks).
  bool broadcastToUsedNetworks(const void* buffer, unsigned int length, unsigned short port,
                               const KVR_NetworksManager& networks, KVR_Delayer* delayer = nullptr);
  // The network's address with every bit outside its mask set (host order).
  static uint32_t directedBroadcastAddress(const KVR_Network& network);

 private:
  bool pBind(const void* addressRecord, unsigned short port, bool reuse, bool* shared = nullptr);
  bool pSend(const void* buffer, unsigned int length, unsigned int hostOrderAddress, unsigned short port);

  std::vector<uint8_t> m_receiveBuffer;
};

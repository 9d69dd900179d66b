#pragma once

#include <kavrone/runtime/KVR_ErrorCode.h>
#include <kavrone/runtime/KVR_Export.h>

#include <array>
#include <cstdint>

class KVR_TcpSocket;

// What a transfer tunnelled to a network device of the maker needs from that
// device's session: the family word that opens each of its packets, a fresh
// request stamp, exclusive use of its TCP connection, and the handler of
// failed exchanges. The network device implements it.
class KVR_API KVR_ZelNetTunnelSession {
 public:
  using FamilyWord = std::array<uint8_t, 8>;

  virtual ~KVR_ZelNetTunnelSession() = default;

  // The 8 bytes of the device's family; all zero when the family is unknown.
  virtual FamilyWord getFamilyWord() const = 0;
  // A stamp no earlier request of the session carried.
  virtual uint64_t newStamp() = 0;
  // Takes the device's communication lock, which no other request to the
  // device holds meanwhile, and gives the connected socket, or null without a
  // TCP connection. Every call is followed by one unlockTcpSocket, with or
  // without a socket.
  virtual KVR_TcpSocket* lockTcpSocket() = 0;
  virtual void unlockTcpSocket() = 0;
  // A send or receive on the connection failed with that error; the device
  // may close the connection. Called with the communication lock held.
  virtual void pHandleCommunicationError(KVR_ErrorCode error) = 0;
  virtual bool isCommunicationOpen() const = 0;
};

#pragma once

#include <kavrone/net/KVR_Socket.h>
#include <kavrone/runtime/KVR_Export.h>
#include <kavrone/runtime/values/KVR_HostAddress.h>

class KVR_TcpServer;

// A TCP client connection. The handle is created on the first connect.
class KVR_API KVR_TcpSocket : public KVR_Socket {
 public:
  KVR_TcpSocket();
  ~KVR_TcpSocket() override;

  // Connect that waits at most timeoutMs (0: no limit). A refused or failed
  // connection is a failure; on a time-out (6) the handle stays open and
  // non-blocking. The socket's own time-out is not applied here.
  virtual bool connectToHost(const KVR_HostAddress& address, unsigned short port, unsigned int timeoutMs);
  // Blocking connect; applies a time-out stored before the handle existed.
  virtual bool connectToHost(const KVR_HostAddress& address, unsigned short port);

  // Receives exactly length bytes. A peer that closes first gives 13.
  bool receiveAll(void* buffer, unsigned int length);
  // Sends every byte, after waiting at most 10.5 s for the socket to become
  // writable (6 otherwise). sent, when given, receives the bytes sent.
  bool sendAll(const void* buffer, unsigned int length, unsigned int* sent = nullptr);
  // Copies up to length bytes the peer sent that nobody read yet, without
  // waiting, and leaves them queued: their count, 0 when none waits. ended,
  // when given, tells whether instead the peer closed or the connection
  // failed (the next receive reports it).
  unsigned int peekWaiting(void* buffer, unsigned int length, bool* ended = nullptr);
  // Takes exactly length bytes that are here already; false when fewer are.
  bool takeWaiting(void* buffer, unsigned int length);
  // TCP no-delay on (no coalescing of small sends).
  bool setNoDelay();

 private:
  friend class KVR_TcpServer;
};

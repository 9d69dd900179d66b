#pragma once

#include <kavrone/net/KVR_Socket.h>
#include <kavrone/net/KVR_TcpSocket.h>
#include <kavrone/runtime/KVR_Export.h>
#include <kavrone/runtime/values/KVR_HostAddress.h>

// A listening TCP socket.
class KVR_API KVR_TcpServer : public KVR_Socket {
 public:
  KVR_TcpServer();
  ~KVR_TcpServer() override;

  // Binds any address on port (no other socket may hold the port) and
  // listens. After a failure the handle stays open; the caller closes it.
  bool listen(unsigned short port, int backlog);
  // Waits for one connection. The new connection goes into socket (which must
  // not hold a handle of its own: error 24) and its peer into peer; either may
  // be null (without a socket the connection is closed at once).
  bool accept(KVR_TcpSocket* socket, KVR_HostAddress* peer);
};

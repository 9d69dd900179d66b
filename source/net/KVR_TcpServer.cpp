#include "kavrone/net/KVR_TcpServer.h"

#include <array>

#include "net/KVR_SocketPlateform.h"
#include "runtime/KVR_Fail.h"

KVR_TcpServer::KVR_TcpServer() : KVR_Object("KVR_TcpServer"), KVR_Socket(TCP) {}

KVR_TcpServer::~KVR_TcpServer() = default;

bool KVR_TcpServer::listen(unsigned short port, int backlog) {
  int error = 0;
  if (!pCreateHandle(error)) {
    logErrorLine("[KVR_Socket::listen]socket creation error");
    KVR_LoadSystemError(true, static_cast<unsigned int>(error));
    return false;
  }
  // A handle that does not ask for address reuse holds its port alone here,
  // so nothing is needed for the exclusive use of the port.
  error = plateform().bind(nullptr, port);
  if (error != 0) {
    logErrorLine("[error][KVR_TcpServer::listen]bind error");
    KVR_LoadSystemError(true, static_cast<unsigned int>(error));
    return false;
  }
  error = plateform().listen(backlog);
  if (error != 0) {
    KVR_LoadSystemError(true, static_cast<unsigned int>(error));
    return false;
  }
  return true;
}

bool KVR_TcpServer::accept(KVR_TcpSocket* socket, KVR_HostAddress* peer) {
  if (!isOpen()) {
    return KVR_FAIL(KVR_Error_InvalidSocket, "");
  }
  // Storing over a live handle would lose it.
  if (socket && socket->isOpen()) {
    return KVR_FAIL(KVR_Error_UsageError, "");
  }
  intptr_t accepted = KVR_SocketPlateform::InvalidHandle;
  std::array<uint8_t, KVR_HostAddress::SocketAddressSize> record{};
  int error = plateform().accept(accepted, record.data());
  if (error != 0) {
    KVR_LoadSystemError(true, static_cast<unsigned int>(error));
    return false;
  }
  if (peer) peer->assignFrom(record.data());
  if (socket) {
    socket->plateform().adopt(accepted);
  } else {
    KVR_SocketPlateform unowned(TCP);
    unowned.adopt(accepted);
  }
  return true;
}

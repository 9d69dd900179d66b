/*
 * Connects a TCP stream and moves whole blocks of bytes over it. Both connectToHost() forms create
 * the handle on demand; the transfers that follow need it open. receiveAll() and sendAll() loop
 * over partial transfers until the full length is done, while peekWaiting() and takeWaiting() look
 * at what has already arrived and do not wait.
 */
#include "kavrone/net/KVR_TcpSocket.h"

#include <cerrno>
#include <vector>

#include "net/KVR_SocketPlateform.h"
#include "runtime/KVR_Clock.h"
#include "runtime/KVR_Fail.h"

namespace {

// How long sendAll waits for the socket to take more data.
constexpr uint64_t kSendReadyWaitMs = 10500;

}  // namespace

// KVR_Object is a virtual base, so this class constructs it and the name given here replaces the
// "KVR_Socket" of the base constructor.
KVR_TcpSocket::KVR_TcpSocket() : KVR_Object("KVR_TcpSocket"), KVR_Socket(TCP) {}

KVR_TcpSocket::~KVR_TcpSocket() = default;

bool KVR_TcpSocket::connectToHost(const KVR_HostAddress& address, unsigned short port) {
  int error = 0;
  if (!pCreateHandle(error)) {
    logErrorLine("[KVR_TcpSocket::connectToHost]socket creation error");
    KVR_LoadSystemError(true, static_cast<unsigned int>(error));
    return false;
  }
  // A record without an IPv4 address would connect to this machine.
  if (!address.isIpv4()) {
    return KVR_FAIL(KVR_Error_InvalidArgument, "");
  }
  // A time-out set before the handle existed was only stored; this puts it on the handle before
  // the connect.
  if (getTimeout() != 0 && !setTimeout(getTimeout())) return false;
  error = plateform().connect(address.getSocketAddress(), port);
  if (error == 0) return true;
  KVR_LoadSystemError(true, static_cast<unsigned int>(error));
  logErrorLine("[KVR_TcpSocket::connectToHost]connection error with host:" + address.toString());
  return false;
}

// Starts the connect in non-blocking mode so that pool() can limit the wait; a timeoutMs of 0
// therefore waits without limit. pool() records its own error, so its failure is passed on as it
// is.
bool KVR_TcpSocket::connectToHost(const KVR_HostAddress& address, unsigned short port, unsigned int timeoutMs) {
  int error = 0;
  if (!pCreateHandle(error)) {
    logErrorLine("[KVR_TcpSocket::connectToHost]socket creation error");
    KVR_LoadSystemError(true, static_cast<unsigned int>(error));
    return false;
  }
  if (!address.isIpv4()) {
    return KVR_FAIL(KVR_Error_InvalidArgument, "");
  }
  error = plateform().setBlocking(false);
  if (error != 0) {
    KVR_LoadSystemError(true, static_cast<unsigned int>(error));
    return false;
  }
  error = plateform().connectStart(address.getSocketAddress(), port);
  if (error == KVR_SocketPlateform::InProgress) {
    if (!pool(timeoutMs, true, true)) return false;
    // Readiness only says the attempt ended: the outcome is the pending error.
    int outcome = 0;
    error = plateform().pendingError(outcome);
    // A failure to read the outcome keeps its own number; otherwise the outcome decides, with 0
    // meaning connected.
    if (error == 0) error = outcome;
  }
  if (error != 0) {
    KVR_LoadSystemError(true, static_cast<unsigned int>(error));
    return false;
  }
  // receiveAll() and sendAll() take any error as the end of the transfer, so they need a socket
  // that waits rather than one that answers EAGAIN.
  return setBlocking();
}

// For a length of 10 where the first read gives 4, the next asks for 6 bytes at offset 4. On
// failure the bytes read so far are gone from the stream and their count is not reported.
bool KVR_TcpSocket::receiveAll(void* buffer, unsigned int length) {
  auto* bytes = static_cast<unsigned char*>(buffer);
  unsigned int done = 0;
  while (done < length) {
    unsigned int got = 0;
    if (!receive(bytes + done, length - done, got)) return false;
    if (got == 0) {
      logErrorLine(
          "[KVR_TcpSocket::receiveAll] recv return 0, means the peer has closed its half side of the connection");
      return KVR_FAIL(KVR_Error_PeerDisconnected, "");
    }
    done += got;
  }
  return true;
}

unsigned int KVR_TcpSocket::peekWaiting(void* buffer, unsigned int length, bool* ended) {
  if (ended) *ended = false;
  if (!isOpen()) {
    if (ended) *ended = true;
    return 0;
  }
  unsigned int got = 0;
  const int error = plateform().receiveWaiting(buffer, length, got, true);
  // Three cases: bytes waiting, or EAGAIN, leave ended false; success with 0 bytes means the peer
  // closed; any other error also counts as ended.
  if (ended) *ended = (error == 0 && got == 0) || (error != 0 && error != EAGAIN);
  return error == 0 ? got : 0;
}

// With 5 bytes waiting and a length of 8 it answers false and leaves the 5 queued. The look and
// the take are separate calls, so this relies on one thread reading the socket.
bool KVR_TcpSocket::takeWaiting(void* buffer, unsigned int length) {
  if (!isOpen()) return false;
  // Looked at first, so that nothing is taken when fewer bytes are here.
  unsigned int got = 0;
  if (plateform().receiveWaiting(buffer, length, got, true) != 0 || got < length) return false;
  return plateform().receiveWaiting(buffer, length, got, false) == 0 && got == length;
}

bool KVR_TcpSocket::sendAll(const void* buffer, unsigned int length, unsigned int* sent) {
  if (sent) *sent = 0;
  if (!isOpen()) {
    return KVR_FAIL(KVR_Error_InvalidSocket, "");
  }
  if (length == 0) {
    logErrorLine("[KVR_Socket::sendAll]No Data to send - buffer is empty");
    return KVR_FAIL(KVR_Error_InvalidArgument, "");
  }
  std::vector<KVR_SocketPlateform::WaitEntry> entries{{&plateform(), false, true, false}};
  unsigned int ready = 0;
  // The send-readiness wait runs on the library clock.
  const auto waitMs = static_cast<unsigned int>(KVR_Clock::current().realMilliSeconds(kSendReadyWaitMs));
  int error = KVR_SocketPlateform::wait(entries, waitMs, ready);
  if (error != 0) {
    logErrorLine("[KVR_Socket::sendAll]select");
    KVR_LoadSystemError(true, static_cast<unsigned int>(error));
    return false;
  }
  if (ready == 0) {
    logErrorLine("[KVR_Socket::sendAll]Timeout occurred! Not ready to send data after 10.5 seconds.");
    return KVR_FAIL(KVR_Error_Timeout, "");
  }
  const auto* bytes = static_cast<const unsigned char*>(buffer);
  unsigned int done = 0;
  while (done < length) {
    unsigned int chunk = 0;
    error = plateform().send(bytes + done, length - done, chunk);
    if (error != 0) {
      KVR_LoadSystemError(true, static_cast<unsigned int>(error));
      logErrorLine("[KVR_Socket::sendAll]Error send");
      // Leaves the loop instead of returning, so that sent still gets the partial count: 600 of
      // 1000 bytes gives 600 and false.
      break;
    }
    done += chunk;
  }
  if (sent) *sent = done;
  return done == length;
}

bool KVR_TcpSocket::setNoDelay() {
  if (!isOpen()) {
    return KVR_FAIL(KVR_Error_InvalidSocket, "");
  }
  int error = plateform().setNoDelay();
  if (error != 0) KVR_LoadSystemError(true, static_cast<unsigned int>(error));
  return error == 0;
}

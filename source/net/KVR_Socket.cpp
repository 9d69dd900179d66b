/*
 * Turns the error numbers of KVR_SocketPlateform into the bool answers and recorded last error
 * that the TCP and UDP classes share. The usual path is an isOpen() check, one forwarded call,
 * then KVR_LoadSystemError() when the answer is not 0. Each object owns its m_plateform from
 * construction on, while the system handle comes later through pCreateHandle(). select() and
 * pool() both wait through the platform's static wait(), where a time-out of 0 has no limit.
 */
#include "kavrone/net/KVR_Socket.h"

#include <cctype>
#include <vector>

#include "kavrone/runtime/KVR_Mutex.h"
#include "kavrone/runtime/KVR_MutexLocker.h"
#include "net/KVR_SocketPlateform.h"
#include "runtime/KVR_Fail.h"

namespace {

// Allocated on first use and never deleted, so a socket destroyed late in program exit can still
// lock it.
KVR_Mutex& startupMutex() {
  static KVR_Mutex* mutex = new KVR_Mutex(KVR_Mutex::Mode1);
  return *mutex;
}

int32_t g_startupCount = 0;  // guarded by startupMutex()

}  // namespace

KVR_SocketFlag::KVR_SocketFlag(KVR_Socket* s)
    : socket(s), ready(false), handle(s ? s->getNativeHandle() : KVR_Socket::InvalidHandle) {}

KVR_Socket::KVR_Socket(Protocol protocol)
    : KVR_Object("KVR_Socket"), m_plateform(new KVR_SocketPlateform(static_cast<int>(protocol))) {
  init();
}

// close() and isOpen() need m_plateform, so the delete comes last. The isOpen() test matters
// because close() on a closed socket records KVR_Error_InvalidSocket.
KVR_Socket::~KVR_Socket() {
  if (isOpen()) close();
  finalize();
  delete m_plateform;
}

void KVR_Socket::init() {
  KVR_MutexLocker locker(startupMutex());
  // The system's sockets need no start-up here; the count marks the span in
  // which the library uses them.
  if (g_startupCount == 0) KVR_StaticInfoStream("KVR_Socket") << "[KVR_Socket::init()]WSAStartup" << std::endl;
  ++g_startupCount;
}

// Pairs with the one init() of the constructor. With two sockets the count goes 0, 1, 2, 1, 0 and
// only the first and last steps log. Test and change share one lock, so two threads cannot both
// take themselves for the first or the last.
void KVR_Socket::finalize() {
  KVR_MutexLocker locker(startupMutex());
  if (--g_startupCount == 0) KVR_StaticInfoStream("KVR_Socket") << "[KVR_Socket::finalize]WSACleanup" << std::endl;
}

// Hot: on every DMX send's path, kept with the others in the text (see
// KVR_DmxUniverse.cpp).
[[gnu::hot]] bool KVR_Socket::isOpen() const {
  return m_plateform->isOpen();
}

KVR_Socket::Protocol KVR_Socket::getProtocol() const {
  return static_cast<Protocol>(m_plateform->protocol());
}

bool KVR_Socket::isTcp() const {
  return getProtocol() == TCP;
}

bool KVR_Socket::isUdp() const {
  return getProtocol() == UDP;
}

intptr_t KVR_Socket::getNativeHandle() const {
  return m_plateform->handle();
}

std::string KVR_Socket::getNameOfProtocol(Protocol protocol) {
  switch (protocol) {
    case TCP:
      return "TCP";
    case UDP:
      return "UDP";
    default:
      return "";
  }
}

KVR_Socket::Protocol KVR_Socket::getProtocolOfName(const std::string& name) {
  std::string upper = name;
  // toupper() is undefined for negative values other than EOF, which a plain char can hold; hence
  // the unsigned char cast.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (upper == "TCP") return TCP;
  if (upper == "UDP") return UDP;
  return None;
}

bool KVR_Socket::setBlocking() {
  return m_plateform->setBlocking(true) == 0;
}

bool KVR_Socket::setNonBlocking() {
  return m_plateform->setBlocking(false) == 0;
}

// On a closed socket the value is only remembered; KVR_TcpSocket::connectToHost() without a
// time-out argument applies it once a handle exists. If the system refuses it on an open socket,
// m_timeout keeps its old value. pRecordReceiveError() reads m_timeout too.
bool KVR_Socket::setTimeout(unsigned int ms) {
  if (isOpen()) {
    int error = m_plateform->setTimeouts(ms);
    if (error != 0) {
      KVR_LoadSystemError(true, static_cast<unsigned int>(error));
      return false;
    }
  }
  m_timeout = ms;
  return true;
}

bool KVR_Socket::setReceiveBufferSize(const unsigned int& size) {
  if (!isOpen()) {
    return KVR_FAIL(KVR_Error_InvalidSocket, "");
  }
  int error = m_plateform->setBufferSize(true, size);
  if (error != 0) KVR_LoadSystemError(true, static_cast<unsigned int>(error));
  return error == 0;
}

bool KVR_Socket::setSendBufferSize(const unsigned int& size) {
  if (!isOpen()) {
    return KVR_FAIL(KVR_Error_InvalidSocket, "");
  }
  int error = m_plateform->setBufferSize(false, size);
  if (error != 0) KVR_LoadSystemError(true, static_cast<unsigned int>(error));
  return error == 0;
}

unsigned int KVR_Socket::getReceiveBufferSize(bool* ok) {
  unsigned int size = 0;
  int error = m_plateform->getBufferSize(true, size);
  if (ok) *ok = error == 0;
  if (error == 0) return size;
  logErrorLine("[error][KVR_Socket::getReceiveBufferSize]getsockopt error");
  KVR_LoadSystemError(true, static_cast<unsigned int>(error));
  return 0;
}

unsigned int KVR_Socket::getSendBufferSize(bool* ok) {
  unsigned int size = 0;
  int error = m_plateform->getBufferSize(false, size);
  if (ok) *ok = error == 0;
  if (error == 0) return size;
  logErrorLine("[error][KVR_Socket::getSendBufferSize]getsockopt error");
  KVR_LoadSystemError(true, static_cast<unsigned int>(error));
  return 0;
}

bool KVR_Socket::setNoSigPipe() {
  return true;
}

bool KVR_Socket::close() {
  if (!isOpen()) {
    return KVR_FAIL(KVR_Error_InvalidSocket, "");
  }
  int error = m_plateform->close();
  if (error != 0) KVR_LoadSystemError(true, static_cast<unsigned int>(error));
  return error == 0;
}

bool KVR_Socket::shutdown(bool receive, bool send) {
  // Asking for neither direction succeeds even on a closed socket, since the open check comes
  // after.
  if (!receive && !send) return true;
  if (!isOpen()) {
    return KVR_FAIL(KVR_Error_InvalidSocket, "");
  }
  int error = m_plateform->shutdown(receive, send);
  if (error != 0) KVR_LoadSystemError(true, static_cast<unsigned int>(error));
  return error == 0;
}

void KVR_Socket::pRecordReceiveError(int systemError) const {
  // A socket with a time-out belongs to a polling receive thread: its
  // time-outs and interruptions are routine and stay out of the log.
  KVR_LoadSystemError(m_timeout == 0, static_cast<unsigned int>(systemError));
}

bool KVR_Socket::receive(void* buffer, unsigned int length, unsigned int& received) {
  received = 0;
  if (!isOpen()) {
    return KVR_FAIL(KVR_Error_InvalidSocket, "");
  }
  int error = m_plateform->receive(buffer, length, received);
  if (error == 0) return true;
  pRecordReceiveError(error);
  return false;
}

bool KVR_Socket::flushReceive() {
  // In non-blocking mode a read of an empty queue comes back with an error instead of waiting,
  // which ends the loop. The last step asks for blocking mode, whatever mode was set before.
  if (!setNonBlocking()) return false;
  unsigned char scratch[64];
  for (;;) {
    unsigned int got = 0;
    // A datagram longer than the scratch buffer is discarded whole.
    int error = m_plateform->receive(scratch, sizeof scratch, got, true);
    if (error != 0 || got < sizeof scratch) break;
  }
  return setBlocking();
}

bool KVR_Socket::pool(unsigned int timeoutMs, bool read, bool write) {
  if (!isOpen()) {
    return KVR_FAIL(KVR_Error_InvalidSocket, "");
  }
  std::vector<KVR_SocketPlateform::WaitEntry> entries{{m_plateform, read, write, false}};
  unsigned int ready = 0;
  int error = KVR_SocketPlateform::wait(entries, timeoutMs, ready);
  if (error != 0) {
    KVR_LoadSystemError(true, static_cast<unsigned int>(error));
    // A close from another thread is the normal way to end a wait.
    if (getLastError() != KVR_Error_Interrupted) logErrorLine("[KVR_Socket::pool]select failed");
    return false;
  }
  if (ready == 0) {
    return KVR_FAIL(KVR_Error_Timeout, "");
  }
  return true;
}

// One null or closed socket in a set fails the whole call before the wait. Flags are only raised
// here, not cleared, so a set used again needs resetSocketFlag() first or it still shows the
// earlier result.
bool KVR_Socket::select(std::set<KVR_SocketFlag>& readSet, std::set<KVR_SocketFlag>& writeSet,
                        std::set<KVR_SocketFlag>& errorSet, unsigned int timeoutMs, KVR_InterruptSelect* interrupt) {
  if (interrupt) {
    return KVR_FAIL(KVR_Error_NotSupported, "");
  }
  std::vector<KVR_SocketPlateform::WaitEntry> entries;
  std::vector<const KVR_SocketFlag*> flags;
  // entries and flags grow together, so index i means the same request in both. The stored
  // pointers stay valid because the sets are not changed during the call.
  auto add = [&](const std::set<KVR_SocketFlag>& set, bool read, bool write, bool error) {
    for (const KVR_SocketFlag& flag : set) {
      if (!flag.socket || !flag.socket->isOpen()) return false;
      entries.push_back({flag.socket->m_plateform, read, write, error});
      flags.push_back(&flag);
    }
    return true;
  };
  if (!add(readSet, true, false, false) || !add(writeSet, false, true, false) || !add(errorSet, false, false, true)) {
    return KVR_FAIL(KVR_Error_InvalidSocket, "");
  }
  if (entries.empty()) {
    // Nothing to wait for: without a time-out this would never return.
    return KVR_FAIL(KVR_Error_InvalidArgument, "");
  }
  unsigned int ready = 0;
  int error = KVR_SocketPlateform::wait(entries, timeoutMs, ready);
  if (error != 0) {
    KVR_LoadSystemError(true, static_cast<unsigned int>(error));
    return false;
  }
  if (ready == 0) {
    // pool() reports its time-out as KVR_Error_Timeout, so callers of the two test different
    // codes.
    return KVR_FAIL(KVR_Error_KvrTimeout, "");
  }
  // A socket in both readSet and writeSet has two entries. If only its write entry is ready, the
  // flag in writeSet is raised and the one in readSet stays as it was.
  for (size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].readyRead || entries[i].readyWrite || entries[i].readyError) flags[i]->ready = true;
  }
  return true;
}

void KVR_Socket::resetSocketFlag(std::set<KVR_SocketFlag>& set) {
  for (const KVR_SocketFlag& flag : set) flag.ready = false;
}

bool KVR_Socket::interruptSelect(KVR_InterruptSelect*) {
  return KVR_FAIL(KVR_Error_NotSupported, "");
}

// Succeeds at once on an open socket, so callers need not check first. A failure is not recorded
// here: the caller hands systemError to KVR_LoadSystemError().
bool KVR_Socket::pCreateHandle(int& systemError) {
  systemError = 0;
  if (isOpen()) return true;
  systemError = m_plateform->create();
  return systemError == 0;
}

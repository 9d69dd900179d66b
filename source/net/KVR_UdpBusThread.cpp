#include "kavrone/net/KVR_UdpBusThread.h"

#include <new>
#include <string>

#include "kavrone/net/KVR_UdpSocket.h"
#include "kavrone/runtime/KVR_MutexLocker.h"
#include "runtime/KVR_Clock.h"

KVR_UdpBusThread::KVR_UdpBusThread(std::string name, unsigned short port, unsigned int socketBufferSize,
                                   unsigned int largestDatagram, unsigned int pauseMs, bool sendsApart)
    : KVR_Thread(std::move(name)),
      m_port(port),
      m_socketBufferSize(socketBufferSize),
      m_largestDatagram(largestDatagram),
      m_pauseMs(pauseMs),
      m_sendsApart(sendsApart),
      m_receiveBuffer(ReceiveCapacity) {}

KVR_UdpBusThread::~KVR_UdpBusThread() {
  delete m_sendingSocket.exchange(nullptr);
  delete m_socket.exchange(nullptr);
}

// Hot: on every DMX send's path, kept with the others in the text (see
// KVR_DmxUniverse.cpp).
[[gnu::hot]] KVR_UdpSocket* KVR_UdpBusThread::openSocket() {
  KVR_UdpSocket* socket = m_socket.load();
  if (isBusClosing() || isTerminating()) {
    KVR_Object::setErrorD(KVR_Error_InvalidSocket, "", true, __FILE__, __LINE__);
    return nullptr;
  }
  if (socket && socket->isOpen()) return socket;

  // A stop marks the thread under this mutex before it shuts the socket
  // down, so no socket is bound behind its back.
  KVR_MutexLocker locker(m_socketMutex);
  if (isBusClosing() || isTerminating()) {
    KVR_Object::setErrorD(KVR_Error_InvalidSocket, "", true, __FILE__, __LINE__);
    return nullptr;
  }
  socket = m_socket.load();
  if (!socket) {
    try {
      socket = new (std::nothrow) KVR_UdpSocket();
    } catch (const std::bad_alloc&) {
      socket = nullptr;  // its construction ran out of memory
    }
    if (!socket) {
      KVR_Object::setErrorD(KVR_Error_OutOfMemory, "", true, __FILE__, __LINE__);
      return nullptr;
    }
    m_socket = socket;
  }
  if (socket->isOpen()) return socket;
  bool shared = false;
  if (!(m_sendsApart ? socket->bindReceiving(m_port, shared) : socket->bind(m_port, true))) {
    if (KVR_Object::getLastError() == KVR_Error_NoError) KVR_Object::KVR_LoadSystemError(true, KVR_LastSystemError);
    // Once the thread was started it may still read the pointer: the closed
    // object then stays until the bus goes.
    if (!isStartAsked()) delete m_socket.exchange(nullptr);
    return nullptr;
  }
  if (m_port == 0) m_port = socket->getLocalPort();
  socket->setBroadcast();
  socket->setReceiveBufferSize(m_socketBufferSize);
  socket->setSendBufferSize(m_socketBufferSize);
  if (shared) pOpenSendingSocket();
  if (!isStartAsked() && KVR_Thread::callingThreadID() != getID()) {
    start();
    onReceiveThreadStarted();
  }
  return socket;
}

[[gnu::hot]] KVR_UdpSocket* KVR_UdpBusThread::openSendSocket() {
  KVR_UdpSocket* socket = openSocket();
  if (!socket) return nullptr;
  KVR_UdpSocket* sending = m_sendingSocket.load(std::memory_order_acquire);
  return sending && sending->isOpen() ? sending : socket;
}

void KVR_UdpBusThread::pOpenSendingSocket() {
  // Without the bound port it would send from another one.
  if (m_port == 0) return;
  KVR_UdpSocket* sending = m_sendingSocket.load();
  if (!sending) {
    try {
      sending = new (std::nothrow) KVR_UdpSocket();
    } catch (const std::bad_alloc&) {
      sending = nullptr;
    }
    // Short of memory the bus sends from its receiving socket.
    if (!sending) return;
    m_sendingSocket = sending;
  }
  if (sending->isOpen()) sending->close();
  if (!sending->openSendingFrom(m_port)) return;
  // The same buffers as the receiving socket: a host that looks at the
  // bus's socket sees what it saw before.
  sending->setReceiveBufferSize(m_socketBufferSize);
  sending->setSendBufferSize(m_socketBufferSize);
}

void KVR_UdpBusThread::pCloseSendingSocket() {
  KVR_UdpSocket* sending = m_sendingSocket.load();
  if (sending && sending->isOpen()) sending->close();
}

[[gnu::hot]] bool KVR_UdpBusThread::hasOpenSocket() const {
  KVR_UdpSocket* socket = m_socket.load();
  return socket && socket->isOpen();
}

void KVR_UdpBusThread::stopReceiving() {
  {
    KVR_MutexLocker locker(m_socketMutex);
    terminate();
    KVR_UdpSocket* socket = m_socket.load();
    if (socket && socket->isOpen()) socket->shutdown(true, true);
  }
  {
    KVR_MutexLocker locker(m_pauseMutex);
    m_pauseCondition.wakeAll();
  }
  // Joined without the socket mutex: the thread may be reopening its socket.
  if (isStartAsked()) waitFor(false);
  onReceiveThreadStopped();
  pCloseSendingSocket();
  KVR_UdpSocket* socket = m_socket.load();
  if (socket && socket->isOpen()) socket->close();
}

void* KVR_UdpBusThread::run() {
  setName(std::string(logName()) + "::run");
  KVR_HostAddress sender;
  while (!isTerminating()) {
    KVR_UdpSocket* socket = m_socket.load();
    if (!socket) break;
    unsigned int received = 0;
    if (socket->receiveFrom(m_receiveBuffer.data(), static_cast<unsigned int>(m_receiveBuffer.size()), received,
                            sender)) {
      // Longer than any datagram of the protocol: dropped, and the next one
      // is received at once.
      if (received > m_largestDatagram) {
        m_oversizeDatagrams.fetch_add(1, std::memory_order_relaxed);
        continue;
      }
      onDatagram(m_receiveBuffer.data(), received, sender);
      continue;
    }
    const KVR_ErrorCode error = KVR_Object::getLastError();
    if (isTerminating()) break;
    if (error == KVR_Error_Timeout) continue;  // the receive waited already
    if (error == KVR_Error_BadFileNumber || error == KVR_Error_PeerDisconnected || error == KVR_Error_InvalidSocket) {
      pCloseSendingSocket();
      if (socket->isOpen()) socket->close();
      if (!pPauseAfterFailure() || !openSocket()) break;
      continue;
    }
    if (error != KVR_Error_Interrupted && error != KVR_Error_OperationNotPermitted) {
      logErrorLine("[" + std::string(logName()) + "::run] Error " + std::to_string(error));
      KVR_Object::KVR_LoadSystemError(false, KVR_LastSystemError);
    }
    if (!pPauseAfterFailure()) break;
  }
  return nullptr;
}

// A socket that keeps failing cannot keep the thread busy; a stop cuts the
// pause short.
bool KVR_UdpBusThread::pPauseAfterFailure() {
  KVR_MutexLocker locker(m_pauseMutex);
  if (isTerminating()) return false;
  KVR_Clock::current().waitCondition(m_pauseCondition, m_pauseMutex, m_pauseMs);
  return !isTerminating();
}

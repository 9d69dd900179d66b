#pragma once

#include <algorithm>
#include <cstdint>

#include "kavrone/net/KVR_TcpSocket.h"
#include "kavrone/runtime/KVR_Object.h"
#include "kavrone/zel/net/KVR_ZelNetDevice.h"
#include "runtime/KVR_Clock.h"

// The device's TCP session held by a storage exchange: taken at
// construction, let go at release or destruction. The error that ended the
// exchange stays the thread's last error across the release, unless the
// release reopened the session in place (29: try again).
class KVR_ZelNetFileSession {
 public:
  explicit KVR_ZelNetFileSession(KVR_ZelNetDevice& device) : m_device(device), m_socket(device.lockTcpSocket()) {}
  ~KVR_ZelNetFileSession() { release(); }
  KVR_ZelNetFileSession(const KVR_ZelNetFileSession&) = delete;
  KVR_ZelNetFileSession& operator=(const KVR_ZelNetFileSession&) = delete;

  KVR_TcpSocket* socket() const { return m_socket; }
  // The held socket blocking with the time-out (of the library clock);
  // false without a socket.
  bool prepare(bool blocking, uint32_t timeoutMs) {
    if (!m_socket) return KVR_Object::setErrorD(KVR_Error_InvalidSocket, "", true, __FILE__, __LINE__), false;
    if (blocking) m_socket->setBlocking();
    m_socket->setTimeout(static_cast<unsigned int>(KVR_Clock::current().realMilliSeconds(timeoutMs)));
    return true;
  }
  bool send(const uint8_t* bytes, uint32_t length) {
    if (!m_socket) return KVR_Object::setErrorD(KVR_Error_InvalidSocket, "", true, __FILE__, __LINE__), false;
    return m_socket->sendAll(bytes, length) || failed();
  }
  // Exactly length bytes into a zeroed buffer.
  bool receive(uint8_t* bytes, uint32_t length) {
    if (!m_socket) return KVR_Object::setErrorD(KVR_Error_InvalidSocket, "", true, __FILE__, __LINE__), false;
    std::fill(bytes, bytes + length, 0);
    return m_socket->receiveAll(bytes, length) || failed();
  }
  // Hands the thread's last error to the communication-error rule.
  bool failed() {
    const KVR_ErrorCode error = KVR_Object::getLastError();
    m_device.pHandleCommunicationError(error);
    KVR_Object::setErrorD(error, "", false, __FILE__, __LINE__);
    return false;
  }
  void release() {
    if (m_released) return;
    m_released = true;
    const KVR_ErrorCode error = KVR_Object::getLastError();
    m_device.unlockTcpSocket();
    const KVR_ErrorCode after = KVR_Object::getLastError();
    if (after != error && after != KVR_Error_TryAgain) KVR_Object::setErrorD(error, "", false, __FILE__, __LINE__);
  }
  // The session was let go by someone else (a reply reader that releases).
  void released() { m_released = true; }

 private:
  KVR_ZelNetDevice& m_device;
  KVR_TcpSocket* m_socket;
  bool m_released = false;
};

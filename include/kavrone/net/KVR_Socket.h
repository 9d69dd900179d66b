#pragma once

#include <kavrone/runtime/KVR_Export.h>
#include <kavrone/runtime/KVR_Object.h>

#include <cstdint>
#include <set>
#include <string>

class KVR_Socket;
class KVR_SocketPlateform;

// One entry of a readiness-wait set: sets are ordered by the socket pointer,
// so a set holds one entry per socket. `ready` is set by KVR_Socket::select
// and cleared by KVR_Socket::resetSocketFlag.
struct KVR_API KVR_SocketFlag {
  explicit KVR_SocketFlag(KVR_Socket* s);

  KVR_Socket* socket;
  mutable bool ready;
  intptr_t handle;  // the socket's native handle when the entry was built

  bool operator<(const KVR_SocketFlag& other) const { return socket < other.socket; }
};

// Interruption argument of KVR_Socket::select; not supported here (a waiting
// select is released by closing one of its sockets).
struct KVR_API KVR_InterruptSelect {};

// Base of the library's sockets: owns the native handle through its platform
// half, applies time-outs, and offers readiness waits on one socket or on
// sets of sockets.
//
// A socket has no lock of its own: its owner serialises use. Closing it from
// another thread is allowed and is how a blocked receive, connect, accept or
// wait is ended: close() wakes every thread blocked in this socket, waits
// until they have left it, and only then releases the handle, so a handle
// number is never reused under a waiter. The owner must still let those
// threads finish before destroying the object.
class KVR_API KVR_Socket : public virtual KVR_Object {
 public:
  // The value is also the system socket type used to create the handle.
  enum Protocol { None = 0, TCP = 1, UDP = 2 };

  static constexpr intptr_t InvalidHandle = -1;

  explicit KVR_Socket(Protocol protocol);
  ~KVR_Socket() override;
  KVR_Socket(const KVR_Socket&) = delete;
  KVR_Socket& operator=(const KVR_Socket&) = delete;

  // Process-wide count of socket-library users; every socket holds one.
  static void init();
  static void finalize();

  bool isOpen() const;
  Protocol getProtocol() const;
  bool isTcp() const;
  bool isUdp() const;
  intptr_t getNativeHandle() const;

  static std::string getNameOfProtocol(Protocol protocol);
  // Case-insensitive "TCP" or "UDP"; anything else gives None.
  static Protocol getProtocolOfName(const std::string& name);

  // Whether the system call succeeded; nothing is recorded.
  bool setBlocking();
  bool setNonBlocking();
  // Receive and send time-out in ms (0 = none). Without a handle the value is
  // stored and applied by the next blocking connect.
  bool setTimeout(unsigned int ms);
  unsigned int getTimeout() const { return m_timeout; }
  bool setReceiveBufferSize(const unsigned int& size);
  bool setSendBufferSize(const unsigned int& size);
  unsigned int getReceiveBufferSize(bool* ok = nullptr);
  unsigned int getSendBufferSize(bool* ok = nullptr);
  // No signal is ever raised on a broken connection: every send asks so.
  bool setNoSigPipe();
  bool close();
  bool shutdown(bool receive, bool send);

  // One system receive of at most length bytes; received is 0 when a TCP
  // peer has closed. A datagram longer than length fails rather than being
  // cut. With a time-out set, time-outs (6) and interruptions (30) are
  // recorded without a log line.
  virtual bool receive(void* buffer, unsigned int length, unsigned int& received);
  // Discards what is pending, then leaves the socket blocking.
  bool flushReceive();

  // Waits until readable and/or writable; 0 waits without limit. A time-out
  // records 6; a close from another thread ends the wait with 30.
  bool pool(unsigned int timeoutMs, bool read, bool write);
  // Waits on every socket of the three sets (no size limit). True with
  // `ready` set on the entries that are ready; a time-out records 17; a
  // non-null interrupt records 19 at once.
  static bool select(std::set<KVR_SocketFlag>& readSet, std::set<KVR_SocketFlag>& writeSet,
                     std::set<KVR_SocketFlag>& errorSet, unsigned int timeoutMs, KVR_InterruptSelect* interrupt);
  static void resetSocketFlag(std::set<KVR_SocketFlag>& set);
  // Not supported: records 19.
  static bool interruptSelect(KVR_InterruptSelect* interrupt);

 protected:
  KVR_SocketPlateform& plateform() const { return *m_plateform; }
  // Creates the handle when there is none; false with the system error kept
  // for the caller to record.
  bool pCreateHandle(int& systemError);
  // Records a failed receive by the time-out rule above.
  void pRecordReceiveError(int systemError) const;

 private:
  KVR_SocketPlateform* m_plateform;
  unsigned int m_timeout = 0;
};

#pragma once

#include <kavrone/net/KVR_OutgoingDatagram.h>

#include <cstdint>
#include <vector>

// Operating-system half of KVR_Socket: the native handle and every system
// call on it. Operations return 0 on success or the system error number.
//
// Every operation that may block registers itself as a user of the handle
// (an atomic count: no lock on the way in or out). close() first shuts the
// handle down (which wakes every user), waits until
// the users have left, then releases the handle: a handle number is never
// reused while a thread still waits on it. An operation that a close ended
// reports the interrupted-call error.
class KVR_SocketPlateform {
 public:
  static constexpr intptr_t InvalidHandle = -1;

  // protocol: 1 stream (TCP), 2 datagram (UDP).
  explicit KVR_SocketPlateform(int protocol);
  virtual ~KVR_SocketPlateform();
  KVR_SocketPlateform(const KVR_SocketPlateform&) = delete;
  KVR_SocketPlateform& operator=(const KVR_SocketPlateform&) = delete;

  int protocol() const { return m_protocol; }
  intptr_t handle() const;
  bool isOpen() const { return handle() != InvalidHandle; }

  // Creates an IPv4 handle of the protocol's type. Datagram handles may send
  // to broadcast addresses from the start.
  int create();
  // Takes over a handle (from accept); the socket must have none.
  void adopt(intptr_t handle);
  int close();

  int setBlocking(bool blocking);
  int setTimeouts(unsigned int ms);
  int setBufferSize(bool receive, unsigned int size);
  int getBufferSize(bool receive, unsigned int& size);
  int shutdown(bool receive, bool send);
  int setNoDelay();
  int setReuseAddress();
  int setBroadcast();
  // Port sharing between one receiving and one sending socket, both bound
  // with address reuse to every local address. shareReceivingPort(true),
  // before the bind, lets the sending socket bind the same port later, and
  // steerToFirst, after it, has the system hand every datagram for the port
  // to the first socket bound (this one); shareReceivingPort(false) takes
  // the sharing back when the steering was refused. openSendingFrom creates
  // a handle that drops everything it receives (broadcasts reach every
  // socket of a port) and binds it to port, shared; on failure nothing is
  // left open.
  int shareReceivingPort(bool shared);
  int steerToFirst();
  int openSendingFrom(uint16_t port);

  // One receive; a datagram longer than length fails with the message-size
  // error unless discardExcess, which drops the excess silently.
  int receive(void* buffer, unsigned int length, unsigned int& received, bool discardExcess = false);
  // Bytes already received, without waiting (peek leaves them queued): 0
  // with their count, 0 bytes when the peer closed; EAGAIN when none waits.
  int receiveWaiting(void* buffer, unsigned int length, unsigned int& received, bool peek);
  // One datagram with its sender's 16-byte socket-address record.
  int receiveFrom(void* buffer, unsigned int length, unsigned int& received, void* fromRecord);
  int send(const void* buffer, unsigned int length, unsigned int& sent);
  // address: a 16-byte record (family IPv4 is used, the record's port is
  // replaced by port, host order).
  int sendTo(const void* buffer, unsigned int length, const void* addressRecord, uint16_t port);
  // The same to an IPv4 address given in host order.
  int sendToIPv4(const void* buffer, unsigned int length, uint32_t hostOrderAddress, uint16_t port);
  // Sends the datagrams in order in as few system calls as it can: a run of
  // datagrams of one length to one destination goes as one message that
  // the system cuts into separate datagrams (segmentation offload), and
  // several messages go in one call. Where the system refuses segmentation,
  // each datagram is a message of its own, and once a run went out that way
  // the socket no longer tries it. errors gets, for each datagram, 0 when it
  // went out or the error number it failed with; the datagrams after a
  // failed one go out in the next call. Answers how many went out.
  unsigned int sendBatch(const KVR_OutgoingDatagram* datagrams, unsigned int count, int* errors);

  // Blocking connect; connectStart returns InProgress when the connect goes
  // on in the background, and pendingError reads its outcome afterwards.
  static constexpr int InProgress = -1;
  int connect(const void* addressRecord, uint16_t port);
  int connectStart(const void* addressRecord, uint16_t port);
  int pendingError(int& error);

  // addressRecord null binds to any address.
  int bind(const void* addressRecord, uint16_t port);
  int listen(int backlog);
  int accept(intptr_t& accepted, void* peerRecord);
  int localPort(uint16_t& port, bool& isIpv4);

  // Readiness of several handles at once; timeoutMs 0 waits without limit.
  struct WaitEntry {
    KVR_SocketPlateform* socket;
    bool read;
    bool write;
    bool error;
    bool readyRead = false;
    bool readyWrite = false;
    bool readyError = false;
  };
  // readyCount 0 after a success means the time-out expired.
  static int wait(std::vector<WaitEntry>& entries, unsigned int timeoutMs, unsigned int& readyCount);

  // The handle with its users; defined by the platform.
  struct State;

  // Stands in for the system call of sendBatch (tests install it through
  // KVR_Seam). One call over datagrams[0, count): answers 0 with sent set to
  // how many went out (all of them, or fewer when the call stopped short),
  // or an error number with sent set to how many went out before the one
  // that failed with it.
  class BatchCall {
   public:
    virtual ~BatchCall() = default;
    virtual int send(const KVR_OutgoingDatagram* datagrams, unsigned int count, unsigned int& sent) = 0;
  };

 private:
  int m_protocol;
  State* m_state;
};

#pragma once

#include <kavrone/runtime/KVR_Export.h>
#include <kavrone/runtime/KVR_Mutex.h>
#include <kavrone/runtime/KVR_Thread.h>
#include <kavrone/runtime/KVR_WaitCondition.h>
#include <kavrone/runtime/values/KVR_HostAddress.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

class KVR_UdpSocket;

// What the UDP buses share: one socket bound on first use to every local
// address (with address reuse and broadcasts on), and the thread that
// receives on it and hands each datagram to the bus.
//
// The socket is handed out without any lock once it is open, so a device
// sending from the receive thread never waits. A datagram longer than the
// bus's largest is dropped and counted; after a failed receive the thread
// pauses (cut short by a stop) and reopens a socket that was closed under
// it. The thread stops only through stopReceiving(), which the bus calls
// before it goes.
//
// A bus that sends apart sends from a second socket bound to the same port
// where the system lets the two share it and still hands every datagram
// that arrives to the receiving socket: peers see the same address and
// port, and the sends do not go through the socket the receive thread
// waits on (the system would look at that waiter each time a sent datagram
// is freed). Where the system refuses, the bus sends from the receiving
// socket. The two are opened and closed together.
class KVR_API KVR_UdpBusThread : public KVR_Thread {
 public:
  // Longer than any datagram of either protocol: a datagram up to this
  // length is received whole, so its length is known and it can be dropped.
  static constexpr unsigned int ReceiveCapacity = 0x10000;

  unsigned short getPort() const { return m_port.load(); }
  // Datagrams dropped for being longer than the bus's largest.
  uint64_t getOversizeDatagrams() const { return m_oversizeDatagrams.load(std::memory_order_relaxed); }

 protected:
  // largestDatagram: the longest datagram the bus takes; pauseMs: the pause
  // after a failed receive.
  KVR_UdpBusThread(std::string name, unsigned short port, unsigned int socketBufferSize,
                   unsigned int largestDatagram, unsigned int pauseMs, bool sendsApart = false);
  // The bus has stopped the thread (stopReceiving) before it goes.
  ~KVR_UdpBusThread() override;

  // The open socket, bound on first use; the first bind from another thread
  // than the receive thread starts it. Null with the error set while the
  // bus stops or goes, or when the bind fails.
  KVR_UdpSocket* openSocket();
  // The socket to send from: openSocket()'s, or the bus's sending socket
  // when it sends apart and that one is open. Null as openSocket().
  KVR_UdpSocket* openSendSocket();
  bool hasOpenSocket() const;
  // Stops the receive thread for good: a blocked receive on Linux does not
  // return when its socket is closed, so the socket is shut down to wake it,
  // the thread is waited for, and only then is the socket closed. The
  // socket object stays until the bus goes: a device may still look at it.
  void stopReceiving();
  void setPortToBind(unsigned short port) { m_port = port; }

  // The bus goes: no socket is opened any more.
  virtual bool isBusClosing() const = 0;
  // One received datagram of at most the largest length, on the receive
  // thread.
  virtual void onDatagram(const uint8_t* data, unsigned int size, const KVR_HostAddress& sender) = 0;
  // Right after the receive thread was started by the first bind.
  virtual void onReceiveThreadStarted() {}
  // After the receive thread has ended, before the socket is closed.
  virtual void onReceiveThreadStopped() {}
  // Names the bus in the receive thread's log lines.
  virtual const char* logName() const = 0;

 private:
  void* run() override;
  bool pPauseAfterFailure();
  // Under the socket mutex, once the receiving socket is bound sharing its
  // port: (re)opens the sending socket; left closed when that fails.
  void pOpenSendingSocket();
  // Closes the sending socket, before the receiving one.
  void pCloseSendingSocket();

  std::atomic<KVR_UdpSocket*> m_socket{nullptr};
  // Made with the first shared bind, kept until the bus goes.
  std::atomic<KVR_UdpSocket*> m_sendingSocket{nullptr};
  KVR_Mutex m_socketMutex;
  std::atomic<unsigned short> m_port;
  const unsigned int m_socketBufferSize;
  const unsigned int m_largestDatagram;
  const unsigned int m_pauseMs;
  const bool m_sendsApart;
  std::vector<uint8_t> m_receiveBuffer;
  std::atomic<uint64_t> m_oversizeDatagrams{0};
  KVR_Mutex m_pauseMutex{KVR_Mutex::Mode0};
  KVR_WaitCondition m_pauseCondition;
};

/*
 * Exercises the TCP, UDP and select code on real loopback sockets, mostly with ports picked by the
 * system, and checks failures by their error number and, where it matters, by what reaches the
 * log. TcpPair and BoundUdp set up the connected or bound ends that many tests share. Tests wait
 * for data with pool or a blocking receive; a fixed sleep appears only where a thread has to be
 * caught inside a wait. Two tests replace part of the surroundings: one scales the clock to
 * shorten a long time-out, one puts a scripted object in place of the system's batch send.
 */
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "kavrone/net/KVR_TcpServer.h"
#include "kavrone/net/KVR_TcpSocket.h"
#include "kavrone/net/KVR_UdpSocket.h"
#include "net/KVR_SocketPlateform.h"
#include "runtime/KVR_Clock.h"
#include "runtime/KVR_Seam.h"
#include "support/LogCapture.h"
#include "support/TestErrors.h"

namespace {

const KVR_HostAddress& loopback() {
  return KVR_HostAddress::Ipv4LoopBackAddress();
}

// A connected pair on loopback: client and the server side of it.
struct TcpPair {
  KVR_TcpServer server;
  KVR_TcpSocket client;
  KVR_TcpSocket accepted;
  KVR_HostAddress peer;

  // One thread can do all three steps, because the system completes the connection from the listen
  // queue before accept is called. The checks are EXPECT, as the ASSERT macros cannot return from
  // a constructor.
  TcpPair() {
    EXPECT_TRUE(server.listen(0, 4));
    EXPECT_TRUE(client.connectToHost(loopback(), localPort(server)));
    EXPECT_TRUE(server.accept(&accepted, &peer));
  }

  // Asks the system for the port, which is how a test learns what listen(0) or a connect was
  // given. The result is in host byte order, and the socket must have a handle.
  static unsigned short localPort(const KVR_Socket& socket) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    getsockname(static_cast<int>(socket.getNativeHandle()), reinterpret_cast<sockaddr*>(&address), &length);
    return ntohs(address.sin_port);
  }
};

// A UDP socket bound to a free loopback port.
struct BoundUdp {
  KVR_UdpSocket socket;
  unsigned short port = 0;
  BoundUdp() {
    EXPECT_TRUE(socket.bind(0, loopback(), false));
    port = socket.getLocalPort();
  }
};

TEST(KVR_SocketTest, ProtocolNames) {
  struct Case {
    const char* text;
    KVR_Socket::Protocol protocol;
  };
  // Case does not matter, but the whole name must match: "Tcp" is TCP, while "TCPX" and the empty
  // text give None.
  for (const Case& c : {Case{"udp", KVR_Socket::UDP}, Case{"Tcp", KVR_Socket::TCP}, Case{"TCPX", KVR_Socket::None},
                        Case{"", KVR_Socket::None}}) {
    EXPECT_EQ(KVR_Socket::getProtocolOfName(c.text), c.protocol) << c.text;
  }
  EXPECT_EQ(KVR_Socket::getNameOfProtocol(KVR_Socket::TCP), "TCP");
  EXPECT_EQ(KVR_Socket::getNameOfProtocol(KVR_Socket::None), "");
}

TEST(KVR_SocketTest, CloseWithoutHandleFailsWith4) {
  KVR_UdpSocket socket;
  EXPECT_FALSE(socket.close());
  EXPECT_EQ(KVR_Object::getLastError(), 4);
  ASSERT_TRUE(socket.openClient());
  EXPECT_TRUE(socket.close());
  // Clears the error so that the 4 checked below can only come from the second close.
  clearError();
  EXPECT_FALSE(socket.close());
  EXPECT_EQ(KVR_Object::getLastError(), 4);
}

TEST(KVR_SocketTest, StoredTimeoutIsAppliedByConnectAndTimesOutQuietly) {
  KVR_TcpServer server;
  ASSERT_TRUE(server.listen(0, 4));
  KVR_TcpSocket client;
  // There is no handle yet, so the value has to be kept and applied once connectToHost has made
  // one. Were it lost, the receive below would block for good, as the server never sends.
  EXPECT_TRUE(client.setTimeout(50));
  ASSERT_TRUE(client.connectToHost(loopback(), TcpPair::localPort(server)));
  LogCapture log;
  char byte;
  unsigned int got = 0;
  EXPECT_FALSE(client.receive(&byte, 1, got));
  EXPECT_EQ(KVR_Object::getLastError(), 6);
  // Running into a time-out that was asked for is an ordinary result, so it sets error 6 but
  // writes no error line.
  EXPECT_TRUE(log.errors.str().empty());
}

TEST(KVR_SocketTest, CloseFromAnotherThreadEndsBlockedWaitsWith30) {
  // Every kind of wait a protocol thread blocks in; each must end when the
  // socket is closed elsewhere, without an error line on a socket with a
  // time-out.
  enum Kind { UdpReceive, TcpReceive, Pool, Select, Accept };
  // Each kind gets fresh sockets, since the close at the end of a round uses up the target.
  for (Kind kind : {UdpReceive, TcpReceive, Pool, Select, Accept}) {
    LogCapture log;
    BoundUdp udp;
    std::unique_ptr<TcpPair> pair(kind == TcpReceive ? new TcpPair : nullptr);
    KVR_TcpServer server;
    if (kind == Accept) {
      ASSERT_TRUE(server.listen(0, 4));
    }
    // Whatever the kind, the time-out and the close go through the common base class; only the
    // blocking call differs.
    KVR_Socket& target = kind == TcpReceive ? static_cast<KVR_Socket&>(pair->client)
                         : kind == Accept   ? static_cast<KVR_Socket&>(server)
                                            : static_cast<KVR_Socket&>(udp.socket);
    // Far longer than the test should take, so a wait that ends soon was ended by the close. A
    // time-out would also leave 6 instead of 30.
    target.setTimeout(60000);
    std::atomic<bool> started{false};
    bool result = true;
    int error = 0;
    std::thread waiter([&] {
      started = true;
      std::vector<uint8_t> data;
      KVR_HostAddress from;
      char buffer[16];
      unsigned int got = 0;
      std::set<KVR_SocketFlag> readSet{KVR_SocketFlag(&target)}, none;
      switch (kind) {
        case UdpReceive:
          result = udp.socket.receiveFrom(data, from);
          break;
        case TcpReceive:
          result = pair->client.receive(buffer, sizeof buffer, got);
          break;
        case Pool:
          // With 0 here the wait must last until the close. Returning at once would give a
          // time-out error rather than 30.
          result = target.pool(0, true, false);
          break;
        case Select:
          result = KVR_Socket::select(readSet, none, none, 0, nullptr);
          break;
        case Accept:
          result = server.accept(nullptr, nullptr);
          break;
      }
      // Read in the waiting thread, straight after the call whose error it is.
      error = KVR_Object::getLastError();
    });
    while (!started) std::this_thread::yield();
    // The flag is set just before the blocking call, not inside it, so this pause gives the thread
    // time to get into the wait.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(target.close());
    // The join also makes result and error, which are plain variables, readable from this thread.
    waiter.join();
    EXPECT_FALSE(result) << kind;
    EXPECT_EQ(error, 30) << kind;
    EXPECT_TRUE(log.errors.str().empty()) << kind << log.errors.str();
  }
}

TEST(KVR_SocketTest, SelectWaitsOnEverySocketAndMarksOnlyTheReadyOnes) {
  // More sockets than a classic select set holds: none may be left out.
  std::vector<std::unique_ptr<BoundUdp>> sockets;
  std::set<KVR_SocketFlag> readSet, writeSet, errorSet;
  for (int i = 0; i < 70; ++i) {
    sockets.push_back(std::make_unique<BoundUdp>());
    readSet.insert(KVR_SocketFlag(&sockets.back()->socket));
  }
  // The last one in the set's own order, so a select that stops early would miss it. The reference
  // stays valid because nothing is inserted or erased afterwards.
  const KVR_SocketFlag& last = *readSet.rbegin();
  auto* target = static_cast<KVR_UdpSocket*>(last.socket);
  KVR_UdpSocket sender;
  ASSERT_TRUE(sender.openClient());
  ASSERT_TRUE(sender.sendTo("x", 1, loopback(), target->getLocalPort()));
  ASSERT_TRUE(KVR_Socket::select(readSet, writeSet, errorSet, 5000, nullptr));
  // The flags are compared by address: exactly the element of the socket that was sent to must be
  // marked, and the other 69 must not.
  for (const KVR_SocketFlag& flag : readSet) EXPECT_EQ(flag.ready, &flag == &last);

  // Clears the ready marks before the set is used again. The datagram is then taken, so that
  // nothing is readable in the waits below.
  KVR_Socket::resetSocketFlag(readSet);
  std::vector<uint8_t> data;
  KVR_HostAddress from;
  ASSERT_TRUE(target->receiveFrom(data, from));
  EXPECT_FALSE(KVR_Socket::select(readSet, writeSet, errorSet, 20, nullptr));
  // A select that runs out of time reports 17, whereas pool on a single socket reports 6.
  EXPECT_EQ(KVR_Object::getLastError(), 17);
  EXPECT_FALSE(target->pool(20, true, false));
  EXPECT_EQ(KVR_Object::getLastError(), 6);
  // With a time of 0 and nothing to read, only the interrupt can end this select, and it does so
  // with its own error, 19.
  KVR_InterruptSelect interrupt;
  EXPECT_FALSE(KVR_Socket::select(readSet, writeSet, errorSet, 0, &interrupt));
  EXPECT_EQ(KVR_Object::getLastError(), 19);
}

TEST(KVR_SocketTest, FlushDiscardsWhatIsPendingAndLeavesTheSocketBlocking) {
  TcpPair pair;
  std::vector<uint8_t> bytes(200, 7);
  ASSERT_TRUE(pair.accepted.sendAll(bytes.data(), 200));
  // Waits until bytes have arrived, as a flush of a still empty socket would prove nothing.
  ASSERT_TRUE(pair.client.pool(5000, true, false));
  EXPECT_TRUE(pair.client.flushReceive());
  // A flush must not wait for more bytes, yet later receives still rely on blocking, so the
  // descriptor must not be left in non-blocking mode.
  EXPECT_EQ(fcntl(static_cast<int>(pair.client.getNativeHandle()), F_GETFL) & O_NONBLOCK, 0);
  EXPECT_FALSE(pair.client.pool(20, true, false));
  // Bytes sent afterwards still arrive whole.
  ASSERT_TRUE(pair.accepted.sendAll("abc", 3));
  char got[3];
  ASSERT_TRUE(pair.client.receiveAll(got, 3));
  EXPECT_EQ(std::string(got, 3), "abc");
}

// What the peer sent is looked at and taken without waiting; a peek leaves
// it for the next receive, and the peer's close is told apart from silence.
TEST(KVR_SocketTest, WaitingBytesArePeekedAndTakenWithoutWaiting) {
  TcpPair pair;
  char got[8] = {};
  // Starts as true so that the first peek has to write false: nothing waiting on an open
  // connection is not an end.
  bool ended = true;
  EXPECT_EQ(pair.client.peekWaiting(got, 4, &ended), 0u);
  EXPECT_FALSE(ended);
  EXPECT_FALSE(pair.client.takeWaiting(got, 1));
  ASSERT_TRUE(pair.accepted.sendAll("abcdef", 6));
  ASSERT_TRUE(pair.client.pool(5000, true, false));
  // Six bytes wait and four are asked for; the count tells how many were copied.
  EXPECT_EQ(pair.client.peekWaiting(got, 4, &ended), 4u);
  EXPECT_EQ(std::string(got, 4), "abcd");
  EXPECT_FALSE(ended);
  EXPECT_FALSE(pair.client.takeWaiting(got, 8));  // fewer are here: nothing is left half taken
  // All six are still there, which shows that neither the peek nor the refused take removed any.
  ASSERT_TRUE(pair.client.receiveAll(got, 6));
  EXPECT_EQ(std::string(got, 6), "abcdef");
  ASSERT_TRUE(pair.accepted.sendAll("xy", 2));
  ASSERT_TRUE(pair.client.pool(5000, true, false));
  EXPECT_TRUE(pair.client.takeWaiting(got, 2));
  EXPECT_EQ(std::string(got, 2), "xy");
  pair.accepted.close();
  // The peer's close makes the socket readable, so pool succeeds although no byte follows. The
  // peek then returns 0 as it did at the start, and only ended tells the two apart.
  ASSERT_TRUE(pair.client.pool(5000, true, false));
  EXPECT_EQ(pair.client.peekWaiting(got, 1, &ended), 0u);
  EXPECT_TRUE(ended);
}

TEST(KVR_SocketTest, ReceiveAllFailsWith13WhenThePeerClosesEarly) {
  TcpPair pair;
  char buffer[100];
  // Asking for nothing succeeds at once; the peer has sent nothing yet, so any wait here would
  // hang.
  EXPECT_TRUE(pair.client.receiveAll(buffer, 0));
  std::vector<uint8_t> sixty(60, 1);
  ASSERT_TRUE(pair.accepted.sendAll(sixty.data(), 60));
  // The 60 bytes sent before the close are still delivered. receiveAll gets them, then meets the
  // end of the stream with 40 missing, and that is the failure, not a short success.
  pair.accepted.close();
  LogCapture log;
  EXPECT_FALSE(pair.client.receiveAll(buffer, 100));
  EXPECT_EQ(KVR_Object::getLastError(), 13);
  EXPECT_NE(log.errors.str().find("[KVR_TcpSocket::receiveAll] recv return 0, means the peer has closed its half "
                                  "side of the connection"),
            std::string::npos);
}

TEST(KVR_SocketTest, SendAllRefusals) {
  KVR_TcpSocket unopened;
  // The missing handle is reported as 4. The empty send further down has a good connection, so its
  // 28 is about the length alone.
  EXPECT_FALSE(unopened.sendAll("x", 1));
  EXPECT_EQ(KVR_Object::getLastError(), 4);
  TcpPair pair;
  LogCapture log;
  EXPECT_FALSE(pair.client.sendAll("x", 0));
  EXPECT_EQ(KVR_Object::getLastError(), 28);
  EXPECT_NE(log.errors.str().find("[KVR_Socket::sendAll]No Data to send - buffer is empty"), std::string::npos);
}

TEST(KVR_SocketTest, SendAllGivesUpWhenThePeerStopsReading) {
  TcpPair pair;
  // Small buffers at both ends are filled quickly by the loop below.
  ASSERT_TRUE(pair.client.setSendBufferSize(4096));
  ASSERT_TRUE(pair.accepted.setReceiveBufferSize(4096));
  // Fill every buffer on the way until the system takes no more.
  std::vector<char> chunk(4096, 'x');
  int fd = static_cast<int>(pair.client.getNativeHandle());
  // MSG_DONTWAIT makes only these calls non-blocking, so the loop ends when the system has no room
  // left, while sendAll later meets the socket in its usual mode.
  while (send(fd, chunk.data(), chunk.size(), MSG_DONTWAIT | MSG_NOSIGNAL) > 0) {
  }
  // Runs waits at 10 thousandths of their length, so the 10.5 seconds named in the message take
  // about 0.105 seconds. The message keeps the unscaled figure.
  KVR_Clock::setScalePerMille(10);
  LogCapture log;
  // Starts at 99 so that the 0 below must have been written by the failing call.
  unsigned int sent = 99;
  bool result = pair.client.sendAll(chunk.data(), 10, &sent);
  // Restored before the checks, so that nothing after the send runs on the shortened clock.
  KVR_Clock::setScalePerMille(1000);
  EXPECT_FALSE(result);
  EXPECT_EQ(sent, 0u);
  EXPECT_EQ(KVR_Object::getLastError(), 6);
  EXPECT_NE(log.errors.str().find("[KVR_Socket::sendAll]Timeout occurred! Not ready to send data after 10.5 seconds."),
            std::string::npos);
}

TEST(KVR_SocketTest, AcceptGivesThePeerAndRefusesASocketThatIsInUse) {
  TcpPair pair;
  EXPECT_EQ(pair.peer.toIPv4Address(), loopback().toIPv4Address());
  // getPort gives the port in network byte order and localPort in host order, hence the ntohs on
  // one side only.
  EXPECT_EQ(ntohs(pair.peer.getPort()), TcpPair::localPort(pair.client));
  ASSERT_TRUE(pair.client.sendAll("ping", 4));
  char got[4];
  ASSERT_TRUE(pair.accepted.receiveAll(got, 4));

  // Puts a connection in the queue, so the accept below has something to take and fails only
  // because pair.accepted already holds a connection.
  KVR_TcpSocket another;
  ASSERT_TRUE(another.connectToHost(loopback(), TcpPair::localPort(pair.server)));
  EXPECT_FALSE(pair.server.accept(&pair.accepted, nullptr));
  EXPECT_EQ(KVR_Object::getLastError(), 24);
}

TEST(KVR_SocketTest, ConnectFailures) {
  // A port nobody listens on: taken and released again.
  unsigned short closedPort;
  {
    KVR_TcpServer probe;
    ASSERT_TRUE(probe.listen(0, 1));
    closedPort = TcpPair::localPort(probe);
  }
  LogCapture log;
  KVR_TcpSocket blocking;
  EXPECT_FALSE(blocking.connectToHost(loopback(), closedPort));
  // A refused connect gives 5 both with and without a time-out, while a missing address gives 28.
  EXPECT_EQ(KVR_Object::getLastError(), 5);
  EXPECT_NE(log.errors.str().find("[KVR_TcpSocket::connectToHost]connection error with host:127.0.0.1"),
            std::string::npos);
  // A refused connect with a time-out is a failure too, not a connection.
  KVR_TcpSocket timed;
  EXPECT_FALSE(timed.connectToHost(loopback(), closedPort, 2000));
  EXPECT_EQ(KVR_Object::getLastError(), 5);
  // No address: nothing to connect to.
  KVR_TcpSocket none;
  EXPECT_FALSE(none.connectToHost(KVR_HostAddress(), closedPort, 100));
  EXPECT_EQ(KVR_Object::getLastError(), 28);
}

TEST(KVR_SocketTest, ListenOnAHeldPortFailsWithTheBindLine) {
  KVR_TcpServer first;
  ASSERT_TRUE(first.listen(0, 4));
  LogCapture log;
  KVR_TcpServer second;
  // The first server is still listening on this port, so the bind itself fails, with error 32 and
  // a line in the log.
  EXPECT_FALSE(second.listen(TcpPair::localPort(first), 4));
  EXPECT_EQ(KVR_Object::getLastError(), 32);
  EXPECT_NE(log.errors.str().find("[error][KVR_TcpServer::listen]bind error"), std::string::npos);
}

TEST(KVR_SocketTest, DatagramsUpToTheBufferArriveWholeAndLongerOnesFail) {
  BoundUdp receiver;
  KVR_UdpSocket sender;
  ASSERT_TRUE(sender.openClient());
  // A datagram of 0 bytes is a valid one and has to count as received, not as an end or a failure.
  for (unsigned int size : {0u, 1022u, 1023u}) {
    std::vector<uint8_t> datagram(size, 0x5A);
    ASSERT_TRUE(sender.sendTo(datagram.data(), size, loopback(), receiver.port));
    // Filled beforehand, so the empty datagram and the failed receive both have to clear what was
    // there.
    std::vector<uint8_t> data{1, 2, 3};
    KVR_HostAddress from;
    bool received = receiver.socket.receiveFrom(data, from);
    // The expected result follows the class's own constant, so the test keeps to the limit the
    // class declares.
    if (size <= KVR_UdpSocket::ReceiveBufferSize) {
      EXPECT_TRUE(received) << size;
      EXPECT_EQ(data, datagram) << size;
      EXPECT_EQ(ntohs(from.getPort()), sender.getLocalPort());
    } else {
      EXPECT_FALSE(received) << size;
      EXPECT_TRUE(data.empty());
    }
  }
}

// The bus's receive path: straight into the caller's buffer, whole
// datagrams up to its capacity; a longer one fails and is gone, so the next
// one arrives intact.
TEST(KVR_SocketTest, ReceivingIntoTheCallersBufferTakesDatagramsUpToItsCapacity) {
  BoundUdp receiver;
  KVR_UdpSocket sender;
  ASSERT_TRUE(sender.openClient());
  constexpr unsigned int kCapacity = 16;
  struct Case {
    unsigned int size;
    bool arrives;
  };
  // The sizes sit on the edges: 16 bytes fill the capacity exactly, 17 are one too many.
  for (const Case& c : {Case{0, true}, Case{1, true}, Case{kCapacity, true}, Case{kCapacity + 1, false}}) {
    std::vector<uint8_t> datagram(c.size);
    // Counts up from 1, so no byte equals the 0xEE filling and a shifted copy shows.
    for (unsigned int i = 0; i < c.size; ++i) datagram[i] = static_cast<uint8_t>(i + 1);
    ASSERT_TRUE(sender.sendToIPv4(datagram.data(), c.size, loopback().toIPv4Address(), receiver.port));
    // Queued behind the first before anything is read: if part of an overlong datagram stayed
    // behind, the second receive would not get "next".
    ASSERT_TRUE(sender.sendToIPv4("next", 4, loopback().toIPv4Address(), receiver.port));
    // The 8 bytes past the capacity are a guard. The 17th byte of an overlong datagram would land
    // on buffer[16], which is checked below.
    std::vector<uint8_t> buffer(kCapacity + 8, 0xEE);
    unsigned int received = 99;
    KVR_HostAddress from;
    const bool ok = receiver.socket.receiveFrom(buffer.data(), kCapacity, received, from);
    EXPECT_EQ(ok, c.arrives) << c.size;
    if (c.arrives) {
      EXPECT_EQ(received, c.size);
      EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + c.size), datagram) << c.size;
      EXPECT_EQ(ntohs(from.getPort()), sender.getLocalPort());
    } else {
      // A failed receive reports 0 bytes, not the 99 set before the call.
      EXPECT_EQ(received, 0u);
    }
    EXPECT_EQ(buffer[kCapacity], 0xEE) << "written past the capacity, size " << c.size;
    ASSERT_TRUE(receiver.socket.receiveFrom(buffer.data(), kCapacity, received, from)) << c.size;
    EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + received), "next");
  }
  KVR_UdpSocket closed;
  unsigned int received = 0;
  KVR_HostAddress from;
  uint8_t buffer[4];
  EXPECT_FALSE(closed.receiveFrom(buffer, sizeof buffer, received, from));
  EXPECT_EQ(KVR_Object::getLastError(), 4);
  EXPECT_FALSE(closed.sendToIPv4("x", 1, loopback().toIPv4Address(), receiver.port));
  EXPECT_EQ(KVR_Object::getLastError(), 4);
}

// Sends hold the handle without a lock; a close from another thread still
// waits for the sends inside it and ends every later one.
TEST(KVR_SocketTest, CloseWhileThreadsSendEndsEverySend) {
  BoundUdp receiver;
  KVR_UdpSocket sender;
  ASSERT_TRUE(sender.openClient());
  constexpr int kThreads = 4;
  std::atomic<int> sent{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // A failed send is the only way out of this loop, so the joins below return only if the close
    // really ends the sends of every thread. The receiver never reads; UDP drops what it has no
    // room for and the sends still succeed.
    threads.emplace_back([&] {
      while (sender.sendToIPv4("x", 1, loopback().toIPv4Address(), receiver.port)) sent.fetch_add(1);
    });
  }
  while (sent.load() < 200) std::this_thread::yield();
  // By now 200 sends have gone through, so the close meets threads that are busy sending.
  EXPECT_TRUE(sender.close());
  for (std::thread& thread : threads) thread.join();
  EXPECT_FALSE(sender.isOpen());
  EXPECT_FALSE(sender.close());
}

TEST(KVR_SocketTest, UdpRefusals) {
  KVR_UdpSocket socket;
  // An address without a value cannot be bound. The refusal must not leave a handle behind, which
  // is why the send after it fails with 4.
  EXPECT_FALSE(socket.bind(1234, KVR_HostAddress(), false));
  EXPECT_EQ(KVR_Object::getLastError(), 3);
  EXPECT_FALSE(socket.isOpen());
  EXPECT_FALSE(socket.sendTo("x", 1, loopback(), 9));
  EXPECT_EQ(KVR_Object::getLastError(), 4);
  ASSERT_TRUE(socket.openClient());
  // The same kind of send with a handle but no destination gives 28 instead.
  EXPECT_FALSE(socket.sendTo("x", 1, KVR_HostAddress(), 9));
  EXPECT_EQ(KVR_Object::getLastError(), 28);
}

TEST(KVR_SocketTest, SocketsBoundWithReuseShareAPortAndEachGetsItsBroadcasts) {
  KVR_UdpSocket first, second;
  ASSERT_TRUE(first.bind(0, true));
  // The system picked the port for the first socket; the second then asks for that same one, which
  // works only because both were bound with reuse.
  unsigned short port = first.getLocalPort();
  ASSERT_TRUE(second.bind(port, true));
  // The loopback broadcast reaches every socket bound to the port.
  KVR_UdpSocket sender;
  ASSERT_TRUE(sender.openClient());
  ASSERT_TRUE(sender.sendTo("hi", 2, KVR_HostAddress(127, 255, 255, 255), port));
  for (KVR_UdpSocket* socket : {&first, &second}) {
    // A broadcast that fails to reach one socket then ends in a failed receive instead of a
    // hanging test.
    ASSERT_TRUE(socket->setTimeout(5000));
    std::vector<uint8_t> data;
    KVR_HostAddress from;
    ASSERT_TRUE(socket->receiveFrom(data, from));
    EXPECT_EQ(std::string(data.begin(), data.end()), "hi");
  }
}

// A batch of datagrams reaches each peer as the separate datagrams it was,
// in order: runs of one length to one peer, a shorter one, another peer in
// between. With the socket's checksums off the system refuses to cut a run
// into segments, and the batch goes a datagram a message instead.
TEST(KVR_SocketTest, ABatchArrivesAsItsSeparateDatagrams) {
  for (const bool refuseSegments : {false, true}) {
    SCOPED_TRACE(refuseSegments ? "segmentation refused" : "segmentation allowed");
    BoundUdp a;
    BoundUdp b;
    ASSERT_TRUE(a.socket.setTimeout(5000));
    ASSERT_TRUE(b.socket.setTimeout(5000));
    KVR_UdpSocket sender;
    ASSERT_TRUE(sender.openClient());
    if (refuseSegments) {
      const int off = 1;
      ASSERT_EQ(setsockopt(static_cast<int>(sender.getNativeHandle()), SOL_SOCKET, SO_NO_CHECK, &off, sizeof off), 0);
    }
    // To a: three of 530 bytes, then one of 100 and two of 530; to b: two
    // of 530 among them.
    const struct {
      char peer;
      unsigned int length;
    } order[] = {{'a', 530}, {'a', 530}, {'a', 530}, {'b', 530}, {'b', 530}, {'a', 100}, {'a', 530}, {'a', 530}};
    const unsigned int count = sizeof order / sizeof order[0];
    std::vector<std::vector<uint8_t>> bytes;
    std::vector<KVR_OutgoingDatagram> datagrams;
    // Each datagram is filled with its own value, 0x10 for the first up to 0x17 for the eighth, so
    // a swap between two of equal length is noticed.
    for (unsigned int i = 0; i < count; ++i) bytes.emplace_back(order[i].length, static_cast<uint8_t>(0x10 + i));
    // These entries hold pointers into bytes, so bytes must stay alive and unchanged until
    // sendBatch has returned.
    for (unsigned int i = 0; i < count; ++i) {
      KVR_OutgoingDatagram datagram;
      datagram.data = bytes[i].data();
      datagram.length = order[i].length;
      datagram.address = loopback().toIPv4Address();
      datagram.port = order[i].peer == 'a' ? a.port : b.port;
      datagrams.push_back(datagram);
    }
    // Starts at -1, so an entry that sendBatch does not write cannot pass for the 0 of success.
    std::vector<int> errors(count, -1);
    ASSERT_EQ(sender.sendBatch(datagrams.data(), count, errors.data()), count);
    EXPECT_EQ(errors, std::vector<int>(count, 0));
    // Reads in sending order, each time from the peer concerned. Socket a thus gives up entries 0,
    // 1, 2, 5, 6 and 7, and b entries 3 and 4, each queue in its own order.
    for (unsigned int i = 0; i < count; ++i) {
      std::vector<uint8_t> data;
      KVR_HostAddress from;
      ASSERT_TRUE((order[i].peer == 'a' ? a : b).socket.receiveFrom(data, from)) << i;
      EXPECT_EQ(data, bytes[i]) << i;
    }
  }
}

namespace {

// Stands in for the system call: each call answers the next scripted
// outcome and records where it started.
class FakeBatchCall : public KVR_SocketPlateform::BatchCall {
 public:
  // What one call does: it sends this many from its start, then stops with the error, or with 0 if
  // it merely stopped short.
  struct Outcome {
    unsigned int sent;  // UINT_MAX: all of the call's datagrams
    int error;
  };
  FakeBatchCall(const KVR_OutgoingDatagram* first, std::vector<Outcome> script)
      : m_first(first), m_script(std::move(script)) {}
  int send(const KVR_OutgoingDatagram* datagrams, unsigned int count, unsigned int& sent) override {
    // The distance from the start of the batch, so the array given to the constructor must be the
    // one given to sendBatch.
    starts.push_back(static_cast<unsigned int>(datagrams - m_first));
    // Once the script is used up, every further call sends all it is given.
    const Outcome outcome = m_next < m_script.size() ? m_script[m_next++] : Outcome{UINT_MAX, 0};
    // Never more than was offered; this also turns UINT_MAX into the full count.
    sent = std::min(outcome.sent, count);
    return outcome.error;
  }
  std::vector<unsigned int> starts;

 private:
  const KVR_OutgoingDatagram* m_first;
  std::vector<Outcome> m_script;
  size_t m_next = 0;
};

}  // namespace

// A call that stops short leaves the rest to the next call; a failed
// datagram gets its own error and the ones after it go out in the next call.
TEST(KVR_SocketTest, ABatchGivesEachDatagramItsOwnResult) {
  BoundUdp target;
  KVR_UdpSocket sender;
  ASSERT_TRUE(sender.openClient());
  uint8_t byte = 1;
  std::vector<KVR_OutgoingDatagram> datagrams(7);
  for (KVR_OutgoingDatagram& datagram : datagrams) {
    datagram.data = &byte;
    datagram.length = 1;
    datagram.address = loopback().toIPv4Address();
    datagram.port = target.port;
  }
  // Traced: the first call sends 0 and 1 and stops; the second starts at 2, sends it and fails on
  // 3; the third starts at 4 and fails on it at once; the fourth starts at 5 and sends the last
  // two. That makes 2 + 1 + 0 + 2 = 5 sent.
  FakeBatchCall call(datagrams.data(), {{2, 0}, {1, ENOBUFS}, {0, ENETUNREACH}, {UINT_MAX, 0}});
  // Declared after the call object, so it is destroyed before the object it points to.
  KVR_ScopedSeam<KVR_SocketPlateform::BatchCall> seam(&call);
  std::vector<int> errors(datagrams.size(), -1);
  EXPECT_EQ(sender.sendBatch(datagrams.data(), 7, errors.data()), 5u);
  EXPECT_EQ(call.starts, (std::vector<unsigned int>{0, 2, 4, 5}));
  EXPECT_EQ(errors, (std::vector<int>{0, 0, 0, ENOBUFS, ENETUNREACH, 0, 0}));

  // Without a handle nothing goes and every datagram has the error.
  KVR_UdpSocket closed;
  // Emptied so that any call made for the closed socket would show; the handle has to be checked
  // before the system is asked.
  call.starts.clear();
  EXPECT_EQ(closed.sendBatch(datagrams.data(), 2, errors.data()), 0u);
  EXPECT_TRUE(call.starts.empty());
  EXPECT_EQ(errors[0], EBADF);
  EXPECT_EQ(errors[1], EBADF);
}

}  // namespace

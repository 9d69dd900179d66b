/*
 * Checks the NTP time exchange in two layers. The first feeds hand-built bytes to the functions
 * that build a request, convert seconds and judge a datagram, with no socket involved. The second
 * runs getTime against a small UDP server on loopback, whose thread answers each request with a
 * prepared list of datagrams. Both layers take their replies from reply() and change single bytes
 * where a case needs a bad one. The seconds start at a recognisable number wherever a failure must
 * leave them alone.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "kavrone/runtime/values/KVR_HostAddress.h"
#include "kavrone/runtime/KVR_ErrorCode.h"
#include "kavrone/runtime/KVR_Object.h"
#include "net/KVR_NtpExchange.h"

namespace {

constexpr uint32_t k2020 = 3786825600u;  // 1 January 2020 in NTP seconds
const KVR_NtpExchange::Stamp kNonce = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};

// A synchronised stratum-2 server reply: mode 4, the given stamp echoed as the
// originate stamp, the seconds in the transmit stamp (fraction zero).
std::vector<uint8_t> reply(uint32_t ntpSeconds, size_t size = 48, const KVR_NtpExchange::Stamp& echo = kNonce) {
  // The size must be at least 44, as the writes below reach index 43. The bytes from 44 on, the
  // fraction, stay zero.
  std::vector<uint8_t> bytes(size, 0);
  bytes[0] = 0x24;  // leap 0, version 4, server mode
  bytes[1] = 2;     // stratum
  for (size_t i = 0; i < echo.size(); ++i) bytes[24 + i] = echo[i];
  // High byte first, as on the wire: k2020 is 0xE1B65F80 and gives E1, B6, 5F, 80.
  bytes[40] = static_cast<uint8_t>(ntpSeconds >> 24);
  bytes[41] = static_cast<uint8_t>(ntpSeconds >> 16);
  bytes[42] = static_cast<uint8_t>(ntpSeconds >> 8);
  bytes[43] = static_cast<uint8_t>(ntpSeconds);
  return bytes;
}

// Makes the address 127.0.0.last from a raw record: the family in host byte order, the port high
// byte first, then the four address bytes, of which the middle two stay 0. Port 123 is stored as
// 0x00, 0x7B.
KVR_HostAddress sender(uint8_t last, uint16_t port) {
  uint8_t record[16] = {};
  uint16_t family = KVR_HostAddress::FamilyIpv4;
  std::memcpy(record, &family, sizeof family);
  record[2] = static_cast<uint8_t>(port >> 8);
  record[3] = static_cast<uint8_t>(port);
  record[4] = 127;
  record[7] = last;
  KVR_HostAddress address;
  address.assignFrom(record);
  return address;
}

TEST(KVR_NtpClientTest, RequestBytes) {
  // The whole packet is compared, so every byte not set here must be zero in the request too.
  KVR_NtpExchange::Packet expected{};
  expected[0] = 0xE3;
  expected[2] = 6;
  expected[3] = 0xEC;
  expected[12] = '1';
  expected[13] = 'N';
  expected[14] = '1';
  expected[15] = '4';
  // The stamp goes into the transmit field, bytes 40 to 47, which a server copies into bytes 24 to
  // 31 of its reply.
  for (size_t i = 0; i < kNonce.size(); ++i) expected[40 + i] = kNonce[i];
  EXPECT_EQ(KVR_NtpExchange::buildRequest(kNonce), expected);
}

TEST(KVR_NtpClientTest, SecondsAcrossTheEras) {
  // The two epochs lie 2208988800 seconds apart: 3786825600 - 2208988800 = 1577836800.
  EXPECT_EQ(KVR_NtpExchange::toUnixSeconds(k2020), 1577836800u);
  EXPECT_EQ(KVR_NtpExchange::toUnixSeconds(2208988800u), 0u);
  EXPECT_EQ(KVR_NtpExchange::toUnixSeconds(0xFFFFFFFFu), 2085978495u);
  // After the wrap of 7 February 2036 the count starts again from 0.
  EXPECT_EQ(KVR_NtpExchange::toUnixSeconds(0), 2085978496u);
  // Stamps below 2208988800 belong to the next era, so 2^32 is added before the subtraction:
  // 2208988799 + 4294967296 - 2208988800 = 4294967295, the latest time a stamp can mean.
  EXPECT_EQ(KVR_NtpExchange::toUnixSeconds(2208988799u), 4294967295u);
}

// The cases fix which check wins: a wrong sender is Ignored even when the datagram is short, and a
// wrong stamp is Ignored even when it comes with a refusal. Otherwise a datagram from elsewhere
// could end an exchange that a later good answer would complete.
TEST(KVR_NtpClientTest, OnlyTheServersAnswerIsTaken) {
  const KVR_NtpExchange::Packet request = KVR_NtpExchange::buildRequest(kNonce);
  const KVR_HostAddress server = sender(1, 123);
  using V = KVR_NtpExchange::Verdict;
  std::vector<uint8_t> clientMode = reply(k2020);
  // 0x23 keeps version 4 but has mode 3, client, as a request would.
  clientMode[0] = 0x23;
  std::vector<uint8_t> otherStamp = reply(k2020);
  otherStamp[31] ^= 1;
  // A kiss-o'-death: stratum 0, a code for a reference, no time.
  std::vector<uint8_t> kissOfDeath = reply(0);
  // 0xE4 is leap 3 (clock not synchronised), version 4, server mode.
  kissOfDeath[0] = 0xE4;
  kissOfDeath[1] = 0;
  std::memcpy(&kissOfDeath[12], "RATE", 4);
  std::vector<uint8_t> strangersKiss = kissOfDeath;
  strangersKiss[31] ^= 1;
  std::vector<uint8_t> stratumZero = reply(k2020);
  stratumZero[1] = 0;
  std::vector<uint8_t> unsynchronised = reply(k2020);
  unsynchronised[0] = 0xE4;
  std::vector<uint8_t> fractionOnly = reply(0);
  // Byte 47 is the lowest of the fraction. A transmit stamp counts as missing only when seconds
  // and fraction are both zero.
  fractionOnly[47] = 1;
  struct Case {
    const char* what;
    std::vector<uint8_t> datagram;
    KVR_HostAddress from;
    V verdict;
    uint64_t seconds = 1577836800u;  // when accepted
  };
  const Case cases[] = {
      {"answer", reply(k2020), server, V::Accepted},
      {"with authentication data", reply(k2020, 68), server, V::Accepted},
      {"another port", reply(k2020), sender(1, 124), V::Ignored},
      {"another address", reply(k2020), sender(2, 123), V::Ignored},
      {"not server mode", clientMode, server, V::Ignored},
      {"stamp not ours", otherStamp, server, V::Ignored},
      {"not echoing at all", reply(k2020, 48, KVR_NtpExchange::Stamp{}), server, V::Ignored},
      {"kiss-o'-death", kissOfDeath, server, V::Unusable},
      {"kiss-o'-death not for us", strangersKiss, server, V::Ignored},
      {"stratum 0", stratumZero, server, V::Unusable},
      {"unsynchronised", unsynchronised, server, V::Unusable},
      {"zero transmit stamp", reply(0), server, V::Unusable},
      // Only the fraction set: a time just after the wrap of February 2036.
      {"transmit seconds 0, fraction not", fractionOnly, server, V::Accepted, 2085978496u},
      {"short", reply(k2020, 47), server, V::TooShort},
      {"short from elsewhere", reply(k2020, 47), sender(2, 123), V::Ignored},
  };
  for (const Case& c : cases) {
    // No case expects 7 as a time, so a write on any verdict but Accepted shows.
    uint64_t seconds = 7;
    EXPECT_EQ(KVR_NtpExchange::judge(c.datagram, c.from, server, 123, request, seconds), c.verdict) << c.what;
    EXPECT_EQ(seconds, c.verdict == V::Accepted ? c.seconds : 7u) << c.what;
  }
}

// A time server on a loopback port that answers each request with a script
// of datagrams, in order. Each is sent from the server's own port or from a
// stranger's, and either echoes the request's transmit stamp as its
// originate stamp or keeps the one it was built with.
class FakeTimeServer {
 public:
  struct Answer {
    std::vector<uint8_t> bytes;
    bool echo = true;
    bool fromStranger = false;
  };

  // The thread starts last, since run() uses the sockets at once.
  explicit FakeTimeServer(std::vector<Answer> script) : m_script(std::move(script)) {
    m_server = udpSocket();
    m_stranger = udpSocket();
    sockaddr_in address{};
    socklen_t length = sizeof address;
    getsockname(m_server, reinterpret_cast<sockaddr*>(&address), &length);
    m_port = ntohs(address.sin_port);
    m_thread = std::thread([this] { run(); });
  }
  ~FakeTimeServer() {
    // An idle run() sees the flag after one poll of at most 20 ms. The sockets are closed only
    // after the join, so the loop never works on a closed descriptor.
    m_stop = true;
    m_thread.join();
    ::close(m_server);
    ::close(m_stranger);
  }
  uint16_t port() const { return m_port; }
  std::vector<uint8_t> request() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_request;
  }

 private:
  static int udpSocket() {
    int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    // The port stays 0, so the system picks a free one for each socket.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    return fd;
  }
  void run() {
    while (!m_stop) {
      pollfd fd{m_server, POLLIN, 0};
      if (::poll(&fd, 1, 20) <= 0) continue;
      uint8_t buffer[512];
      sockaddr_in client{};
      socklen_t length = sizeof client;
      ssize_t got = ::recvfrom(m_server, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&client), &length);
      if (got <= 0) continue;
      {
        // Stored before any answer goes out, so a test whose getTime has succeeded finds the
        // request here.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_request.assign(buffer, buffer + got);
      }
      for (const Answer& answer : m_script) {
        std::vector<uint8_t> bytes = answer.bytes;
        // Overwrites the stamp reply() put in, as the client's own is known only once its request
        // arrives. The answer must be at least 32 bytes long.
        if (answer.echo && got >= 48) std::memcpy(&bytes[24], &buffer[40], 8);
        ::sendto(answer.fromStranger ? m_stranger : m_server, bytes.data(), bytes.size(), 0,
                 reinterpret_cast<sockaddr*>(&client), length);
      }
    }
  }

  std::vector<Answer> m_script;
  int m_server;
  int m_stranger;
  uint16_t m_port = 0;
  std::atomic<bool> m_stop{false};
  std::mutex m_mutex;
  std::vector<uint8_t> m_request;
  std::thread m_thread;
};

TEST(KVR_NtpClientTest, ExchangeIgnoresAStrangerAndTakesTheServersTime) {
  // The stranger's answer comes first and carries the right stamp, so only its port gives it away.
  // Taking it would yield 1577837799.
  FakeTimeServer server({{reply(k2020 + 999), true, true}, {reply(k2020)}});
  unsigned long long seconds = 0;
  ASSERT_TRUE(KVR_NtpExchange::getTime(seconds, "127.0.0.1", server.port(), 5000));
  EXPECT_EQ(seconds, 1577836800u);
  EXPECT_EQ(server.request().size(), 48u);
}

TEST(KVR_NtpClientTest, ExchangeTakesOnlyAReplyEchoingItsRandomStamp) {
  // First a reply that echoes nothing (zero originate, as a zero request
  // stamp would have matched), then one with another stamp, then the answer.
  KVR_NtpExchange::Stamp other{};
  other[7] = 1;
  // With echo off the stamps stay as built. A wrongly taken reply would show as a time 999 or 500
  // seconds late.
  FakeTimeServer server({{reply(k2020 + 999, 48, KVR_NtpExchange::Stamp{}), false},
                         {reply(k2020 + 500, 48, other), false},
                         {reply(k2020)}});
  unsigned long long seconds = 0;
  ASSERT_TRUE(KVR_NtpExchange::getTime(seconds, "127.0.0.1", server.port(), 5000));
  EXPECT_EQ(seconds, 1577836800u);
  std::vector<uint8_t> request = server.request();
  ASSERT_EQ(request.size(), 48u);
  EXPECT_NE(std::vector<uint8_t>(request.begin() + 40, request.end()), std::vector<uint8_t>(8, 0));
}

TEST(KVR_NtpClientTest, ExchangeRefusesAServerWithoutATime) {
  std::vector<uint8_t> kissOfDeath = reply(0);  // zero transmit stamp
  kissOfDeath[0] = 0xE4;
  kissOfDeath[1] = 0;
  std::memcpy(&kissOfDeath[12], "DENY", 4);
  std::vector<uint8_t> unsynchronised = reply(k2020);
  unsynchronised[0] = 0xE4;
  for (const std::vector<uint8_t>& bad : {kissOfDeath, unsynchronised}) {
    // A good answer follows, but the refusal has ended the exchange.
    FakeTimeServer server({{bad}, {reply(k2020)}});
    unsigned long long seconds = 42;
    EXPECT_FALSE(KVR_NtpExchange::getTime(seconds, "127.0.0.1", server.port(), 5000));
    EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_CommunicationError);
    EXPECT_EQ(seconds, 42u);
  }
}

TEST(KVR_NtpClientTest, FailuresLeaveTheSecondsUnchanged) {
  unsigned long long seconds = 42;
  // The .invalid domain is reserved and has no hosts, so this fails at the name lookup.
  EXPECT_FALSE(KVR_NtpExchange::getTime(seconds, "no-such-host.invalid", 123, 100));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_NetworkUnreachable);
  // A port where nobody answers.
  int quiet = ::socket(AF_INET, SOCK_DGRAM, 0);
  // The socket stays open and unread during the call. With a closed port the system could report a
  // refusal, which is a different failure from silence.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(quiet, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  getsockname(quiet, reinterpret_cast<sockaddr*>(&address), &length);
  EXPECT_FALSE(KVR_NtpExchange::getTime(seconds, "127.0.0.1", ntohs(address.sin_port), 100));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_Timeout);
  ::close(quiet);
  EXPECT_EQ(seconds, 42u);
}

}  // namespace

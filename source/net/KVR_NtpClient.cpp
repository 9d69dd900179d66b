#include "kavrone/net/KVR_NtpClient.h"

#include <new>

#include "kavrone/net/KVR_UdpSocket.h"
#include "kavrone/runtime/KVR_RandomGenerator.h"
#include "kavrone/runtime/KVR_System.h"
#include "kavrone/runtime/values/KVR_HostAddress.h"
#include "net/KVR_NtpExchange.h"
#include "runtime/KVR_Fail.h"

namespace {

// Offsets in an NTP packet.
constexpr size_t kModeByte = 0;
constexpr size_t kStratumByte = 1;
constexpr size_t kReferenceId = 12;
constexpr size_t kOriginateStamp = 24;
constexpr size_t kTransmitStamp = 40;
constexpr uint8_t kServerMode = 4;
constexpr uint8_t kLeapUnsynchronised = 3;
constexpr uint64_t kSecondsFrom1900To1970 = 2208988800ull;

uint16_t portOf(const KVR_HostAddress& address) {
  const auto* record = static_cast<const uint8_t*>(address.getSocketAddress());
  return static_cast<uint16_t>((record[2] << 8) | record[3]);
}

bool allZero(const uint8_t* bytes, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    if (bytes[i] != 0) return false;
  }
  return true;
}

}  // namespace

KVR_NtpExchange::Packet KVR_NtpExchange::buildRequest(const Stamp& transmitStamp) {
  Packet packet{};
  packet[0] = 0xE3;
  packet[1] = 0;
  packet[2] = 6;
  packet[3] = 0xEC;
  packet[kReferenceId + 0] = '1';
  packet[kReferenceId + 1] = 'N';
  packet[kReferenceId + 2] = '1';
  packet[kReferenceId + 3] = '4';
  for (size_t i = 0; i < transmitStamp.size(); ++i) packet[kTransmitStamp + i] = transmitStamp[i];
  return packet;
}

uint64_t KVR_NtpExchange::toUnixSeconds(uint32_t ntpSeconds) {
  uint64_t since1900 = ntpSeconds;
  // The 32-bit count wrapped in February 2036; what reads as before 1970
  // belongs to the era after the wrap.
  if (since1900 < kSecondsFrom1900To1970) since1900 += 0x100000000ull;
  return since1900 - kSecondsFrom1900To1970;
}

KVR_NtpExchange::Verdict KVR_NtpExchange::judge(const std::vector<uint8_t>& datagram, const KVR_HostAddress& sender,
                                                const KVR_HostAddress& server, uint16_t serverPort,
                                                const Packet& request, uint64_t& seconds) {
  // Anything from elsewhere is not the answer, whatever it holds.
  if (!sender.isIpv4() || !(sender == server) || portOf(sender) != serverPort) return Verdict::Ignored;
  if (datagram.size() < PacketSize) return Verdict::TooShort;
  if ((datagram[kModeByte] & 0x07) != kServerMode) return Verdict::Ignored;
  for (size_t i = 0; i < 8; ++i) {
    if (datagram[kOriginateStamp + i] != request[kTransmitStamp + i]) return Verdict::Ignored;
  }
  // Stratum 0 is a kiss-o'-death (the server asks us to go away), leap 3 a
  // server that has no time itself, and a zero transmit stamp no time at all
  // (it would read as February 2036).
  if (datagram[kStratumByte] == 0 || (datagram[kModeByte] >> 6) == kLeapUnsynchronised ||
      allZero(datagram.data() + kTransmitStamp, 8)) {
    return Verdict::Unusable;
  }
  uint32_t ntpSeconds = (uint32_t{datagram[kTransmitStamp]} << 24) | (uint32_t{datagram[kTransmitStamp + 1]} << 16) |
                        (uint32_t{datagram[kTransmitStamp + 2]} << 8) | uint32_t{datagram[kTransmitStamp + 3]};
  seconds = toUnixSeconds(ntpSeconds);
  return Verdict::Accepted;
}

bool KVR_NtpExchange::getTime(unsigned long long& seconds, const std::string& server, uint16_t port,
                              unsigned int waitMs) {
  KVR_NtpClient client;
  bool done = client.open() && client.query(seconds, server, port, waitMs);
  if (client.m_socket) {
    if (client.m_socket->isOpen()) client.m_socket->close();
    delete client.m_socket;
    client.m_socket = nullptr;
  }
  return done;
}

KVR_NtpClient::KVR_NtpClient() : KVR_Object("KVR_NtpClient") {}

KVR_NtpClient::~KVR_NtpClient() {
  delete m_socket;
}

bool KVR_NtpClient::getNtpTime(unsigned long long& seconds, const std::string& server) {
  return KVR_NtpExchange::getTime(seconds, server, 123, 1000);
}

bool KVR_NtpClient::open() {
  m_socket = new (std::nothrow) KVR_UdpSocket;
  if (!m_socket) {
    return KVR_FAIL(KVR_Error_OutOfMemory, "");
  }
  // Port 0: the system picks a free ephemeral port.
  if (!m_socket->bind(0, false)) {
    delete m_socket;
    m_socket = nullptr;
    return false;
  }
  m_localPort = m_socket->getLocalPort();
  m_socket->setNonBlocking();
  return true;
}

bool KVR_NtpClient::query(unsigned long long& seconds, const std::string& server, unsigned short port,
                          unsigned int waitMs) {
  // A zero nonce would match a server that echoes nothing.
  KVR_NtpExchange::Stamp nonce{};
  do {
    if (!KVR_RandomGenerator::getInstance()->fillBuffer(nonce.data(), nonce.size())) return false;
  } while (allZero(nonce.data(), nonce.size()));
  KVR_NtpExchange::Packet request = KVR_NtpExchange::buildRequest(nonce);
  KVR_HostAddress address = KVR_HostAddress::getHostByName(server);
  if (!address.isValid()) {
    return KVR_FAIL(KVR_Error_NetworkUnreachable, "");
  }
  if (!m_socket->sendTo(request.data(), static_cast<unsigned int>(request.size()), address, port)) return false;
  uint64_t deadline = KVR_System::getElapsedMilliSeconds() + waitMs;
  for (;;) {
    uint64_t now = KVR_System::getElapsedMilliSeconds();
    if (now >= deadline) {
      return KVR_FAIL(KVR_Error_Timeout, "");
    }
    if (!m_socket->pool(static_cast<unsigned int>(deadline - now), true, false)) return false;
    std::vector<uint8_t> datagram;
    KVR_HostAddress sender;
    if (!m_socket->receiveFrom(datagram, sender)) return false;
    uint64_t value = 0;
    switch (KVR_NtpExchange::judge(datagram, sender, address, port, request, value)) {
      case KVR_NtpExchange::Verdict::Accepted:
        seconds = value;
        return true;
      case KVR_NtpExchange::Verdict::TooShort:
      case KVR_NtpExchange::Verdict::Unusable:
        return KVR_FAIL(KVR_Error_CommunicationError, "");
      case KVR_NtpExchange::Verdict::Ignored:
        break;
    }
  }
}

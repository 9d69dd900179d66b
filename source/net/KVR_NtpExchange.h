#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

class KVR_HostAddress;

// The SNTP packet rules of KVR_NtpClient, and its exchange with a server on
// any port and wait (getNtpTime uses port 123 and 1000 ms).
class KVR_NtpExchange {
 public:
  static constexpr size_t PacketSize = 48;
  using Packet = std::array<uint8_t, PacketSize>;

  using Stamp = std::array<uint8_t, 8>;

  // Version 4 client request: leap 3, poll 6, precision -20, reference "1N14",
  // the given transmit stamp and the other timestamps zero. The server echoes
  // the transmit stamp as its originate stamp, which is how its answer is
  // told from anything else; the stamp is a random nonce, never zero.
  static Packet buildRequest(const Stamp& transmitStamp);

  // Seconds since 1970 of an NTP seconds count, 1970 to 2106: counts that
  // would fall before 1970 belong to the era that began in February 2036.
  static uint64_t toUnixSeconds(uint32_t ntpSeconds);

  // Ignored: not the answer to this request, keep waiting. TooShort and
  // Unusable: the server's answer, but it gives no time (a kiss-o'-death or
  // unsynchronised server, or a zero transmit stamp).
  enum class Verdict { Accepted, Ignored, TooShort, Unusable };
  // Judges a datagram against the request and the server it was sent to.
  static Verdict judge(const std::vector<uint8_t>& datagram, const KVR_HostAddress& sender,
                       const KVR_HostAddress& server, uint16_t serverPort, const Packet& request, uint64_t& seconds);

  static bool getTime(unsigned long long& seconds, const std::string& server, uint16_t port, unsigned int waitMs);
};

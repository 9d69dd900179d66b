// Time server answers as the time client judges them after its request.
//
// The input: one flag byte, the 8-byte transmit stamp of the request (a zero
// stamp is made 1, as the client never sends zero), then the datagram. Flag
// bit 0 puts the request's stamp into the datagram's originate field, so that
// the answer checks behind it are reached; bits 1 and 2 make the datagram come
// from another address or port than the server's.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "kavrone/runtime/values/KVR_HostAddress.h"
#include "net/KVR_NtpExchange.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 9) return 0;
  const uint8_t flags = data[0];
  KVR_NtpExchange::Stamp stamp;
  std::memcpy(stamp.data(), data + 1, stamp.size());
  bool zero = true;
  for (uint8_t b : stamp) zero = zero && b == 0;
  if (zero) stamp[7] = 1;
  const KVR_NtpExchange::Packet request = KVR_NtpExchange::buildRequest(stamp);
  if (std::memcmp(request.data() + 40, stamp.data(), stamp.size()) != 0) abort();

  std::vector<uint8_t> datagram(data + 9, data + size);
  if ((flags & 1) && datagram.size() >= 32) std::memcpy(datagram.data() + 24, stamp.data(), stamp.size());

  const KVR_HostAddress server(10, 0, 0, 1);
  KVR_HostAddress sender = (flags & 2) ? KVR_HostAddress(10, 0, 0, 2) : server;
  sender.setPort((flags & 4) ? 124 : 123);
  uint64_t seconds = 0;
  const auto verdict = KVR_NtpExchange::judge(datagram, sender, server, 123, request, seconds);
  if (verdict == KVR_NtpExchange::Verdict::Accepted) {
    // What the client takes lies between 1970 and the end of the second era.
    if (seconds >= (uint64_t{1} << 32)) abort();
    if (datagram.size() < KVR_NtpExchange::PacketSize) abort();
  }
  // Every count of seconds maps into the range the client reports.
  uint32_t ntpSeconds = 0;
  std::memcpy(&ntpSeconds, data + 1, sizeof ntpSeconds);
  if (KVR_NtpExchange::toUnixSeconds(ntpSeconds) >= (uint64_t{1} << 32)) abort();
  return 0;
}

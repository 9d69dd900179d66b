// libFuzzer target: a device's replies on a TCP session, read by the
// library's own socket code from a real loopback connection. A peer thread
// plays the device: it reads each request whole and answers it with the next
// chunk of the input, so the library reads exactly what a device could send
// (short replies, wrong opcodes and stamps, a connection that ends).
//
// Input: a sequence of chunks, one per reply: a control byte (bit 0: the
// request's stamp is copied into the reply at bytes 10 to 17, so that the
// deeper checks are reached), then the reply's bytes (as many as the reply
// has, or fewer at the end of the input, after which the peer closes).
// Replies in order: the salt (54 bytes; up to three, as the login resyncs),
// the login status (22), then the device record over the session (58).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "FuzzLoopback.h"
#include "FuzzSupport.h"
#include "kavrone/facets/KVR_ModelKeyData.h"
#include "kavrone/net/KVR_TcpSocket.h"
#include "kavrone/zel/net/KVR_ZelNetDevice.h"

namespace {

// The request sizes of the exchanges, as the device reads them.
constexpr size_t kSaltRequest = 18;
constexpr size_t kLoginRequest = 114;
constexpr size_t kProbeRequest = 14;
constexpr size_t kSaltReply = 54;
constexpr size_t kLoginReply = 22;
constexpr size_t kRecordReply = 58;

bool readExactly(int fd, uint8_t* into, size_t size) {
  for (size_t got = 0; got < size;) {
    const ssize_t n = ::recv(fd, into + got, size - got, 0);
    if (n <= 0) return false;
    got += static_cast<size_t>(n);
  }
  return true;
}

// Plays the device: for each request of the script, reads it and sends the
// next chunk of the input as the answer; closes when either runs out.
void device(int fd, const uint8_t* data, size_t size) {
  size_t at = 0;
  std::vector<uint8_t> request;
  // At most the three salts, the login and the record.
  for (int step = 0; step < 5 && at < size; ++step) {
    request.assign(kSaltRequest, 0);
    if (!readExactly(fd, request.data(), kProbeRequest)) break;
    const uint16_t opcode = static_cast<uint16_t>(request[8] | request[9] << 8);
    const size_t whole = opcode == 72 ? kLoginRequest : opcode == 71 ? kSaltRequest : kProbeRequest;
    request.resize(whole);
    if (whole > kProbeRequest && !readExactly(fd, request.data() + kProbeRequest, whole - kProbeRequest)) break;
    const size_t reply = opcode == 72 ? kLoginReply : opcode == 71 ? kSaltReply : kRecordReply;
    const uint8_t control = data[at++];
    std::vector<uint8_t> bytes(data + at, data + std::min(size, at + reply));
    at += bytes.size();
    if ((control & 1) && bytes.size() >= 18 && request.size() >= 18) {
      std::copy_n(request.begin() + 10, 8, bytes.begin() + 10);
    }
    if (!bytes.empty() && ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) < 0) break;
    if (bytes.size() < reply) break;
  }
  ::shutdown(fd, SHUT_RDWR);
  ::close(fd);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  quietLibraryLogs();
  static uint16_t port = 0;
  static const int server = loopbackListener(port, 4);
  static const bool registered = [] {
    const std::string prefix = "fuzz-login-key1";
    KVR_ModelKeyData::getInstance().registerItem(KVR_ZelNetDevice::LoginKeyHolder,
                                                 KVR_ModelKeyData::ZelNetLoginKeyPrefix,
                                                 std::vector<uint8_t>(prefix.begin(), prefix.end()));
    return true;
  }();
  (void)registered;

  KVR_TcpSocket socket;
  std::thread peer;
  std::thread acceptor([&] {
    const int fd = ::accept(server, nullptr, nullptr);
    if (fd >= 0) device(fd, data, size);
  });
  if (socket.connectToHost(KVR_HostAddress(127, 0, 0, 1), port, 1000)) {
    socket.setBlocking();
    socket.setTimeout(200);
    int family = -1;
    float saltMs = 0;
    if (KVR_ZelNetDevice::authenticate(&socket, "software", KVR_WString("pw"), &family, &saltMs)) {
      // A family the reply named, or none (-1): the record request refuses
      // a row it has no probe for.
      KVR_ZelNetConstant::Record record{};
      if (KVR_ZelNetDevice::requestDeviceRecordOverTcp(&socket, family, record)) {
        volatile uint8_t sink = record[0];
        (void)sink;
      }
    }
    socket.close();
  }
  acceptor.join();
  return 0;
}

#include "sim/zelnet/SimZelNetTunnelPeer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

#include "kavrone/runtime/KVR_Object.h"
#include "kavrone/zel/usb/KVR_UsbTransfert.h"

namespace {

constexpr uint32_t StatusOffset = 18;
constexpr uint32_t InDataOffset = 22;
constexpr uint32_t CountOffset = 278;
constexpr uint32_t HeaderSize = 18;  // family word, opcode, stamp
constexpr uint32_t MaxData = 256;
constexpr uint32_t TransferTimeoutMs = 1000;

bool readExactly(int fd, uint8_t* buffer, size_t length) {
  size_t done = 0;
  while (done < length) {
    ssize_t n = ::recv(fd, buffer + done, length - done, 0);
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

bool writeExactly(int fd, const uint8_t* buffer, size_t length) {
  size_t done = 0;
  while (done < length) {
    ssize_t n = ::send(fd, buffer + done, length - done, MSG_NOSIGNAL);
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

uint16_t u16At(const std::vector<uint8_t>& bytes, size_t offset) {
  return static_cast<uint16_t>(bytes[offset] | bytes[offset + 1] << 8);
}

}  // namespace

SimZelNetTunnelPeer::SimZelNetTunnelPeer(KVR_UsbTransfert* pipe) : m_pipe(pipe) {
  m_pipe->addReference();
  m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(m_listener, 1) != 0 || ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    return;
  }
  m_port = ntohs(address.sin_port);
  m_thread = std::thread([this] { run(); });
}

SimZelNetTunnelPeer::~SimZelNetTunnelPeer() {
  m_stopping = true;
  if (m_listener >= 0) ::shutdown(m_listener, SHUT_RDWR);
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_connection >= 0) ::shutdown(m_connection, SHUT_RDWR);
  }
  if (m_thread.joinable()) m_thread.join();
  if (m_listener >= 0) ::close(m_listener);
  m_pipe->releaseReference();
}

std::vector<std::vector<uint8_t>> SimZelNetTunnelPeer::requests() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_requests;
}

void SimZelNetTunnelPeer::setReplyHook(ReplyHook hook) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_hook = std::move(hook);
}

void SimZelNetTunnelPeer::run() {
  while (!m_stopping) {
    int connection = ::accept(m_listener, nullptr, nullptr);
    if (connection < 0) return;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_connection = connection;
    }
    // A stop between accept and the record above is seen here.
    if (!m_stopping) serve(connection);
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_connection = -1;
    }
    ::close(connection);
  }
}

void SimZelNetTunnelPeer::serve(int connection) {
  std::vector<uint8_t> request(RequestSize);
  while (readExactly(connection, request.data(), RequestSize)) {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_requests.push_back(request);
    }
    if (m_closeOnNext.exchange(false)) return;
    std::vector<uint8_t> reply = answer(request);
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      if (m_hook) m_hook(reply);
    }
    if (!writeExactly(connection, reply.data(), reply.size())) return;
  }
}

std::vector<uint8_t> SimZelNetTunnelPeer::answer(const std::vector<uint8_t>& request) {
  const uint8_t requestType = request[24];
  const uint32_t length = std::min<uint32_t>(u16At(request, 286), MaxData);
  std::vector<uint8_t> data(MaxData, 0);
  if ((requestType & 0x80) == 0) std::copy(request.begin() + 30, request.begin() + 30 + length, data.begin());
  uint32_t count = 0;
  const bool ok = m_pipe->controlTransfer(requestType, request[25], u16At(request, 26), u16At(request, 28), data.data(),
                                          length, &count, TransferTimeoutMs);
  const uint32_t status = ok ? 0 : static_cast<uint32_t>(KVR_Object::getLastError());

  std::vector<uint8_t> reply(ReplySize, 0);
  std::copy(request.begin(), request.begin() + HeaderSize, reply.begin());
  for (int i = 0; i < 4; ++i) reply[StatusOffset + i] = static_cast<uint8_t>(status >> (8 * i));
  if (ok && (requestType & 0x80) != 0) std::copy(data.begin(), data.begin() + count, reply.begin() + InDataOffset);
  reply[CountOffset] = static_cast<uint8_t>(std::min<uint32_t>(count, 0xFF));
  return reply;
}

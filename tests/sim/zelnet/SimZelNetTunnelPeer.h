#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class KVR_UsbTransfert;

// The tunnel end of a simulated network device of the maker: a TCP listener
// on the loopback address that takes one connection at a time, turns every
// 288-byte request of opcode 124 into a control transfer on a pipe to a
// simulated USB device and answers with the 279-byte reply (the request's
// family word, opcode and stamp, the transfer's status, its IN data and byte
// count). A connection that ends is followed by the next one.
//
// Tests change a reply through the reply hook before it leaves, or have the
// connection closed instead of the next reply. Everything runs on the peer's
// own thread; the destructor stops and joins it.
class SimZelNetTunnelPeer {
 public:
  static constexpr uint32_t RequestSize = 288;
  static constexpr uint32_t ReplySize = 279;
  using ReplyHook = std::function<void(std::vector<uint8_t>& reply)>;

  // Retains the pipe for its lifetime; the pipe must be open.
  explicit SimZelNetTunnelPeer(KVR_UsbTransfert* pipe);
  ~SimZelNetTunnelPeer();
  SimZelNetTunnelPeer(const SimZelNetTunnelPeer&) = delete;
  SimZelNetTunnelPeer& operator=(const SimZelNetTunnelPeer&) = delete;

  // The loopback port it listens on; 0 when the listener could not be made.
  uint16_t port() const { return m_port; }
  // Every request received, whole, in order.
  std::vector<std::vector<uint8_t>> requests() const;
  void setReplyHook(ReplyHook hook);
  // The next request is taken and recorded, then the connection is closed
  // without a reply.
  void closeOnNextRequest() { m_closeOnNext = true; }

 private:
  void run();
  void serve(int connection);
  std::vector<uint8_t> answer(const std::vector<uint8_t>& request);

  KVR_UsbTransfert* m_pipe;
  int m_listener = -1;
  uint16_t m_port = 0;
  std::atomic<bool> m_stopping{false};
  std::atomic<bool> m_closeOnNext{false};
  mutable std::mutex m_mutex;
  int m_connection = -1;                         // guarded by m_mutex
  std::vector<std::vector<uint8_t>> m_requests;  // guarded by m_mutex
  ReplyHook m_hook;                              // guarded by m_mutex
  std::thread m_thread;
};

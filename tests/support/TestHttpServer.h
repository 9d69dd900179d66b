#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A plain HTTP/1.1 server on 127.0.0.1 for tests: answers each request with
// the next scripted reply (raw bytes; an empty reply closes the connection
// without answering) and records every request it read. One connection at a
// time, each closed after its reply.
class TestHttpServer {
 public:
  // port 0 picks a free port. ok() tells whether listening succeeded.
  explicit TestHttpServer(uint16_t port = 0);
  ~TestHttpServer();
  TestHttpServer(const TestHttpServer&) = delete;
  TestHttpServer& operator=(const TestHttpServer&) = delete;

  bool ok() const { return m_listener >= 0; }
  uint16_t port() const { return m_port; }

  // Replies are used in order; the last one repeats.
  void setReplies(const std::vector<std::string>& replies);
  static std::string reply(int status, const std::string& body, const std::string& reason = "OK");
  // When above 0, replies go out one byte at a time, this many milliseconds
  // apart, until sent, the client goes away or the server stops.
  void setByteInterval(int milliseconds) { m_byteInterval = milliseconds; }

  std::vector<std::string> requests();
  size_t requestCount();

 private:
  void run();
  void serve(int connection);

  int m_listener = -1;
  uint16_t m_port = 0;
  std::atomic<bool> m_stop{false};
  std::atomic<int> m_byteInterval{0};
  std::mutex m_mutex;
  std::vector<std::string> m_replies;
  size_t m_next = 0;
  std::vector<std::string> m_requests;
  std::thread m_thread;
};

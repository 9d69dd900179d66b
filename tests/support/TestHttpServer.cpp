#include "TestHttpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

TestHttpServer::TestHttpServer(uint16_t port) {
  m_replies.push_back(reply(200, "OK"));
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return;
  int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 8) != 0) {
    ::close(fd);
    return;
  }
  socklen_t length = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  m_port = ntohs(address.sin_port);
  m_listener = fd;
  m_thread = std::thread([this] { run(); });
}

TestHttpServer::~TestHttpServer() {
  m_stop = true;
  if (m_thread.joinable()) m_thread.join();
  if (m_listener >= 0) ::close(m_listener);
}

void TestHttpServer::setReplies(const std::vector<std::string>& replies) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_replies = replies;
  m_next = 0;
}

std::string TestHttpServer::reply(int status, const std::string& body, const std::string& reason) {
  return "HTTP/1.1 " + std::to_string(status) + " " + reason +
         "\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\nConnection: close\r\n\r\n" + body;
}

std::vector<std::string> TestHttpServer::requests() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_requests;
}

size_t TestHttpServer::requestCount() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_requests.size();
}

void TestHttpServer::run() {
  while (!m_stop) {
    pollfd fd{m_listener, POLLIN, 0};
    if (::poll(&fd, 1, 20) <= 0) continue;
    int connection = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) continue;
    serve(connection);
    ::close(connection);
  }
}

void TestHttpServer::serve(int connection) {
  std::string request;
  size_t expected = std::string::npos;
  char buffer[4096];
  while (!m_stop && (expected == std::string::npos || request.size() < expected)) {
    pollfd fd{connection, POLLIN, 0};
    if (::poll(&fd, 1, 20) <= 0) continue;
    ssize_t got = ::recv(connection, buffer, sizeof buffer, 0);
    if (got <= 0) break;
    request.append(buffer, static_cast<size_t>(got));
    size_t end = request.find("\r\n\r\n");
    if (end != std::string::npos && expected == std::string::npos) {
      size_t body = 0;
      size_t field = request.find("Content-Length: ");
      if (field != std::string::npos && field < end) body = std::strtoul(request.c_str() + field + 16, nullptr, 10);
      expected = end + 4 + body;
    }
  }
  std::string answer;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_requests.push_back(request);
    if (!m_replies.empty()) answer = m_replies[std::min(m_next, m_replies.size() - 1)];
    ++m_next;
  }
  size_t sent = 0;
  const int interval = m_byteInterval;
  while (sent < answer.size() && !m_stop) {
    size_t chunk = interval > 0 ? 1 : answer.size() - sent;
    ssize_t done = ::send(connection, answer.data() + sent, chunk, MSG_NOSIGNAL);
    if (done <= 0) break;
    sent += static_cast<size_t>(done);
    if (interval > 0) {
      // Waits the interval, and stops early once the client has closed.
      pollfd fd{connection, POLLIN, 0};
      if (::poll(&fd, 1, interval) > 0 && ::recv(connection, buffer, sizeof buffer, 0) <= 0) break;
    }
  }
}

#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

// Everything a simulated ZelNet device received and sent, in order, with
// matchers for the tests. Safe to read from the test thread while the
// device's thread appends.
class SimZelNetLog {
 public:
  enum class Direction { ToDevice, FromDevice };
  struct Entry {
    Direction direction;
    std::string peer;  // "a.b.c.d:port"; "tcp:a.b.c.d:port" for a session frame
    std::vector<uint8_t> bytes;
    // The opcode field (bytes 8 and 9), or -1 for a datagram under 10 bytes.
    int opcode() const { return bytes.size() >= 10 ? bytes[8] | (bytes[9] << 8) : -1; }
    bool tcp() const { return peer.rfind("tcp:", 0) == 0; }
  };
  using Matcher = std::function<bool(const Entry&)>;

  void add(Direction direction, std::string peer, std::vector<uint8_t> bytes);

  std::vector<Entry> entries() const;
  size_t count(const Matcher& matcher) const;
  // Entries of that direction and opcode field.
  size_t count(Direction direction, int opcode) const;
  // Waits (real time, at most limitMs) until count entries match; true when
  // they did.
  bool waitFor(const Matcher& matcher, size_t count, unsigned int limitMs = 5000) const;
  bool waitFor(Direction direction, int opcode, size_t count, unsigned int limitMs = 5000) const;

  static Matcher opcodeIs(Direction direction, int opcode);
  // Session frames only, or datagrams only.
  static Matcher tcpOpcodeIs(Direction direction, int opcode);
  static Matcher udpOpcodeIs(Direction direction, int opcode);

 private:
  mutable std::mutex m_mutex;
  mutable std::condition_variable m_added;
  std::vector<Entry> m_entries;
};

#include "sim/zelnet/ZelNetSimLog.h"

#include <algorithm>
#include <chrono>

void ZelNetSimLog::add(Direction direction, std::string peer, std::vector<uint8_t> bytes) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_entries.push_back(Entry{direction, std::move(peer), std::move(bytes)});
  }
  m_added.notify_all();
}

std::vector<ZelNetSimLog::Entry> ZelNetSimLog::entries() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_entries;
}

size_t ZelNetSimLog::count(const Matcher& matcher) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return static_cast<size_t>(std::count_if(m_entries.begin(), m_entries.end(), matcher));
}

size_t ZelNetSimLog::count(Direction direction, int opcode) const {
  return count(opcodeIs(direction, opcode));
}

bool ZelNetSimLog::waitFor(const Matcher& matcher, size_t wanted, unsigned int limitMs) const {
  std::unique_lock<std::mutex> lock(m_mutex);
  return m_added.wait_for(lock, std::chrono::milliseconds(limitMs), [&] {
    return static_cast<size_t>(std::count_if(m_entries.begin(), m_entries.end(), matcher)) >= wanted;
  });
}

bool ZelNetSimLog::waitFor(Direction direction, int opcode, size_t wanted, unsigned int limitMs) const {
  return waitFor(opcodeIs(direction, opcode), wanted, limitMs);
}

ZelNetSimLog::Matcher ZelNetSimLog::opcodeIs(Direction direction, int opcode) {
  return [direction, opcode](const Entry& entry) { return entry.direction == direction && entry.opcode() == opcode; };
}

ZelNetSimLog::Matcher ZelNetSimLog::tcpOpcodeIs(Direction direction, int opcode) {
  return [direction, opcode](const Entry& entry) {
    return entry.tcp() && entry.direction == direction && entry.opcode() == opcode;
  };
}

ZelNetSimLog::Matcher ZelNetSimLog::udpOpcodeIs(Direction direction, int opcode) {
  return [direction, opcode](const Entry& entry) {
    return !entry.tcp() && entry.direction == direction && entry.opcode() == opcode;
  };
}

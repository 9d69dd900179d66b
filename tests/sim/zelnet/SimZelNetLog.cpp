/*
 * Keeps the frames in one list under a mutex and wakes the waiters at each addition. A waiter
 * recounts the whole list with its matcher until enough entries match or its time is up. The
 * overloads taking an opcode only build a matcher and hand it to the general ones.
 */
#include "sim/zelnet/SimZelNetLog.h"

#include <algorithm>
#include <chrono>

void SimZelNetLog::add(Direction direction, std::string peer, std::vector<uint8_t> bytes) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_entries.push_back(Entry{direction, std::move(peer), std::move(bytes)});
  }
  // Notified after the lock is released, so a woken waiter can take the mutex at once.
  m_added.notify_all();
}

std::vector<SimZelNetLog::Entry> SimZelNetLog::entries() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_entries;
}

// The matcher runs with the mutex held and must not call back into the log.
size_t SimZelNetLog::count(const Matcher& matcher) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return static_cast<size_t>(std::count_if(m_entries.begin(), m_entries.end(), matcher));
}

size_t SimZelNetLog::count(Direction direction, int opcode) const {
  return count(opcodeIs(direction, opcode));
}

bool SimZelNetLog::waitFor(const Matcher& matcher, size_t wanted, unsigned int limitMs) const {
  std::unique_lock<std::mutex> lock(m_mutex);
  // The condition is checked before the first wait, so entries logged earlier count too.
  return m_added.wait_for(lock, std::chrono::milliseconds(limitMs), [&] {
    return static_cast<size_t>(std::count_if(m_entries.begin(), m_entries.end(), matcher)) >= wanted;
  });
}

bool SimZelNetLog::waitFor(Direction direction, int opcode, size_t wanted, unsigned int limitMs) const {
  return waitFor(opcodeIs(direction, opcode), wanted, limitMs);
}

SimZelNetLog::Matcher SimZelNetLog::opcodeIs(Direction direction, int opcode) {
  return [direction, opcode](const Entry& entry) { return entry.direction == direction && entry.opcode() == opcode; };
}

SimZelNetLog::Matcher SimZelNetLog::tcpOpcodeIs(Direction direction, int opcode) {
  return [direction, opcode](const Entry& entry) {
    return entry.tcp() && entry.direction == direction && entry.opcode() == opcode;
  };
}

SimZelNetLog::Matcher SimZelNetLog::udpOpcodeIs(Direction direction, int opcode) {
  return [direction, opcode](const Entry& entry) {
    return !entry.tcp() && entry.direction == direction && entry.opcode() == opcode;
  };
}

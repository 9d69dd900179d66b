#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "kavrone/runtime/KVR_Mutex.h"
#include "kavrone/runtime/KVR_WaitCondition.h"

// The receiving half of an AT channel's SLIP mode: the packets the module
// sent, oldest first, until the flashing code takes or drops them. Any thread
// may push while another waits. At most MaxQueuedBytes of packets wait: a
// module that talks while nobody takes its packets cannot grow the queue
// without end, and the oldest packets give way (the newest answer the
// request in flight).
class KVR_SlipPacketStore {
 public:
  static constexpr size_t MaxQueuedBytes = 64 * 1024;

  KVR_SlipPacketStore() = default;
  KVR_SlipPacketStore(const KVR_SlipPacketStore&) = delete;
  KVR_SlipPacketStore& operator=(const KVR_SlipPacketStore&) = delete;

  // Stores the packet and wakes the waiters; a packet larger than the whole
  // bound is dropped.
  void push(const std::vector<uint8_t>& packet);
  void clear();
  // True as soon as a packet waits; false with error 17 once timeoutMs passed.
  bool waitForPacket(uint64_t timeoutMs);
  // Moves the oldest packet out; false when none waits.
  bool take(std::vector<uint8_t>& packet);

 private:
  KVR_Mutex m_mutex{KVR_Mutex::Mode0};
  KVR_WaitCondition m_arrived;
  std::deque<std::vector<uint8_t>> m_packets;
  size_t m_queuedBytes = 0;
};

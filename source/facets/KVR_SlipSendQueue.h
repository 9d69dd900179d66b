#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

// The sending half of an AT channel's SLIP mode: bytes are escaped as they
// are queued and go to the transport in chunks; a chunk that fills up is sent
// at once, the rest when the channel flushes.
//
// Not synchronised: the channel guards it with its own lock.
class KVR_SlipSendQueue {
 public:
  // Writes one chunk to the module; true when it went out.
  using Sender = std::function<bool(const std::vector<uint8_t>& chunk)>;

  explicit KVR_SlipSendQueue(Sender sender, size_t chunkSize = 64);

  // Queues one END byte.
  bool appendEnd();
  // Queues the bytes escaped. False when a full chunk could not be sent.
  bool appendData(const uint8_t* data, uint32_t length);
  // Sends what is queued (nothing queued: true). The queue is empty after,
  // whether the send succeeded or not.
  bool flush();
  void clear() { m_pending.clear(); }

  const std::vector<uint8_t>& pending() const { return m_pending; }

 private:
  bool pAppend(uint8_t byte);

  Sender m_sender;
  size_t m_chunkSize;
  std::vector<uint8_t> m_pending;
};

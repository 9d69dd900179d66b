#pragma once

#include <cstdint>
#include <set>
#include <vector>

#include "kavrone/runtime/KVR_Mutex.h"
#include "kavrone/runtime/KVR_WaitCondition.h"

// A request to another library instance that waits for its answer. It lives
// on the requesting thread's stack while the link's receive thread fills it.
class RequestReply {
 public:
  virtual ~RequestReply() = default;

  // True once the answer is complete; false with 17 when the time ran out.
  bool wait(uint64_t timeoutMs);

 protected:
  // Called with the mutex held by the filling side.
  void markDoneLocked();

  KVR_Mutex m_mutex{KVR_Mutex::Mode1};
  KVR_WaitCondition m_condition;
  bool m_done = false;
};

// Reassembles a device configuration sent in chunks of 400 bytes. The first
// instance to deliver data is the one answering; the others are ignored.
class GetDeviceConfigurationReply : public RequestReply {
 public:
  // Bounds on what another process may make us store.
  static constexpr uint16_t MaxChunkCount = 64;

  // With expectedInstance not 0, only that instance may answer.
  explicit GetDeviceConfigurationReply(std::vector<unsigned char>& configuration, uint64_t expectedInstance = 0)
      : m_configuration(configuration), m_answeringInstance(expectedInstance) {}

  void addChunk(uint64_t sender, uint16_t index, uint16_t count, const std::vector<uint8_t>& data);
  uint64_t getAnsweringInstance();

 private:
  std::vector<unsigned char>& m_configuration;
  std::set<uint16_t> m_received;
  uint16_t m_expectedCount = 0;
  uint64_t m_answeringInstance = 0;
};

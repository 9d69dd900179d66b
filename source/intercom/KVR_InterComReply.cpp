#include "intercom/KVR_InterComReply.h"

#include <algorithm>
#include <cstring>

#include "intercom/KVR_InterComDatagram.h"
#include "kavrone/runtime/KVR_HighResolutionTimer.h"
#include "kavrone/runtime/KVR_MutexLocker.h"
#include "kavrone/runtime/KVR_Object.h"
#include "runtime/KVR_Fail.h"

bool RequestReply::wait(uint64_t timeoutMs) {
  KVR_HighResolutionTimer timer;
  KVR_MutexLocker locker(m_mutex);
  while (!m_done) {
    uint64_t used = timer.getElapsedMilliSeconds();
    if (used >= timeoutMs) {
      return KVR_FAIL(KVR_Error_KvrTimeout, "");
    }
    m_condition.wait(&m_mutex, timeoutMs - used);
  }
  return true;
}

void RequestReply::markDoneLocked() {
  m_done = true;
  m_condition.wakeAll();
}

void GetDeviceConfigurationReply::addChunk(uint64_t sender, uint16_t index, uint16_t count,
                                           const std::vector<uint8_t>& data) {
  if (data.empty() || data.size() > KVR_InterComDatagram::ChunkDataSize) return;
  // An index past its own count, or a count beyond any configuration a device
  // has, is not a chunk of a real answer.
  if (count == 0 || count > MaxChunkCount || index >= count) return;
  KVR_MutexLocker locker(m_mutex);
  if (m_done) return;
  if (m_answeringInstance == 0) m_answeringInstance = sender;
  if (sender != m_answeringInstance) return;
  m_expectedCount = std::max(m_expectedCount, count);
  size_t offset = static_cast<size_t>(index) * KVR_InterComDatagram::ChunkDataSize;
  if (m_configuration.size() < offset + data.size()) m_configuration.resize(offset + data.size());
  std::memcpy(m_configuration.data() + offset, data.data(), data.size());
  m_received.insert(index);
  if (m_received.size() == m_expectedCount) markDoneLocked();
}

uint64_t GetDeviceConfigurationReply::getAnsweringInstance() {
  KVR_MutexLocker locker(m_mutex);
  return m_answeringInstance;
}

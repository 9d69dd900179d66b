#include "facets/KVR_SlipPacketStore.h"

#include "kavrone/runtime/KVR_HighResolutionTimer.h"
#include "kavrone/runtime/KVR_MutexLocker.h"
#include "kavrone/runtime/KVR_Object.h"
#include "runtime/KVR_Fail.h"

void KVR_SlipPacketStore::push(const std::vector<uint8_t>& packet) {
  if (packet.size() > MaxQueuedBytes) return;
  KVR_MutexLocker locker(m_mutex);
  while (!m_packets.empty() && m_queuedBytes + packet.size() > MaxQueuedBytes) {
    m_queuedBytes -= m_packets.front().size();
    m_packets.pop_front();
  }
  m_packets.push_back(packet);
  m_queuedBytes += packet.size();
  m_arrived.wakeAll();
}

void KVR_SlipPacketStore::clear() {
  KVR_MutexLocker locker(m_mutex);
  m_packets.clear();
  m_queuedBytes = 0;
}

bool KVR_SlipPacketStore::waitForPacket(uint64_t timeoutMs) {
  KVR_HighResolutionTimer timer;
  KVR_MutexLocker locker(m_mutex);
  while (m_packets.empty()) {
    uint64_t used = timer.getElapsedMilliSeconds();
    if (used >= timeoutMs) {
      return KVR_FAIL(KVR_Error_KvrTimeout, "");
    }
    m_arrived.wait(&m_mutex, timeoutMs - used);
  }
  return true;
}

bool KVR_SlipPacketStore::take(std::vector<uint8_t>& packet) {
  KVR_MutexLocker locker(m_mutex);
  if (m_packets.empty()) return false;
  packet = std::move(m_packets.front());
  m_packets.pop_front();
  m_queuedBytes -= packet.size();
  return true;
}

#include "facets/KVR_SlipSendQueue.h"

#include "kavrone/facets/KVR_AtInterface.h"

KVR_SlipSendQueue::KVR_SlipSendQueue(Sender sender, size_t chunkSize)
    : m_sender(std::move(sender)), m_chunkSize(chunkSize == 0 ? 1 : chunkSize) {
  m_pending.reserve(m_chunkSize);
}

bool KVR_SlipSendQueue::pAppend(uint8_t byte) {
  m_pending.push_back(byte);
  if (m_pending.size() < m_chunkSize) return true;
  return flush();
}

bool KVR_SlipSendQueue::appendEnd() {
  return pAppend(KVR_AtInterface::SlipEnd);
}

bool KVR_SlipSendQueue::appendData(const uint8_t* data, uint32_t length) {
  if (!data) return length == 0;
  bool sent = true;
  for (uint32_t i = 0; i < length; ++i) {
    uint8_t byte = data[i];
    if (byte == KVR_AtInterface::SlipEnd) {
      sent = pAppend(KVR_AtInterface::SlipEscape) && sent;
      sent = pAppend(KVR_AtInterface::SlipEscapedEnd) && sent;
    } else if (byte == KVR_AtInterface::SlipEscape) {
      sent = pAppend(KVR_AtInterface::SlipEscape) && sent;
      sent = pAppend(KVR_AtInterface::SlipEscapedEscape) && sent;
    } else {
      sent = pAppend(byte) && sent;
    }
  }
  return sent;
}

bool KVR_SlipSendQueue::flush() {
  if (m_pending.empty()) return true;
  bool sent = m_sender ? m_sender(m_pending) : false;
  m_pending.clear();
  return sent;
}

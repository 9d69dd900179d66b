#include "kavrone/facets/KVR_AtInterface.h"

#include "kavrone/core/KVR_Device.h"
#include "kavrone/runtime/KVR_MutexLocker.h"

KVR_AtInterface::KVR_AtInterface(KVR_Device* owner) : KVR_Interface(KVR_InterfaceType_At), m_owner(owner) {}

bool KVR_AtInterface::enableSerialToUsb(bool enable) {
  return setSerialToUsb(enable);
}

bool KVR_AtInterface::setSerialToUsb(bool enable) {
  KVR_MutexLocker locker(m_owner);
  return pEnableSerialToUsb(enable);
}

void KVR_AtInterface::emitAtReply(std::vector<uint8_t> reply) {
  m_replyListeners.emit(&AtReplyListener::onAtReply, reply);
}

bool KVR_AtInterface::sendAtCommand(const std::vector<uint8_t>& command, unsigned int timeoutMs) {
  KVR_MutexLocker locker(m_owner);
  return pSendAtCommand(command, timeoutMs);
}

bool KVR_AtInterface::sendAtCommand(const std::string& command, unsigned int timeoutMs) {
  return pSendAtCommand(std::vector<uint8_t>(command.begin(), command.end()), timeoutMs);
}

bool KVR_AtInterface::sendSlipPacket(const std::vector<uint8_t>& packet) {
  return sendSlipData(packet.data(), static_cast<uint32_t>(packet.size()));
}

void KVR_AtInterface::addAtReplyListener(AtReplyListener* listener) {
  if (listener) m_replyListeners.addListener(listener);
}

void KVR_AtInterface::removeAtReplyListener(AtReplyListener* listener) {
  m_replyListeners.removeListener(listener);
}

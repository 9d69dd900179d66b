#include "kavrone/dmx/KVR_DmxInEvent.h"

#include "kavrone/runtime/KVR_MutexLocker.h"
#include "kavrone/runtime/KVR_RWLLocker.h"

KVR_DmxInEvent::KVR_DmxInEvent() = default;

KVR_DmxInEvent::~KVR_DmxInEvent() = default;

bool KVR_DmxInEvent::receiveDmx(KVR_DmxSecuredBuffer& frame) {
  KVR_RWLLocker locker(&m_frameLock, 0);
  frame.setSize(m_lastFrame.getSize());
  frame.copyFrom(m_lastFrame);
  return true;
}

void KVR_DmxInEvent::addDmxInCallBack(DmxInEventCallBack* callback) {
  m_callbacks.addListener(callback);
}

void KVR_DmxInEvent::removeDmxInCallBack(DmxInEventCallBack* callback) {
  m_callbacks.removeListener(callback);
}

void KVR_DmxInEvent::store(const unsigned char* bytes, unsigned int count) {
  // The storage is reused while the frame size stays the same.
  m_lastFrame.setSize(count);
  m_lastFrame.copyFrom(bytes, count);
}

void KVR_DmxInEvent::dmxReceived(KVR_Device* device, unsigned int universeNumber, unsigned int status,
                                 const KVR_DmxSecuredBuffer& frame) {
  KVR_MutexLocker delivery(m_deliveryMutex);
  {
    KVR_RWLLocker locker(&m_frameLock, 1);
    m_lastFrame.setSize(frame.getSize());
    m_lastFrame.copyFrom(frame);
  }
  m_callbacks.emit(&DmxInEventCallBack::onDmxIn, device, universeNumber, status, frame);
}

void KVR_DmxInEvent::dmxReceived(KVR_Device* device, unsigned int universeNumber, unsigned int status,
                                 const unsigned char* bytes, unsigned int count) {
  KVR_MutexLocker delivery(m_deliveryMutex);
  {
    KVR_RWLLocker locker(&m_frameLock, 1);
    store(bytes, count);
    m_delivered.setSize(count);
    m_delivered.copyFrom(m_lastFrame);
  }
  // Called outside the frame lock: a callback that asks for the frame with
  // receiveDmx takes that lock itself.
  const KVR_DmxSecuredBuffer& delivered = m_delivered;
  m_callbacks.emit(&DmxInEventCallBack::onDmxIn, device, universeNumber, status, delivered);
}

void KVR_DmxInEvent::setDmxInBuffer(const unsigned char* bytes, unsigned int count) {
  KVR_RWLLocker locker(&m_frameLock, 1);
  store(bytes, count);
}

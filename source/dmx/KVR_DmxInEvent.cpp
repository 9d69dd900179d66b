#include "kavrone/dmx/KVR_DmxInEvent.h"

#include "kavrone/runtime/KVR_MutexLocker.h"
#include "kavrone/runtime/KVR_RWLLocker.h"

KVR_DmxInEvent::KVR_DmxInEvent() = default;

KVR_DmxInEvent::~KVR_DmxInEvent() = default;

bool KVR_DmxInEvent::receiveDmx(KVR_DmxSecuredBuffer& frame) {
  KVR_RWLLocker locker(&m_frameLock, 0);
  const KVR_DmxSecuredBuffer& stored = m_frames[m_stored];
  frame.setSize(stored.getSize());
  frame.copyFrom(stored);
  return true;
}

void KVR_DmxInEvent::addDmxInCallBack(DmxInEventCallBack* callback) {
  m_callbacks.addListener(callback);
}

void KVR_DmxInEvent::removeDmxInCallBack(DmxInEventCallBack* callback) {
  m_callbacks.removeListener(callback);
}

KVR_DmxSecuredBuffer& KVR_DmxInEvent::nextFrame() {
  int next = 0;
  while (next == m_stored || next == m_delivering) ++next;
  m_stored = next;
  return m_frames[next];
}

void KVR_DmxInEvent::dmxReceived(KVR_Device* device, unsigned int universeNumber, unsigned int status,
                                 const KVR_DmxSecuredBuffer& frame) {
  KVR_MutexLocker delivery(m_deliveryMutex);
  {
    KVR_RWLLocker locker(&m_frameLock, 1);
    KVR_DmxSecuredBuffer& stored = nextFrame();
    stored.setSize(frame.getSize());
    stored.copyFrom(frame);
  }
  m_callbacks.emit(&DmxInEventCallBack::onDmxIn, device, universeNumber, status, frame);
}

void KVR_DmxInEvent::dmxReceived(KVR_Device* device, unsigned int universeNumber, unsigned int status,
                                 const unsigned char* bytes, unsigned int count) {
  KVR_MutexLocker delivery(m_deliveryMutex);
  const KVR_DmxSecuredBuffer* stored = nullptr;
  {
    KVR_RWLLocker locker(&m_frameLock, 1);
    store(bytes, count);
    m_delivering = m_stored;
    stored = &m_frames[m_stored];
  }
  // Called outside the frame lock: a callback that asks for the frame with
  // receiveDmx takes that lock itself, and another thread may store the next
  // frame meanwhile (into another buffer).
  m_callbacks.emit(&DmxInEventCallBack::onDmxIn, device, universeNumber, status, *stored);
  KVR_RWLLocker locker(&m_frameLock, 1);
  m_delivering = -1;
}

void KVR_DmxInEvent::setDmxInBuffer(const unsigned char* bytes, unsigned int count) {
  KVR_RWLLocker locker(&m_frameLock, 1);
  store(bytes, count);
}

void KVR_DmxInEvent::setDmxInBuffer(const KVR_DmxSecuredBuffer& frame) {
  KVR_RWLLocker locker(&m_frameLock, 1);
  KVR_DmxSecuredBuffer& stored = nextFrame();
  stored.setSize(frame.getSize());
  stored.copyFrom(frame);
}

void KVR_DmxInEvent::store(const unsigned char* bytes, unsigned int count) {
  KVR_DmxSecuredBuffer& frame = nextFrame();
  frame.setSize(count);
  frame.copyFrom(bytes, count);
}

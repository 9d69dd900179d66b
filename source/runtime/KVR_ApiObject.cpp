#include "kavrone/runtime/KVR_ApiObject.h"

#include <atomic>

#include "kavrone/runtime/KVR_MutexLocker.h"

namespace {

KVR_Mutex& apiObjectMutex() {
  static KVR_Mutex* mutex = new KVR_Mutex(KVR_Mutex::Mode1);
  return *mutex;
}

}  // namespace

KVR_ApiObject::KVR_ApiObject() : KVR_Object("KVR_ApiObject") {}

KVR_ApiObject::KVR_ApiObject(const KVR_ApiObject& other) : KVR_Object(other) {}

KVR_ApiObject& KVR_ApiObject::operator=(const KVR_ApiObject& other) {
  KVR_Object::operator=(other);
  return *this;
}

KVR_ApiObject::~KVR_ApiObject() {
  KVR_ListenerManager<DestroyedObjectListener>* manager;
  {
    KVR_MutexLocker locker(apiObjectMutex());
    manager = m_destroyedListeners;
    m_destroyedListeners = nullptr;
  }
  if (manager) {
    manager->emit(&DestroyedObjectListener::onObjectDestroyed, this);
    delete manager;
  }
}

void KVR_ApiObject::addObjectDestroyedListener(DestroyedObjectListener* listener) {
  if (!isCreatedAfterMasterObject()) return;
  KVR_ListenerManager<DestroyedObjectListener>* manager;
  {
    KVR_MutexLocker locker(apiObjectMutex());
    if (!m_destroyedListeners) m_destroyedListeners = new KVR_ListenerManager<DestroyedObjectListener>;
    manager = m_destroyedListeners;
  }
  manager->addListener(listener);
}

void KVR_ApiObject::removeObjectDestroyedListener(DestroyedObjectListener* listener) {
  KVR_ListenerManager<DestroyedObjectListener>* manager;
  {
    KVR_MutexLocker locker(apiObjectMutex());
    manager = m_destroyedListeners;
  }
  if (manager) manager->removeListener(listener);
}

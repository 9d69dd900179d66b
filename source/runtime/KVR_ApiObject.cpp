#include "kavrone/runtime/KVR_ApiObject.h"

KVR_ApiObject::KVR_ApiObject() : KVR_Object("KVR_ApiObject") {}

KVR_ApiObject::KVR_ApiObject(const KVR_ApiObject& other) : KVR_Object(other) {}

KVR_ApiObject& KVR_ApiObject::operator=(const KVR_ApiObject& other) {
  KVR_Object::operator=(other);
  return *this;
}

KVR_ApiObject::~KVR_ApiObject() {
  if (KVR_ListenerManager<DestroyedObjectListener>* manager = m_destroyedListeners.exchange(nullptr)) {
    manager->emit(&DestroyedObjectListener::onObjectDestroyed, this);
    delete manager;
  }
}

void KVR_ApiObject::addObjectDestroyedListener(DestroyedObjectListener* listener) {
  if (!isCreatedAfterMasterObject()) return;
  KVR_ListenerManager<DestroyedObjectListener>* manager = m_destroyedListeners.load();
  if (!manager) {
    auto* made = new KVR_ListenerManager<DestroyedObjectListener>;
    // Two threads adding the first listener at once: the one that loses
    // takes the winner's manager.
    if (m_destroyedListeners.compare_exchange_strong(manager, made)) {
      manager = made;
    } else {
      delete made;
    }
  }
  manager->addListener(listener);
}

void KVR_ApiObject::removeObjectDestroyedListener(DestroyedObjectListener* listener) {
  if (KVR_ListenerManager<DestroyedObjectListener>* manager = m_destroyedListeners.load()) {
    manager->removeListener(listener);
  }
}

#pragma once

#include <kavrone/runtime/KVR_Export.h>
#include <kavrone/runtime/KVR_Listener.h>
#include <kavrone/runtime/KVR_ListenerManager.h>
#include <kavrone/runtime/KVR_Object.h>

#include <atomic>

class KVR_ApiObject;

// Told when a KVR_ApiObject is destroyed, so the host can drop its references.
// Called on the thread that destroys the object.
class KVR_API DestroyedObjectListener : public KVR_Listener {
 public:
  ~DestroyedObjectListener() override = default;
  virtual void onObjectDestroyed(KVR_ApiObject* object) = 0;
};

// Base of the classes whose objects are handed to the host.
class KVR_API KVR_ApiObject : public virtual KVR_Object {
 public:
  KVR_ApiObject();
  KVR_ApiObject(const KVR_ApiObject& other);
  KVR_ApiObject& operator=(const KVR_ApiObject& other);
  ~KVR_ApiObject() override;

  // Ignored on an object built before the library's master object.
  void addObjectDestroyedListener(DestroyedObjectListener* listener);
  void removeObjectDestroyedListener(DestroyedObjectListener* listener);

 private:
  // Made on the first listener; taken by the destructor without a lock, so
  // destroying an object nobody listens to costs one atomic exchange.
  std::atomic<KVR_ListenerManager<DestroyedObjectListener>*> m_destroyedListeners{nullptr};
};

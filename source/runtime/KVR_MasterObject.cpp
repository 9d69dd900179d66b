#include "runtime/KVR_MasterObject.h"

#include <libxml/parser.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "kavrone/runtime/KVR_Error.h"
#include "kavrone/runtime/KVR_Mutex.h"
#include "kavrone/runtime/KVR_NullOStream.h"

namespace {

std::atomic<bool> g_created{false};
std::atomic<bool> g_alive{false};
std::atomic<KVR_Error*> g_errorStore{nullptr};

class MasterObject {
 public:
  MasterObject() {
    KVR_NullOStream::instance();
    KVR_MasterObject::logMutex();
    KVR_Error* store = nullptr;
    try {
      store = KVR_CreateSystemErrorStore();
    } catch (const std::bad_alloc&) {
    }
    if (!store) std::exit(26);
    g_errorStore.store(store);
    xmlInitParser();
    g_created.store(true);
    g_alive.store(true);
  }

  ~MasterObject() {
    g_alive.store(false);
    delete g_errorStore.exchange(nullptr);
    xmlCleanupParser();
  }
};

// Built before the library's other static objects, so that they can log and
// record errors; objects built earlier report isCreatedAfterMasterObject() false.
__attribute__((init_priority(200))) MasterObject g_masterObject;

}  // namespace

bool KVR_MasterObject::isCreated() {
  return g_created.load();
}
bool KVR_MasterObject::isAlive() {
  return g_alive.load();
}
KVR_Error* KVR_MasterObject::errorStore() {
  return g_errorStore.load();
}

KVR_Mutex& KVR_MasterObject::logMutex() {
  // Never destroyed: threads still running at exit may log.
  static KVR_Mutex* mutex = new KVR_Mutex(KVR_Mutex::Mode1);
  return *mutex;
}

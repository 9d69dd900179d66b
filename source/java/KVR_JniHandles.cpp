#include "KVR_JniHandles.h"

#include <map>
#include <mutex>
#include <utility>

#include "kavrone/core/KVR_Device.h"
#include "kavrone/runtime/KVR_ErrorCode.h"
#include "kavrone/runtime/KVR_Object.h"

namespace {

struct Entry {
  KVR_JniKind kind;
  void* object;
  KVR_JniProxy* proxy;  // null for library-owned objects
  bool owned;           // a Java-owned value
  jlong owner;
  int busType;
};

// The registry's own lock; no library or Java call is made under it.
std::mutex g_mutex;
std::map<jlong, Entry> g_entries;
std::map<std::pair<KVR_JniKind, const void*>, jlong> g_ids;
jlong g_nextId = 1;

void refuse(const char* what) {
  KVR_Object::setErrorD(KVR_Error_InvalidArgument, what, true, __FILE__, __LINE__);
}

// Erases the entry and, in turn, every entry it owns; under the lock.
void eraseLocked(jlong id) {
  std::vector<jlong> pending{id};
  while (!pending.empty()) {
    jlong current = pending.back();
    pending.pop_back();
    auto it = g_entries.find(current);
    if (it == g_entries.end()) continue;
    g_ids.erase({it->second.kind, it->second.object});
    g_entries.erase(it);
    for (const auto& [other, entry] : g_entries) {
      if (entry.owner == current && !entry.proxy) pending.push_back(other);
    }
  }
}

// Takes a device out of the registry once it is destroyed. One object for
// every device, never freed: a device may still be told after the library
// has gone.
class DeviceWatcher : public KVR_Device::DeviceStateChangeListener {
 public:
  void onDeviceStateChange(KVR_Device* device, KVR_DeviceState, KVR_DeviceState newState) override {
    if (newState == KVR_DeviceState_Destroyed) KVR_JniHandles::leave(KVR_JniKind::Device, device);
  }
};

DeviceWatcher& watcher() {
  static DeviceWatcher* const instance = new DeviceWatcher;
  return *instance;
}

}  // namespace

jlong KVR_JniHandles::handleOf(KVR_JniKind kind, void* object, jlong owner, int busType) {
  if (!object) return 0;
  std::lock_guard<std::mutex> lock(g_mutex);
  auto known = g_ids.find({kind, object});
  if (known != g_ids.end()) return known->second;
  jlong id = g_nextId++;
  g_entries[id] = Entry{kind, object, nullptr, false, owner, busType};
  g_ids[{kind, object}] = id;
  return id;
}

bool KVR_JniHandles::contains(KVR_JniKind kind, const void* object) {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_ids.count({kind, object}) != 0;
}

jlong KVR_JniHandles::deviceHandle(KVR_Device* device) {
  if (!device) return 0;
  bool known = contains(KVR_JniKind::Device, device);
  jlong id = handleOf(KVR_JniKind::Device, device, 0, device->getOwnerBusType());
  if (!known) device->addDeviceStateChangeListener(&watcher());
  return id;
}

void* KVR_JniHandles::find(KVR_JniKind kind, jlong handle) {
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = g_entries.find(handle);
    if (it != g_entries.end() && it->second.kind == kind) return it->second.object;
  }
  refuse(handle == 0 ? "null handle" : "unknown or stale handle, or one of another class");
  return nullptr;
}

void* KVR_JniHandles::findHeld(KVR_JniKind kind, jlong handle, void (*hold)(KVR_Device*, void*), void* context) {
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = g_entries.find(handle);
    if (it != g_entries.end() && it->second.kind == kind) {
      for (auto owner = it; owner != g_entries.end(); owner = g_entries.find(owner->second.owner)) {
        if (owner->second.kind == KVR_JniKind::Device) {
          hold(static_cast<KVR_Device*>(owner->second.object), context);
          break;
        }
        if (owner->second.owner == 0) break;
      }
      return it->second.object;
    }
  }
  refuse(handle == 0 ? "null handle" : "unknown or stale handle, or one of another class");
  return nullptr;
}

jlong KVR_JniHandles::enterProxy(KVR_JniKind kind, KVR_JniProxy* proxy, jlong owner) {
  std::lock_guard<std::mutex> lock(g_mutex);
  jlong id = g_nextId++;
  g_entries[id] = Entry{kind, proxy, proxy, false, owner, -1};
  g_ids[{kind, proxy}] = id;
  return id;
}

KVR_JniProxy* KVR_JniHandles::takeProxy(KVR_JniKind kind, jlong handle, jlong owner) {
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = g_entries.find(handle);
    if (it != g_entries.end() && it->second.kind == kind && it->second.proxy && it->second.owner == owner) {
      KVR_JniProxy* proxy = it->second.proxy;
      g_ids.erase({kind, it->second.object});
      g_entries.erase(it);
      return proxy;
    }
  }
  refuse("unknown listener handle, or one registered elsewhere");
  return nullptr;
}

jlong KVR_JniHandles::enterOwned(KVR_JniKind kind, void* object) {
  if (!object) return 0;
  std::lock_guard<std::mutex> lock(g_mutex);
  jlong id = g_nextId++;
  g_entries[id] = Entry{kind, object, nullptr, true, 0, -1};
  g_ids[{kind, object}] = id;
  return id;
}

void* KVR_JniHandles::takeOwned(KVR_JniKind kind, jlong handle) {
  if (handle == 0) return nullptr;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = g_entries.find(handle);
    if (it != g_entries.end() && it->second.kind == kind && it->second.owned) {
      void* object = it->second.object;
      eraseLocked(handle);
      return object;
    }
  }
  refuse("unknown or stale handle, one of another class, or one Java does not own");
  return nullptr;
}

bool KVR_JniHandles::handOver(KVR_JniKind kind, jlong handle, jlong owner) {
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = g_entries.find(handle);
    if (it != g_entries.end() && it->second.kind == kind && it->second.owned) {
      it->second.owned = false;
      it->second.owner = owner;
      return true;
    }
  }
  refuse("unknown or stale handle, one of another class, or one Java does not own");
  return false;
}

bool KVR_JniHandles::reclaim(KVR_JniKind kind, jlong handle) {
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = g_entries.find(handle);
    if (it != g_entries.end() && it->second.kind == kind && !it->second.proxy) {
      it->second.owned = true;
      it->second.owner = 0;
      it->second.busType = -1;
      return true;
    }
  }
  refuse("unknown or stale handle, or one of another class");
  return false;
}

jlong KVR_JniHandles::existingHandle(KVR_JniKind kind, const void* object) {
  std::lock_guard<std::mutex> lock(g_mutex);
  auto it = g_ids.find({kind, object});
  return it == g_ids.end() ? 0 : it->second;
}

jlong KVR_JniHandles::ownerOf(jlong handle) {
  std::lock_guard<std::mutex> lock(g_mutex);
  auto it = g_entries.find(handle);
  return it == g_entries.end() || it->second.proxy || it->second.owned ? 0 : it->second.owner;
}

void KVR_JniHandles::leave(KVR_JniKind kind, const void* object) {
  std::lock_guard<std::mutex> lock(g_mutex);
  auto it = g_ids.find({kind, object});
  if (it != g_ids.end()) eraseLocked(it->second);
}

void KVR_JniHandles::leaveBus(int busType) {
  std::lock_guard<std::mutex> lock(g_mutex);
  std::vector<jlong> leaving;
  for (const auto& [id, entry] : g_entries) {
    if (!entry.proxy && entry.busType >= 0 && (busType == -2 || entry.busType == busType)) leaving.push_back(id);
  }
  for (jlong id : leaving) eraseLocked(id);
}

std::vector<KVR_JniProxy*> KVR_JniHandles::clear() {
  std::lock_guard<std::mutex> lock(g_mutex);
  std::vector<KVR_JniProxy*> proxies;
  for (auto it = g_entries.begin(); it != g_entries.end();) {
    if (it->second.proxy) proxies.push_back(it->second.proxy);
    if (it->second.owned) {
      ++it;
    } else {
      g_ids.erase({it->second.kind, it->second.object});
      it = g_entries.erase(it);
    }
  }
  return proxies;
}

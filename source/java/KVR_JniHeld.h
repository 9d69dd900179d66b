#pragma once

#include <jni.h>

#include <optional>

#include "KVR_JniHandles.h"
#include "kavrone/core/KVR_Device.h"
#include "kavrone/runtime/KVR_ErrorCode.h"
#include "kavrone/runtime/KVR_Object.h"

// The object of a handle of T's kind, with a call in progress on the device
// it belongs to for the scope: the registry enters the call while it still
// lists the device, and a device leaves the registry before its bus frees it.
// Null (error 28) for a handle that is not a live one of that kind.
template <class T>
class KVR_JniHeld {
 public:
  explicit KVR_JniHeld(jlong handle)
      : m_object(static_cast<T*>(KVR_JniHandles::findHeld(KVR_JniKindOf<T>::value, handle, &KVR_JniHeld::hold, this))) {
    // A device destroyed while its state changes went untold (a family
    // mutes them around some exchanges) is still listed; the call held
    // keeps it readable, and it leaves now.
    if (m_device && m_device->getDeviceState() == KVR_DeviceState_Destroyed) {
      KVR_JniHandles::leave(KVR_JniKind::Device, m_device);
      KVR_Object::setErrorD(KVR_Error_InvalidArgument, "stale handle: the device was destroyed", true, __FILE__,
                            __LINE__);
      m_object = nullptr;
    }
  }
  KVR_JniHeld(const KVR_JniHeld&) = delete;
  KVR_JniHeld& operator=(const KVR_JniHeld&) = delete;

  explicit operator bool() const { return m_object != nullptr; }
  T* operator->() const { return m_object; }
  T& operator*() const { return *m_object; }
  // The device held, or null for an object no device owns.
  KVR_Device* device() const { return m_device; }

 private:
  static void hold(KVR_Device* device, void* self) {
    auto* held = static_cast<KVR_JniHeld*>(self);
    held->m_call.emplace(*device);
    held->m_device = device;
  }

  std::optional<KVR_Device::CallGuard> m_call;
  KVR_Device* m_device = nullptr;
  T* m_object;
};

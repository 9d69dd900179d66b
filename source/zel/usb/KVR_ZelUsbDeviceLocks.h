#pragma once

#include "kavrone/core/KVR_Device.h"
#include "kavrone/runtime/KVR_Mutex.h"

// Helpers of the USB device base's operations that wait for the bus.

// Lets go of every hold the calling thread has of the device mutex for its
// scope and takes them back after: the bus's operations take the bus mutex,
// which comes before a device's mutex.
class KVR_DeviceUnlocked {
 public:
  explicit KVR_DeviceUnlocked(KVR_Mutex& mutex) : m_mutex(mutex), m_held(mutex.getLockCount()) {
    for (int i = 0; i < m_held; ++i) m_mutex.unlock();
  }
  ~KVR_DeviceUnlocked() {
    for (int i = 0; i < m_held; ++i) m_mutex.lock();
  }
  KVR_DeviceUnlocked(const KVR_DeviceUnlocked&) = delete;
  KVR_DeviceUnlocked& operator=(const KVR_DeviceUnlocked&) = delete;

 private:
  KVR_Mutex& m_mutex;
  int m_held;
};

// Switches the device's state-change notifications off for its scope.
class KVR_NotificationsOff {
 public:
  explicit KVR_NotificationsOff(KVR_Device& device) : m_device(device) { m_device.setStateChangeNotification(false); }
  ~KVR_NotificationsOff() { m_device.setStateChangeNotification(true); }
  KVR_NotificationsOff(const KVR_NotificationsOff&) = delete;
  KVR_NotificationsOff& operator=(const KVR_NotificationsOff&) = delete;

 private:
  KVR_Device& m_device;
};

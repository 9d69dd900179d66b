#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "zel/usb/KVR_UsbBackend.h"
#include "kavrone/runtime/KVR_Mutex.h"
#include "kavrone/runtime/KVR_Thread.h"

// The event thread of one libusb bus, "KVR_UsbEvents": the only caller of
// the backend's event handling, so every completion of an asynchronous
// transfer and every hot-plug notice of the bus runs on it. Nothing may
// block it: the completions only book-keep and call the transfer callbacks,
// the hot-plug listener only takes note (the bus's pool jobs do the work).
// Anything that would wait for this thread from this thread must refuse it:
// checkCallingThread gives 63 there.
//
// It also keeps the bus's count of asynchronous transfers in flight: at most
// MaxPendingTransfers; a start reserves its place before it submits, so the
// eleventh start fails with 54 and submits nothing.
//
// Threads: every call may come from any thread. stop() from the thread
// itself only asks it to end; the destructor, called from another thread,
// waits for its end.
class KVR_LibUsbEvents : private KVR_Thread {
 public:
  static constexpr uint32_t MaxPendingTransfers = 10;

  explicit KVR_LibUsbEvents(KVR_UsbBackend& backend);
  ~KVR_LibUsbEvents() override;
  KVR_LibUsbEvents(const KVR_LibUsbEvents&) = delete;
  KVR_LibUsbEvents& operator=(const KVR_LibUsbEvents&) = delete;

  KVR_UsbBackend& backend() { return m_backend; }

  bool start();
  // Waits, for at most stopGraceMs of the library clock, for the transfers
  // in flight, then ends the thread: a flag, then an interruption of the
  // event handling. Deregisters the hot-plug listener first.
  void stop();
  bool isRunning() const { return KVR_Thread::isRunning(); }
  bool isEventThread() const;
  // False with 63 on the event thread.
  bool checkCallingThread() const;

  // A place among the transfers in flight; false with 54 when all are taken.
  bool reservePendingSlot();
  void releasePendingSlot();
  uint32_t getPendingCount() const { return m_pending.load(); }

  // Registers the listener for arrivals and departures of that vendor's
  // devices when the backend can report them; false (with 19 when it
  // cannot) otherwise. The listener runs on the event thread.
  bool registerHotplug(uint16_t vendorId, KVR_UsbHotplugListener* listener);
  void deregisterHotplug();
  bool isHotplugRegistered() const { return m_hotplugRegistered.load(); }

  // Releases interface 0 of the handle and closes it once the event thread
  // is out of the backend's event handling: closing a handle waits for the
  // event lock, which that thread holds while it runs the completions.
  void closeLater(void* handle);

 private:
  // Closes the handles queued by closeLater; never inside event handling.
  void closeQueued();

  static constexpr uint64_t StopGraceMs = 500;
  static constexpr uint64_t ErrorPauseMs = 10;

  void* run() override;

  KVR_UsbBackend& m_backend;
  std::atomic<bool> m_stop{false};
  std::atomic<uint32_t> m_pending{0};
  KVR_Mutex m_hotplugLock{KVR_Mutex::Mode0};
  std::atomic<bool> m_hotplugRegistered{false};
  int m_hotplugRegistration = 0;        // guarded by m_hotplugLock
  std::vector<void*> m_handlesToClose;  // guarded by m_closeLock
  KVR_Mutex m_closeLock{KVR_Mutex::Mode0};
};

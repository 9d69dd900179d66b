#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

#include "kavrone/zel/usb/KVR_UsbTransfert.h"
#include "platform/linux/usb/KVR_LibUsbEvents.h"

// Records every completion of a libusb pipe, whether it ran on the event
// thread, and runs an optional action in it.
class RecordingCallback : public KVR_UsbTransfert::AsynchronousTransferCallback {
 public:
  struct Done {
    uint8_t endpoint;
    KVR_ErrorCode error;
    uint32_t transferred;
    bool onEventThread;
  };

  explicit RecordingCallback(KVR_LibUsbEvents& events) : m_events(events) {}
  void onAsynchronousTransferDone(uint8_t endpoint, KVR_ErrorCode error, uint32_t transferred) override {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_done.push_back(Done{endpoint, error, transferred, m_events.isEventThread()});
      m_wake.notify_all();
    }
    if (action) action();
  }
  std::vector<Done> done() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_done;
  }
  // Waits (in real time, bounded) for count completions; those that came.
  std::vector<Done> waitFor(size_t count) {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_wake.wait_for(lock, std::chrono::seconds(20), [this, count] { return m_done.size() >= count; });
    return m_done;
  }

  // Set before the completions run.
  std::function<void()> action;

 private:
  KVR_LibUsbEvents& m_events;
  mutable std::mutex m_mutex;
  std::condition_variable m_wake;
  std::vector<Done> m_done;
};

#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kavrone/runtime/KVR_ErrorCode.h"
#include "sim/usb/SimUsbDevice.h"

class SimUsbTransfert;

// Arrival and removal notices of the simulated bus, on its completion
// thread, with no simulator lock held.
class SimUsbHostListener {
 public:
  virtual ~SimUsbHostListener() = default;
  virtual void onSimDeviceArrived(const std::string& path) = 0;
  virtual void onSimDeviceLeft(const std::string& path) = 0;
};

// The simulated USB host: the devices plugged in, the pipes to them, and the
// one completion thread that delivers every asynchronous completion and the
// arrival and removal notices, in order. At most MaxPendingTransfers
// asynchronous transfers are pending at a time over all pipes; one more
// start fails with 54 and starts nothing. Waits of the devices (latencies,
// time-outs, re-enumeration delays) run on the library clock, on the thread
// that meets them: the caller of a blocking transfer, the completion thread
// for the rest.
//
// Threads: every operation may be called from any thread; the listener is
// set before devices are plugged. Destroying the host ends what is still
// pending with 61 on the completion thread and stops it; release the pipes
// before.
class SimUsbHost {
 public:
  static constexpr size_t MaxPendingTransfers = 10;

  SimUsbHost();
  ~SimUsbHost();
  SimUsbHost(const SimUsbHost&) = delete;
  SimUsbHost& operator=(const SimUsbHost&) = delete;

  void setListener(SimUsbHostListener* listener);
  // Waits until no announcement is inside the listener (call it after
  // setListener(nullptr), without a lock the listener takes, before the
  // listener goes).
  void waitForListenerCalls();

  // Enumerates the device under a new path and announces it.
  void plug(const std::shared_ptr<SimUsbDevice>& device);
  // The device drops off the bus: its pipes fail with 14, their pending
  // transfers end with 14, and its removal is announced.
  void unplug(const std::shared_ptr<SimUsbDevice>& device);
  std::vector<std::string> presentPaths() const;
  std::shared_ptr<SimUsbDevice> device(const std::string& path) const;
  // A new closed pipe to the device present under path (one reference, the
  // caller's); null when no device is there.
  SimUsbTransfert* createTransfert(const std::string& path);

  bool isCompletionThread() const { return std::this_thread::get_id() == m_thread.get_id(); }
  // Completes the held asynchronous transfers normally, or with error.
  void releaseHeld();
  void failHeld(KVR_ErrorCode error);
  size_t heldCount() const;
  size_t pendingCount() const;
  // Pipes created and not yet destroyed.
  int livePipes() const { return m_livePipes.load(); }
  // Waits (in real time, bounded) until the completion thread has nothing
  // left to do; true when it got there.
  bool waitIdle();

 private:
  friend class SimUsbTransfert;

  struct Pending {
    uint64_t id;
    SimUsbTransfert* pipe;
    uint8_t endpoint;
    uint8_t* data;
    uint32_t length;
    bool held = false;
    KVR_ErrorCode forced = KVR_Error_NoError;   // aborted or disconnected
    KVR_ErrorCode planned = KVR_Error_NoError;  // a fault's result
    int64_t shortLength = -1;
    uint64_t delayMs = 0;
  };
  struct Event {
    uint64_t delayMs;
    std::function<void()> run;
  };

  void post(uint64_t delayMs, std::function<void()> run);  // with m_mutex held
  void run();
  void deliver(uint64_t id);
  void queueHeld(Pending& pending);                      // with m_mutex held
  void announce(bool arrived, const std::string& path);  // with m_mutex held
  // Called by the pipes, never with m_mutex held.
  bool reserve(SimUsbTransfert* pipe, uint8_t endpoint, uint8_t* data, uint32_t length, uint64_t* id);
  void schedule(uint64_t id, const SimFault* fault, uint32_t latencyMs, uint32_t timeoutMs);
  void abort(SimUsbTransfert* pipe, int endpoint);
  bool hasPending(const SimUsbTransfert* pipe, int endpoint, bool in, bool out) const;
  void reenumerate(const std::shared_ptr<SimUsbDevice>& device, SimReenumerate kind);
  void leave(const std::shared_ptr<SimUsbDevice>& device);

  mutable std::mutex m_mutex;
  std::condition_variable m_wake;
  std::condition_variable m_idle;
  std::deque<Event> m_events;
  bool m_running = false;
  bool m_stopping = false;
  std::list<Pending> m_pending;
  uint64_t m_nextId = 1;
  std::vector<std::shared_ptr<SimUsbDevice>> m_present;
  SimUsbHostListener* m_listener = nullptr;
  int m_listenerCalls = 0;  // announcements inside the listener
  std::condition_variable m_listenerIdle;
  std::atomic<int> m_livePipes{0};
  std::thread m_thread;
};

#include "sim/usb/SimUsbHost.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "runtime/KVR_Clock.h"
#include "sim/usb/SimUsbTransfert.h"

namespace {

// Each enumeration of any device gets the next number, as a bus gives each
// new device interface a new path.
std::atomic<uint64_t> g_enumerations{0};

// A bound on the real time a test waits for the completion thread; reached
// only when a test is broken.
constexpr auto IdleWaitLimit = std::chrono::seconds(30);

}  // namespace

SimUsbHost::SimUsbHost() : m_thread([this] { run(); }) {}

SimUsbHost::~SimUsbHost() {
  {
    std::lock_guard<std::mutex> locker(m_mutex);
    m_stopping = true;
    for (Pending& pending : m_pending) {
      pending.forced = KVR_Error_UsbTransferCanceled;
      queueHeld(pending);
    }
    m_wake.notify_all();
  }
  m_thread.join();
}

void SimUsbHost::waitForListenerCalls() {
  std::unique_lock<std::mutex> locker(m_mutex);
  m_listenerIdle.wait(locker, [this] { return m_listenerCalls == 0; });
}

void SimUsbHost::setListener(SimUsbHostListener* listener) {
  std::lock_guard<std::mutex> locker(m_mutex);
  m_listener = listener;
}

void SimUsbHost::plug(const std::shared_ptr<SimUsbDevice>& device) {
  std::string path;
  {
    std::lock_guard<std::recursive_mutex> deviceLocker(device->m_mutex);
    if (device->m_present) return;
    device->m_enumeration = ++g_enumerations;
    char text[64];
    std::snprintf(text, sizeof text, "SIM#VID_%04X&PID_%04X#%llu", device->m_vendorId, device->m_productId,
                  static_cast<unsigned long long>(device->m_enumeration));
    device->m_path = path = text;
    device->m_present = true;
    device->m_host = this;
  }
  std::lock_guard<std::mutex> locker(m_mutex);
  m_present.push_back(device);
  announce(true, path);
}

void SimUsbHost::unplug(const std::shared_ptr<SimUsbDevice>& device) {
  leave(device);
}

void SimUsbHost::leave(const std::shared_ptr<SimUsbDevice>& device) {
  std::string path;
  {
    std::lock_guard<std::recursive_mutex> deviceLocker(device->m_mutex);
    if (!device->m_present) return;
    device->m_present = false;
    path = device->m_path;
  }
  std::lock_guard<std::mutex> locker(m_mutex);
  m_present.erase(std::remove(m_present.begin(), m_present.end(), device), m_present.end());
  for (Pending& pending : m_pending) {
    if (pending.pipe->m_device != device || pending.forced != KVR_Error_NoError) continue;
    pending.forced = KVR_Error_DeviceDisconnected;
    queueHeld(pending);
  }
  announce(false, path);
}

void SimUsbHost::reenumerate(const std::shared_ptr<SimUsbDevice>& device, SimReenumerate kind) {
  SimReenumeration plan;
  {
    std::lock_guard<std::recursive_mutex> deviceLocker(device->m_mutex);
    plan = device->m_reenumeration;
  }
  leave(device);
  if (plan.never) return;
  std::lock_guard<std::mutex> locker(m_mutex);
  post(plan.delayMs, [this, device, kind, plan] {
    {
      std::lock_guard<std::recursive_mutex> deviceLocker(device->m_mutex);
      if (kind == SimReenumerate::Bootloader && device->m_bootloader) {
        device->m_inBootloader = true;
        device->m_firmware = device->m_bootloader;
        device->m_productId = device->m_bootloaderProductId;
      } else if (kind == SimReenumerate::Application) {
        device->m_inBootloader = false;
        device->m_firmware = device->m_application;
        device->m_productId = device->m_applicationProductId;
      }
      if (plan.productId) device->m_productId = *plan.productId;
      if (plan.deviceRelease) device->m_deviceRelease = *plan.deviceRelease;
      if (plan.serial) device->m_serial = *plan.serial;
    }
    plug(device);
  });
}

std::vector<std::string> SimUsbHost::presentPaths() const {
  std::vector<std::shared_ptr<SimUsbDevice>> present;
  {
    std::lock_guard<std::mutex> locker(m_mutex);
    present = m_present;
  }
  std::vector<std::string> paths;
  for (const auto& device : present) {
    std::string path = device->path();
    if (!path.empty()) paths.push_back(path);
  }
  return paths;
}

std::shared_ptr<SimUsbDevice> SimUsbHost::device(const std::string& path) const {
  std::vector<std::shared_ptr<SimUsbDevice>> present;
  {
    std::lock_guard<std::mutex> locker(m_mutex);
    present = m_present;
  }
  for (const auto& device : present) {
    if (device->path() == path) return device;
  }
  return nullptr;
}

SimUsbTransfert* SimUsbHost::createTransfert(const std::string& path) {
  std::shared_ptr<SimUsbDevice> found = device(path);
  if (!found) return nullptr;
  return new SimUsbTransfert(this, found);
}

void SimUsbHost::releaseHeld() {
  std::lock_guard<std::mutex> locker(m_mutex);
  for (Pending& pending : m_pending) queueHeld(pending);
}

void SimUsbHost::failHeld(KVR_ErrorCode error) {
  std::lock_guard<std::mutex> locker(m_mutex);
  for (Pending& pending : m_pending) {
    if (!pending.held) continue;
    pending.forced = error;
    queueHeld(pending);
  }
}

size_t SimUsbHost::heldCount() const {
  std::lock_guard<std::mutex> locker(m_mutex);
  return static_cast<size_t>(
      std::count_if(m_pending.begin(), m_pending.end(), [](const Pending& p) { return p.held; }));
}

size_t SimUsbHost::pendingCount() const {
  std::lock_guard<std::mutex> locker(m_mutex);
  return m_pending.size();
}

bool SimUsbHost::waitIdle() {
  std::unique_lock<std::mutex> locker(m_mutex);
  return m_idle.wait_for(locker, IdleWaitLimit, [this] { return m_events.empty() && !m_running; });
}

void SimUsbHost::post(uint64_t delayMs, std::function<void()> run) {
  m_events.push_back(Event{delayMs, std::move(run)});
  m_wake.notify_all();
}

void SimUsbHost::queueHeld(Pending& pending) {
  if (!pending.held) return;
  pending.held = false;
  uint64_t id = pending.id;
  post(0, [this, id] { deliver(id); });
}

void SimUsbHost::announce(bool arrived, const std::string& path) {
  post(0, [this, arrived, path] {
    SimUsbHostListener* listener;
    {
      std::lock_guard<std::mutex> locker(m_mutex);
      listener = m_listener;
      if (listener) ++m_listenerCalls;
    }
    if (!listener) return;
    if (arrived) {
      listener->onSimDeviceArrived(path);
    } else {
      listener->onSimDeviceLeft(path);
    }
    std::lock_guard<std::mutex> locker(m_mutex);
    if (--m_listenerCalls == 0) m_listenerIdle.notify_all();
  });
}

void SimUsbHost::run() {
  std::unique_lock<std::mutex> locker(m_mutex);
  for (;;) {
    m_wake.wait(locker, [this] { return !m_events.empty() || (m_stopping && m_pending.empty()); });
    if (m_events.empty()) return;
    Event event = std::move(m_events.front());
    m_events.pop_front();
    m_running = true;
    locker.unlock();
    if (event.delayMs > 0) KVR_Clock::current().sleepMilliSeconds(event.delayMs);
    event.run();
    locker.lock();
    m_running = false;
    if (m_events.empty()) m_idle.notify_all();
  }
}

bool SimUsbHost::reserve(SimUsbTransfert* pipe, uint8_t endpoint, uint8_t* data, uint32_t length, uint64_t* id) {
  std::lock_guard<std::mutex> locker(m_mutex);
  if (m_pending.size() >= MaxPendingTransfers) return false;
  // Neither held nor queued yet: schedule() decides how it completes.
  Pending pending{m_nextId++, pipe, endpoint, data, length};
  *id = pending.id;
  m_pending.push_back(pending);
  pipe->addReference();
  return true;
}

void SimUsbHost::schedule(uint64_t id, const SimFault* fault, uint32_t latencyMs, uint32_t timeoutMs) {
  std::lock_guard<std::mutex> locker(m_mutex);
  for (Pending& pending : m_pending) {
    if (pending.id != id) continue;
    pending.delayMs = latencyMs;
    if (fault) {
      switch (fault->action) {
        case SimFault::Action::Stall:
          pending.planned = KVR_Error_InternalUsbPipeError;
          break;
        case SimFault::Action::Timeout:
          pending.planned = KVR_Error_KvrTimeout;
          pending.delayMs += timeoutMs;
          break;
        case SimFault::Action::Short:
          pending.shortLength = fault->value;
          break;
        default:
          break;
      }
    }
    // Held, unless aborted or disconnected meanwhile.
    if (fault && fault->action == SimFault::Action::Hold && pending.forced == KVR_Error_NoError) {
      pending.held = true;
      return;
    }
    post(pending.delayMs, [this, id] { deliver(id); });
    return;
  }
}

void SimUsbHost::abort(SimUsbTransfert* pipe, int endpoint) {
  std::lock_guard<std::mutex> locker(m_mutex);
  for (Pending& pending : m_pending) {
    if (pending.pipe != pipe || (endpoint >= 0 && pending.endpoint != endpoint)) continue;
    if (pending.forced == KVR_Error_NoError) pending.forced = KVR_Error_UsbTransferCanceled;
    queueHeld(pending);
  }
}

bool SimUsbHost::hasPending(const SimUsbTransfert* pipe, int endpoint, bool in, bool out) const {
  std::lock_guard<std::mutex> locker(m_mutex);
  for (const Pending& pending : m_pending) {
    if (pending.pipe != pipe) continue;
    if (endpoint >= 0) {
      if (pending.endpoint == endpoint) return true;
      continue;
    }
    bool isIn = (pending.endpoint & 0x80) != 0;
    if ((isIn && in) || (!isIn && out)) return true;
  }
  return false;
}

void SimUsbHost::deliver(uint64_t id) {
  Pending pending{};
  {
    std::lock_guard<std::mutex> locker(m_mutex);
    auto found = std::find_if(m_pending.begin(), m_pending.end(), [id](const Pending& p) { return p.id == id; });
    if (found == m_pending.end()) return;
    pending = *found;
  }
  SimUsbTransfert* pipe = pending.pipe;
  const std::shared_ptr<SimUsbDevice>& device = pipe->m_device;
  KVR_ErrorCode error = pending.forced;
  uint32_t count = 0;
  std::vector<uint8_t> moved;
  bool in = (pending.endpoint & 0x80) != 0;
  {
    std::lock_guard<std::recursive_mutex> deviceLocker(device->m_mutex);
    if (error == KVR_Error_NoError && !device->isEnumeration(pipe->m_enumeration)) {
      error = KVR_Error_DeviceDisconnected;
    }
    if (error == KVR_Error_NoError) error = pending.planned;
    if (error == KVR_Error_NoError) {
      SimAnswer answer =
          device->m_firmware->bulkTransfer(pending.endpoint, in ? nullptr : pending.data, pending.length);
      if (answer.stalled) {
        error = KVR_Error_InternalUsbPipeError;
      } else if (in) {
        size_t size = std::min<size_t>(answer.data.size(), pending.length);
        if (pending.shortLength >= 0) size = std::min<size_t>(size, pending.shortLength);
        std::copy(answer.data.begin(), answer.data.begin() + size, pending.data);
        moved.assign(answer.data.begin(), answer.data.begin() + size);
        count = static_cast<uint32_t>(size);
      } else {
        count = answer.accepted < 0 ? pending.length : static_cast<uint32_t>(answer.accepted);
        if (pending.shortLength >= 0) count = std::min<uint32_t>(count, pending.shortLength);
        moved.assign(pending.data, pending.data + count);
      }
    }
  }
  {
    std::lock_guard<std::mutex> locker(m_mutex);
    m_pending.remove_if([id](const Pending& p) { return p.id == id; });
    if (m_stopping && m_pending.empty()) m_wake.notify_all();
  }
  SimUsbLogEntry entry;
  entry.kind = SimUsbLogEntry::AsyncDone;
  entry.endpoint = pending.endpoint;
  entry.error = error;
  entry.count = count;
  entry.data = std::move(moved);
  pipe->record(std::move(entry));
  pipe->notifyAsynchronousTransferDone(pending.endpoint, error, count);
  pipe->releaseReference();
}

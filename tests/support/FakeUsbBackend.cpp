#include "support/FakeUsbBackend.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "sim/usb/SimFirmware.h"
#include "sim/usb/UsbStringDescriptor.h"

namespace {

constexpr auto IdleLimit = std::chrono::seconds(20);

}  // namespace

std::vector<uint8_t> FakeUsbSetup::bytes() const {
  return {requestType,
          request,
          static_cast<uint8_t>(wValue & 0xFF),
          static_cast<uint8_t>(wValue >> 8),
          static_cast<uint8_t>(wIndex & 0xFF),
          static_cast<uint8_t>(wIndex >> 8),
          static_cast<uint8_t>(wLength & 0xFF),
          static_cast<uint8_t>(wLength >> 8)};
}

FakeUsbBackend::~FakeUsbBackend() = default;

std::shared_ptr<FakeUsbDevice> FakeUsbBackend::addDevice(uint16_t vendorId, uint16_t productId, uint16_t release,
                                                         uint8_t busNumber, std::vector<uint8_t> ports,
                                                         uint8_t address) {
  auto device = std::make_shared<FakeUsbDevice>();
  std::array<uint8_t, 18>& d = device->info.descriptor;
  d = {18, 1, 0x00, 0x02, 0xFF, 0, 0, 64, 0, 0, 0, 0, 0, 0, 1, 2, 3, 1};
  d[8] = vendorId & 0xFF;
  d[9] = vendorId >> 8;
  d[10] = productId & 0xFF;
  d[11] = productId >> 8;
  d[12] = release & 0xFF;
  d[13] = release >> 8;
  device->info.busNumber = busNumber;
  device->info.portNumbers = std::move(ports);
  device->info.address = address;
  // The handle points at the device without owning it: the backend keeps
  // the device alive while it is listed or open.
  device->info.device = std::shared_ptr<void>(device.get(), [](void*) {});
  std::lock_guard<std::mutex> lock(m_mutex);
  m_devices.push_back(device);
  return device;
}

void FakeUsbBackend::removeDevice(const std::shared_ptr<FakeUsbDevice>& device) {
  std::lock_guard<std::mutex> lock(m_mutex);
  device->present = false;
  m_devices.erase(std::remove(m_devices.begin(), m_devices.end(), device), m_devices.end());
  for (auto it = m_inFlight.begin(); it != m_inFlight.end();) {
    auto next = std::next(it);
    if (it->handle->device == device) finish(it, KVR_UsbTransferStatus_NoDevice, 0);
    it = next;
  }
}

void FakeUsbBackend::failNextSubmit(int result) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_submitFailures.push_back(result);
}

void FakeUsbBackend::setCancelEnds(bool on) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_cancelEnds = on;
}

void FakeUsbBackend::setHotplugSupported(bool on) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_hotplugSupported = on;
}

void FakeUsbBackend::finish(std::list<Record>::iterator record, int status, int transferred) {
  KVR_UsbAsynchronousRequest* request = record->request;
  request->status = status;
  request->transferred = transferred < 0 ? request->length : static_cast<uint32_t>(transferred);
  m_inFlight.erase(record);
  m_awaitingCallback.push_back(request);
  m_ready.push_back(Notice{request, [request] { request->callback(request); }});
  m_wake.notify_all();
}

bool FakeUsbBackend::completeOldest(int status, int transferred) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_inFlight.empty()) return false;
  finish(m_inFlight.begin(), status, transferred);
  return true;
}

void FakeUsbBackend::completeAll(int status) {
  std::lock_guard<std::mutex> lock(m_mutex);
  while (!m_inFlight.empty()) finish(m_inFlight.begin(), status, -1);
}

void FakeUsbBackend::raiseHotplug(const std::shared_ptr<FakeUsbDevice>& device, bool arrived) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (!m_listener || device->info.vendorId() != m_hotplugVendor) return;
  KVR_UsbDeviceInfo info = device->info;
  // The listener is read when the notice runs: one deregistered meanwhile
  // is not called.
  m_ready.push_back(Notice{nullptr, [this, info, arrived] {
                             KVR_UsbHotplugListener* listener;
                             {
                               std::lock_guard<std::mutex> lock(m_mutex);
                               listener = m_listener;
                             }
                             if (listener) listener->onUsbDeviceHotplug(info, arrived);
                           }});
  m_wake.notify_all();
}

bool FakeUsbBackend::waitIdle() {
  std::unique_lock<std::mutex> lock(m_mutex);
  return m_idle.wait_for(lock, IdleLimit, [this] { return m_ready.empty() && !m_running; });
}

bool FakeUsbBackend::waitOpenHandles(size_t count) {
  std::unique_lock<std::mutex> lock(m_mutex);
  return m_idle.wait_for(lock, IdleLimit, [this, count] {
    return static_cast<size_t>(
               std::count_if(m_handles.begin(), m_handles.end(), [](const auto& h) { return !h->closed; })) == count;
  });
}

size_t FakeUsbBackend::inFlight() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_inFlight.size();
}

size_t FakeUsbBackend::submits() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_submits;
}

size_t FakeUsbBackend::cancels() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_cancels;
}

size_t FakeUsbBackend::resets() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_resets;
}

size_t FakeUsbBackend::openHandles() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return std::count_if(m_handles.begin(), m_handles.end(), [](const auto& h) { return !h->closed; });
}

size_t FakeUsbBackend::breaches() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_breaches;
}

size_t FakeUsbBackend::unreleased() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_unreleased;
}

std::vector<FakeUsbSetup> FakeUsbBackend::controlLog() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_controlLog;
}

std::vector<uint16_t> FakeUsbBackend::stringLanguages() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_stringLanguages;
}

bool FakeUsbBackend::autoDetachSet() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_autoDetach;
}

std::vector<int> FakeUsbBackend::claimedInterfaces() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_claimed;
}

FakeUsbBackend::Handle* FakeUsbBackend::live(void* handle) {
  for (const auto& h : m_handles) {
    if (h.get() == handle && !h->closed) return h.get();
  }
  ++m_breaches;  // a call on a handle that is not open
  return nullptr;
}

int FakeUsbBackend::listDevices(std::vector<KVR_UsbDeviceInfo>& devices) {
  std::lock_guard<std::mutex> lock(m_mutex);
  devices.clear();
  for (const auto& device : m_devices) devices.push_back(device->info);
  return KVR_UsbResult_Success;
}

int FakeUsbBackend::open(const std::shared_ptr<void>& device, void** handle) {
  std::lock_guard<std::mutex> lock(m_mutex);
  *handle = nullptr;
  auto found =
      std::find_if(m_devices.begin(), m_devices.end(), [&device](const auto& d) { return d.get() == device.get(); });
  if (found == m_devices.end()) return KVR_UsbResult_NoDevice;
  int result = (*found)->openResult;
  if (!(*found)->nextOpenResults.empty()) {
    result = (*found)->nextOpenResults.front();
    (*found)->nextOpenResults.pop_front();
  }
  if (result != KVR_UsbResult_Success) return result;
  m_handles.push_back(std::make_unique<Handle>(Handle{*found}));
  *handle = m_handles.back().get();
  return KVR_UsbResult_Success;
}

int FakeUsbBackend::setAutoDetachKernelDriver(void* handle, bool on) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (!live(handle)) return KVR_UsbResult_Io;
  m_autoDetach = on;
  return KVR_UsbResult_Success;
}

int FakeUsbBackend::claimInterface(void* handle, int interfaceNumber) {
  std::lock_guard<std::mutex> lock(m_mutex);
  Handle* h = live(handle);
  if (!h) return KVR_UsbResult_Io;
  if (!h->device->present) return KVR_UsbResult_NoDevice;
  if (h->device->claimResult != KVR_UsbResult_Success) return h->device->claimResult;
  m_claimed.push_back(interfaceNumber);
  return KVR_UsbResult_Success;
}

int FakeUsbBackend::releaseInterface(void* handle, int interfaceNumber) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (!live(handle)) return KVR_UsbResult_Io;
  auto claimed = std::find(m_claimed.begin(), m_claimed.end(), interfaceNumber);
  if (claimed == m_claimed.end()) return KVR_UsbResult_NotFound;
  m_claimed.erase(claimed);
  return KVR_UsbResult_Success;
}

void FakeUsbBackend::close(void* handle) {
  std::lock_guard<std::mutex> lock(m_mutex);
  Handle* h = live(handle);
  if (!h) return;
  bool inFlight = std::any_of(m_inFlight.begin(), m_inFlight.end(), [h](const Record& r) { return r.handle == h; }) ||
                  std::any_of(m_awaitingCallback.begin(), m_awaitingCallback.end(),
                              [h](const KVR_UsbAsynchronousRequest* r) { return r->handle == h; });
  if (inFlight) ++m_breaches;  // libusb would cut the transfers off their handle
  h->closed = true;
  m_idle.notify_all();
}

int FakeUsbBackend::resetDevice(void* handle) {
  std::lock_guard<std::mutex> lock(m_mutex);
  Handle* h = live(handle);
  if (!h) return KVR_UsbResult_Io;
  ++m_resets;
  return h->device->present ? h->device->resetResult : KVR_UsbResult_NoDevice;
}

int FakeUsbBackend::controlTransfer(void* handle, uint8_t requestType, uint8_t request, uint16_t wValue,
                                    uint16_t wIndex, uint8_t* data, uint16_t length, uint32_t timeoutMs) {
  std::lock_guard<std::mutex> lock(m_mutex);
  Handle* h = live(handle);
  if (!h) return KVR_UsbResult_Io;
  if (!h->device->present) return KVR_UsbResult_NoDevice;
  FakeUsbSetup setup{requestType, request, wValue, wIndex, length, timeoutMs};
  m_controlLog.push_back(setup);
  if (h->device->onControl) return h->device->onControl(setup, data);
  if ((requestType & 0x80) && length > 0) std::memset(data, 0, length);
  return length;
}

int FakeUsbBackend::bulkTransfer(void* handle, uint8_t endpoint, uint8_t* data, int length, int* transferred,
                                 uint32_t) {
  std::lock_guard<std::mutex> lock(m_mutex);
  *transferred = 0;
  Handle* h = live(handle);
  if (!h) return KVR_UsbResult_Io;
  if (!h->device->present) return KVR_UsbResult_NoDevice;
  if (h->device->onBulk) return h->device->onBulk(endpoint, data, length, transferred);
  *transferred = length;
  return KVR_UsbResult_Success;
}

int FakeUsbBackend::getStringDescriptor(void* handle, uint8_t index, uint16_t languageId, uint8_t* data, int length) {
  std::lock_guard<std::mutex> lock(m_mutex);
  Handle* h = live(handle);
  if (!h) return KVR_UsbResult_Io;
  if (!h->device->present) return KVR_UsbResult_NoDevice;
  m_stringLanguages.push_back(languageId);
  auto found = h->device->strings.find(index);
  // A device stalls the request for a string it does not have.
  if (found == h->device->strings.end()) return KVR_UsbResult_Pipe;
  int count = std::min<int>(length, static_cast<int>(found->second.size()));
  std::memcpy(data, found->second.data(), count);
  return count;
}

int FakeUsbBackend::submitAsynchronous(KVR_UsbAsynchronousRequest* request) {
  std::lock_guard<std::mutex> lock(m_mutex);
  Handle* h = live(request->handle);
  if (!h) return KVR_UsbResult_Io;
  // As libusb, the record exists from here, also when the submit fails.
  request->backendRecord = request;
  ++m_unreleased;
  if (!m_submitFailures.empty()) {
    int result = m_submitFailures.front();
    m_submitFailures.pop_front();
    return result;
  }
  if (!h->device->present) return KVR_UsbResult_NoDevice;
  ++m_submits;
  m_inFlight.push_back(Record{request, h});
  return KVR_UsbResult_Success;
}

int FakeUsbBackend::cancelAsynchronous(KVR_UsbAsynchronousRequest* request) {
  std::lock_guard<std::mutex> lock(m_mutex);
  auto found =
      std::find_if(m_inFlight.begin(), m_inFlight.end(), [request](const Record& r) { return r.request == request; });
  if (found == m_inFlight.end()) return KVR_UsbResult_NotFound;
  ++m_cancels;
  if (m_cancelEnds) {
    finish(found, KVR_UsbTransferStatus_Cancelled, 0);
  } else {
    found->cancelNoted = true;
  }
  return KVR_UsbResult_Success;
}

void FakeUsbBackend::releaseAsynchronous(KVR_UsbAsynchronousRequest* request) {
  std::lock_guard<std::mutex> lock(m_mutex);
  bool inFlight =
      std::any_of(m_inFlight.begin(), m_inFlight.end(), [request](const Record& r) { return r.request == request; }) ||
      std::find(m_awaitingCallback.begin(), m_awaitingCallback.end(), request) != m_awaitingCallback.end();
  if (inFlight || request->backendRecord != request) {
    ++m_breaches;  // freed while libusb may still write into it, or twice
    return;
  }
  request->backendRecord = nullptr;
  --m_unreleased;
}

int FakeUsbBackend::handleEvents() {
  std::deque<Notice> batch;
  {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_eventThread = std::this_thread::get_id();
    m_wake.wait(lock, [this] { return !m_ready.empty() || m_interrupted; });
    m_interrupted = false;
    batch.swap(m_ready);
    m_running = true;
  }
  for (Notice& notice : batch) {
    if (notice.request) {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_awaitingCallback.erase(std::find(m_awaitingCallback.begin(), m_awaitingCallback.end(), notice.request));
    }
    notice.run();
  }
  std::lock_guard<std::mutex> lock(m_mutex);
  m_running = false;
  m_idle.notify_all();
  return KVR_UsbResult_Success;
}

void FakeUsbBackend::interruptEvents() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_interrupted = true;
  m_wake.notify_all();
}

bool FakeUsbBackend::hasHotplug() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_hotplugSupported;
}

int FakeUsbBackend::registerHotplug(uint16_t vendorId, KVR_UsbHotplugListener* listener, int* registration) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (!m_hotplugSupported) return KVR_UsbResult_NotSupported;
  m_listener = listener;
  m_hotplugVendor = vendorId;
  *registration = 1;
  return KVR_UsbResult_Success;
}

void FakeUsbBackend::deregisterHotplug(int) {
  std::unique_lock<std::mutex> lock(m_mutex);
  m_listener = nullptr;
  // As libusb: a notice running elsewhere ends before the listener may go.
  if (std::this_thread::get_id() != m_eventThread) {
    m_idle.wait_for(lock, IdleLimit, [this] { return !m_running; });
  }
}

void fakeUsbDeviceRunsFirmware(FakeUsbDevice& device, std::shared_ptr<SimFirmware> firmware,
                               const std::u16string& product, const std::u16string& serial) {
  device.strings[2] = usbStringDescriptor(product);
  device.strings[3] = usbStringDescriptor(serial);
  device.onControl = [firmware](const FakeUsbSetup& setup, uint8_t* data) {
    SimControl control;
    control.requestType = setup.requestType;
    control.request = setup.request;
    control.wValue = setup.wValue;
    control.wIndex = setup.wIndex;
    control.wLength = setup.wLength;
    if (!control.isIn()) control.data.assign(data, data + setup.wLength);
    const SimAnswer answer = firmware->control(control);
    if (answer.stalled) return static_cast<int>(KVR_UsbResult_Pipe);
    if (control.isIn()) {
      const size_t moved = std::min<size_t>(setup.wLength, answer.data.size());
      if (moved > 0) std::memcpy(data, answer.data.data(), moved);
      return static_cast<int>(moved);
    }
    return answer.accepted < 0 ? setup.wLength : static_cast<int>(std::min<int64_t>(setup.wLength, answer.accepted));
  };
  device.onBulk = [firmware](uint8_t endpoint, uint8_t* data, int length, int* transferred) {
    const bool in = (endpoint & 0x80) != 0;
    const SimAnswer answer = firmware->bulkTransfer(endpoint, in ? nullptr : data, static_cast<uint32_t>(length));
    if (answer.stalled) return static_cast<int>(KVR_UsbResult_Pipe);
    if (in) {
      *transferred = static_cast<int>(std::min<size_t>(length, answer.data.size()));
      if (*transferred > 0) std::memcpy(data, answer.data.data(), *transferred);
    } else {
      *transferred = answer.accepted < 0 ? length : static_cast<int>(std::min<int64_t>(length, answer.accepted));
    }
    return static_cast<int>(KVR_UsbResult_Success);
  };
}

#include "sim/usb/SimUsbTransfert.h"

#include <algorithm>
#include <cstring>
#include <functional>

#include "kavrone/runtime/KVR_MutexLocker.h"
#include "runtime/KVR_Clock.h"
#include "runtime/KVR_Fail.h"
#include "sim/usb/SimUsbHost.h"

namespace {

// The setup packet as it travels: multi-byte fields little-endian.
std::array<uint8_t, 8> setupPacket(uint8_t requestType, uint8_t request, uint16_t wValue, uint16_t wIndex,
                                   uint16_t wLength) {
  return {requestType,
          request,
          static_cast<uint8_t>(wValue),
          static_cast<uint8_t>(wValue >> 8),
          static_cast<uint8_t>(wIndex),
          static_cast<uint8_t>(wIndex >> 8),
          static_cast<uint8_t>(wLength),
          static_cast<uint8_t>(wLength >> 8)};
}

void pause(uint64_t ms) {
  if (ms > 0) KVR_Clock::current().sleepMilliSeconds(ms);
}

// How a blocking transfer ends for the caller, from the fault met and the
// device's answer: the error, the bytes moved (copied into data for IN) and
// the bytes logged (those answered, or those sent).
KVR_ErrorCode settle(const std::optional<SimFault>& fault, const SimAnswer& answer, bool in, uint8_t* data,
                     uint32_t length, uint32_t timeoutMs, SimUsbLogEntry& entry) {
  SimFault::Action action = fault ? fault->action : SimFault::Action::Latency;
  if (action == SimFault::Action::Timeout) {
    pause(timeoutMs);
    return KVR_Error_KvrTimeout;
  }
  if (action == SimFault::Action::Disconnect) return KVR_Error_DeviceDisconnected;
  if (answer.stalled) return KVR_Error_InternalUsbPipeError;
  size_t count;
  if (in) {
    count = std::min<size_t>(answer.data.size(), length);
  } else {
    count = answer.accepted < 0 ? length : std::min<size_t>(length, static_cast<size_t>(answer.accepted));
  }
  if (action == SimFault::Action::Short) count = std::min<size_t>(count, fault->value);
  if (in) {
    if (count > 0) std::memcpy(data, answer.data.data(), count);
    entry.data.assign(answer.data.begin(), answer.data.begin() + count);
  } else if (data) {
    entry.data.assign(data, data + length);
  }
  entry.count = static_cast<uint32_t>(count);
  return KVR_Error_NoError;
}

}  // namespace

SimUsbTransfert::SimUsbTransfert(SimUsbHost* host, std::shared_ptr<SimUsbDevice> device)
    : KVR_Object("SimUsbTransfert"), m_host(host), m_device(std::move(device)) {
  std::lock_guard<std::recursive_mutex> locker(m_device->m_mutex);
  m_enumeration = m_device->m_enumeration;
  m_path = m_device->m_path;
  m_vendorId = m_device->m_vendorId;
  m_productId = m_device->m_productId;
  m_deviceRelease = m_device->m_deviceRelease;
  m_product = m_device->m_product;
  m_serial = m_device->m_serial;
  ++m_host->m_livePipes;
}

SimUsbTransfert::~SimUsbTransfert() {
  --m_host->m_livePipes;
}

void SimUsbTransfert::record(SimUsbLogEntry entry) {
  entry.path = m_path;
  entry.thread = std::this_thread::get_id();
  entry.onCompletionThread = m_host->isCompletionThread();
  m_device->m_log.add(std::move(entry));
}

bool SimUsbTransfert::checkPresent() {
  std::lock_guard<std::recursive_mutex> locker(m_device->m_mutex);
  if (m_device->isEnumeration(m_enumeration)) return true;
  return KVR_FAIL(KVR_Error_DeviceDisconnected, "[SimUsbTransfert] The device left");
}

bool SimUsbTransfert::checkUsable() {
  if (!checkPresent()) return false;
  if (!m_open.load()) return KVR_FAIL(KVR_Error_NoUsbTransferMethod, "[SimUsbTransfert] The pipe is not open");
  return true;
}

bool SimUsbTransfert::open() {
  KVR_MutexLocker locker(*this);
  if (!checkPresent()) return false;
  if (m_open.load()) return true;
  uint32_t latency = 0;
  std::optional<SimFault> fault;
  {
    std::lock_guard<std::recursive_mutex> deviceLocker(m_device->m_mutex);
    fault = m_device->takeFault(SimFault::Target::Open, -1, false, &latency);
  }
  pause(latency);
  SimUsbLogEntry entry;
  entry.kind = SimUsbLogEntry::Open;
  if (fault && fault->action == SimFault::Action::BusyOpen) {
    entry.error = fault->code;
    record(std::move(entry));
    return KVR_FAIL(fault->code, "[SimUsbTransfert::open] The device cannot be opened");
  }
  m_open.store(true);
  record(std::move(entry));
  return true;
}

void SimUsbTransfert::close() {
  KVR_MutexLocker locker(*this);
  if (!m_open.exchange(false)) return;
  m_host->abort(this, -1);
  SimUsbLogEntry entry;
  entry.kind = SimUsbLogEntry::Close;
  record(std::move(entry));
}

bool SimUsbTransfert::transfer(SimFault::Target target, int number, bool in, uint8_t* data, uint32_t length,
                               uint32_t* transferred, uint32_t timeoutMs, SimUsbLogEntry entry,
                               const std::function<SimAnswer(SimFirmware&)>& ask) {
  KVR_MutexLocker locker(*this);
  if (transferred) *transferred = 0;
  if (!checkUsable()) return false;
  uint32_t latency = 0;
  std::optional<SimFault> fault;
  SimAnswer answer;
  bool early = false;
  {
    std::lock_guard<std::recursive_mutex> deviceLocker(m_device->m_mutex);
    SimFirmware& firmware = *m_device->m_firmware;
    fault = m_device->takeFault(target, number, in, &latency);
    SimFault::Action action = fault ? fault->action : SimFault::Action::Latency;
    if (action == SimFault::Action::Stall) {
      firmware.lastError = static_cast<uint32_t>(fault->code);
      answer = SimAnswer::stall();
    } else if (action != SimFault::Action::Timeout && action != SimFault::Action::Disconnect) {
      answer = ask(firmware);
      // A device without a bootloader does not know the switch.
      if (answer.reenumerate == SimReenumerate::Bootloader && !m_device->m_bootloader) {
        firmware.lastError = static_cast<uint32_t>(firmware.unknownRequestError);
        answer = SimAnswer::stall();
      }
      early = answer.reenumerate != SimReenumerate::None && m_device->m_reenumeration.early;
    }
  }
  pause(latency);
  KVR_ErrorCode error = early ? KVR_Error_InternalUsbError : settle(fault, answer, in, data, length, timeoutMs, entry);
  entry.error = error;
  uint32_t count = entry.count;
  record(std::move(entry));
  if (fault && fault->action == SimFault::Action::Disconnect) m_host->leave(m_device);
  if ((error == KVR_Error_NoError || early) && answer.reenumerate != SimReenumerate::None) {
    m_host->reenumerate(m_device, answer.reenumerate);
  }
  if (error != KVR_Error_NoError) return KVR_FAIL(error, "[SimUsbTransfert] Transfer failed");
  if (transferred) *transferred = count;
  return true;
}

bool SimUsbTransfert::controlTransfer(uint8_t requestType, uint8_t request, uint16_t wValue, uint16_t wIndex,
                                      uint8_t* data, uint32_t length, uint32_t* transferred, uint32_t timeoutMs) {
  SimControl control;
  control.requestType = requestType;
  control.request = request;
  control.wValue = wValue;
  control.wIndex = wIndex;
  control.wLength = static_cast<uint16_t>(length);
  bool in = control.isIn();
  if (!in && data) control.data.assign(data, data + length);
  SimUsbLogEntry entry;
  entry.kind = SimUsbLogEntry::Control;
  entry.setup = setupPacket(requestType, request, wValue, wIndex, control.wLength);
  entry.timeoutMs = timeoutMs;
  return transfer(SimFault::Target::Request, request, in, data, length, transferred, timeoutMs, std::move(entry),
                  [&control](SimFirmware& firmware) { return firmware.control(control); });
}

bool SimUsbTransfert::alternateTransfer(uint8_t, uint8_t*, uint32_t, uint32_t* transferred, uint32_t) {
  // Like the real transports: not performed, and no error recorded.
  if (transferred) *transferred = 0;
  return false;
}

bool SimUsbTransfert::bulkTransfer(uint8_t endpoint, uint8_t* data, uint32_t length, uint32_t* transferred,
                                   uint32_t timeoutMs) {
  bool in = (endpoint & 0x80) != 0;
  SimUsbLogEntry entry;
  entry.kind = SimUsbLogEntry::Bulk;
  entry.endpoint = endpoint;
  return transfer(SimFault::Target::Endpoint, endpoint, in, data, length, transferred, timeoutMs, std::move(entry),
                  [&](SimFirmware& firmware) { return firmware.bulkTransfer(endpoint, in ? nullptr : data, length); });
}

bool SimUsbTransfert::isEndpointBusy(uint8_t endpoint) {
  return m_host->hasPending(this, endpoint, false, false);
}

bool SimUsbTransfert::hasPendingTransfer(bool in, bool out) {
  return m_host->hasPending(this, -1, in, out);
}

bool SimUsbTransfert::startAsynchronousTransfer(uint8_t endpoint, uint8_t* data, uint32_t length, uint32_t timeoutMs) {
  KVR_MutexLocker locker(*this);
  if (!checkUsable()) return false;
  if (!m_asynchronous.load()) {
    return KVR_FAIL(KVR_Error_NotSupported, "[SimUsbTransfert] No asynchronous transfers on this transport");
  }
  uint64_t id = 0;
  if (!m_host->reserve(this, endpoint, data, length, &id)) {
    return KVR_FAIL(KVR_Error_InternalError, "[SimUsbTransfert] Too many pending transfers");
  }
  uint32_t latency = 0;
  std::optional<SimFault> fault;
  {
    std::lock_guard<std::recursive_mutex> deviceLocker(m_device->m_mutex);
    fault = m_device->takeFault(SimFault::Target::Endpoint, endpoint, (endpoint & 0x80) != 0, &latency);
    if (fault && fault->action == SimFault::Action::Stall) {
      m_device->m_firmware->lastError = static_cast<uint32_t>(fault->code);
    }
  }
  SimUsbLogEntry entry;
  entry.kind = SimUsbLogEntry::AsyncStart;
  entry.endpoint = endpoint;
  entry.count = length;
  record(std::move(entry));
  m_host->schedule(id, fault ? &*fault : nullptr, latency, timeoutMs);
  if (fault && fault->action == SimFault::Action::Disconnect) m_host->leave(m_device);
  return true;
}

bool SimUsbTransfert::abortTransfer(uint8_t endpoint) {
  KVR_MutexLocker locker(*this);
  if (!checkUsable()) return false;
  SimUsbLogEntry entry;
  entry.kind = SimUsbLogEntry::Abort;
  entry.endpoint = endpoint;
  record(std::move(entry));
  m_host->abort(this, endpoint);
  return true;
}

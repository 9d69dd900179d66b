/*
 * Carries control, bulk and asynchronous bulk transfers to one device through KVR_UsbBackend.
 * Blocking calls hold the transfer's lock from the open check to the result; an asynchronous one
 * is listed by startAsynchronousTransfer and leaves the list in complete, on the event thread.
 * m_pendingLock guards that list and is taken second wherever both locks are held. close first
 * takes m_handle away so that nothing new starts, then cancels what is in flight; either close or
 * the last completion then closes the handle kept in m_closingHandle.
 */
#include "KVR_LibUsbTransfert.h"

#include <algorithm>
#include <climits>
#include <sstream>
#include <utility>

#include "kavrone/runtime/KVR_MutexLocker.h"
#include "runtime/KVR_Clock.h"
#include "runtime/KVR_Fail.h"
#include "runtime/values/KVR_Utf.h"

namespace {

// Request type bytes of the USB standard: type "vendor" in bits 5 and 6 and recipient "device"
// give 0x40; bit 7 adds the direction device to host, so 0x40 | 0x80 = 0xC0.
constexpr uint8_t VendorOut = 0x40;
constexpr uint8_t VendorIn = 0xC0;
// Offsets into the standard USB device descriptor: its type at byte 1, the indexes of the product
// and serial strings at bytes 15 and 16.
constexpr size_t DescriptorTypeOffset = 1;
constexpr uint8_t DeviceDescriptorType = 1;
constexpr size_t ProductIndexOffset = 15;
constexpr size_t SerialIndexOffset = 16;
constexpr size_t StringHeaderBytes = 2;
constexpr int StringBufferBytes = 255;  // bLength is one byte
constexpr uint16_t MaxControlLength = 0xFFFF;

// A time-out of the library clock in the real milliseconds the backend
// waits; 0 stays "no time-out".
uint32_t realTimeout(uint32_t timeoutMs) {
  uint64_t real = KVR_Clock::current().realMilliSeconds(timeoutMs);
  // A wait too long for 32 bits becomes "no time-out" instead of being cut: 4294967301 ms would
  // otherwise turn into 5 ms.
  return real > UINT32_MAX ? 0 : static_cast<uint32_t>(real);
}

}  // namespace

// One asynchronous transfer in flight, from its start to its completion on
// the event thread; it holds a reference to its pipe.
struct KVR_LibUsbTransfert::Pending {
  // The backend works on this member from submit to completion, so the record must stay at its
  // address until then.
  KVR_UsbAsynchronousRequest request;
  KVR_LibUsbTransfert* owner = nullptr;
  bool cancelRequested = false;
  // In the list of transfers in flight, or (next only) among the spare
  // records.
  Pending* previous = nullptr;
  Pending* next = nullptr;
};

// Appends at the tail, which keeps the list in start order; with an empty list the record becomes
// both first and last.
void KVR_LibUsbTransfert::link(Pending* pending) {
  pending->previous = m_lastPending;
  pending->next = nullptr;
  (m_lastPending ? m_lastPending->next : m_firstPending) = pending;
  m_lastPending = pending;
}

// A missing neighbour means the record is at an end of the list, so m_firstPending or
// m_lastPending moves instead. With A, B, C, taking out A makes B first and clears B's previous.
void KVR_LibUsbTransfert::unlink(Pending* pending) {
  (pending->previous ? pending->previous->next : m_firstPending) = pending->next;
  (pending->next ? pending->next->previous : m_lastPending) = pending->previous;
  pending->previous = pending->next = nullptr;
}

// Takes the spare record put back last and resets it, so no cancel flag or backend record of an
// earlier transfer survives. Gives null only when there is no spare and the allocation fails.
KVR_LibUsbTransfert::Pending* KVR_LibUsbTransfert::takeRecord() {
  Pending* record = m_spareRecords;
  if (!record) return new (std::nothrow) Pending;
  m_spareRecords = record->next;
  *record = Pending();
  return record;
}

void KVR_LibUsbTransfert::recycle(Pending* pending) {
  pending->next = m_spareRecords;
  m_spareRecords = pending;
}

// The listing entry is copied and the path built once, so ids and path can be read without the
// lock and while the pipe is closed.
KVR_LibUsbTransfert::KVR_LibUsbTransfert(KVR_UsbBackend& backend, KVR_LibUsbEvents* events,
                                         const KVR_UsbDeviceInfo& device)
    : KVR_Object("KVR_LibUsbTransfert"),
      m_backend(backend),
      m_events(events),
      m_device(device),
      m_path(KVR_UsbDevicePath(device)) {}

KVR_LibUsbTransfert::~KVR_LibUsbTransfert() {
  // Every transfer in flight holds a reference, so none is left here.
  close();
  // Spare records are out of the in-flight list and their backend part was released before
  // recycle, so a plain delete is enough.
  while (Pending* spare = m_spareRecords) {
    m_spareRecords = spare->next;
    delete spare;
  }
}

bool KVR_LibUsbTransfert::failWith(int result, const std::string& message) {
  return KVR_FAIL(KVR_UsbResultError(result), message);
}

bool KVR_LibUsbTransfert::checkOpen(const char* caller) {
  if (m_handle) return true;
  return KVR_FAIL(KVR_Error_NoUsbTransferMethod,
                  std::string("[KVR_LibUsbTransfert::") + caller + "] the USB device is not open");
}

bool KVR_LibUsbTransfert::open() {
  // The lock has to be recursive: KVR_LibUsbSyncTransfert::open already holds it when it calls
  // this method.
  KVR_MutexLocker locker(*this);
  if (m_handle) return true;
  {
    KVR_MutexLocker pendingLocker(m_pendingLock);
    // The old handle still has interface 0 claimed. A second open now would also mix its transfers
    // with those the close waits for.
    if (m_closingHandle) {
      return KVR_FAIL(KVR_Error_TryAgain,
                      "[KVR_LibUsbTransfert::open] the previous close still waits for transfers in flight: " + m_path);
    }
  }
  void* opened = nullptr;
  int result = m_backend.open(m_device.device, &opened);
  if (result != KVR_UsbResult_Success) {
    return failWith(result, "[KVR_LibUsbTransfert::open] Unable to open the USB device " + m_path);
  }
  // Systems without kernel drivers to detach answer "not supported": harmless.
  m_backend.setAutoDetachKernelDriver(opened, true);
  result = m_backend.claimInterface(opened, 0);
  if (result != KVR_UsbResult_Success) {
    // The interface was not claimed, so only the handle is closed; closeHandle would release it as
    // well.
    m_backend.close(opened);
    return failWith(result, "[KVR_LibUsbTransfert::open] Unable to claim interface 0 of " + m_path);
  }
  if (m_device.descriptor[DescriptorTypeOffset] != DeviceDescriptorType) {
    closeHandle(opened);
    return KVR_FAIL(KVR_Error_InternalUsbError,
                    "[KVR_LibUsbTransfert::open] Unable to obtain device descriptor of " + m_path);
  }
  // Stored only after every step succeeded, so a non-null m_handle means an open device with
  // interface 0 claimed.
  m_handle = opened;
  return true;
}

void KVR_LibUsbTransfert::closeHandle(void* handle) {
  // On the event thread (a completion let go of the transfer) the event
  // handling holds the lock that closing waits for.
  if (m_events && m_events->isEventThread()) {
    // Only the handle is passed on, not the pipe, which may be in its destructor when complete
    // gave back the last reference.
    m_events->closeLater(handle);
    return;
  }
  m_backend.releaseInterface(handle, 0);
  m_backend.close(handle);
}

void KVR_LibUsbTransfert::close() {
  {
    KVR_MutexLocker locker(*this);
    if (!m_handle) return;
    // With m_handle null, checkOpen refuses new transfers, so the list can only shrink from here
    // on.
    void* handle = std::exchange(m_handle, nullptr);
    KVR_MutexLocker pendingLocker(m_pendingLock);
    for (Pending* pending = m_firstPending; pending; pending = pending->next) {
      // Already cancelled by abortTransfer; its completion is on the way, so it is only waited
      // for.
      if (pending->cancelRequested) continue;
      pending->cancelRequested = true;
      m_backend.cancelAsynchronous(&pending->request);
    }
    // Both conditions count: a transfer whose callback still runs has left the list but is in
    // m_completing. A pipe without an event thread ends here, since nothing is ever listed.
    if (!m_firstPending && m_completing == 0) {
      closeHandle(handle);
      return;
    }
    m_closingHandle = handle;
    // The completions run on the event thread: there, waiting for them
    // would wait for ever. The last one closes the handle.
    if (m_events && m_events->isEventThread()) {
      m_closeByLastCompletion = true;
      return;
    }
  }
  // Without the transfer's lock: a completion callback may take it.
  if (!waitDrained(CloseWaitMs)) {
    logErrorLine("[KVR_LibUsbTransfert::close] transfers still in flight after the wait: the last one closes " +
                 m_path);
  }
  KVR_MutexLocker locker(*this);
  void* handle = nullptr;
  {
    KVR_MutexLocker pendingLocker(m_pendingLock);
    // Checked again under the lock, since the last completion may have ended just after the wait
    // ran out. Deciding and setting the flag under one lock leaves exactly one side to close the
    // handle.
    if (!m_firstPending && m_completing == 0) {
      handle = m_closingHandle;
    } else {
      m_closeByLastCompletion = true;
    }
  }
  if (!handle) return;
  closeHandle(handle);
  KVR_MutexLocker pendingLocker(m_pendingLock);
  // Cleared only after the handle is closed, because open takes a non-null value as a close still
  // under way.
  m_closingHandle = nullptr;
}

bool KVR_LibUsbTransfert::waitDrained(uint64_t limitMs) {
  KVR_MutexLocker locker(m_pendingLock);
  const KVR_Clock& clock = KVR_Clock::current();
  uint64_t start = clock.getElapsedMilliSeconds();
  // m_completing keeps the wait going while callbacks run, not just until the list is empty.
  while (!!m_firstPending || m_completing > 0) {
    uint64_t elapsed = clock.getElapsedMilliSeconds() - start;
    if (elapsed >= limitMs) return false;
    // The remaining time is worked out anew after each wake: with a limit of 10000 ms and a wake
    // after 3000, the next wait lasts at most 7000.
    clock.waitCondition(m_drained, m_pendingLock, limitMs - elapsed);
  }
  return true;
}

bool KVR_LibUsbTransfert::isOpen() const {
  // Locking needs a non-const object, although the query changes nothing in the pipe.
  KVR_MutexLocker locker(const_cast<KVR_LibUsbTransfert&>(*this));
  return m_handle != nullptr;
}

bool KVR_LibUsbTransfert::controlCall(const char* caller, uint8_t requestType, uint8_t request, uint16_t wValue,
                                      uint16_t wIndex, uint8_t* data, uint32_t length, uint32_t* transferred,
                                      uint32_t timeoutMs) {
  KVR_MutexLocker locker(*this);
  if (transferred) *transferred = 0;
  if (!checkOpen(caller)) return false;
  // The length field of a USB control request has 16 bits; without this check the cast below would
  // turn 65536 into 0. A null buffer is accepted only with length 0.
  if (length > MaxControlLength || (!data && length > 0)) {
    return KVR_FAIL(KVR_Error_InvalidArgument,
                    std::string("[KVR_LibUsbTransfert::") + caller + "] a control transfer carries 0 to 65535 bytes");
  }
  int result = m_backend.controlTransfer(m_handle, requestType, request, wValue, wIndex, data,
                                         static_cast<uint16_t>(length), realTimeout(timeoutMs));
  // A result of zero or more is the byte count, so a transfer shorter than length is a success and
  // the caller has to look at transferred.
  if (result >= 0) {
    if (transferred) *transferred = static_cast<uint32_t>(result);
    return true;
  }
  KVR_ErrorCode error = KVR_UsbResultError(result);
  if (error == KVR_Error_KvrTimeout || error == KVR_Error_InternalUsbPipeError) {
    std::ostringstream line;
    // The cast keeps the one-byte request from printing as a character. std::hex stays in force
    // for wValue and wIndex until std::dec.
    line << "[KVR_LibUsbTransfert::" << caller << "] "
         << (error == KVR_Error_KvrTimeout ? "Timeout Error" : "Pipe Error") << " with: bRequest=0x" << std::hex
         << unsigned(request) << ", wValue=" << wValue << ", wIndex=" << wIndex
         << ", data=" << static_cast<const void*>(data) << ", length=" << std::dec << length;
    logErrorLine(line.str());
  }
  return KVR_FAIL(error, std::string("[KVR_LibUsbTransfert::") + caller + "] control transfer failed on " + m_path);
}

bool KVR_LibUsbTransfert::controlTransfer(uint8_t requestType, uint8_t request, uint16_t wValue, uint16_t wIndex,
                                          uint8_t* data, uint32_t length, uint32_t* transferred, uint32_t timeoutMs) {
  return controlCall("controlTransfer", requestType, request, wValue, wIndex, data, length, transferred, timeoutMs);
}

bool KVR_LibUsbTransfert::writeControlTransfert(uint8_t request, uint16_t wValue, uint16_t wIndex, uint8_t* data,
                                                uint32_t length, uint32_t* transferred, uint32_t timeoutMs) {
  return controlCall("writeControlTransfert", VendorOut, request, wValue, wIndex, data, length, transferred, timeoutMs);
}

bool KVR_LibUsbTransfert::readVendorRequest(uint8_t request, uint16_t wValue, uint16_t wIndex, uint8_t* data,
                                            uint32_t length, uint32_t* transferred, uint32_t timeoutMs) {
  return controlCall("readVendorRequest", VendorIn, request, wValue, wIndex, data, length, transferred, timeoutMs);
}

bool KVR_LibUsbTransfert::alternateTransfer(uint8_t, uint8_t*, uint32_t, uint32_t* transferred, uint32_t) {
  if (transferred) *transferred = 0;
  return false;
}

bool KVR_LibUsbTransfert::bulkTransfer(uint8_t endpoint, uint8_t* data, uint32_t length, uint32_t* transferred,
                                       uint32_t timeoutMs) {
  KVR_MutexLocker locker(*this);
  if (transferred) *transferred = 0;
  if (!checkOpen("bulkTransfer")) return false;
  // The backend takes the length as an int, so anything above INT_MAX would turn negative in the
  // cast.
  if (length > INT_MAX || (!data && length > 0)) {
    return KVR_FAIL(KVR_Error_InvalidArgument, "[KVR_LibUsbTransfert::bulkTransfer] length out of range");
  }
  int count = 0;
  int result =
      m_backend.bulkTransfer(m_handle, endpoint, data, static_cast<int>(length), &count, realTimeout(timeoutMs));
  // Set before the result is checked, so the bytes moved before a failure or time-out still reach
  // the caller.
  if (transferred) *transferred = count > 0 ? static_cast<uint32_t>(count) : 0;
  if (result == KVR_UsbResult_Success) return true;
  return failWith(result, "[KVR_LibUsbTransfert::bulkTransfer] bulk transfer failed on " + m_path);
}

bool KVR_LibUsbTransfert::isEndpointBusy(uint8_t endpoint) {
  KVR_MutexLocker locker(m_pendingLock);
  for (const Pending* pending = m_firstPending; pending; pending = pending->next) {
    // The whole address is compared, direction bit included: 0x81 and 0x01 are different
    // endpoints. A transfer whose callback is running has left the list and no longer counts.
    if (pending->request.endpoint == endpoint) return true;
  }
  return false;
}

bool KVR_LibUsbTransfert::hasPendingTransfer(bool in, bool out) {
  KVR_MutexLocker locker(m_pendingLock);
  for (const Pending* pending = m_firstPending; pending; pending = pending->next) {
    // Bit 7 of an endpoint address is the direction: 0x81 is asked about with in, 0x02 with out.
    if ((pending->request.endpoint & 0x80) ? in : out) return true;
  }
  return false;
}

// Takes a slot, a record and a reference, lists the record and submits it; a failure at any step
// undoes those before it. The data buffer is not copied here, so it must stay valid until the
// completion.
bool KVR_LibUsbTransfert::startAsynchronousTransfer(uint8_t endpoint, uint8_t* data, uint32_t length,
                                                    uint32_t timeoutMs) {
  KVR_MutexLocker locker(*this);
  if (!m_events) {
    return KVR_FAIL(KVR_Error_UsageError,
                    "[KVR_LibUsbTransfert::startAsynchronousTransfer] no asynchronous transfers on this bus");
  }
  if (!checkOpen("startAsynchronousTransfer")) return false;
  if (length > INT_MAX || (!data && length > 0)) {
    return KVR_FAIL(KVR_Error_InvalidArgument, "[KVR_LibUsbTransfert::startAsynchronousTransfer] length out of range");
  }
  // The place is taken before anything is submitted: a full bus starts
  // nothing.
  if (!m_events->reservePendingSlot()) return false;
  Pending* pending;
  {
    KVR_MutexLocker pendingLocker(m_pendingLock);
    pending = takeRecord();
  }
  if (!pending) {
    m_events->releasePendingSlot();
    return KVR_FAIL(KVR_Error_OutOfMemory, "[KVR_LibUsbTransfert::startAsynchronousTransfer] out of memory");
  }
  pending->owner = this;
  KVR_UsbAsynchronousRequest& request = pending->request;
  request.handle = m_handle;
  request.endpoint = endpoint;
  request.data = data;
  request.length = length;
  request.timeoutMs = realTimeout(timeoutMs);
  request.callback = &KVR_LibUsbTransfert::onCompletion;
  // Leads onCompletion from the bare request back to this record and its pipe.
  request.user = pending;
  // Taken before the submit, since complete gives it back and may run before submitAsynchronous
  // returns.
  addReference();
  {
    // Listed before the submit: the completion may come at once.
    KVR_MutexLocker pendingLocker(m_pendingLock);
    link(pending);
  }
  int result = m_backend.submitAsynchronous(&request);
  if (result == KVR_UsbResult_Success) return true;
  {
    KVR_MutexLocker pendingLocker(m_pendingLock);
    // A failed submit brings no completion, so what complete would do is undone here: list entry,
    // backend record, spare record, slot and reference.
    unlink(pending);
  }
  if (request.backendRecord) m_backend.releaseAsynchronous(&request);
  {
    KVR_MutexLocker pendingLocker(m_pendingLock);
    recycle(pending);
  }
  m_events->releasePendingSlot();
  // The caller still holds its own reference: this one is never the last.
  releaseReference();
  return failWith(result, "[KVR_LibUsbTransfert::startAsynchronousTransfer] submit failed on " + m_path);
}

bool KVR_LibUsbTransfert::abortTransfer(uint8_t endpoint) {
  KVR_MutexLocker locker(*this);
  if (!m_handle) return true;
  KVR_MutexLocker pendingLocker(m_pendingLock);
  // A failed cancel does not stop the loop; the other transfers of the endpoint are still
  // cancelled, and the last failure is the one reported.
  int failure = KVR_UsbResult_Success;
  for (Pending* pending = m_firstPending; pending; pending = pending->next) {
    if (pending->request.endpoint != endpoint || pending->cancelRequested) continue;
    int result = m_backend.cancelAsynchronous(&pending->request);
    // Not found: it is completing already and ends by itself.
    if (result == KVR_UsbResult_Success || result == KVR_UsbResult_NotFound) {
      // Marked so that a later abortTransfer or close does not cancel it again. After another
      // failure the mark stays off and the cancel can be retried.
      pending->cancelRequested = true;
    } else {
      failure = result;
    }
  }
  if (failure == KVR_UsbResult_Success) return true;
  return failWith(failure, "[KVR_LibUsbTransfert::abortTransfer] cancel failed on " + m_path);
}

void KVR_LibUsbTransfert::onCompletion(KVR_UsbAsynchronousRequest* request) {
  auto* pending = static_cast<Pending*>(request->user);
  pending->owner->complete(pending);
}

// Ends one transfer on the event thread. No lock is held while the callbacks run, so they may call
// back into this pipe, even to start the next transfer.
void KVR_LibUsbTransfert::complete(Pending* pending) {
  // Copied out first, because the request is handed back to the backend before the callbacks need
  // these values.
  const uint8_t endpoint = pending->request.endpoint;
  const KVR_ErrorCode error = KVR_UsbTransferStatusError(pending->request.status);
  const uint32_t count = pending->request.transferred;
  {
    KVR_MutexLocker locker(m_pendingLock);
    unlink(pending);
    // Raised under the same lock as the unlink, so waitDrained never finds the pipe idle between
    // the two.
    ++m_completing;
  }
  // The backend lets a transfer be freed from its own callback; nothing
  // writes into it any more. The record is kept for a later transfer once
  // the callbacks ran.
  m_backend.releaseAsynchronous(&pending->request);
  // The place is free before the callbacks run, so they may start the next
  // transfer.
  m_events->releasePendingSlot();
  notifyAsynchronousTransferDone(endpoint, error, count);
  void* handle = nullptr;
  {
    KVR_MutexLocker locker(m_pendingLock);
    recycle(pending);
    --m_completing;
    // True only for the last transfer, and only when close left the handle to it; otherwise the
    // waiting close is woken below and closes it.
    if (!m_firstPending && m_completing == 0 && m_closeByLastCompletion) {
      m_closeByLastCompletion = false;
      handle = m_closingHandle;
    }
    m_drained.wakeAll();
  }
  if (handle) {
    closeHandle(handle);
    // The lock is let go during closeHandle and taken again to clear the field; until then open
    // answers "try again".
    KVR_MutexLocker locker(m_pendingLock);
    m_closingHandle = nullptr;
  }
  // The transfer's own reference, given back last: a callback may have
  // released every other one.
  releaseReference();
}

std::string KVR_LibUsbTransfert::decodeStringDescriptor(const uint8_t* bytes, int read) {
  if (read < static_cast<int>(StringHeaderBytes)) return std::string();
  // Trusts neither length alone: bLength may claim more than arrived, and the bytes read may go
  // beyond the string.
  size_t length = std::min<size_t>(bytes[0], static_cast<size_t>(read));
  if (length < StringHeaderBytes) return std::string();
  std::u16string units;
  // Units are little-endian, low byte first, and an odd last byte is dropped. Bytes 6, 3, 0x41, 0,
  // 0x42, 0 give "AB"; with only 5 of them read the result is "A".
  for (size_t at = StringHeaderBytes; at + 1 < length; at += 2) {
    units.push_back(static_cast<char16_t>(bytes[at] | bytes[at + 1] << 8));
  }
  return KVR_Utf::utf32ToUtf8(KVR_Utf::utf16ToUtf32(units));
}

std::string KVR_LibUsbTransfert::readString(uint8_t index, bool cutAtNul) {
  KVR_MutexLocker locker(*this);
  if (!m_handle) {
    logErrorLine("[KVR_LibUsbTransfert::getSerialNumber] invalid USB handle");
    KVR_SET_ERROR(KVR_Error_InternalUsbError, "[KVR_LibUsbTransfert::getSerialNumber] invalid USB handle");
    return std::string();
  }
  // Index 0: the device has no such string.
  if (index == 0) return std::string();
  uint8_t bytes[StringBufferBytes];
  int read = m_backend.getStringDescriptor(m_handle, index, LanguageEnglishUs, bytes, StringBufferBytes);
  if (read < 0) {
    failWith(read, "[KVR_LibUsbTransfert::readString] string descriptor unreadable on " + m_path);
    return std::string();
  }
  std::string text = decodeStringDescriptor(bytes, read);
  // Without a NUL, find gives npos and substr keeps the whole text.
  if (cutAtNul) text = text.substr(0, text.find('\0'));
  return text;
}

std::string KVR_LibUsbTransfert::getUsbDescriptorProductName() {
  return readString(m_device.descriptor[ProductIndexOffset], false);
}

std::string KVR_LibUsbTransfert::getSerialNumber() {
  // The index comes from the cached descriptor, but the text is read from the device on every
  // call, so the pipe must be open.
  return readString(m_device.descriptor[SerialIndexOffset], true);
}

// On success the pipe ends up closed, even if it was open before the call.
bool KVR_LibUsbTransfert::openAndReadIdentity() {
  if (!open()) return false;
  close();
  return true;
}

#include "kavrone/zel/usb/KVR_UsbTransfert.h"

#include <sstream>

#include "kavrone/runtime/KVR_MutexLocker.h"
#include "runtime/KVR_Clock.h"
#include "runtime/KVR_Fail.h"

namespace {

constexpr uint8_t VendorOut = 0x40;
constexpr uint8_t VendorIn = 0xC0;

// A serial text read as a hexadecimal number by stream extraction.
uint32_t readHexadecimal(const std::string& text, bool* ok) {
  std::istringstream stream(text);
  uint32_t value = 0;
  stream >> std::hex >> value;
  if (ok) *ok = !stream.fail();
  return value;
}

// Milliseconds left of a limit after elapsed of them passed, 0 when none.
uint64_t remainingOf(uint64_t limit, uint64_t elapsed) {
  return elapsed >= limit ? 0 : limit - elapsed;
}

}  // namespace

KVR_UsbTransfert::KVR_UsbTransfert() : KVR_Object("KVR_UsbTransfert"), KVR_Mutex(KVR_Mutex::Mode1) {}

KVR_UsbTransfert::~KVR_UsbTransfert() {
  // A transport operation still inside the lock on another thread would be
  // a holder without a reference; taking the lock once more makes such a
  // misuse wait instead of running on freed state.
  lock();
  unlock();
}

bool KVR_UsbTransfert::writeControlTransfert(uint8_t request, uint16_t wValue, uint16_t wIndex, uint8_t* data,
                                             uint32_t length, uint32_t* transferred, uint32_t timeoutMs) {
  return controlTransfer(VendorOut, request, wValue, wIndex, data, length, transferred, timeoutMs);
}

bool KVR_UsbTransfert::readVendorRequest(uint8_t request, uint16_t wValue, uint16_t wIndex, uint8_t* data,
                                         uint32_t length, uint32_t* transferred, uint32_t timeoutMs) {
  return controlTransfer(VendorIn, request, wValue, wIndex, data, length, transferred, timeoutMs);
}

bool KVR_UsbTransfert::waitForPendingTransfers(uint64_t timeoutMs, bool in, bool out) {
  // A completion leaves the pending list before it takes this lock to wake
  // the waiters, and the check below runs under it: no wake-up is missed.
  KVR_MutexLocker locker(m_pendingDoneLock);
  if (!hasPendingTransfer(in, out)) return true;
  const KVR_Clock& clock = KVR_Clock::current();
  uint64_t start = clock.getElapsedMilliSeconds();
  uint64_t remaining = timeoutMs;
  while (remaining > 0) {
    clock.waitCondition(m_pendingDone, m_pendingDoneLock, remaining);
    if (!hasPendingTransfer(in, out)) return true;
    remaining = remainingOf(timeoutMs, clock.getElapsedMilliSeconds() - start);
  }
  return KVR_FAIL(KVR_Error_KvrTimeout, "[KVR_UsbTransfert::waitForPendingTransfers] Transfers still pending");
}

uint32_t KVR_UsbTransfert::getSerialNumberValue(bool* ok) {
  return readHexadecimal(getSerialNumber(), ok);
}

void KVR_UsbTransfert::addReference() {
  m_referenceCount.fetch_add(1, std::memory_order_relaxed);
}

void KVR_UsbTransfert::releaseReference(bool* deleted) {
  // The count is atomic and the object is destroyed after it reached 0, with
  // no lock held: destroying a mutex from inside that mutex would tear down
  // the lock that the releasing thread still has to leave.
  bool last = m_referenceCount.fetch_sub(1, std::memory_order_acq_rel) == 1;
  if (deleted) *deleted = last;
  if (last) delete this;
}

void KVR_UsbTransfert::notifyAsynchronousTransferDone(uint8_t endpoint, KVR_ErrorCode error, uint32_t transferred) {
  {
    KVR_MutexLocker locker(m_callbackLock);
    ++m_callbacksRunning;
  }
  m_callbacks.emit(&AsynchronousTransferCallback::onAsynchronousTransferDone, endpoint, error, transferred);
  {
    KVR_MutexLocker locker(m_callbackLock);
    if (--m_callbacksRunning == 0) m_callbacksIdle.wakeAll();
  }
  if (hasPendingTransfer(true, true)) return;
  KVR_MutexLocker locker(m_pendingDoneLock);
  m_pendingDone.wakeAll();
}

bool KVR_UsbTransfert::isSameDevice(uint32_t vendorId, uint32_t productId, const std::string& serial) {
  if (getVendorId() != vendorId || getProductId() != productId) return false;
  if (serial.empty()) return true;
  std::string own = getSerialNumber();
  if (own == serial) return true;
  // Both read as 0 ("0" and "00") says nothing about the device: no match.
  bool ownOk = false;
  bool otherOk = false;
  uint32_t ownValue = readHexadecimal(own, &ownOk);
  uint32_t otherValue = readHexadecimal(serial, &otherOk);
  return ownOk && otherOk && ownValue != 0 && ownValue == otherValue;
}

void KVR_UsbTransfert::setLeft() {
  KVR_MutexLocker locker(m_leftLock);
  m_left = true;
  m_leftCondition.wakeAll();
}

bool KVR_UsbTransfert::waitForLeft(uint32_t timeoutMs) {
  KVR_MutexLocker locker(m_leftLock);
  const KVR_Clock& clock = KVR_Clock::current();
  uint64_t start = clock.getElapsedMilliSeconds();
  uint64_t remaining = timeoutMs;
  while (!m_left && remaining > 0) {
    clock.waitCondition(m_leftCondition, m_leftLock, remaining);
    remaining = remainingOf(timeoutMs, clock.getElapsedMilliSeconds() - start);
  }
  if (m_left) return true;
  return KVR_FAIL(KVR_Error_KvrTimeout, "[KVR_UsbTransfert::waitForLeft] The device did not leave");
}

bool KVR_UsbTransfert::waitForCallbacksIdle(uint64_t timeoutMs) {
  KVR_MutexLocker locker(m_callbackLock);
  const KVR_Clock& clock = KVR_Clock::current();
  uint64_t start = clock.getElapsedMilliSeconds();
  uint64_t remaining = timeoutMs;
  while (m_callbacksRunning > 0 && remaining > 0) {
    clock.waitCondition(m_callbacksIdle, m_callbackLock, remaining);
    remaining = remainingOf(timeoutMs, clock.getElapsedMilliSeconds() - start);
  }
  if (m_callbacksRunning == 0) return true;
  return KVR_FAIL(KVR_Error_KvrTimeout, "[KVR_UsbTransfert::waitForCallbacksIdle] Callbacks still running");
}

void KVR_UsbTransfert::addAsynchronousTransferCallback(AsynchronousTransferCallback* callback) {
  m_callbacks.addListener(callback);
}

void KVR_UsbTransfert::removeAsynchronousTransferCallback(AsynchronousTransferCallback* callback) {
  m_callbacks.removeListener(callback);
}

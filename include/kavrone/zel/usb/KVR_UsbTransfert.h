#pragma once

#include <kavrone/runtime/KVR_ErrorCode.h>
#include <kavrone/runtime/KVR_Export.h>
#include <kavrone/runtime/KVR_Listener.h>
#include <kavrone/runtime/KVR_ListenerManager.h>
#include <kavrone/runtime/KVR_Mutex.h>
#include <kavrone/runtime/KVR_Object.h>
#include <kavrone/runtime/KVR_WaitCondition.h>

#include <atomic>
#include <cstdint>
#include <string>

// The pipe to one USB device: control transfers on endpoint 0 (the vendor
// requests of the maker's protocol), blocking bulk transfers and
// asynchronous bulk transfers whose completion reaches the registered
// callbacks, and the device's USB identity as the transport read it. Each
// transport (a libusb one, a tunnel through a network device, the test
// simulator) supplies the pure operations.
//
// Failures: every transfer operation returns false and records the reason as
// the calling thread's last error: 15 when the pipe has no open handle, 14
// when the device is gone, 17 on a time-out, 44 for a stalled request, 61
// for a cancelled transfer. Time-outs are milliseconds of the library clock.
//
// Sharing: the object is reference-counted. It starts with one reference,
// its creator's; whoever keeps the pointer beyond the current call takes a
// reference (addReference) and gives it back exactly once
// (releaseReference). The release that brings the count to 0 destroys the
// object, after the count changed and with no lock held, so a release on
// one thread may race a release on another (a completion thread letting go
// of its pending record, a device dropping the pipe).
//
// Threads: the object is itself a recursive mutex, the transfer's lock; the
// transport holds it for the whole of each transfer, so two threads that
// talk to one device take turns. Completions reach the callbacks on the
// transport's completion thread, without the transfer's lock held; a
// callback must not wait for its own transfer's completion. setLeft never
// takes the transfer's lock, so the bus can mark a transfer that another
// thread is blocked in.
class KVR_API KVR_UsbTransfert : public KVR_Mutex, public virtual KVR_Object {
 public:
  // Listener of completed asynchronous transfers, called on the transport's
  // completion thread with the endpoint, the result and the byte count.
  class AsynchronousTransferCallback : public KVR_Listener {
   public:
    ~AsynchronousTransferCallback() override = default;
    virtual void onAsynchronousTransferDone(uint8_t endpoint, KVR_ErrorCode error, uint32_t transferred) = 0;
  };

  KVR_UsbTransfert();
  // Only the release that brings the count to 0 destroys a transfer that
  // anyone else may hold.
  ~KVR_UsbTransfert() override;

  // Opens the device path; may be called again after close.
  virtual bool open() = 0;
  // Closes the device; nothing when it is not open.
  virtual void close() = 0;
  virtual bool isOpen() const = 0;

  // One control transfer on endpoint 0; bit 7 of requestType gives the
  // direction. transferred, when not null, receives the byte count (0 on
  // failure).
  virtual bool controlTransfer(uint8_t requestType, uint8_t request, uint16_t wValue, uint16_t wIndex, uint8_t* data,
                               uint32_t length, uint32_t* transferred, uint32_t timeoutMs) = 0;
  // Vendor request to the device (request type 0x40).
  virtual bool writeControlTransfert(uint8_t request, uint16_t wValue, uint16_t wIndex, uint8_t* data, uint32_t length,
                                     uint32_t* transferred, uint32_t timeoutMs);
  // Vendor request from the device (request type 0xC0).
  virtual bool readVendorRequest(uint8_t request, uint16_t wValue, uint16_t wIndex, uint8_t* data, uint32_t length,
                                 uint32_t* transferred, uint32_t timeoutMs);
  // Same shape as bulkTransfer; no transport performs it.
  virtual bool alternateTransfer(uint8_t endpoint, uint8_t* data, uint32_t length, uint32_t* transferred,
                                 uint32_t timeoutMs) = 0;
  // Blocking bulk transfer; bit 7 of the endpoint set reads from the device.
  virtual bool bulkTransfer(uint8_t endpoint, uint8_t* data, uint32_t length, uint32_t* transferred,
                            uint32_t timeoutMs) = 0;

  virtual bool isAsynchronousTransferSupported() const = 0;
  // True while an asynchronous transfer started on exactly this endpoint is
  // pending.
  virtual bool isEndpointBusy(uint8_t endpoint) = 0;
  // True when an asynchronous transfer of this object is pending on an IN
  // endpoint (bit 7 set) and in is set, or on an OUT endpoint and out is set.
  virtual bool hasPendingTransfer(bool in, bool out) = 0;
  // Waits until hasPendingTransfer(in, out) is false: true at once when
  // nothing is pending; false with 17 when the time runs out. Call it without
  // holding the transfer's lock: the completions need it to wake the wait.
  virtual bool waitForPendingTransfers(uint64_t timeoutMs, bool in, bool out);
  // Starts a bulk transfer and returns; data stays valid until the
  // completion, which reaches the callbacks as onAsynchronousTransferDone.
  virtual bool startAsynchronousTransfer(uint8_t endpoint, uint8_t* data, uint32_t length, uint32_t timeoutMs) = 0;
  // Aborts what is pending on that endpoint; the transfers complete with 61.
  virtual bool abortTransfer(uint8_t endpoint) = 0;

  // The identity of the device descriptor.
  virtual uint32_t getProductId() const = 0;
  virtual uint32_t getVendorId() const = 0;
  // bcdDevice; the maker's devices put their firmware version there.
  virtual uint32_t getDeviceRelease() const = 0;
  // The path that identifies the device on its bus.
  virtual std::string getPath() const = 0;
  virtual std::string getUsbDescriptorProductName() = 0;
  virtual std::string getSerialNumber() = 0;
  // The serial text read as a hexadecimal number ("00A1" gives 161); ok,
  // when not null, tells whether anything could be read. Records no error.
  virtual uint32_t getSerialNumberValue(bool* ok);

  void addReference();
  // Gives one reference back; deleted, when not null, tells whether this
  // release destroyed the object. The destroying release is the last use of
  // the object by anyone.
  void releaseReference(bool* deleted = nullptr);

  // Called by the transport when an asynchronous transfer completed, on its
  // completion thread, after the transfer stopped counting as pending: calls
  // every callback, then wakes the pending waits when nothing is left.
  void notifyAsynchronousTransferDone(uint8_t endpoint, KVR_ErrorCode error, uint32_t transferred);

  // Whether this pipe leads to the given device: same vendor and product id,
  // and an empty serial, the same serial text, or both serials read as the
  // same non-zero hexadecimal number (leading zeros and case aside).
  bool isSameDevice(uint32_t vendorId, uint32_t productId, const std::string& serial);

  // Whether the bus closes the device built on this pipe when the device is
  // reported removed; true at construction. A device clears it around a
  // restart it causes itself.
  bool isCloseDeviceOnRemoval() const { return m_closeDeviceOnRemoval.load(); }
  void setCloseDeviceOnRemoval(bool on) { m_closeDeviceOnRemoval.store(on); }

  // Marks the device as gone (unplugged or re-enumerated), once and for
  // ever, and wakes every waitForLeft; called by the bus.
  void setLeft();
  // True once setLeft ran, at once when it already did; false with 17 when
  // the time runs out first.
  bool waitForLeft(uint32_t timeoutMs);

  // Waits until no call of the callbacks is in progress; false with 17 when
  // the time runs out.
  bool waitForCallbacksIdle(uint64_t timeoutMs);

  // Through the callbacks manager; a device adds itself when it takes the
  // pipe and removes itself when it drops it.
  void addAsynchronousTransferCallback(AsynchronousTransferCallback* callback);
  void removeAsynchronousTransferCallback(AsynchronousTransferCallback* callback);

 private:
  std::atomic<uint32_t> m_referenceCount{1};
  KVR_ListenerManager<AsynchronousTransferCallback> m_callbacks;
  std::atomic<bool> m_closeDeviceOnRemoval{true};
  // With its own lock, not the transfer's: a completion must not wait for a
  // blocking transfer of another thread before it can wake the waiters.
  KVR_WaitCondition m_pendingDone;
  KVR_Mutex m_pendingDoneLock{KVR_Mutex::Mode0};
  bool m_left = false;  // guarded by m_leftLock
  KVR_WaitCondition m_leftCondition;
  KVR_Mutex m_leftLock{KVR_Mutex::Mode0};
  uint32_t m_callbacksRunning = 0;  // guarded by m_callbackLock
  KVR_WaitCondition m_callbacksIdle;
  KVR_Mutex m_callbackLock{KVR_Mutex::Mode0};
};

#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "KVR_LibUsbEvents.h"
#include "zel/usb/KVR_UsbBackend.h"
#include "kavrone/runtime/KVR_WaitCondition.h"
#include "kavrone/zel/usb/KVR_UsbTransfert.h"

// The pipe to one device of a libusb bus. open() opens the device, lets the
// system detach its own driver and claims interface 0; the identity comes
// from the device descriptor the system cached at enumeration. Control and
// bulk transfers block for at most their time-out (milliseconds of the
// library clock, 0 for none). Asynchronous bulk transfers complete on the
// bus's event thread, which calls notifyAsynchronousTransferDone; each one
// holds a reference to the pipe and a place among the bus's transfers in
// flight until then.
//
// Failures, besides those of KVR_UsbTransfert: the backend's results as
// KVR_UsbResultError maps them, 28 for a length the call cannot carry, 29 for
// an open while the previous close still waits for transfers in flight.
//
// Nothing the backend may still write into is freed early: abortTransfer
// cancels each pending transfer of the endpoint, which then ends on the
// event thread with 61; close cancels all of them and waits (at most
// CloseWaitMs) for their completions and callbacks. On the event thread, or
// when the wait runs out, close does not wait: the handle is closed by the
// completion of the last transfer in flight.
//
// Threads: every operation may be called from any thread and holds the
// transfer's lock. The completion bookkeeping on the event thread takes only
// the short lock of the pending list, never the transfer's lock (only the
// base class's final wake of waitForPendingTransfers takes it). Call close
// without holding the transfer's lock: a completion callback may need it.
class KVR_LibUsbTransfert : public virtual KVR_Object, public KVR_UsbTransfert {
 public:
  static constexpr uint64_t CloseWaitMs = 10000;
  static constexpr uint16_t LanguageEnglishUs = 0x0409;

  // A closed pipe to the listed device; events is the bus's event thread
  // (null: no asynchronous transfers).
  KVR_LibUsbTransfert(KVR_UsbBackend& backend, KVR_LibUsbEvents* events, const KVR_UsbDeviceInfo& device);
  ~KVR_LibUsbTransfert() override;

  bool open() override;
  void close() override;
  bool isOpen() const override;

  bool controlTransfer(uint8_t requestType, uint8_t request, uint16_t wValue, uint16_t wIndex, uint8_t* data,
                       uint32_t length, uint32_t* transferred, uint32_t timeoutMs) override;
  bool writeControlTransfert(uint8_t request, uint16_t wValue, uint16_t wIndex, uint8_t* data, uint32_t length,
                             uint32_t* transferred, uint32_t timeoutMs) override;
  bool readVendorRequest(uint8_t request, uint16_t wValue, uint16_t wIndex, uint8_t* data, uint32_t length,
                         uint32_t* transferred, uint32_t timeoutMs) override;
  // No transport performs it: false, no error recorded.
  bool alternateTransfer(uint8_t endpoint, uint8_t* data, uint32_t length, uint32_t* transferred,
                         uint32_t timeoutMs) override;
  bool bulkTransfer(uint8_t endpoint, uint8_t* data, uint32_t length, uint32_t* transferred,
                    uint32_t timeoutMs) override;

  bool isAsynchronousTransferSupported() const override { return m_events != nullptr; }
  bool isEndpointBusy(uint8_t endpoint) override;
  bool hasPendingTransfer(bool in, bool out) override;
  bool startAsynchronousTransfer(uint8_t endpoint, uint8_t* data, uint32_t length, uint32_t timeoutMs) override;
  bool abortTransfer(uint8_t endpoint) override;

  uint32_t getProductId() const override { return m_device.productId(); }
  uint32_t getVendorId() const override { return m_device.vendorId(); }
  uint32_t getDeviceRelease() const override { return m_device.deviceRelease(); }
  std::string getPath() const override { return m_path; }
  // The string descriptors in US English; empty with 18 when closed.
  std::string getUsbDescriptorProductName() override;
  // Cut at its first NUL.
  std::string getSerialNumber() override;

  // open, then close again: whether the device can be opened (the identity
  // is known from the listing already).
  bool openAndReadIdentity();

  // The text of a string descriptor of which read bytes came: the UTF-16
  // units after the two-byte header, as many as bLength and the bytes read
  // both hold, as UTF-8.
  static std::string decodeStringDescriptor(const uint8_t* bytes, int read);

 protected:
  // For a transport built on this pipe: its backend, and the open handle
  // (null when closed; with the transfer's lock).
  KVR_UsbBackend& backend() const { return m_backend; }
  void* openHandle() const { return m_handle; }

 private:
  struct Pending;
  // With m_pendingLock: the list of transfers in flight, and the records
  // kept for the next ones.
  void link(Pending* pending);
  void unlink(Pending* pending);
  Pending* takeRecord();
  void recycle(Pending* pending);

  bool checkOpen(const char* caller);
  bool controlCall(const char* caller, uint8_t requestType, uint8_t request, uint16_t wValue, uint16_t wIndex,
                   uint8_t* data, uint32_t length, uint32_t* transferred, uint32_t timeoutMs);
  std::string readString(uint8_t index, bool cutAtNul);
  // Records the mapped error of a failed backend call and gives false.
  static bool failWith(int result, const std::string& message);
  void closeHandle(void* handle);
  static void onCompletion(KVR_UsbAsynchronousRequest* request);
  void complete(Pending* pending);
  bool waitDrained(uint64_t limitMs);

  KVR_UsbBackend& m_backend;
  KVR_LibUsbEvents* m_events;
  const KVR_UsbDeviceInfo m_device;
  const std::string m_path;
  void* m_handle = nullptr;  // with the transfer's lock

  // Guarded by m_pendingLock: the asynchronous transfers in flight, in start
  // order (a list through the records themselves); the records of finished
  // transfers, kept for the next ones so that a stream of frames allocates
  // nothing once it runs (at most as many as were ever in flight together);
  // the completions delivering their callbacks; the handle a close took away
  // while transfers were still in flight, and whether the completion of the
  // last one closes it (otherwise the waiting close does).
  KVR_Mutex m_pendingLock{KVR_Mutex::Mode0};
  Pending* m_firstPending = nullptr;
  Pending* m_lastPending = nullptr;
  Pending* m_spareRecords = nullptr;
  uint32_t m_completing = 0;
  void* m_closingHandle = nullptr;
  bool m_closeByLastCompletion = false;
  KVR_WaitCondition m_drained;
};

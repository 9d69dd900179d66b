#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kavrone/runtime/KVR_ErrorCode.h"

// Results of the backend's calls, with libusb's own values (the libusb
// backend checks that they agree), so that the one translation into library
// codes below serves every backend.
enum KVR_UsbResult : int {
  KVR_UsbResult_Success = 0,
  KVR_UsbResult_Io = -1,
  KVR_UsbResult_InvalidParam = -2,
  KVR_UsbResult_Access = -3,
  KVR_UsbResult_NoDevice = -4,
  KVR_UsbResult_NotFound = -5,
  KVR_UsbResult_Busy = -6,
  KVR_UsbResult_Timeout = -7,
  KVR_UsbResult_Overflow = -8,
  KVR_UsbResult_Pipe = -9,
  KVR_UsbResult_Interrupted = -10,
  KVR_UsbResult_NoMem = -11,
  KVR_UsbResult_NotSupported = -12,
  KVR_UsbResult_Other = -99,
};

// How an asynchronous transfer ended, with libusb's values.
enum KVR_UsbTransferStatus : int {
  KVR_UsbTransferStatus_Completed = 0,
  KVR_UsbTransferStatus_Error = 1,
  KVR_UsbTransferStatus_TimedOut = 2,
  KVR_UsbTransferStatus_Cancelled = 3,
  KVR_UsbTransferStatus_Stall = 4,
  KVR_UsbTransferStatus_NoDevice = 5,
  KVR_UsbTransferStatus_Overflow = 6,
};

// The library code of a failed call: TIMEOUT 17, PIPE 44, NO_DEVICE and
// NOT_FOUND 14, ACCESS 10, BUSY 16, IO 46, OVERFLOW 18, INTERRUPTED 30,
// NO_MEM 11, NOT_SUPPORTED 19, INVALID_PARAM 28, anything else 1; success 0.
KVR_ErrorCode KVR_UsbResultError(int result);
// The library code of an ended asynchronous transfer: completed 0, TIMED_OUT
// 17, STALL 44, NO_DEVICE 14, CANCELLED 61, OVERFLOW 18, ERROR (and anything
// unknown) 46.
KVR_ErrorCode KVR_UsbTransferStatusError(int status);

// One device present on the system, as the backend lists it. The device
// handle is the backend's own reference to that enumeration of the device
// (a re-enumerated device is another one); the object it points to lives as
// long as a copy of the handle does.
struct KVR_UsbDeviceInfo {
  std::shared_ptr<void> device;
  // The standard device descriptor as the system cached it at enumeration.
  std::array<uint8_t, 18> descriptor{};
  uint8_t busNumber = 0;
  // The ports from the root hub down; empty when the system could not tell.
  std::vector<uint8_t> portNumbers;
  uint8_t address = 0;

  uint16_t vendorId() const { return static_cast<uint16_t>(descriptor[8] | descriptor[9] << 8); }
  uint16_t productId() const { return static_cast<uint16_t>(descriptor[10] | descriptor[11] << 8); }
  uint16_t deviceRelease() const { return static_cast<uint16_t>(descriptor[12] | descriptor[13] << 8); }
};

// The path of a device on the libusb buses, "USB#VID_6244&PID_0481#BUS001&
// PORT1.4&ADDR007": ids in upper-case hexadecimal, bus and address in three
// decimal digits, the ports joined by dots ("0" when unknown). The address
// changes when the device re-enumerates, so a re-enumerated device has a new
// path.
std::string KVR_UsbDevicePath(const KVR_UsbDeviceInfo& info);

// One asynchronous bulk transfer handed to the backend. The submitter owns
// the request and keeps it, and the data, alive until the callback ran and
// the request was released (releaseAsynchronous); the backend fills status
// and transferred before calling the callback on the thread that handles
// the events.
struct KVR_UsbAsynchronousRequest {
  using Callback = void (*)(KVR_UsbAsynchronousRequest* request);

  void* handle = nullptr;
  uint8_t endpoint = 0;
  uint8_t* data = nullptr;
  uint32_t length = 0;
  uint32_t timeoutMs = 0;  // real milliseconds; 0 waits for ever
  Callback callback = nullptr;
  void* user = nullptr;

  int status = KVR_UsbTransferStatus_Completed;
  uint32_t transferred = 0;
  // The backend's own record of the transfer, from submit to release.
  void* backendRecord = nullptr;
};

// Arrivals and departures of devices, called on the thread that handles the
// events. It must not block nor call the backend: it only takes note.
class KVR_UsbHotplugListener {
 public:
  virtual ~KVR_UsbHotplugListener() = default;
  virtual void onUsbDeviceHotplug(const KVR_UsbDeviceInfo& info, bool arrived) = 0;
};

// The few operations of the system's USB stack that the Linux transports
// need, in libusb's terms (open handles are void*, results KVR_UsbResult).
// libusb is the real one; the tests run the transports on a scripted one.
//
// Threads: every call may come from any thread. handleEvents runs the
// completions and the hot-plug notices on the calling thread; the library
// calls it from one thread only.
class KVR_UsbBackend {
 public:
  virtual ~KVR_UsbBackend() = default;

  // The devices present now.
  virtual int listDevices(std::vector<KVR_UsbDeviceInfo>& devices) = 0;

  virtual int open(const std::shared_ptr<void>& device, void** handle) = 0;
  // Lets the system detach its own driver while the interface is claimed.
  virtual int setAutoDetachKernelDriver(void* handle, bool on) = 0;
  virtual int claimInterface(void* handle, int interfaceNumber) = 0;
  virtual int releaseInterface(void* handle, int interfaceNumber) = 0;
  virtual void close(void* handle) = 0;
  virtual int resetDevice(void* handle) = 0;

  // Time-outs in real milliseconds, 0 for none. Answers the bytes moved
  // (control, string) or a negative result.
  virtual int controlTransfer(void* handle, uint8_t requestType, uint8_t request, uint16_t wValue, uint16_t wIndex,
                              uint8_t* data, uint16_t length, uint32_t timeoutMs) = 0;
  // transferred receives the bytes moved, also when the call fails.
  virtual int bulkTransfer(void* handle, uint8_t endpoint, uint8_t* data, int length, int* transferred,
                           uint32_t timeoutMs) = 0;
  virtual int getStringDescriptor(void* handle, uint8_t index, uint16_t languageId, uint8_t* data, int length) = 0;

  virtual int submitAsynchronous(KVR_UsbAsynchronousRequest* request) = 0;
  // The transfer still ends through its callback, with the cancelled status
  // unless it had completed already.
  virtual int cancelAsynchronous(KVR_UsbAsynchronousRequest* request) = 0;
  // Frees the backend's record, after the callback ran or a failed submit.
  virtual void releaseAsynchronous(KVR_UsbAsynchronousRequest* request) = 0;

  // Waits for and runs what the system reports: completions and hot-plug
  // notices. interruptEvents makes a running or the next call return.
  virtual int handleEvents() = 0;
  virtual void interruptEvents() = 0;

  virtual bool hasHotplug() const = 0;
  virtual int registerHotplug(uint16_t vendorId, KVR_UsbHotplugListener* listener, int* registration) = 0;
  virtual void deregisterHotplug(int registration) = 0;
};

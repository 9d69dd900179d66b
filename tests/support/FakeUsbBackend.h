#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "zel/usb/KVR_UsbBackend.h"

// One control request as the fake device received it.
struct FakeUsbSetup {
  uint8_t requestType = 0;
  uint8_t request = 0;
  uint16_t wValue = 0;
  uint16_t wIndex = 0;
  uint16_t wLength = 0;
  uint32_t timeoutMs = 0;

  // The eight bytes of the setup packet.
  std::vector<uint8_t> bytes() const;
};

// A scripted device of the fake backend. The test sets its answers before it
// is used; the backend reads them under its own lock.
struct FakeUsbDevice {
  KVR_UsbDeviceInfo info;  // info.device points back to this object
  bool present = true;     // false: every call fails with NO_DEVICE
  int openResult = KVR_UsbResult_Success;
  // The results of the next opens, in turn; then openResult.
  std::deque<int> nextOpenResults;
  int resetResult = KVR_UsbResult_Success;
  int claimResult = KVR_UsbResult_Success;
  // The bytes of the string descriptors by index, as the device sends them;
  // the backend answers at most the length asked.
  std::map<uint8_t, std::vector<uint8_t>> strings;
  // A control request: the bytes moved or a negative result. The default
  // answers every byte asked (zeros for an IN request).
  std::function<int(const FakeUsbSetup&, uint8_t* data)> onControl;
  // A blocking bulk transfer: the result; transferred set by the script.
  // The default moves every byte.
  std::function<int(uint8_t endpoint, uint8_t* data, int length, int* transferred)> onBulk;
};

// A backend over scripted devices, for the libusb transports' tests.
// Asynchronous transfers stay in flight until the test completes them (or a
// cancel does, unless cancels are held); their completions, and the hot-plug
// notices the test raises, run on the thread that calls handleEvents, as
// libusb runs them. It checks the rules of libusb that the transports must
// keep and counts each breach: a transfer released while in flight, a handle
// closed with transfers in flight, a call on a closed handle.
//
// Threads: every operation may be called from any thread; no lock is held
// while a completion or a notice runs.
class FakeUsbBackend : public KVR_UsbBackend {
 public:
  FakeUsbBackend() = default;
  ~FakeUsbBackend() override;

  // A device listed from now on.
  std::shared_ptr<FakeUsbDevice> addDevice(uint16_t vendorId, uint16_t productId, uint16_t release,
                                           uint8_t busNumber = 1, std::vector<uint8_t> ports = {1, 4},
                                           uint8_t address = 7);
  // The device drops off: unlisted, every call fails with NO_DEVICE and what
  // is in flight ends with NO_DEVICE.
  void removeDevice(const std::shared_ptr<FakeUsbDevice>& device);

  // Results of the next submits (then success), and whether cancels end the
  // transfer (true) or are only noted until the test completes it.
  void failNextSubmit(int result);
  void setCancelEnds(bool on);
  void setHotplugSupported(bool on);

  // Ends the oldest transfer in flight, or all of them, with the status and
  // the bytes given (all those asked when transferred < 0).
  bool completeOldest(int status = KVR_UsbTransferStatus_Completed, int transferred = -1);
  void completeAll(int status = KVR_UsbTransferStatus_Completed);
  // A hot-plug notice to the registered listener.
  void raiseHotplug(const std::shared_ptr<FakeUsbDevice>& device, bool arrived);
  // Waits (in real time, bounded) until nothing is queued for the event
  // thread and no completion or notice runs; true when it got there.
  bool waitIdle();
  // Waits (in real time, bounded) until that many handles are open; true
  // when it got there. A handle a completion let go of is closed by the
  // event thread after its event handling returns, so after waitIdle.
  bool waitOpenHandles(size_t count);

  size_t inFlight() const;
  size_t submits() const;
  size_t cancels() const;
  // Device resets asked on live handles.
  size_t resets() const;
  size_t openHandles() const;
  size_t breaches() const;
  // Backend records of asynchronous transfers not given back yet.
  size_t unreleased() const;
  std::vector<FakeUsbSetup> controlLog() const;
  std::vector<uint16_t> stringLanguages() const;
  bool autoDetachSet() const;
  std::vector<int> claimedInterfaces() const;

  int listDevices(std::vector<KVR_UsbDeviceInfo>& devices) override;
  int open(const std::shared_ptr<void>& device, void** handle) override;
  int setAutoDetachKernelDriver(void* handle, bool on) override;
  int claimInterface(void* handle, int interfaceNumber) override;
  int releaseInterface(void* handle, int interfaceNumber) override;
  void close(void* handle) override;
  int resetDevice(void* handle) override;
  int controlTransfer(void* handle, uint8_t requestType, uint8_t request, uint16_t wValue, uint16_t wIndex,
                      uint8_t* data, uint16_t length, uint32_t timeoutMs) override;
  int bulkTransfer(void* handle, uint8_t endpoint, uint8_t* data, int length, int* transferred,
                   uint32_t timeoutMs) override;
  int getStringDescriptor(void* handle, uint8_t index, uint16_t languageId, uint8_t* data, int length) override;
  int submitAsynchronous(KVR_UsbAsynchronousRequest* request) override;
  int cancelAsynchronous(KVR_UsbAsynchronousRequest* request) override;
  void releaseAsynchronous(KVR_UsbAsynchronousRequest* request) override;
  int handleEvents() override;
  void interruptEvents() override;
  bool hasHotplug() const override;
  int registerHotplug(uint16_t vendorId, KVR_UsbHotplugListener* listener, int* registration) override;
  void deregisterHotplug(int registration) override;

 private:
  struct Handle {
    std::shared_ptr<FakeUsbDevice> device;
    bool closed = false;
  };
  struct Record {
    KVR_UsbAsynchronousRequest* request;
    Handle* handle;
    bool cancelNoted = false;
  };
  struct Notice {
    KVR_UsbAsynchronousRequest* request = nullptr;  // a completion, or null for a hot-plug notice
    std::function<void()> run;
  };

  // With m_mutex held.
  Handle* live(void* handle);
  void finish(std::list<Record>::iterator record, int status, int transferred);

  mutable std::mutex m_mutex;
  std::condition_variable m_wake;
  std::condition_variable m_idle;
  std::vector<std::shared_ptr<FakeUsbDevice>> m_devices;
  std::list<std::unique_ptr<Handle>> m_handles;
  std::list<Record> m_inFlight;
  std::deque<Notice> m_ready;
  bool m_running = false;
  bool m_interrupted = false;
  std::deque<int> m_submitFailures;
  bool m_cancelEnds = true;
  bool m_hotplugSupported = true;
  std::thread::id m_eventThread;
  // Ended transfers whose callback has not run yet: still in flight for libusb.
  std::vector<KVR_UsbAsynchronousRequest*> m_awaitingCallback;
  size_t m_unreleased = 0;
  KVR_UsbHotplugListener* m_listener = nullptr;
  uint16_t m_hotplugVendor = 0;
  size_t m_submits = 0;
  size_t m_cancels = 0;
  size_t m_resets = 0;
  size_t m_breaches = 0;
  std::vector<FakeUsbSetup> m_controlLog;
  std::vector<uint16_t> m_stringLanguages;
  bool m_autoDetach = false;
  std::vector<int> m_claimed;
};

class SimFirmware;

// Lets the fake device answer its control requests and blocking bulk
// transfers with the simulated firmware (a request it does not know
// stalls), and gives it product and serial strings at the descriptor's
// indexes 2 and 3, so that the models of the device base run on the fake
// backend. The backend's lock serialises the firmware's calls.
void fakeUsbDeviceRunsFirmware(FakeUsbDevice& device, std::shared_ptr<SimFirmware> firmware,
                               const std::u16string& product, const std::u16string& serial);

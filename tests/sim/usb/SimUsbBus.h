#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>

#include "kavrone/zel/usb/KVR_ZelUsbBus.h"
#include "sim/usb/SimUsbHost.h"

// The USB bus over a simulated host: its enumeration and its searches list
// the host's present devices, and the host's arrival and removal notices
// become the bus's hot-plug jobs. Removal reporting can be switched off, as
// on a platform that tells no removals (awaited devices are then searched
// for); arrivals can be switched off too. The host's completion thread
// stands for the platform's notification thread (63).
//
// Threads: the switches and the hook are set before the notices they
// concern; the bus lives shorter than the host.
class SimUsbBus : public KVR_ZelUsbBus, private SimUsbHostListener {
 public:
  explicit SimUsbBus(SimUsbHost& host, bool removalReported = true);
  ~SimUsbBus() override;

  void setRemovalReported(bool on) { m_removalReported.store(on); }
  void setArrivalReported(bool on) { m_arrivalReported.store(on); }
  // Runs in fillUsbTransfert, with the bus mutex held by the enumeration:
  // after the present devices were handed to the pool, or with first set
  // before they are listed.
  void setFillHook(std::function<void()> hook, bool first = false);
  // The next enumerations stop after handing over the first device and
  // fail with this error (0: they succeed).
  void failFillWith(KVR_ErrorCode error) { m_fillError.store(error); }

  KVR_BusType getBusType() const override { return KVR_BusType_ZelUsb; }
  bool isRemovalReported() const override { return m_removalReported.load(); }
  bool checkCallingThread(KVR_Device* device, bool allowPlatformThread) override;
  KVR_UsbTransfert* findUsbTransfert(uint32_t vendorId, uint32_t productId, const std::string& serial) override;
  bool fillUsbTransfert() override;

 private:
  void onSimDeviceArrived(const std::string& path) override;
  void onSimDeviceLeft(const std::string& path) override;

  SimUsbHost& m_host;
  std::atomic<bool> m_removalReported;
  std::atomic<bool> m_arrivalReported{true};
  std::atomic<KVR_ErrorCode> m_fillError{KVR_Error_NoError};
  std::function<void()> m_fillHook;
  bool m_fillHookFirst = false;
  // Held by each notice while it runs; the destructor takes it to wait for
  // the one in progress.
  std::mutex m_noticeMutex;
  bool m_detached = false;
};

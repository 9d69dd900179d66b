#pragma once

#include <kavrone/runtime/KVR_Export.h>
#include <kavrone/wifi/KVR_WifiEsp82xx.h>

#include <cstdint>

class KVR_AtInterface;
class KVR_FirmwareManagementInterface;
class KVR_ZelUsbDevice;

// The Wi-Fi module driver bound to a USB device of the maker: the AT
// dialogue goes through the device's AT channel, and the four things the
// driver leaves to its device come from the device's own vendor requests:
// the module's state (0x48, wIndex 4), the restoration of the module's
// defaults (0x48, wIndex 3) and the network status (0x49). A refused request
// goes to the device's USB error handler, which may close the device.
class KVR_API KVR_ZelUsbEsp82xx : public KVR_WifiEsp82xx {
 public:
  // wIndex values of request 0x48 answered here.
  static constexpr uint16_t ModuleDefaults = 3;
  static constexpr uint16_t ModuleStateIndex = 4;
  static constexpr uint32_t RequestTimeoutMs = 1000;
  // The restoration's result reads -1 while the module works; polled this
  // often, for at most RestoreLimitMs of the library clock.
  static constexpr uint32_t RestorePollMs = 100;
  static constexpr uint32_t RestoreLimitMs = 60000;

  // channel: the device's AT channel; progress: the device's firmware facet,
  // told how a module reflash goes.
  KVR_ZelUsbEsp82xx(KVR_ZelUsbDevice* owner, KVR_AtInterface* channel, KVR_FirmwareManagementInterface* progress);
  ~KVR_ZelUsbEsp82xx() override;

  // 0, 1 or 2 as the device reads it; 0 for anything above, without a pipe
  // or when the device refused.
  uint32_t getModuleState() override;
  // The device restores the module's defaults: the AT channel stops, the
  // device's result is recorded as the calling thread's error (155 or more
  // as 1, with a warning line), and the module is initialised again. True
  // only when the device reported success and the module came back; 17 when
  // the result stays pending for RestoreLimitMs.
  bool resetModuleHardware() override;
  // The device's network status; a booting module whose initialisation
  // failed reads 500.
  bool getNetworkStatus(NetworkStatus& status) override;
  // The status the device reads from the module; 12 ("Device must be at
  // least partially opened") when the device does not communicate.
  bool pReadModuleStatus(NetworkStatus& status) override;

 protected:
  uint32_t pReadModuleState() override { return getModuleState(); }
  KVR_ZelUsbDevice* getUsbOwner() const { return m_usbOwner; }

 private:
  // One vendor IN request on the owner's pipe; false with 15 without a
  // pipe and 18 for a short answer.
  bool pReadRequest(uint8_t request, uint16_t index, uint8_t* data, uint32_t length);
  bool pReadStatusWord(NetworkStatus& status);
  // The restoration's result, polled while it reads -1.
  bool pReadRestoreResult(int32_t& result);

  KVR_ZelUsbDevice* const m_usbOwner;
};

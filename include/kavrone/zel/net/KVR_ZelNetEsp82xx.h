#pragma once

#include <kavrone/runtime/KVR_Export.h>
#include <kavrone/wifi/KVR_WifiEsp82xx.h>
#include <kavrone/zel/net/KVR_ZelNetConstant.h>

#include <cstdint>
#include <vector>

class KVR_FirmwareManagementInterface;
class KVR_ZelNetAt;
class KVR_ZelNetDevice;

// The Wi-Fi module driver bound to a network device of the maker: the AT
// dialogue goes through the device's AT tunnel (KVR_ZelNetAt). Two things
// differ from the driver: the access-point list is read with the module
// firmware's own commands "AT+QMTR_APL", "AT+QMTR_APG=%u" and "AT+QMTR_APF"
// (with the serial bridge switched on around them), and the module's link
// state, which only a USB device reads, is refused with 19. The module cannot
// be reflashed through this facet: the tunnel has no flash mode.
//
// The model supplies isCustomApListSupported, the network status and the
// hardware reset of the module.
class KVR_API KVR_ZelNetEsp82xx : public KVR_WifiEsp82xx, public KVR_ZelNetConstant {
 public:
  static constexpr uint32_t SendTimeoutMs = 5000;
  static constexpr uint32_t CountWaitMs = 15000;
  static constexpr uint32_t EntryWaitMs = 2000;
  static constexpr uint32_t FinishWaitMs = 2000;
  // The pause between two entries, which leaves the module time.
  static constexpr uint32_t EntryPauseMs = 20;

  // channel: the device's AT tunnel; progress: the device's firmware facet.
  KVR_ZelNetEsp82xx(KVR_ZelNetDevice* device, KVR_ZelNetAt* channel, KVR_FirmwareManagementInterface* progress);
  ~KVR_ZelNetEsp82xx() override;

  // Whether the module firmware has the list commands (the model's answer).
  virtual bool isCustomApListSupported() = 0;

  // The access points, strongest signal first, under the device's mutex for
  // the whole run: the device's readiness check and the Wi-Fi availability
  // (their errors), 19 without the list commands (nothing sent), then the
  // count, each entry (20 ms apart) and the closing command, n + 2 commands
  // and three bridge switches in all. A reply that holds its line but ends
  // in "ERROR" gives the driver's reply error (1); a bare "ERROR" holds no
  // line, so the wait for it runs out (17); a line that does not read or a
  // missing "OK" gives 105. On any failure the list stays empty and the
  // bridge is switched off.
  bool STA_scanAccessPoints(std::vector<AccessPointRecord>& list) override;

 protected:
  // Error 19 and 0 (so getModuleState too): only a USB device reads the
  // module's link state.
  uint32_t pReadModuleState() override;
  KVR_ZelNetDevice* getNetDevice() const { return m_device; }

 private:
  // Arms with expect, sends the command (5,000 ms) and waits; on a failed
  // send the reply state is reset. The accepted reply in reply.
  bool pListExchange(const std::string& command, const std::string& expect, uint32_t waitMs, std::string& reply);
  // The reply's error: the driver's "ERROR" classification.
  static bool pReplyRefused(const std::string& reply);
  bool pReadList(std::vector<AccessPointRecord>& records);

  KVR_ZelNetDevice* const m_device;
  KVR_ZelNetAt* const m_at;
};

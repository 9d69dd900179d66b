#pragma once

#include <kavrone/runtime/KVR_Export.h>
#include <kavrone/runtime/KVR_Object.h>
#include <kavrone/shows/KVR_ZelRtc.h>

class KVR_ZelUsbDevice;

// The clock facet of the maker's USB devices: the device's date and time over
// request 0x07 (8 bytes both ways: second, minute, hour, day of month, day of
// week, month, year - 2000 as a signed byte, 0). Time zone, daylight-saving
// rule, position and time server are the settings-backed ones of KVR_ZelRtc.
//
// Both clock calls hold the device mutex for their whole run and answer
// false without a request while the communication is not open; a failed
// transfer leaves its error as the calling thread's last error and goes to
// the device's USB error handler.
class KVR_API KVR_UsbRtc : public virtual KVR_Object, public virtual KVR_ZelRtc {
 public:
  // The device is not owned; it is also the KVR_ZelRtc owner.
  explicit KVR_UsbRtc(KVR_ZelUsbDevice* device);
  ~KVR_UsbRtc() override;

  // The day of year is set to 0 whenever the request was sent; the other
  // fields change only when it succeeded.
  bool getRtc(RtcData& time) override;
  // The year travels as the low 8 bits of year - 2000.
  bool setRtc(const RtcData& time) override;
  // The rule is always read as two fixed dates.
  int getDstRuleLevel() override { return 1; }

 protected:
  bool pIsOwnerConfigReady(bool force) override;

 private:
  KVR_ZelUsbDevice* m_device;
};

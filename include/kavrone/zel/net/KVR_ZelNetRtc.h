#pragma once

#include <kavrone/runtime/KVR_Export.h>
#include <kavrone/runtime/KVR_Object.h>
#include <kavrone/shows/KVR_ZelRtc.h>

class KVR_ZelNetDevice;

// The clock facet of the maker's network devices. The device's date and
// time cannot be read or set over the network: both calls fail with error 19
// and send nothing. Time zone, daylight-saving rule, position and time server
// are the settings-backed ones of KVR_ZelRtc, which the model builds on the
// same device (it is a virtual base: the model constructs it).
class KVR_API KVR_ZelNetRtc : public virtual KVR_Object, public virtual KVR_ZelRtc {
 public:
  // The device is not owned.
  explicit KVR_ZelNetRtc(KVR_ZelNetDevice* device);
  ~KVR_ZelNetRtc() override;

  // Error 19, nothing sent.
  bool getRtc(RtcData& time) override;
  bool setRtc(const RtcData& time) override;
  // The rule is always read as two fixed dates: getDstChange is refused.
  int getDstRuleLevel() override { return 1; }

 protected:
  // The device's isConfigReady.
  bool pIsOwnerConfigReady(bool force) override;

 private:
  KVR_ZelNetDevice* m_device;
};

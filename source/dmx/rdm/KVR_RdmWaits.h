#pragma once

// The RDM engine's fixed waits (the 1000 ms reply and ready waits, the
// 100 ms pause between attempts, the responder's response timer) run on a
// time scale that tests shorten, so they need not sleep for seconds.
class KVR_RdmWaits {
 public:
  // ms scaled by the current factor (at least 1 ms for a non-zero wait).
  static unsigned long long scaled(unsigned long long ms);
  // Factor in thousandths: 1000 (the default) is real time.
  static void setScalePerMille(unsigned int perMille);
};

#pragma once

// The socket layer's own fixed waits (the send-readiness wait of sendAll)
// run on a time scale that tests shorten, so they need not sleep for seconds.
class KVR_SocketWaits {
 public:
  // ms scaled by the current factor (at least 1 ms for a non-zero wait).
  static unsigned int scaled(unsigned int ms);
  // Factor in thousandths: 1000 (the default) is real time.
  static void setScalePerMille(unsigned int perMille);
};

#pragma once

#include <kavrone/runtime/KVR_Export.h>

class KVR_DmxSecuredBuffer;

// The output side of a DMX port.
class KVR_API KVR_DmxOut {
 public:
  // Sends one frame; false with the last error recorded when it is refused.
  virtual bool sendDmx(const KVR_DmxSecuredBuffer& frame) = 0;
  virtual ~KVR_DmxOut() = default;
};

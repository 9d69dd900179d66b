#pragma once

#include <kavrone/runtime/KVR_Export.h>

class KVR_DmxSecuredBuffer;

// The input side of a DMX port.
class KVR_API KVR_DmxIn {
 public:
  // Copies the last received frame into frame (resized to it).
  virtual bool receiveDmx(KVR_DmxSecuredBuffer& frame) = 0;
  virtual ~KVR_DmxIn() = default;
};

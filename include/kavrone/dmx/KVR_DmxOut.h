#pragma once

#include <kavrone/runtime/KVR_Export.h>

class KVR_DmxSecuredBuffer;

// The output side of a DMX port.
class KVR_API KVR_DmxOut {
 public:
  // Sends one frame; false with the last error recorded when it is refused.
  virtual bool sendDmx(const KVR_DmxSecuredBuffer& frame) = 0;
  // Asks the processor to fetch what the next sendDmx reads first; a sender
  // going through many outputs calls it one output ahead, while the current
  // send is in the system. It reads and changes nothing.
  virtual void prefetchForSend() const {}
  virtual ~KVR_DmxOut() = default;
};

#pragma once

#include <kavrone/runtime/KVR_Export.h>

#include <cstddef>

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
  // Outputs answering the same key (null: none) are of one transport and
  // device, and the first of a run of them can send their frames together.
  virtual const void* seriesKey() const { return nullptr; }
  // A sender with frames for several outputs in a row, outputs[0] being this
  // one: sends the frames of the leading outputs that answer this one's key
  // as that many sendDmx calls would, each output with its own result (a
  // frame refused or failed leaves its error as this thread's last error,
  // the next goes on), and answers how many outputs it took. 0 takes none:
  // the caller sends this frame through sendDmx. Here: 0.
  virtual size_t sendDmxSeries(KVR_DmxOut* const* outputs, const KVR_DmxSecuredBuffer* const* frames, size_t count) {
    (void)outputs;
    (void)frames;
    (void)count;
    return 0;
  }
  virtual ~KVR_DmxOut() = default;
};

#pragma once

#include <kavrone/dmx/KVR_DmxMerger.h>
#include <kavrone/dmx/KVR_DmxSecuredBuffer.h>

// Latest takes precedence over whole frames: the output is the complete last
// frame (values and size) of the sender that sent most recently; the frames
// of the other senders wait until their sender sends again. No timer ages a
// sender out. With no frame of the winner (none yet, or after clear) the
// output is the shared black-out frame of 512 zeros.
template <class Sender>
class KVR_DmxLtpMerger : public KVR_DmxMerger<Sender> {
 public:
  explicit KVR_DmxLtpMerger(unsigned int maxSenders = KVR_DmxMerger<Sender>::DefaultMaxSenders)
      : KVR_Object("KVR_DmxMerger"), KVR_DmxMerger<Sender>(maxSenders) {}
  ~KVR_DmxLtpMerger() override = default;

  const KVR_DmxSecuredBuffer& getMergedBuffer() const override {
    const KVR_DmxSecuredBuffer* frame = this->findFrame(m_lastSender);
    return frame ? *frame : KVR_DmxSecuredBuffer::blackOutDmxSecuredBuffer();
  }
  // The winner is remembered, but has no frame until it sends again.
  void clear() override { this->dropAllFrames(); }
  void setLastSender(const Sender& sender) override { m_lastSender = sender; }

 private:
  Sender m_lastSender{};
};

#pragma once

#include <kavrone/dmx/KVR_DmxInEvent.h>
#include <kavrone/dmx/KVR_DmxSecuredBuffer.h>
#include <kavrone/runtime/KVR_ApiObject.h>

#include <cstdint>
#include <map>

class KVR_Device;

// Combines the DMX frames that several senders send to one port into one
// output frame; the merge rule is the derived class's.
//
// The merger keeps the last frame of each sender, keyed by Sender (ordered by
// its operator<). It keeps at most getMaxSenders() of them: a frame from a
// new sender when the table is full drops the sender that has been silent
// the longest, so senders that come and go (or spoofed addresses) cannot grow
// the table without bound.
//
// No lock: the caller serialises merge, clear and reads of the output.
template <class Sender>
class KVR_DmxMerger : public KVR_ApiObject {
 public:
  static constexpr unsigned int DefaultMaxSenders = 64;

  // A limit of 0 is taken as 1.
  explicit KVR_DmxMerger(unsigned int maxSenders = DefaultMaxSenders)
      : KVR_Object("KVR_DmxMerger"), m_maxSenders(maxSenders == 0 ? 1 : maxSenders) {}
  ~KVR_DmxMerger() override = default;
  KVR_DmxMerger(const KVR_DmxMerger&) = delete;
  KVR_DmxMerger& operator=(const KVR_DmxMerger&) = delete;

  // From now on every merge passes the output to target (not owned; null
  // stops forwarding) with device and port.
  virtual void attach(KVR_DmxInEvent* target, KVR_Device* device, unsigned int port) {
    m_target = target;
    m_targetDevice = device;
    m_targetPort = port;
  }
  // The current output frame.
  virtual const KVR_DmxSecuredBuffer& getMergedBuffer() const = 0;
  // Forgets every sender's frame.
  virtual void clear() = 0;
  // Told after each merge which sender sent last.
  virtual void setLastSender(const Sender& sender) = 0;

  // Stores frame (size and values) as sender's last frame, lets the rule see
  // the sender, and forwards the output to the attached target.
  void merge(const Sender& sender, const KVR_DmxSecuredBuffer& frame) {
    auto found = m_frames.find(sender);
    if (found == m_frames.end()) {
      if (m_frames.size() >= m_maxSenders) dropLongestSilent();
      found = m_frames.emplace(sender, Entry()).first;
    }
    found->second.frame = frame;
    found->second.heard = ++m_heardCount;
    setLastSender(sender);
    // The target stores the output and calls its callbacks on this thread.
    if (m_target) m_target->dmxReceived(m_targetDevice, m_targetPort, 0, getMergedBuffer());
  }

  unsigned int getMaxSenders() const { return m_maxSenders; }

 protected:
  // The sender's last frame, or null when the merger holds none.
  const KVR_DmxSecuredBuffer* findFrame(const Sender& sender) const {
    // An empty table needs no look-up (nor the comparisons of a sender that
    // is no address yet).
    if (m_frames.empty()) return nullptr;
    auto found = m_frames.find(sender);
    return found == m_frames.end() ? nullptr : &found->second.frame;
  }
  void dropAllFrames() { m_frames.clear(); }

 private:
  struct Entry {
    KVR_DmxSecuredBuffer frame{512};
    uint64_t heard = 0;  // value of m_heardCount at the sender's last frame
  };

  void dropLongestSilent() {
    auto oldest = m_frames.begin();
    for (auto it = m_frames.begin(); it != m_frames.end(); ++it) {
      if (it->second.heard < oldest->second.heard) oldest = it;
    }
    if (oldest != m_frames.end()) m_frames.erase(oldest);
  }

  KVR_DmxInEvent* m_target = nullptr;
  KVR_Device* m_targetDevice = nullptr;
  unsigned int m_targetPort = 0;
  std::map<Sender, Entry> m_frames;
  uint64_t m_heardCount = 0;
  unsigned int m_maxSenders;
};

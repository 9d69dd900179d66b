#include "kavrone/dmx/rdm/KVR_Rdm.h"
#include "kavrone/dmx/rdm/KVR_RdmFixture.h"
#include "kavrone/runtime/KVR_MutexLocker.h"
#include "runtime/KVR_Clock.h"
#include "runtime/KVR_Fail.h"

namespace {

constexpr uint64_t kBroadcast = 0xFFFFFFFFFFFFULL;
constexpr uint32_t kProgressTotal = 2147483647U;
constexpr unsigned int kBranchSends = 3;
constexpr unsigned int kMuteSends = 10;
// The wait for the answers to one discovery message.
constexpr unsigned long long kReplyWaitMs = 1000;
// How often one discovery accepts an answer from a responder it has already
// muted (a lost mute, a responder that answers twice) before it gives up on
// the line instead of asking the same range for ever.
constexpr unsigned int kMaxFoundAgain = 3;
// The frames and the time one discovery may use. A line that answers every
// branch with noise looks like colliding responders everywhere and would be
// split down to each of its 2^48 UIDs, ten mutes for each; these end it.
//
// Frames: in the worst placement, each of N responders needs its own path of
// splits from the whole range down to a single UID, 48 levels of one
// colliding branch (1 frame) and an empty half (3 frames), then up to ten
// mutes and the range asked again (3 frames): about 205 N. 250000 frames
// cover a thousand responders placed so; real lines, whose UIDs come in runs
// of a few manufacturers, need a small part of that.
constexpr uint32_t kDiscoveryFrameBudget = 250000;
// Time: a transport that never reports silence lets every empty range run
// into three one-second waits. The worst placement of 300 responders (pairs
// that differ in their last bit only) then takes about five hours; a real
// line of a few hundred, well under one. A line of noise is given up on
// after eight.
constexpr uint64_t kDiscoveryTimeBudgetMs = 8ULL * 3600 * 1000;

}  // namespace

void KVR_Rdm::rdmClearFixtureStack() {
  for (KVR_RdmFixture* fixture : m_fixtureStack) delete fixture;
  m_fixtureStack.clear();
  m_uidMap.clear();
  m_fixtureCount = 0;
}

uint32_t KVR_Rdm::getFixtureCount() {
  return m_fixtureCount;
}

KVR_RdmFixture* KVR_Rdm::getFixture(uint32_t index) {
  return index < m_fixtureCount ? m_fixtureStack[index] : nullptr;
}

void KVR_Rdm::addRdmListener(RdmListerner* listener) {
  m_rdmListeners.addListener(listener);
}

void KVR_Rdm::removeRdmListener(RdmListerner* listener) {
  m_rdmListeners.removeListener(listener);
}

bool KVR_Rdm::pSendDiscoveryMessage(uint64_t destination, RdmPid pid, const std::vector<uint8_t>& data) {
  if (m_discoveryFrames >= kDiscoveryFrameBudget) {
    return KVR_FAIL(KVR_Error_KvrTimeout, "Rdm discovery used up its frames");
  }
  if (KVR_Clock::current().getElapsedMilliSeconds() - m_discoveryStartMs >= kDiscoveryTimeBudgetMs) {
    return KVR_FAIL(KVR_Error_KvrTimeout, "Rdm discovery used up its time");
  }
  ++m_discoveryFrames;
  RdmMessage message;
  std::vector<uint8_t> frame;
  m_replyState = Waiting;
  if (!pFillRequest(message, destination, DISCOVERY_COMMAND, pid, data) || !pEncode(message, frame)) return false;
  pExpectAnswerTo(message);
  if (sendRdmFrame(frame)) return true;
  pExpectNothing();
  return false;
}

bool KVR_Rdm::pUniqueBranch(uint64_t lower, uint64_t upper, RdmReplyState& state, uint64_t& uid) {
  std::vector<uint8_t> bounds;
  for (uint64_t bound : {lower, upper}) {
    for (int shift = 40; shift >= 0; shift -= 8) bounds.push_back(static_cast<uint8_t>(bound >> shift));
  }
  KVR_MutexLocker locker(m_replyMutex);
  for (unsigned int attempts = 0; attempts < kBranchSends;) {
    if (!pSendDiscoveryMessage(kBroadcast, DISC_UNIQUE_BRANCH, bounds)) return false;
    ++attempts;
    pWaitForReply(kReplyWaitMs);
    if (m_replyState != Waiting && m_replyState != NoReply) break;
  }
  pExpectNothing();
  state = m_replyState;
  uid = KVR_Uint64FromBytes(0, 0, m_replyBuffer[0], m_replyBuffer[1], m_replyBuffer[2], m_replyBuffer[3],
                            m_replyBuffer[4], m_replyBuffer[5]);
  return true;
}

bool KVR_Rdm::pMute(uint64_t uid, bool& muted) {
  muted = false;
  KVR_MutexLocker locker(m_replyMutex);
  for (unsigned int attempts = 0; attempts < kMuteSends;) {
    if (!pSendDiscoveryMessage(uid, DISC_MUTE, {})) return false;
    ++attempts;
    pWaitForReply(kReplyWaitMs);
    // Only the responder's own mute reply counts (any other answer was
    // dropped on arrival); a late discovery response, a damaged answer or a
    // failed transfer is asked again.
    if (m_replyState == Reply) break;
  }
  pExpectNothing();
  muted = m_replyState == Reply;
  return true;
}

bool KVR_Rdm::pUnMute() {
  KVR_MutexLocker locker(m_replyMutex);
  if (!pSendDiscoveryMessage(kBroadcast, DISC_UN_MUTE, {})) return false;
  // Nobody answers a broadcast: the wait only lets the line settle.
  pWaitForReply(kReplyWaitMs);
  pExpectNothing();
  return true;
}

void KVR_Rdm::pAddFixture(uint64_t uid) {
  KVR_RdmFixture* fixture = new KVR_RdmFixture(this, uid);
  ++m_fixtureCount;
  m_fixtureStack.push_back(fixture);
  m_uidMap[uid] = fixture;
}

void KVR_Rdm::pReportProgress(uint32_t value, bool force) {
  if (!force && value <= m_progressValue && m_progressTotal == kProgressTotal) return;
  m_rdmListeners.emit(&RdmListerner::onDiscoveryProgress, value, kProgressTotal, KVR_WString("Discoverry..."));
  m_progressValue = value;
  m_progressTotal = kProgressTotal;
}

bool KVR_Rdm::pTakeFound(uint64_t uid) {
  bool known = m_uidMap.count(uid) > 0;
  if (known && ++m_foundAgain[uid] > kMaxFoundAgain) {
    return KVR_FAIL(KVR_Error_KvrTimeout, "Rdm responder keeps answering after its mute");
  }
  bool muted = false;
  if (!pMute(uid, muted)) return false;
  if (!muted) {
    // It would answer every branch of its range again: stop here rather
    // than loop.
    return KVR_FAIL(KVR_Error_KvrTimeout, "Rdm responder never acknowledges its mute");
  }
  if (!known) pAddFixture(uid);
  return true;
}

bool KVR_Rdm::pSearch(uint64_t lower, uint64_t upper) {
  if (lower == upper) {
    bool muted = false;
    if (!pMute(lower, muted)) return false;
    if (muted && !m_uidMap.count(lower)) pAddFixture(lower);
  } else {
    RdmReplyState state = Waiting;
    uint64_t uid = 0;
    if (!pUniqueBranch(lower, upper, state, uid)) return false;
    // A single answer from outside the range asked is a damaged one.
    while (state == DiscoveryReply && uid >= lower && uid <= upper) {
      if (!pTakeFound(uid)) return false;
      if (!pUniqueBranch(lower, upper, state, uid)) return false;
    }
    if (state == DiscoveryReply || state == DiscoveryCollision) {
      // Responders still unmuted in the range answered together: halve it.
      uint64_t mid = lower + (upper - lower) / 2;
      if (!pSearch(lower, mid) || !pSearch(mid + 1, upper)) return false;
    }
  }
  pReportProgress(static_cast<uint32_t>(upper >> 17), false);
  return true;
}

bool KVR_Rdm::rdmDiscovery() {
  rdmClearFixtureStack();
  m_foundAgain.clear();
  m_discoveryFrames = 0;
  m_discoveryStartMs = KVR_Clock::current().getElapsedMilliSeconds();
  if (!pUnMute()) return false;
  m_progressValue = 0;
  m_progressTotal = kProgressTotal;
  pReportProgress(0, true);
  return pSearch(0, kBroadcast);
}

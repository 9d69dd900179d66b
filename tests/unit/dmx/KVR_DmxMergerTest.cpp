#include <gtest/gtest.h>

#include <vector>

#include "kavrone/dmx/KVR_DmxInEvent.h"
#include "kavrone/dmx/KVR_DmxLtpMerger.h"
#include "kavrone/dmx/KVR_DmxSecuredBuffer.h"
#include "kavrone/runtime/values/KVR_HostAddress.h"
#include "support/LogCapture.h"

namespace {

using Merger = KVR_DmxLtpMerger<KVR_HostAddress>;

KVR_HostAddress sender(unsigned int lastOctet) {
  return KVR_HostAddress(10, 0, 0, lastOctet);
}

// A frame of size slots, every one holding value.
KVR_DmxSecuredBuffer frameOf(unsigned int size, unsigned int value) {
  KVR_DmxSecuredBuffer frame(size);
  for (unsigned int i = 0; i < size; ++i) frame.setValue(i, value);
  return frame;
}

bool isBlackOut(const KVR_DmxSecuredBuffer& frame) {
  return frame == KVR_DmxSecuredBuffer(512);
}

// Whether the merger still holds a frame of that sender (it becomes the
// output when it is made the winner).
bool holdsFrameOf(Merger& merger, const KVR_HostAddress& address) {
  merger.setLastSender(address);
  return !isBlackOut(merger.getMergedBuffer());
}

class RecordingCallback : public KVR_DmxInEvent::DmxInEventCallBack {
 public:
  void onDmxIn(KVR_Device* device, unsigned int universe, unsigned int status,
               const KVR_DmxSecuredBuffer& frame) override {
    devices.push_back(device);
    universes.push_back(universe);
    statuses.push_back(status);
    frames.push_back(frame);
  }
  std::vector<KVR_Device*> devices;
  std::vector<unsigned int> universes;
  std::vector<unsigned int> statuses;
  std::vector<KVR_DmxSecuredBuffer> frames;
};

}  // namespace

TEST(DmxLtpMergerTest, OutputIsTheWholeLastFrameOfTheLatestSender) {
  LogCapture log;
  Merger merger;
  EXPECT_TRUE(isBlackOut(merger.getMergedBuffer()));

  const KVR_DmxSecuredBuffer x = frameOf(512, 11);
  const KVR_DmxSecuredBuffer y = frameOf(512, 22);
  merger.merge(sender(1), x);
  EXPECT_EQ(merger.getMergedBuffer(), x);
  merger.merge(sender(2), y);
  EXPECT_EQ(merger.getMergedBuffer(), y);
  merger.merge(sender(1), x);
  EXPECT_EQ(merger.getMergedBuffer(), x);

  // A shorter frame replaces the sender's frame with its own size.
  const KVR_DmxSecuredBuffer shortFrame = frameOf(24, 33);
  merger.merge(sender(1), shortFrame);
  EXPECT_EQ(merger.getMergedBuffer().getSize(), 24u);
  EXPECT_EQ(merger.getMergedBuffer(), shortFrame);

  // Only the address names a sender: another source port is the same one.
  KVR_HostAddress otherPort = sender(2);
  otherPort.setPort(0x1234);
  merger.merge(otherPort, frameOf(8, 44));
  merger.setLastSender(sender(2));
  EXPECT_EQ(merger.getMergedBuffer(), frameOf(8, 44));
  EXPECT_TRUE(log.errors.str().empty()) << log.errors.str();
}

TEST(DmxLtpMergerTest, ClearGivesBlackOutUntilTheNextFrame) {
  Merger merger;
  merger.merge(sender(1), frameOf(512, 11));
  merger.merge(sender(2), frameOf(512, 22));
  merger.clear();
  EXPECT_TRUE(isBlackOut(merger.getMergedBuffer()));
  EXPECT_FALSE(holdsFrameOf(merger, sender(1)));
  EXPECT_FALSE(holdsFrameOf(merger, sender(2)));

  merger.merge(sender(1), frameOf(100, 55));
  EXPECT_EQ(merger.getMergedBuffer(), frameOf(100, 55));
}

TEST(DmxLtpMergerTest, AttachedEventGetsOneFramePerMerge) {
  KVR_DmxInEvent event;
  RecordingCallback callback;
  event.addDmxInCallBack(&callback);
  KVR_Device* const device = reinterpret_cast<KVR_Device*>(0x1000);

  Merger merger;
  merger.attach(&event, device, 3);
  merger.merge(sender(1), frameOf(512, 11));
  merger.merge(sender(2), frameOf(16, 22));
  merger.merge(sender(1), frameOf(512, 11));

  ASSERT_EQ(callback.frames.size(), 3u);
  EXPECT_EQ(callback.frames[0], frameOf(512, 11));
  EXPECT_EQ(callback.frames[1], frameOf(16, 22));
  EXPECT_EQ(callback.frames[2], frameOf(512, 11));
  EXPECT_EQ(callback.devices, std::vector<KVR_Device*>(3, device));
  EXPECT_EQ(callback.universes, std::vector<unsigned int>(3, 3u));
  EXPECT_EQ(callback.statuses, std::vector<unsigned int>(3, 0u));
  KVR_DmxSecuredBuffer stored(1);
  ASSERT_TRUE(event.receiveDmx(stored));
  EXPECT_EQ(stored, frameOf(512, 11));

  merger.attach(nullptr, nullptr, 0);
  merger.merge(sender(2), frameOf(512, 22));
  EXPECT_EQ(callback.frames.size(), 3u);
  event.removeDmxInCallBack(&callback);
}

TEST(DmxLtpMergerTest, FullTableDropsTheSenderSilentTheLongest) {
  Merger merger(3);
  merger.merge(sender(1), frameOf(512, 1));
  merger.merge(sender(2), frameOf(512, 2));
  merger.merge(sender(3), frameOf(512, 3));
  merger.merge(sender(1), frameOf(512, 1));  // sender 2 is now the longest silent
  merger.merge(sender(4), frameOf(512, 4));

  EXPECT_EQ(merger.getMergedBuffer(), frameOf(512, 4));
  EXPECT_FALSE(holdsFrameOf(merger, sender(2)));
  for (unsigned int kept : {1u, 3u, 4u}) {
    EXPECT_TRUE(holdsFrameOf(merger, sender(kept))) << kept;
    EXPECT_EQ(merger.getMergedBuffer(), frameOf(512, kept));
  }

  // A dropped sender that comes back is a new sender again.
  merger.merge(sender(2), frameOf(512, 2));
  EXPECT_EQ(merger.getMergedBuffer(), frameOf(512, 2));
}

TEST(DmxLtpMergerTest, SpoofedSendersKeepTheTableBounded) {
  Merger merger;
  const unsigned int limit = merger.getMaxSenders();
  ASSERT_EQ(limit, Merger::DefaultMaxSenders);
  const unsigned int total = 1000;
  for (unsigned int i = 0; i < total; ++i) merger.merge(KVR_HostAddress(0x0A000000u + i), frameOf(4, 1 + i % 250));

  unsigned int held = 0;
  for (unsigned int i = 0; i < total; ++i) {
    const bool holds = holdsFrameOf(merger, KVR_HostAddress(0x0A000000u + i));
    EXPECT_EQ(holds, i >= total - limit) << i;
    held += holds ? 1 : 0;
  }
  EXPECT_EQ(held, limit);
}

TEST(DmxLtpMergerTest, LimitOfZeroKeepsTheLatestSender) {
  Merger merger(0);
  EXPECT_EQ(merger.getMaxSenders(), 1u);
  merger.merge(sender(1), frameOf(512, 1));
  merger.merge(sender(2), frameOf(512, 2));
  EXPECT_EQ(merger.getMergedBuffer(), frameOf(512, 2));
  EXPECT_FALSE(holdsFrameOf(merger, sender(1)));
}

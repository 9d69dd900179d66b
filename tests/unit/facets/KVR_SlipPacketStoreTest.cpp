#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "facets/KVR_SlipPacketStore.h"

namespace {

std::vector<uint8_t> packet(uint8_t tag, size_t size) {
  return std::vector<uint8_t>(size, tag);
}

TEST(KVR_SlipPacketStoreTest, QueueIsBoundedAndTheOldestPacketsGiveWay) {
  KVR_SlipPacketStore store;
  const size_t quarter = KVR_SlipPacketStore::MaxQueuedBytes / 4;
  for (uint8_t tag = 1; tag <= 6; ++tag) store.push(packet(tag, quarter));
  // Four quarters fit: packets 1 and 2 made room for 5 and 6.
  std::vector<uint8_t> taken;
  for (uint8_t expected = 3; expected <= 6; ++expected) {
    ASSERT_TRUE(store.take(taken));
    EXPECT_EQ(taken, packet(expected, quarter));
  }
  EXPECT_FALSE(store.take(taken));

  // The bound counts what is still queued: taking frees room again.
  store.push(packet(7, quarter * 3));
  ASSERT_TRUE(store.take(taken));
  store.push(packet(8, quarter * 3));
  ASSERT_TRUE(store.take(taken));
  EXPECT_EQ(taken, packet(8, quarter * 3));

  // A packet larger than the bound never enters and leaves the queue as it was.
  store.push(packet(9, 10));
  store.push(packet(10, KVR_SlipPacketStore::MaxQueuedBytes + 1));
  ASSERT_TRUE(store.take(taken));
  EXPECT_EQ(taken, packet(9, 10));
  EXPECT_FALSE(store.take(taken));

  store.push(packet(11, quarter));
  store.clear();
  EXPECT_FALSE(store.take(taken));
  for (uint8_t tag = 12; tag <= 15; ++tag) store.push(packet(tag, quarter));
  ASSERT_TRUE(store.take(taken));
  EXPECT_EQ(taken, packet(12, quarter));  // clear left no stale count behind
}

}  // namespace

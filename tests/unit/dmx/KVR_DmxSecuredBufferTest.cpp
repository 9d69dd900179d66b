#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <string>
#include <vector>

#include "kavrone/dmx/KVR_DmxSecuredBuffer.h"
#include "support/TestErrors.h"

namespace {

KVR_DmxSecuredBuffer ramp(unsigned int size) {
  KVR_DmxSecuredBuffer buffer(size);
  for (unsigned int i = 0; i < size; ++i) buffer.setValue(i, i);
  return buffer;
}

TEST(KVR_DmxSecuredBufferTest, SizesAndValues) {
  KVR_DmxSecuredBuffer buffer;
  ASSERT_EQ(buffer.getSize(), 512u);
  EXPECT_EQ(buffer, KVR_DmxSecuredBuffer(512));

  buffer.setValue(0, 300);
  EXPECT_EQ(buffer.getValue(0), 44u);
  buffer.setValue(511, 9);
  buffer.setSize(600);
  EXPECT_EQ(buffer.getValue(511), 9u);
  EXPECT_EQ(buffer.getValue(599), 0u);
  buffer.setSize(10);
  EXPECT_EQ(buffer.getSize(), 10u);
  EXPECT_EQ(buffer.getValue(0), 44u);

  KVR_DmxSecuredBuffer copy(buffer);
  copy.setValue(0, 1);
  EXPECT_EQ(buffer.getValue(0), 44u);
  KVR_DmxSecuredBuffer assigned(3);
  assigned = buffer;
  EXPECT_EQ(assigned, buffer);
}

// Every refused access records 23 and leaves the buffer as it was.
TEST(KVR_DmxSecuredBufferTest, OutOfBoundsAccessIsRefused) {
  const unsigned char bytes[64] = {1, 2, 3};
  unsigned char out[64] = {};
  const KVR_DmxSecuredBuffer small(24);
  struct Case {
    const char* name;
    std::function<void(KVR_DmxSecuredBuffer&)> access;
  };
  const std::vector<Case> cases = {
      {"setValue(512)", [](KVR_DmxSecuredBuffer& b) { b.setValue(512, 7); }},
      {"getValue(512)", [](KVR_DmxSecuredBuffer& b) { EXPECT_EQ(b.getValue(512), 0u); }},
      {"copyFrom(501, 12)", [&](KVR_DmxSecuredBuffer& b) { b.copyFrom(501, bytes, 12); }},
      {"copyFrom wrapping", [&](KVR_DmxSecuredBuffer& b) { b.copyFrom(0xFFFFFFF0u, bytes, 0x20); }},
      {"copyFrom(513 bytes)", [&](KVR_DmxSecuredBuffer& b) { b.copyFrom(bytes, 513); }},
      {"copyFrom(bigger buffer)",
       [&](KVR_DmxSecuredBuffer&) { KVR_DmxSecuredBuffer(24).copyFrom(KVR_DmxSecuredBuffer()); }},
      {"copyTo wrapping", [&](KVR_DmxSecuredBuffer& b) { b.copyTo(0xFFFFFFF0u, out, 0x20); }},
      {"copyTo(501, 12)", [&](KVR_DmxSecuredBuffer& b) { b.copyTo(501, out, 12); }},
      {"operator[](512)", [](KVR_DmxSecuredBuffer& b) { b[512] = 7; }},
      {"b + 512", [](KVR_DmxSecuredBuffer& b) { EXPECT_EQ((b + 512).getSize(), 512u); }},
      {"owner - 1", [](KVR_DmxSecuredBuffer& b) { EXPECT_EQ((b - 1).getSize(), 512u); }},
      {"view - too far", [](KVR_DmxSecuredBuffer& b) { EXPECT_EQ(((b + 4) - 5).getSize(), 508u); }},
      {"memcopy into small",
       [&](KVR_DmxSecuredBuffer& b) {
         KVR_DmxSecuredBuffer target(24);
         memcopy(target, b, 25);
         EXPECT_EQ(target, KVR_DmxSecuredBuffer(24));
       }},
      {"memcopy from small", [&](KVR_DmxSecuredBuffer&) { memcopy(out, small, 25); }},
      {"memcopy raw into", [&](KVR_DmxSecuredBuffer& b) { memcopy(b, static_cast<const void*>(bytes), 513); }},
  };
  for (const Case& c : cases) {
    KVR_DmxSecuredBuffer buffer = ramp(512);
    const KVR_DmxSecuredBuffer before = buffer;
    clearError();
    c.access(buffer);
    EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_OutOfBounds) << c.name;
    EXPECT_EQ(buffer, before) << c.name;
  }
  EXPECT_EQ(out[0], 0);
}

TEST(KVR_DmxSecuredBufferTest, CopiesInAndOut) {
  const unsigned char bytes[12] = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 11, 12};
  KVR_DmxSecuredBuffer buffer;
  clearError();
  buffer.copyFrom(500, bytes, 12);
  EXPECT_EQ(buffer.getValue(500), 9u);
  EXPECT_EQ(buffer.getValue(511), 12u);

  KVR_DmxSecuredBuffer small(24);
  small.setValue(23, 5);
  buffer.copyFrom(small);
  EXPECT_EQ(buffer.getSize(), 512u);
  EXPECT_EQ(buffer.getValue(23), 5u);
  EXPECT_EQ(buffer.getValue(500), 9u);

  unsigned char out[12] = {};
  buffer.copyTo(500, out, 12);
  EXPECT_EQ(out[11], 12);
  EXPECT_EQ(KVR_Object::getLastError(), 0);
}

TEST(KVR_DmxSecuredBufferTest, ComparesWithTolerance) {
  KVR_DmxSecuredBuffer a(4), b(4);
  a.setValue(1, 10);
  b.setValue(1, 12);
  EXPECT_NE(a, b);
  EXPECT_TRUE(a.isEqual(b, 2));
  b.setValue(1, 13);
  EXPECT_FALSE(a.isEqual(b, 2));
  EXPECT_FALSE(a.isEqual(KVR_DmxSecuredBuffer(5), 255));
  EXPECT_TRUE(KVR_DmxSecuredBuffer(0).isEqual(KVR_DmxSecuredBuffer(0), 0));
}

TEST(KVR_DmxSecuredBufferTest, ViewsLookIntoTheirOwner) {
  KVR_DmxSecuredBuffer buffer = ramp(512);
  KVR_DmxSecuredBuffer view = buffer + 10;
  ASSERT_EQ(view.getSize(), 502u);
  EXPECT_EQ(view.getValue(0), 10u);
  view.setValue(0, 99);
  EXPECT_EQ(buffer.getValue(10), 99u);
  EXPECT_EQ((view - 10).getSize(), 512u);
  EXPECT_EQ(((view + 5) - 15).getValue(0), 0u);

  // A copy of a view owns its values.
  KVR_DmxSecuredBuffer copy = view;
  copy.setValue(0, 1);
  EXPECT_EQ(buffer.getValue(10), 99u);
}

// Assignment from a buffer of the same size reuses the storage (a view into
// it sees the new values); another size, or a view on the left, takes new
// storage of its own.
TEST(KVR_DmxSecuredBufferTest, AssignmentKeepsStorageOfTheSameSize) {
  KVR_DmxSecuredBuffer buffer(512);
  KVR_DmxSecuredBuffer view = buffer + 3;
  buffer = ramp(512);
  EXPECT_EQ(view.getValue(0), 3u);
  EXPECT_EQ(buffer.getValue(511), 255u);

  // A view of the buffer's own storage, shifted: the values move as a copy.
  KVR_DmxSecuredBuffer shifted(509);
  shifted = buffer + 3;
  EXPECT_EQ(shifted.getValue(0), 3u);

  buffer = ramp(24);
  EXPECT_EQ(buffer.getSize(), 24u);
  EXPECT_EQ(buffer.getValue(23), 23u);

  KVR_DmxSecuredBuffer owner = ramp(512);
  owner.setValue(256, 42);
  KVR_DmxSecuredBuffer tail = owner + 256;
  tail = KVR_DmxSecuredBuffer(256);
  EXPECT_EQ(owner.getValue(256), 42u);
  tail.setValue(0, 7);
  EXPECT_EQ(owner.getValue(256), 42u);
  EXPECT_EQ(tail.getValue(0), 7u);
}

TEST(KVR_DmxSecuredBufferTest, ProxiesReadAndWrite) {
  KVR_DmxSecuredBuffer buffer(4);
  buffer[2] = 200;
  EXPECT_EQ(buffer.getValue(2), 200u);
  KVR_SecuredUint8_t bound = buffer[2];
  buffer.setValue(2, 7);
  EXPECT_TRUE(bound == 7);

  KVR_SecuredUint8_t five(static_cast<unsigned char>(5));
  EXPECT_FALSE(five != static_cast<unsigned char>(5));
  EXPECT_TRUE(five != static_cast<unsigned char>(6));
  EXPECT_FALSE(five == -1);
  EXPECT_TRUE(five != -1);
  EXPECT_TRUE(five == 5u);
  buffer[0] = five;
  EXPECT_EQ(buffer.getValue(0), 5u);
}

TEST(KVR_DmxSecuredBufferTest, TextForms) {
  KVR_DmxSecuredBuffer four(4);
  const unsigned int values[] = {0, 1, 2, 255};
  for (unsigned int i = 0; i < 4; ++i) four.setValue(i, values[i]);
  EXPECT_EQ(four.toString(2), "000 001\n002 255");
  EXPECT_EQ(four.toString(3), "000 001 002");
  EXPECT_EQ(four.toString(0), "000 001 002 255");
  EXPECT_EQ(four.toString(8), "000 001 002 255");
  EXPECT_EQ(KVR_DmxSecuredBuffer(0).toString(16), "");

  std::string text = KVR_DmxSecuredBuffer(512).toString(16);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 31);
  EXPECT_EQ(text.size(), 32u * 16 * 4 - 1);
  EXPECT_EQ(KVR_DmxSecuredBuffer(40).toString(32), KVR_DmxSecuredBuffer(32).toString(32));

  KVR_DmxSecuredBuffer ten = ramp(10);
  EXPECT_EQ(ten.toString(0, 2, 5, 2), "000 001  ... 005 006 ");
  for (auto [s1, c1, s2, c2] : {std::array<unsigned int, 4>{0, 10, 0, 1}, {0, 1, 10, 0}, {0, 1, 2, 0xFFFFFFFFu}}) {
    clearError();
    EXPECT_EQ(ten.toString(s1, c1, s2, c2), ten.toString(32));
    EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_OutOfBounds);
  }
}

TEST(KVR_DmxSecuredBufferTest, SharedBlackOutAndRandomBuffers) {
  KVR_DmxSecuredBuffer& blackOut = KVR_DmxSecuredBuffer::blackOutDmxSecuredBuffer();
  EXPECT_EQ(&blackOut, &KVR_DmxSecuredBuffer::blackOutDmxSecuredBuffer());
  EXPECT_EQ(blackOut, KVR_DmxSecuredBuffer(512));

  KVR_DmxSecuredBuffer first = KVR_DmxSecuredBuffer::random(64);
  EXPECT_EQ(first.getSize(), 64u);
  EXPECT_NE(first, KVR_DmxSecuredBuffer::random(64));
}

}  // namespace

#include <gtest/gtest.h>

#include "runtime/KVR_Clock.h"
#include "runtime/KVR_Seam.h"
#include "support/ManualClock.h"

namespace {

struct Hook {
  int id;
};

TEST(KVR_SeamTest, ScopedReplacementsPutBackWhatWasThereInOrder) {
  Hook outer{1};
  Hook inner{2};
  ASSERT_EQ(KVR_Seam<Hook>::installed(), nullptr);
  {
    KVR_ScopedSeam<Hook> first(&outer);
    EXPECT_EQ(KVR_Seam<Hook>::installed(), &outer);
    {
      KVR_ScopedSeam<Hook> second(&inner);
      EXPECT_EQ(KVR_Seam<Hook>::installed(), &inner);
    }
    EXPECT_EQ(KVR_Seam<Hook>::installed(), &outer);
  }
  EXPECT_EQ(KVR_Seam<Hook>::installed(), nullptr);
  EXPECT_EQ(KVR_Seam<Hook>::install(&outer), nullptr);
  EXPECT_EQ(KVR_Seam<Hook>::install(nullptr), &outer);
}

// A test clock made inside another one's lifetime hands the time back to the
// outer clock when it goes, not to the real clock.
TEST(KVR_SeamTest, NestedTestClocksUnwindToTheOuterOne) {
  ManualClock outer;
  outer.setMilliSeconds(5);
  {
    ManualClock inner;
    inner.setMilliSeconds(9);
    EXPECT_EQ(KVR_Clock::current().getElapsedMilliSeconds(), 9u);
  }
  EXPECT_EQ(&KVR_Clock::current(), &outer);
  EXPECT_EQ(KVR_Clock::current().getElapsedMilliSeconds(), 5u);
}

}  // namespace

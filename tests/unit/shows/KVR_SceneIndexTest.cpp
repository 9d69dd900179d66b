/*
 * Checks how three numbering schemes map scene numbers to walk order, pages, positions and display
 * names. A walk starts with init() and advances until the index turns invalid. The simplest scheme
 * counts from 0, the simple one from 1, and the paged one from 1 with gaps where a page has unused
 * places. Lookups that fall outside a scheme give NoSceneIndex.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "kavrone/shows/KVR_PageSceneIndex.h"
#include "kavrone/shows/KVR_SimpleSceneIndex.h"
#include "kavrone/shows/KVR_SimplestSceneIndex.h"

namespace {

constexpr unsigned None = KVR_SceneIndex::NoSceneIndex;

// init() rewinds first, so an index can be walked repeatedly. It is left past its last scene, a
// state the tests rely on afterwards.
std::vector<unsigned> walk(KVR_SceneIndex& index) {
  std::vector<unsigned> numbers;
  index.init();
  while (index.isSceneIndexValid()) numbers.push_back(index.getIndexAndNext());
  return numbers;
}

// Both ends are included.
std::vector<unsigned> range(unsigned first, unsigned last) {
  std::vector<unsigned> numbers;
  for (unsigned n = first; n <= last; ++n) numbers.push_back(n);
  return numbers;
}

TEST(KVR_SceneIndexTest, EachSchemeWalksItsSceneNumbers) {
  KVR_SimplestSceneIndex simplest(3);
  KVR_SimpleSceneIndex simple(3);
  // 24 scenes, 8 used on a page of 10 places: three pages holding 1 to 8, 11 to 18 and 21 to 28.
  // Numbers such as 9 and 10 are skipped.
  KVR_PageSceneIndex pages(24, 8, 10);
  std::vector<unsigned> paged = range(1, 8);
  for (unsigned n : range(11, 18)) paged.push_back(n);
  for (unsigned n : range(21, 28)) paged.push_back(n);

  EXPECT_EQ(walk(simplest), (std::vector<unsigned>{0, 1, 2}));
  EXPECT_EQ(walk(simple), (std::vector<unsigned>{1, 2, 3}));
  EXPECT_EQ(walk(pages), paged);
  // The walk can be made again, and ends past the count.
  EXPECT_EQ(walk(pages), paged);
  EXPECT_FALSE(pages.isSceneIndexValid());
  EXPECT_EQ(pages.getIndex(), None);

  EXPECT_EQ(simplest.getMaxIndex(), 2U);
  EXPECT_EQ(simple.getMaxIndex(), 3U);
  EXPECT_EQ(pages.getMaxIndex(), 28U);
}

TEST(KVR_SceneIndexTest, NamesPagesAndPositions) {
  KVR_SimplestSceneIndex simplest(3);
  KVR_SimpleSceneIndex simple(3);
  KVR_PageSceneIndex pages(24, 8, 10);

  EXPECT_EQ(simplest.getEnglishNameForIndex(0), " Scene 1");
  EXPECT_EQ(simple.getEnglishNameForIndex(1), " Scene 1");
  EXPECT_EQ(simple.getEnglishNameForIndex(3), " Scene 3");
  // Number 28 is place 27 counted from 0: 27 / 10 gives page 2, letter C, and the remainder 7
  // gives scene 8. Number 51 lies on page 5, where the letter is back at A and the digit has risen
  // to 2.
  EXPECT_EQ(pages.getEnglishNameForIndex(28), "Page C1 Scene 8");
  EXPECT_EQ(pages.getEnglishNameForIndex(11), "Page B1 Scene 1");
  EXPECT_EQ(pages.getEnglishNameForIndex(51), "Page A2 Scene 1");
  EXPECT_EQ(pages.getPageForScene(28), 2U);
  EXPECT_EQ(simple.getPageForScene(2), 0U);

  // Positions count from 1 over the used places, so 11 comes ninth, right after the 8 scenes of
  // the first page.
  struct Case {
    KVR_SceneIndex* index;
    unsigned number;
    unsigned position;
  } positions[] = {{&simplest, 2, 3}, {&simplest, 3, None}, {&simple, 3, 3}, {&simple, 4, None}, {&pages, 11, 9}};
  for (const Case& c : positions) EXPECT_EQ(c.index->getCounterNumberForIndex(c.number), c.position) << c.number;

  // Counters start at 0, unlike positions: with three scenes, 3 is already out of range.
  EXPECT_EQ(simple.getIndexForCounter(3), None);
  EXPECT_EQ(simple.getIndexforPageAndSceneIndex(1, 0), None);
  EXPECT_EQ(simple.getIndexforPageAndSceneIndex(0, 2), 3U);
  EXPECT_EQ(simplest.getIndexforPageAndSceneIndex(0, 2), 2U);
  // Places past the used ones of a page are accepted, not past the page.
  EXPECT_EQ(pages.getIndexforPageAndSceneIndex(2, 9), 30U);
  EXPECT_EQ(pages.getIndexforPageAndSceneIndex(0, 10), None);
}

TEST(KVR_SceneIndexTest, GoNextPageStopsOnTheFirstSceneOfTheNextPage) {
  KVR_PageSceneIndex pages(24, 8, 10);
  // Moves off the first scene, so the jump to 11 starts in the middle of a page.
  for (int i = 0; i < 3; ++i) ++pages;
  EXPECT_TRUE(pages.goNextpage());
  EXPECT_EQ(pages(), 11U);
  EXPECT_EQ(pages.getCurrentSceneEnglishName(), "Page B1 Scene 1");
  EXPECT_TRUE(pages.goNextpage());
  EXPECT_EQ(pages.getCurrentPage(), 2U);
  EXPECT_FALSE(pages.goNextpage());
  EXPECT_FALSE(pages.isSceneIndexValid());
}

TEST(KVR_SceneIndexTest, EmptyPagesCountAsOneScene) {
  // Zero sizes are taken as 1, which puts each scene on its own page: number 2 is the first scene
  // of page B1.
  KVR_PageSceneIndex pages(3, 0, 0);
  EXPECT_EQ(walk(pages), (std::vector<unsigned>{1, 2, 3}));
  EXPECT_EQ(pages.getEnglishNameForIndex(2), "Page B1 Scene 1");
}

}  // namespace

/*
 * Checks the stand-alone limits that two factories report per device type id against tables of
 * expected numbers. The table rows drives two tests: one walks a range of ids to see which factory
 * answers, the other compares the limits and the scene index that a specification creates. A
 * second table covers page layout and rates of the type 2 models. The last test builds the
 * templates directly from device classes, without a factory. Factories and createSceneIndex return
 * raw pointers, which the tests take over in unique_ptr.
 */
#include <gtest/gtest.h>

#include <memory>
#include <set>

#include "kavrone/shows/KVR_CsaSpecificationTemplate.h"
#include "kavrone/shows/KVR_SceneIndex.h"
#include "kavrone/shows/KVR_SsaSpecificationTemplate.h"
#include "kavrone/zel/models/kelto10/KVR_Kelto10Facts.h"
#include "kavrone/zel/models/kelto7/KVR_Kelto7Facts.h"
#include "kavrone/zel/models/tov1/KVR_Tov1.h"

namespace {

// Rows are initialised by position, so a field added or moved here means touching each row below.
// The type decides how an id is expected to behave: 1 is answered by the computed factory alone, 2
// by both factories.
struct Row {
  KVR_DeviceTypeId id;
  uint32_t type;
  uint64_t memory;
  uint32_t scenes, times, channels, ports;
  bool filling;
  uint32_t format;
  bool blackout, lastPlayed;
  uint32_t version;
  unsigned firstScene;
};

// This is also the list of known ids for the range test, so a newly supported id up to 60 needs a
// row. The first scene is 0 in the two rows with version 0x103 and 1 in the others.
const Row rows[] = {
    {18, 1, 131072, 99, 100, 512, 255, true, 2, false, true, 0x102, 1},
    {21, 1, 8192, 20, 0, 512, 255, false, 2, false, false, 0x102, 1},
    {23, 1, 28672, 255, 0, 256, 255, true, 2, false, false, 0x102, 1},
    {35, 1, 4096, 24, 0, 128, 1, false, 2, true, false, 0x102, 1},
    {37, 1, 77824, 99, 0, 512, 255, false, 2, true, false, 0x102, 1},
    {39, 1, 4096, 24, 0, 128, 1, false, 2, true, false, 0x102, 1},
    {45, 1, 28672, 255, 0, 256, 3, true, 2, false, false, 0x102, 1},
    {49, 1, 65536, 36, 0, 512, 255, true, 3, true, false, 0x103, 0},
    {55, 1, 376832, 36, 100, 1024, 255, true, 3, true, true, 0x103, 0},
    {12, 2, 2147483648ULL, 495, 40, 1024, 255, false, 0, false, false, 0x201, 1},
    {14, 2, 2147483648ULL, 250, 40, 1024, 255, false, 0, false, false, 0x201, 1},
    {29, 2, 2147483648ULL, 40, 40, 512, 255, false, 0, false, false, 0x200, 1},
    {31, 2, 2147483648ULL, 200, 40, 1024, 255, false, 0, false, false, 0x201, 1},
    {33, 2, 2147483648ULL, 200, 40, 1024, 255, false, 0, false, false, 0x201, 1},
    {41, 2, 2147483648ULL, 500, 500, 1024, 255, false, 0, false, false, 0x202, 1},
};

TEST(KVR_StandAloneSpecificationTest, FactoriesKnowTheirModelsOnly) {
  std::set<KVR_DeviceTypeId> computed, sampled;
  for (const Row& row : rows) (row.type == 1 ? computed : sampled).insert(row.id);
  // The range starts below zero and runs past 55, the largest id in the table, so ids without a
  // row are checked to give null from both factories.
  for (KVR_DeviceTypeId id = -1; id <= 60; ++id) {
    std::unique_ptr<KVR_CsaSpecification> any(KVR_GetComputedStandAloneSpecificationsForDevice(id));
    std::unique_ptr<KVR_SsaSpecification> paged(KVR_GetSampledStandAloneSpecificationsForDevice(id));
    EXPECT_EQ(any != nullptr, computed.count(id) + sampled.count(id) > 0) << id;
    EXPECT_EQ(paged != nullptr, sampled.count(id) > 0) << id;
  }
}

TEST(KVR_StandAloneSpecificationTest, EachModelAnswersItsLimits) {
  for (const Row& row : rows) {
    SCOPED_TRACE(row.id);
    std::unique_ptr<KVR_CsaSpecification> spec(KVR_GetComputedStandAloneSpecificationsForDevice(row.id));
    ASSERT_TRUE(spec);
    EXPECT_EQ(spec->getStandAloneType(), row.type);
    EXPECT_EQ(spec->getShowMemorySize(), row.memory);
    EXPECT_EQ(spec->getMaxSceneCount(), row.scenes);
    EXPECT_EQ(spec->getMaxTimeTriggerCount(), row.times);
    EXPECT_EQ(spec->getMaxChannelCount(), row.channels);
    EXPECT_EQ(spec->getMaxPortTriggerCount(), row.ports);
    EXPECT_EQ(spec->getEndianness(), BigEndian);
    EXPECT_EQ(spec->isShowErasedByFilling(), row.filling);
    EXPECT_EQ(spec->getShowFormatVersion(), row.format);
    EXPECT_EQ(spec->hasAutomaticBlackoutScene(), row.blackout);
    EXPECT_EQ(spec->canStartLastPlayedScene(), row.lastPlayed);
    EXPECT_EQ(spec->getVersion(), row.version);
    // The longest time hangs on the format column: format 2 gives 2621400, format 3 gives
    // 16777215, and the type 2 rows, with format 0, give 0.
    EXPECT_EQ(spec->getMaxTime(), row.format == 2 ? 2621400U : row.format == 3 ? 16777215U : 0U);
    std::unique_ptr<KVR_SceneIndex> index(spec->createSceneIndex());
    ASSERT_TRUE(index);
    EXPECT_EQ(index->getSceneCount(), row.scenes);
    // A fresh index already stands on the first scene, before any page change.
    EXPECT_EQ(index->getIndex(), row.firstScene);
  }
}

TEST(KVR_StandAloneSpecificationTest, SampledModelsAnswerTheirPagesAndRates) {
  struct Case {
    KVR_DeviceTypeId id;
    uint16_t perPage, pages, zones;
    uint32_t file;
    std::set<uint32_t> rates;
    bool empty;
    // This cannot be worked out from perPage: models 14 and 41 both have 50 scenes per page, yet
    // their second pages start at 100 and at 51.
    unsigned secondPageFirstScene;
  } cases[] = {
      {12, 99, 5, 5, 1, {25, 30, 35, 40}, false, 100},
      {14, 50, 5, 5, 1, {25, 30, 35, 40}, false, 100},
      {29, 8, 25, 5, 0, {25}, true, 9},
      {31, 8, 25, 5, 1, {25, 30, 35, 40}, true, 100},
      {33, 8, 25, 5, 1, {25, 30, 35, 40}, true, 100},
      {41, 50, 10, 10, 2, {25, 30, 35, 40}, false, 51},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    std::unique_ptr<KVR_SsaSpecification> spec(KVR_GetSampledStandAloneSpecificationsForDevice(c.id));
    ASSERT_TRUE(spec);
    EXPECT_EQ(spec->getScenesPerPage(), c.perPage);
    EXPECT_EQ(spec->getMaxPageCount(), c.pages);
    EXPECT_EQ(spec->getMaxZoneCount(), c.zones);
    EXPECT_EQ(spec->getSsaFileVersion(), c.file);
    EXPECT_EQ(spec->getSupportedFrequencies(), c.rates);
    EXPECT_EQ(spec->isEmptyPageOrSceneAllowed(), c.empty);
    std::unique_ptr<KVR_SceneIndex> index(spec->createSceneIndex());
    ASSERT_TRUE(index->goNextpage());
    EXPECT_EQ(index->getIndex(), c.secondPageFirstScene);
  }
}

// Models whose limits live only in their device class.
TEST(KVR_StandAloneSpecificationTest, TemplatesServeModelsWithoutATypeId) {
  KVR_CsaSpecificationTemplate<KVR_Tov1> tov1;
  EXPECT_EQ(tov1.getEndianness(), LittleEndian);
  EXPECT_EQ(tov1.getShowMemorySize(), 32768U);
  KVR_CsaSpecificationTemplate<KVR_Kelto10A> kelto10;
  EXPECT_EQ(kelto10.getMaxPortTriggerCount(), 65535U);
  EXPECT_EQ(kelto10.getVersion(), 0x103U);
  KVR_SsaSpecificationTemplate<KVR_Kelto7C> kelto7c;
  EXPECT_EQ(kelto7c.getVersion(), 0x202U);
  EXPECT_EQ(kelto7c.getIndexesPerPage(), 50);
  EXPECT_EQ(kelto7c.getMaxTimeTriggerCount(), 500U);
}

}  // namespace

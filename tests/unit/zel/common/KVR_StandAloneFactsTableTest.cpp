#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "kavrone/shows/KVR_StandAloneModel.h"
#include "kavrone/zel/common/KVR_ModelFacts.h"
#include "kavrone/zel/common/KVR_NetModelFacts.h"
#include "kavrone/zel/models/brane1/KVR_Brane1Facts.h"
#include "kavrone/zel/models/brane1/KVR_Brane1NetFacts.h"
#include "kavrone/zel/models/brane2/KVR_Brane2Facts.h"
#include "kavrone/zel/models/brane3/KVR_Brane3Facts.h"
#include "kavrone/zel/models/brane3/KVR_Brane3NetFacts.h"
#include "kavrone/zel/models/brane4/KVR_Brane4Facts.h"
#include "kavrone/zel/models/brane5/KVR_Brane5Facts.h"
#include "kavrone/zel/models/brane5/KVR_Brane5NetFacts.h"
#include "kavrone/zel/models/dali/KVR_DaliFacts.h"
#include "kavrone/zel/models/kelto10/KVR_Kelto10Facts.h"
#include "kavrone/zel/models/kelto10/KVR_Kelto10NetFacts.h"
#include "kavrone/zel/models/kelto5/KVR_Kelto5Facts.h"
#include "kavrone/zel/models/kelto6/KVR_Kelto6Facts.h"
#include "kavrone/zel/models/kelto7/KVR_Kelto7Facts.h"
#include "kavrone/zel/models/kelto7/KVR_Kelto7NetFacts.h"
#include "kavrone/zel/models/kelto8/KVR_Kelto8Facts.h"
#include "kavrone/zel/models/kelto9/KVR_Kelto9Facts.h"
#include "kavrone/zel/models/pomel1/KVR_Pomel1Facts.h"
#include "kavrone/zel/models/tov1/KVR_Tov1NetFacts.h"

// The stand-alone limits of every facts row, and of the classes without a
// row of their own (the family classes, the Brane1A on its 1K firmware),
// against the device documentation: each expected value is typed here from
// the model's description, so a limit typed wrong shows.
namespace {

struct Computed {
  uint64_t memory;
  uint32_t scenes, timeTriggers, channels, portTriggers;
  Endianness order;
  bool erasedByFilling;
  uint32_t format;
  bool blackoutScene, lastPlayedScene;
};

// The computed-show limits of a sampled model: its counts, the rest fixed.
Computed sampled(uint32_t scenes, uint32_t timeTriggers, uint32_t channels) {
  return {2147483648ULL, scenes, timeTriggers, channels, 255, BigEndian, false, 0, false, false};
}

struct Paged {
  uint16_t scenesPerPage, indexesPerPage, pages, zones;
  uint32_t fileVersion;
  std::vector<uint32_t> frequencies;
  bool emptyAllowed;
};

const std::vector<uint32_t> AllRates{25, 30, 35, 40};

struct LimitsCase {
  const char* model;
  const KVR_StandAloneLimits& limits;
  // None: the model keeps no stand-alone show.
  std::optional<Computed> computed;
  // None: a computed model.
  std::optional<Paged> paged;
};

const std::vector<LimitsCase>& limitsCases() {
  // clang-format off
  static const std::vector<LimitsCase> cases = {
      {"Tov1", kvr_tov1_facts::Tov1.standAlone,
       Computed{32768, 255, 0, 512, 255, LittleEndian, false, 2, false, false}, std::nullopt},
      {"Kelto5A", kvr_kelto5_facts::Kelto5A.standAlone,
       Computed{2147483648ULL, 99, 40, 512, 255, BigEndian, false, 2, false, false}, std::nullopt},
      {"Kelto6A", kvr_kelto6_facts::Kelto6A.standAlone,
       Computed{3072, 20, 0, 60, 15, BigEndian, false, 2, false, false}, std::nullopt},
      {"Kelto7A", kvr_kelto7_facts::Kelto7A.standAlone, sampled(495, 40, 1024),
       Paged{99, 99, 5, 5, 1, AllRates, false}},
      {"Kelto7BUsb", kvr_kelto7_facts::Kelto7BUsb.standAlone, sampled(250, 40, 1024),
       Paged{50, 99, 5, 5, 1, AllRates, false}},
      {"Kelto7BNet", kvr_kelto7_facts::Kelto7BNet.standAlone, sampled(250, 40, 1024),
       Paged{50, 99, 5, 5, 1, AllRates, false}},
      {"Kelto7CUsb", kvr_kelto7_facts::Kelto7CUsb.standAlone, sampled(350, 500, 1024),
       Paged{50, 50, 7, 7, 2, AllRates, false}},
      // The description has the device firmware decide the erase from 0x109
      // on; the limits give what the template alone answers.
      {"Kelto8A", kvr_kelto8_facts::Kelto8A.standAlone,
       Computed{131072, 99, 100, 512, 255, BigEndian, true, 2, false, true}, std::nullopt},
      {"Kelto9A", kvr_kelto9_facts::Kelto9A.standAlone,
       Computed{8192, 20, 0, 512, 255, BigEndian, false, 2, false, false}, std::nullopt},
      // The model's description erases by filling only from firmware 0x121;
      // the limits, and the model, answer true on every firmware.
      {"Kelto9B", kvr_kelto9_facts::Kelto9B.standAlone,
       Computed{28672, 255, 0, 256, 255, BigEndian, true, 2, false, false}, std::nullopt},
      {"Kelto9M", kvr_kelto9_facts::Kelto9M.standAlone,
       Computed{73728, 99, 0, 512, 65535, BigEndian, true, 3, false, false}, std::nullopt},
      {"Kelto9S", kvr_kelto9_facts::Kelto9S.standAlone,
       Computed{73728, 255, 0, 512, 255, BigEndian, true, 2, false, false}, std::nullopt},
      {"Kelto10AUsb", kvr_kelto10_facts::Kelto10AUsb.standAlone,
       Computed{102400, 99, 100, 1024, 65535, BigEndian, true, 3, false, true}, std::nullopt},
      {"Kelto10ANet", kvr_kelto10_facts::Kelto10ANet.standAlone,
       Computed{102400, 99, 100, 1024, 65535, BigEndian, true, 3, false, true}, std::nullopt},
      {"Brane1AUsb", kvr_brane1_facts::Brane1AUsb.standAlone, sampled(200, 40, 1024),
       Paged{8, 99, 25, 5, 1, AllRates, true}},
      {"Brane1ANet", kvr_brane1_facts::Brane1ANet.standAlone, sampled(200, 40, 1024),
       Paged{8, 99, 25, 5, 1, AllRates, true}},
      {"Brane1BUsb", kvr_brane1_facts::Brane1BUsb.standAlone, sampled(200, 40, 1024),
       Paged{8, 99, 25, 5, 1, AllRates, true}},
      {"Brane1BNet", kvr_brane1_facts::Brane1BNet.standAlone, sampled(200, 40, 1024),
       Paged{8, 99, 25, 5, 1, AllRates, true}},
      {"Brane2A", kvr_brane2_facts::Brane2A.standAlone,
       Computed{4096, 24, 0, 128, 1, BigEndian, false, 2, true, false}, std::nullopt},
      {"Brane2B", kvr_brane2_facts::Brane2B.standAlone,
       Computed{77824, 99, 0, 512, 255, BigEndian, false, 2, true, false}, std::nullopt},
      {"Brane2C", kvr_brane2_facts::Brane2C.standAlone,
       Computed{4096, 24, 0, 128, 1, BigEndian, false, 2, true, false}, std::nullopt},
      {"Brane3AUsb", kvr_brane3_facts::Brane3AUsb.standAlone, sampled(500, 500, 1024),
       Paged{50, 50, 10, 10, 2, AllRates, false}},
      {"Brane3ANet", kvr_brane3_facts::Brane3ANet.standAlone, sampled(500, 500, 1024),
       Paged{50, 50, 10, 10, 2, AllRates, false}},
      // Format 3 is the limits' answer; the model answers 2 below device
      // firmware 0x90 itself.
      {"Brane4A", kvr_brane4_facts::Brane4A.standAlone,
       Computed{65536, 36, 0, 512, 255, BigEndian, true, 3, true, false}, std::nullopt},
      {"Brane5AUsb", kvr_brane5_facts::Brane5AUsb.standAlone,
       Computed{376832, 36, 100, 1024, 255, BigEndian, true, 3, true, true}, std::nullopt},
      {"Brane5ANet", kvr_brane5_facts::Brane5ANet.standAlone,
       Computed{376832, 36, 100, 1024, 255, BigEndian, true, 3, true, true}, std::nullopt},
      {"Pomel1A", kvr_pomel1_facts::Pomel1A.standAlone,
       Computed{28672, 255, 0, 512, 3, BigEndian, true, 2, false, false}, std::nullopt},
      {"Pomel1ATransition", kvr_pomel1_facts::Pomel1ATransition.standAlone,
       Computed{28672, 255, 0, 256, 3, BigEndian, true, 2, false, false}, std::nullopt},
      // The Brane1A on its 1K firmware has no class: 40 scenes on five of
      // its 25 pages, one frame rate.
      {"Brane1A1K", KVR_StandAloneLimitsOf(static_cast<const KVR_Brane1A1K*>(nullptr)), sampled(40, 40, 512),
       Paged{8, 8, 25, 5, 0, {25}, true}},
      // Models without a stand-alone show.
      {"Kelto5C", kvr_kelto5_facts::Kelto5C.standAlone, std::nullopt, std::nullopt},
      {"Kelto5D", kvr_kelto5_facts::Kelto5D.standAlone, std::nullopt, std::nullopt},
      {"Kelto6C", kvr_kelto6_facts::Kelto6C.standAlone, std::nullopt, std::nullopt},
      {"Kelto8C", kvr_kelto8_facts::Kelto8C.standAlone, std::nullopt, std::nullopt},
      {"Kelto9C", kvr_kelto9_facts::Kelto9C.standAlone, std::nullopt, std::nullopt},
      {"DaliMaster1A", kvr_dali_facts::DaliMaster1A.standAlone, std::nullopt, std::nullopt},
  };
  // clang-format on
  return cases;
}

TEST(StandAloneFactsTable, LimitsMatchTheDocumentation) {
  for (const LimitsCase& c : limitsCases()) {
    SCOPED_TRACE(c.model);
    if (!c.computed) {
      EXPECT_EQ(c.limits.csa, nullptr);
      EXPECT_EQ(c.limits.ssa, nullptr);
      continue;
    }
    ASSERT_NE(c.limits.csa, nullptr);
    const KVR_CsaModelLimits& csa = *c.limits.csa;
    const Computed& e = *c.computed;
    EXPECT_EQ(csa.showMemorySize, e.memory);
    EXPECT_EQ(csa.maxScenes, e.scenes);
    EXPECT_EQ(csa.maxTimeTriggers, e.timeTriggers);
    EXPECT_EQ(csa.maxChannels, e.channels);
    EXPECT_EQ(csa.maxPortTriggers, e.portTriggers);
    EXPECT_EQ(csa.endianness, e.order);
    EXPECT_EQ(csa.erasedByFilling, e.erasedByFilling);
    EXPECT_EQ(csa.showFormatVersion, e.format);
    EXPECT_EQ(csa.automaticBlackoutScene, e.blackoutScene);
    EXPECT_EQ(csa.startsLastPlayedScene, e.lastPlayedScene);
    if (!c.paged) {
      EXPECT_EQ(c.limits.ssa, nullptr);
      continue;
    }
    ASSERT_NE(c.limits.ssa, nullptr);
    const KVR_SsaModelLimits& ssa = *c.limits.ssa;
    const Paged& p = *c.paged;
    EXPECT_EQ(ssa.scenesPerPage, p.scenesPerPage);
    EXPECT_EQ(ssa.indexesPerPage, p.indexesPerPage);
    EXPECT_EQ(ssa.maxPages, p.pages);
    EXPECT_EQ(ssa.maxZones, p.zones);
    EXPECT_EQ(ssa.fileVersion, p.fileVersion);
    ASSERT_LE(ssa.frequencyCount, 4u);
    EXPECT_EQ(std::vector<uint32_t>(ssa.frequencies, ssa.frequencies + ssa.frequencyCount), p.frequencies);
    EXPECT_EQ(ssa.emptyPageOrSceneAllowed, p.emptyAllowed);
  }
}

// The templates of a family class read the family's limits; each variant's
// row must name those same limits, so the USB and the network variant of a
// model answer alike.
struct FamilyCase {
  const char* family;
  const KVR_StandAloneLimits& familyLimits;
  std::vector<const KVR_StandAloneLimits*> variantRows;
};

template <class Family>
const KVR_StandAloneLimits& familyLimits() {
  return KVR_StandAloneLimitsOf(static_cast<const Family*>(nullptr));
}

TEST(StandAloneFactsTable, VariantRowsNameTheirFamilysLimits) {
  const std::vector<FamilyCase> cases = {
      {"Kelto7B",
       familyLimits<KVR_Kelto7B>(),
       {&kvr_kelto7_facts::Kelto7BUsb.standAlone, &kvr_kelto7_facts::Kelto7BNet.standAlone}},
      {"Kelto7C", familyLimits<KVR_Kelto7C>(), {&kvr_kelto7_facts::Kelto7CUsb.standAlone}},
      {"Kelto10A",
       familyLimits<KVR_Kelto10A>(),
       {&kvr_kelto10_facts::Kelto10AUsb.standAlone, &kvr_kelto10_facts::Kelto10ANet.standAlone}},
      {"Brane1A",
       familyLimits<KVR_Brane1A>(),
       {&kvr_brane1_facts::Brane1AUsb.standAlone, &kvr_brane1_facts::Brane1ANet.standAlone}},
      {"Brane1B",
       familyLimits<KVR_Brane1B>(),
       {&kvr_brane1_facts::Brane1BUsb.standAlone, &kvr_brane1_facts::Brane1BNet.standAlone}},
      {"Brane3A",
       familyLimits<KVR_Brane3A>(),
       {&kvr_brane3_facts::Brane3AUsb.standAlone, &kvr_brane3_facts::Brane3ANet.standAlone}},
      {"Brane5A",
       familyLimits<KVR_Brane5A>(),
       {&kvr_brane5_facts::Brane5AUsb.standAlone, &kvr_brane5_facts::Brane5ANet.standAlone}},
  };
  for (const FamilyCase& c : cases) {
    SCOPED_TRACE(c.family);
    ASSERT_NE(c.familyLimits.csa, nullptr);
    for (const KVR_StandAloneLimits* row : c.variantRows) {
      EXPECT_EQ(row->csa, c.familyLimits.csa);
      EXPECT_EQ(row->ssa, c.familyLimits.ssa);
    }
  }
}

}  // namespace

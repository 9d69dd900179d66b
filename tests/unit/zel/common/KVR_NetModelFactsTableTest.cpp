/*
 * Checks the fact rows of the network models, and the facet sets of the two shared network bases,
 * against hand-typed values. One test walks netCases and compares each model's own facts; the
 * other walks baseCases and compares what the bases contribute. A model's case lists only the rows
 * beyond its base, so the two tests complement each other.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kavrone/zel/common/KVR_NetModelFacts.h"
#include "kavrone/zel/common/KVR_ZelNetFileModel.h"
#include "kavrone/zel/common/KVR_ZelNetWifiModel.h"
#include "kavrone/zel/models/brane1/KVR_Brane1NetFacts.h"
#include "kavrone/zel/models/brane3/KVR_Brane3NetFacts.h"
#include "kavrone/zel/models/brane5/KVR_Brane5NetFacts.h"
#include "kavrone/zel/models/kelto10/KVR_Kelto10A.h"
#include "kavrone/zel/models/kelto10/KVR_Kelto10NetFacts.h"
#include "kavrone/zel/models/kelto7/KVR_Kelto7NetFacts.h"
#include "kavrone/zel/models/tov1/KVR_Tov1NetFacts.h"
#include "unit/zel/common/FacetRowsCheck.h"

// Every network model row against the device documentation: each expected
// value is typed here from the model's description, so a row typed wrong
// shows.
namespace {

using W = KVR_FacetWhen;
using R = KVR_FacetRest;

// Repeated here because such aliases, being in an unnamed namespace, are visible only within their
// own source.
constexpr KVR_InterfaceType DmxIo = KVR_InterfaceType_DmxIo;
constexpr KVR_InterfaceType Computed = KVR_InterfaceType_DmxComputedStandAlone;
constexpr KVR_InterfaceType Sampled = KVR_InterfaceType_DmxSampledStandAlone;
constexpr KVR_InterfaceType Rtc = KVR_InterfaceType_Rtc;
constexpr KVR_InterfaceType Remote = KVR_InterfaceType_RemoteControl;
constexpr KVR_InterfaceType FatFs = KVR_InterfaceType_ZelFatFsFileManager;
constexpr KVR_InterfaceType Wifi = KVR_InterfaceType_Wifi;
constexpr KVR_InterfaceType At = KVR_InterfaceType_At;
constexpr KVR_InterfaceType Settings = KVR_InterfaceType_ZelSettings;
constexpr KVR_InterfaceType FileManager = KVR_InterfaceType_FileManager;
constexpr KVR_InterfaceType Internet = KVR_InterfaceType_Internet;

// Filled by position as well, so a new member needs a value at the same place in each case of
// netCases.
struct NetCase {
  const char* model;
  const KVR_NetModelFacts& facts;
  KVR_DeviceTypeId typeId;
  // Not unique to a model: Brane1ANet and Brane1BNet both expect 2.
  int familyRow;
  // Unlike the firmware range this is not optional, so each case must state one and both ends are
  // compared unconditionally.
  KVR_Range32 serials;
  // No firmware range where the description gives none of its own.
  std::optional<KVR_Range32> firmware;
  // Null: the device default, no picture of the model's own.
  const char* picture;
  uint32_t settingsBlockSize;
  // Differs between models on the same kind of connection: 1460 for the Brane1 and Kelto7B rows,
  // 600 for Brane3A, Brane5A and Kelto10A, 1022 for Tov1.
  uint32_t frameSize;
  // The rows beyond the network base the model sits on, and what the rest
  // answers.
  std::vector<KVR_FacetRow> facets;
  KVR_FacetRest rest;
};

// Six of these models also have a USB row with the same type id, serial range, picture and
// settings block size; Brane1A has 31, 1 to 7000 and 96 in both. Nothing compares the two tables
// with each other, so a change to such a value belongs in both.
const std::vector<NetCase>& netCases() {
  // clang-format off
  static const std::vector<NetCase> cases = {
      {"Brane1ANet", kvr_brane1_facts::Brane1ANet, 31, 2, {1, 7000}, std::nullopt, "BRANE.svg", 96, 1460,
       {{Settings, W::Open}}, R::Base},
      {"Brane1BNet", kvr_brane1_facts::Brane1BNet, 33, 2, {20001, 45000}, KVR_Range32{0x121, 0x121}, "BRANE.svg", 104,
       1460,
       {{Settings, W::Open}}, R::Base},
      {"Brane5ANet", kvr_brane5_facts::Brane5ANet, 55, 6, {600001, 610000}, KVR_Range32{0x02, 0x21}, "BRANE4.svg", 208,
       600, {}, R::Base},
      {"Brane3ANet", kvr_brane3_facts::Brane3ANet, 41, 3, {650001, 685000}, std::nullopt, "BRANE3.svg", 236, 600,
       {{DmxIo, W::Open}, {Computed, W::Open}, {Sampled, W::Open}, {FileManager, W::Open}, {Remote, W::Always, 0x200},
        {Internet, W::Open, 0x210}, {FatFs, W::Open, 0x210, true}, {Rtc, W::AsBase}}, R::Base},
      {"Kelto10ANet", kvr_kelto10_facts::Kelto10ANet, 57, 7, {175001, 210000}, std::nullopt, "B6.svg", 200, 600, {},
       R::Base},
      {"Kelto7BNet", kvr_kelto7_facts::Kelto7BNet, 14, 4, {107001, 131500}, KVR_Range32{0x124, 0x124}, "B3.svg", 112,
       1460,
       {{Settings, W::Never, 0, true}}, R::Base},
      {"Tov1", kvr_tov1_facts::Tov1, 3, 1, {3608000, 3615000}, KVR_Range32{0x130, 0x134}, nullptr, 62, 1022,
       {{DmxIo, W::Open}, {Computed, W::Open}, {Rtc, W::Open}}, R::Base},
  };
  // clang-format on
  return cases;
}

TEST(NetModelFactsTable, NetRowsMatchTheDocumentation) {
  for (const NetCase& c : netCases()) {
    // Names the model in each failure of this pass, which the loop's source lines alone would not
    // tell.
    SCOPED_TRACE(c.model);
    const KVR_NetModelFacts& f = c.facts;
    EXPECT_EQ(f.typeId, c.typeId);
    EXPECT_EQ(f.familyRow, c.familyRow);
    EXPECT_EQ(f.serials.min, c.serials.min);
    EXPECT_EQ(f.serials.max, c.serials.max);
    // Brane3ANet and Kelto10ANet have no range here, so their firmware facts go unchecked by this
    // test.
    if (c.firmware) {
      EXPECT_EQ(f.firmware.min, c.firmware->min);
      EXPECT_EQ(f.firmware.max, c.firmware->max);
    }
    if (c.picture) {
      // Stops the test before a null pointer could reach std::string below; later cases are then
      // not run.
      ASSERT_NE(f.pictureFile, nullptr);
      EXPECT_EQ(std::string(f.pictureFile), "images.xrc");
      EXPECT_EQ(std::string(f.pictureItem), c.picture);
    } else {
      EXPECT_EQ(f.pictureFile, nullptr);
    }
    EXPECT_EQ(f.settingsBlockSize, c.settingsBlockSize);
    EXPECT_EQ(f.frameSize, c.frameSize);
    // For Brane5ANet and Kelto10ANet the expected list is empty, because their rows come from the
    // Wi-Fi base checked further down.
    expectFacets(f.facets, c.facets, c.rest);
  }
}

// The facets a shared network base gives every model built on it.
struct BaseCase {
  const char* base;
  // The set belongs to the base class, not to a single model, so one wrong row here concerns the
  // models named in the label.
  const KVR_FacetSet& facets;
  std::vector<KVR_FacetRow> rows;
  KVR_FacetRest rest;
};

// The Wi-Fi base is a class template, so its set can only be named through an instantiation;
// KVR_Kelto10A supplies the argument, which is why its header is included.
const std::vector<BaseCase>& baseCases() {
  // clang-format off
  static const std::vector<BaseCase> cases = {
      {"file models (Brane1A, Brane1B, Kelto7B)", KVR_ZelNetFileModel::Facets,
       {{Computed, W::Open}, {Sampled, W::Open}, {FileManager, W::Open}, {Internet, W::Never, 0, true}}, R::Base},
      {"Wi-Fi models (Kelto10A, Brane5A)", KVR_ZelNetWifiModel<KVR_Kelto10A>::Facets,
       {{DmxIo, W::Open}, {Computed, W::Open}, {Remote, W::Always}, {Internet, W::CommunicationOpen, 0x10},
        {Wifi, W::CommunicationOpen, 0x10}, {At, W::CommunicationOpen, 0x10}}, R::Base},
  };
  // clang-format on
  return cases;
}

TEST(NetModelFactsTable, SharedNetworkBaseFacetsMatchTheDocumentation) {
  for (const BaseCase& c : baseCases()) {
    SCOPED_TRACE(c.base);
    // Rows expected as W::Never, such as Internet on the file base, are passed along like the
    // others.
    expectFacets(c.facets, c.rows, c.rest);
  }
}

}  // namespace

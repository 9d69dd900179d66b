#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "kavrone/zel/common/KVR_ModelFacts.h"
#include "kavrone/zel/models/kelto8/KVR_Kelto8Facts.h"

// Every model row against the device documentation: each expected value is
// typed here from the model's description, so a row typed wrong shows.
namespace {

struct UsbCase {
  const char* model;
  const KVR_UsbModelFacts& facts;
  uint16_t productId;
  uint16_t bootloaderProductId;
  KVR_DeviceTypeId typeId;
  KVR_DeviceTypeId bootloaderTypeId;
  uint32_t minSerial;
  uint32_t maxSerial;
  uint32_t minFirmware;
  uint32_t maxFirmware;
  uint32_t dmxOutTransferMode;
  const char* picture;
  uint32_t settingsBlockSize;
  // The kinds the model adds to its base, and what the rest answers.
  std::vector<KVR_InterfaceType> ownKinds;
  KVR_FacetRest rest;
};

const std::vector<UsbCase>& usbCases() {
  static const std::vector<UsbCase> cases = {
      {"Kelto8A",
       kvr_kelto8_facts::Kelto8A,
       0x421,
       0x420,
       18,
       17,
       250001,
       305000,
       0x109,
       0x112,
       1,
       "B5.svg",
       96,
       {KVR_InterfaceType_DmxComputedStandAlone, KVR_InterfaceType_Rtc},
       KVR_FacetRest::Base},
      {"Kelto8C",
       kvr_kelto8_facts::Kelto8C,
       0x431,
       0x430,
       20,
       19,
       150001,
       175000,
       0x108,
       0x108,
       1,
       "B1.svg",
       96,
       {},
       KVR_FacetRest::Base},
  };
  return cases;
}

std::vector<KVR_InterfaceType> kindsOf(const KVR_FacetSet& set) {
  std::vector<KVR_InterfaceType> kinds;
  for (const KVR_FacetRow& row : set.rows) kinds.push_back(row.type);
  std::sort(kinds.begin(), kinds.end());
  return kinds;
}

TEST(ModelFactsTable, UsbRowsMatchTheDocumentation) {
  for (const UsbCase& c : usbCases()) {
    SCOPED_TRACE(c.model);
    const KVR_UsbModelFacts& f = c.facts;
    EXPECT_EQ(f.productId, c.productId);
    EXPECT_EQ(f.bootloaderProductId, c.bootloaderProductId);
    EXPECT_EQ(f.typeId, c.typeId);
    EXPECT_EQ(f.bootloaderTypeId, c.bootloaderTypeId);
    EXPECT_EQ(f.serials.min, c.minSerial);
    EXPECT_EQ(f.serials.max, c.maxSerial);
    EXPECT_EQ(f.firmware.min, c.minFirmware);
    EXPECT_EQ(f.firmware.max, c.maxFirmware);
    EXPECT_EQ(f.dmxOutTransferMode, c.dmxOutTransferMode);
    EXPECT_EQ(std::string(f.pictureFile), "images.xrc");
    EXPECT_EQ(std::string(f.pictureItem), c.picture);
    EXPECT_EQ(f.settingsBlockSize, c.settingsBlockSize);
    std::vector<KVR_InterfaceType> own = c.ownKinds;
    std::sort(own.begin(), own.end());
    EXPECT_EQ(kindsOf(f.facets), own);
    EXPECT_EQ(f.facets.rest, c.rest);
  }
}

// A line base's facets: each kind once, with its condition; no other kind.
struct LineCase {
  const char* line;
  const KVR_FacetSet& facets;
  std::vector<KVR_FacetRow> rows;
  KVR_FacetRest rest;
};

const std::vector<LineCase>& lineCases() {
  static const std::vector<LineCase> cases = {
      {"Kelto8",
       kvr_kelto8_facts::LineFacets,
       {{KVR_InterfaceType_Usb, KVR_FacetWhen::Always},
        {KVR_InterfaceType_DmxIo, KVR_FacetWhen::Open},
        {KVR_InterfaceType_IoPort, KVR_FacetWhen::Open},
        {KVR_InterfaceType_FirmwareManagement, KVR_FacetWhen::Always},
        {KVR_InterfaceType_ZelSettings, KVR_FacetWhen::CommunicationOpen}},
       KVR_FacetRest::None},
  };
  return cases;
}

TEST(ModelFactsTable, LineFacetsMatchTheDocumentation) {
  for (const LineCase& c : lineCases()) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(c.facets.rows.size(), c.rows.size());
    for (const KVR_FacetRow& expected : c.rows) {
      SCOPED_TRACE(int(expected.type));
      const auto found = std::find_if(c.facets.rows.begin(), c.facets.rows.end(),
                                      [&](const KVR_FacetRow& row) { return row.type == expected.type; });
      ASSERT_NE(found, c.facets.rows.end());
      EXPECT_EQ(found->when, expected.when);
      EXPECT_EQ(std::count_if(c.facets.rows.begin(), c.facets.rows.end(),
                              [&](const KVR_FacetRow& row) { return row.type == expected.type; }),
                1);
    }
    EXPECT_EQ(c.facets.rest, c.rest);
  }
}

}  // namespace

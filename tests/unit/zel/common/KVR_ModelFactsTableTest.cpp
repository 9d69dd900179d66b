/*
 * Checks the fact tables of the USB models and the facet sets of three line bases against expected
 * values typed in by hand. Two static case tables pair a reference to the program's own facts with
 * those values, and one test per table walks its cases and compares them field by field. Facets
 * are handed to expectFacets, together with the expected rows and the expected answer for the
 * rest. Since a case only refers to the facts, an edit to a model reaches the tests unaided, while
 * the matching expected value has to be changed here by hand.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kavrone/zel/common/KVR_ModelFacts.h"
#include "kavrone/zel/models/brane1/KVR_Brane1Facts.h"
#include "kavrone/zel/models/brane2/KVR_Brane2Facts.h"
#include "kavrone/zel/models/brane3/KVR_Brane3Facts.h"
#include "kavrone/zel/models/brane4/KVR_Brane4Facts.h"
#include "kavrone/zel/models/brane5/KVR_Brane5Facts.h"
#include "kavrone/zel/models/dali/KVR_DaliFacts.h"
#include "kavrone/zel/models/kelto10/KVR_Kelto10Facts.h"
#include "kavrone/zel/models/kelto5/KVR_Kelto5Facts.h"
#include "kavrone/zel/models/kelto6/KVR_Kelto6Facts.h"
#include "kavrone/zel/models/kelto7/KVR_Kelto7Facts.h"
#include "kavrone/zel/models/kelto8/KVR_Kelto8Facts.h"
#include "kavrone/zel/models/kelto9/KVR_Kelto9Facts.h"
#include "kavrone/zel/models/pomel1/KVR_Pomel1Facts.h"
#include "unit/zel/common/FacetRowsCheck.h"

// Every model row and line facet set against the device documentation:
// each expected value is typed here from the model's description, so a row
// typed wrong shows.
namespace {

using W = KVR_FacetWhen;
using R = KVR_FacetRest;

// These are the enumerators themselves under short names, which lets a facet row read as {DmxIo,
// W::Open}. The unnamed namespace gives them internal linkage, so another test source can define
// the same names without a clash.
constexpr KVR_InterfaceType Usb = KVR_InterfaceType_Usb;
constexpr KVR_InterfaceType Ethernet = KVR_InterfaceType_Ethernet;
constexpr KVR_InterfaceType DmxIo = KVR_InterfaceType_DmxIo;
constexpr KVR_InterfaceType IoPort = KVR_InterfaceType_IoPort;
constexpr KVR_InterfaceType Computed = KVR_InterfaceType_DmxComputedStandAlone;
constexpr KVR_InterfaceType Sampled = KVR_InterfaceType_DmxSampledStandAlone;
constexpr KVR_InterfaceType Rtc = KVR_InterfaceType_Rtc;
constexpr KVR_InterfaceType Firmware = KVR_InterfaceType_FirmwareManagement;
constexpr KVR_InterfaceType Settings = KVR_InterfaceType_ZelSettings;
constexpr KVR_InterfaceType FileManager = KVR_InterfaceType_FileManager;
constexpr KVR_InterfaceType Internet = KVR_InterfaceType_Internet;
constexpr KVR_InterfaceType FatFs = KVR_InterfaceType_ZelFatFsFileManager;
constexpr KVR_InterfaceType Dali = KVR_InterfaceType_Dali;
constexpr KVR_InterfaceType Wifi = KVR_InterfaceType_Wifi;
constexpr KVR_InterfaceType At = KVR_InterfaceType_At;

// Cases are filled by position, so the member order here is the order of the values in usbCases. A
// member added or moved in the middle shifts the values after it, and neighbours of the same type,
// such as the two product ids, can change places without a compile error.
struct UsbCase {
  // Serves as the label in failure messages and is not compared with the facts. Pomel1ATransition,
  // for instance, has its own label while its expected driven name is "Pomel1A".
  const char* model;
  // Held by reference: the case owns nothing and reads the program's own object, which must
  // outlive the static table.
  const KVR_UsbModelFacts& facts;
  // The bootloader id is typed out because it can't be computed from the model's own: Brane1AUsb
  // has 0x401 and 0x400, but Kelto7CUsb has 0x551 and 0x530. The Kelto5 and Kelto6 rows expect 0.
  uint16_t productId, bootloaderProductId;
  // No fixed offset links the two types: Brane1AUsb expects 31 and 32, Brane4A 49 and 48, and the
  // two Pomel1A rows pair 46 and 45 with the same bootloader type 44. DaliMaster1A expects
  // bootloader type 0 although its bootloader product id is 0x560.
  KVR_DeviceTypeId typeId, bootloaderTypeId;
  // No serial range where the description gives none; no firmware range
  // where it gives one the model does not answer (noted at the case).
  std::optional<KVR_Range32> serials;
  std::optional<KVR_Range32> firmware;
  uint32_t dmxOutTransferMode;
  // Null: the device default, no picture of the model's own.
  const char* picture;
  // A 0, as in the DaliMaster1A, Kelto5 and Kelto6 rows, is an expected value like any other and
  // does not skip the check.
  uint32_t settingsBlockSize;
  // The rows beyond the class the model sits on, and what the rest answers.
  std::vector<KVR_FacetRow> facets;
  KVR_FacetRest rest;
  // The highest driven firmware and the name it is looked up by (null, 0:
  // the model has none).
  const char* drivenName;
  // Stated separately from the firmware range, though in the rows with a driven name it equals the
  // range's upper end: Brane2A has 0x111 to 0x112 and 0x112 here. Raising such a model's firmware
  // therefore means editing both values. Kelto7A shows the other case, a range ending at 0x121
  // with no name and 0 here.
  uint32_t maxDrivenFirmware;
};

// The table is a function-local static, built once on the first call and then shared by reference.
// Facet rows are positional too, so reaching a late field means spelling out those before it:
// {Computed, W::Open, 0, false, false, true} sets the sixth. The two Pomel1A rows differ, apart
// from the label and the facts they refer to, only in type id (46 against 45) and in a seventh
// field set to true for the transition model.
const std::vector<UsbCase>& usbCases() {
  // clang-format off
  static const std::vector<UsbCase> cases = {
      // The Brane1A's firmware range is left out: its description gives 0x121
      // to 0x119 (an empty range), and the model answers 0x119 to 0x121.
      {"Brane1AUsb", kvr_brane1_facts::Brane1AUsb, 0x401, 0x400, 31, 32, KVR_Range32{1, 7000}, std::nullopt, 0,
       "BRANE.svg", 96, {}, R::Base, nullptr, 0},
      {"Brane1BUsb", kvr_brane1_facts::Brane1BUsb, 0x471, 0x470, 33, 34, KVR_Range32{20001, 45000}, KVR_Range32{0x121, 0x121},
       2, "BRANE.svg", 104, {}, R::Base, "Brane1B", 0x121},
      {"Brane2A", kvr_brane2_facts::Brane2A, 0x461, 0x460, 35, 36, KVR_Range32{450001, 454000}, KVR_Range32{0x111, 0x112}, 1,
       "BRANE2.svg", 432, {{DmxIo, W::Open}, {IoPort, W::Open}, {Computed, W::Open}}, R::Base, "Brane2A", 0x112},
      {"Brane2B", kvr_brane2_facts::Brane2B, 0x501, 0x500, 37, 38, KVR_Range32{550001, 555000}, KVR_Range32{0x91, 0x92}, 0,
       "BRANE2B.svg", 808, {{DmxIo, W::Open}, {IoPort, W::Open}, {Computed, W::Open}, {Settings, W::AsBase, 0x92}},
       R::Base, "Brane2B", 0x92},
      {"Brane2C", kvr_brane2_facts::Brane2C, 0x521, 0x520, 39, 40, std::nullopt, KVR_Range32{0x91, 0x91}, 0,
       "BRANE2.svg", 422, {{DmxIo, W::Open}, {IoPort, W::Open}, {Computed, W::Open}}, R::Base, "Brane2C", 0x91},
      {"Brane3AUsb", kvr_brane3_facts::Brane3AUsb, 0x481, 0x480, 41, 42, KVR_Range32{650001, 685000}, KVR_Range32{0x113, 0x210}, 1,
       "BRANE3.svg", 236,
       {{Ethernet, W::Open}, {DmxIo, W::Open}, {IoPort, W::Open}, {Computed, W::Open}, {Sampled, W::Open},
        {FileManager, W::Open}, {Rtc, W::CommunicationOpen}, {Internet, W::Open, 0x210}, {FatFs, W::Open, 0x210, true}},
       R::Base, "Brane3A", 0x210},
      {"Brane4A", kvr_brane4_facts::Brane4A, 0x571, 0x570, 49, 48, std::nullopt, KVR_Range32{2, 0x96}, 0, "BRANE4.svg", 96,
       {{DmxIo, W::Open}, {IoPort, W::Open}, {Computed, W::Open}}, R::Base, "Brane4A", 0x96},
      {"Brane5AUsb", kvr_brane5_facts::Brane5AUsb, 0x581, 0x580, 55, 54, KVR_Range32{600001, 610000}, KVR_Range32{2, 0x21}, 0,
       "BRANE4.svg", 208,
       {{Ethernet, W::Open, 0, false, true}, {Wifi, W::Open, 0, false, true}, {DmxIo, W::Open}, {IoPort, W::Open},
        {Computed, W::Open}, {Rtc, W::CommunicationOpen}, {Internet, W::Open, 0x10, false, true},
        {At, W::CommunicationOpen, 0, false, true}},
       R::Base, "Brane5A", 0x21},
      {"DaliMaster1A", kvr_dali_facts::DaliMaster1A, 0x561, 0x560, 47, 0, KVR_Range32{0, 0}, KVR_Range32{0, 0}, 1, nullptr, 0,
       {{DmxIo, W::Never}, {Firmware, W::Never}, {Settings, W::Never}, {Dali, W::Open}}, R::Base, nullptr, 0},
      {"Kelto10AUsb", kvr_kelto10_facts::Kelto10AUsb, 0x611, 0x610, 57, 56, KVR_Range32{175001, 210000}, KVR_Range32{0, 0x22}, 0,
       "B6.svg", 200,
       {{Ethernet, W::Open, 0, false, true}, {Wifi, W::Open, 0, false, true}, {DmxIo, W::Open}, {IoPort, W::Open},
        {Computed, W::Open, 0, false, false, true}, {Rtc, W::CommunicationOpen, 0x10, true},
        {Internet, W::Open, 0x10, false, true}, {At, W::CommunicationOpen, 0, false, true}},
       R::Base, "Kelto10A", 0x22},
      {"Kelto7A", kvr_kelto7_facts::Kelto7A, 0x411, 0x410, 12, 11, KVR_Range32{100001, 107000}, KVR_Range32{0x120, 0x121}, 2, "B3.svg", 96,
       {{DmxIo, W::Open}, {IoPort, W::Open}, {Computed, W::Open}, {Sampled, W::Open}, {Rtc, W::Open},
        {FileManager, W::Open}},
       R::Base, nullptr, 0},
      {"Kelto7BUsb", kvr_kelto7_facts::Kelto7BUsb, 0x531, 0x530, 14, 13, KVR_Range32{107001, 131500}, KVR_Range32{0x124, 0x124}, 2,
       "B3.svg", 112,
       {{Ethernet, W::Open}, {DmxIo, W::Open}, {IoPort, W::Open}, {Computed, W::Open}, {Sampled, W::Open},
        {Rtc, W::Open}, {FileManager, W::Open}},
       R::Base, "Kelto7B", 0x124},
      // It names the Kelto7B's bootloader, though its own is type 15.
      {"Kelto7CUsb", kvr_kelto7_facts::Kelto7CUsb, 0x551, 0x530, 16, 15, KVR_Range32{107001, 131500}, KVR_Range32{0x100, 0x100}, 1,
       "B3.svg", 115,
       {{Ethernet, W::Open}, {DmxIo, W::Open}, {IoPort, W::Open}, {Computed, W::Open}, {Sampled, W::Open},
        {Rtc, W::Open}, {FileManager, W::Open}},
       R::Base, "Kelto7C", 0x100},
      // The line base answers DMX I/O and the ports; the Kelto5D leaves the
      // ports out there.
      {"Kelto5A", kvr_kelto5_facts::Kelto5A, 0x101, 0, 6, 0, KVR_Range32{293738000, 293780000}, KVR_Range32{0x136, 0x136}, 0,
       "B3.svg", 0, {{Computed, W::Open}}, R::Base, nullptr, 0},
      {"Kelto5C", kvr_kelto5_facts::Kelto5C, 0x201, 0, 7, 0, KVR_Range32{562173000, 562190000}, KVR_Range32{0x131, 0x136}, 0,
       "B3.svg", 0, {}, R::Base, nullptr, 0},
      {"Kelto5D", kvr_kelto5_facts::Kelto5D, 0x303, 0, 10, 0, KVR_Range32{61900001, 61901500}, KVR_Range32{0x137, 0x137}, 0,
       "B3.svg", 0, {}, R::Base, nullptr, 0},
      // The description's compatible range for both Kelto6 models is 0x114 to
      // 0x103, empty; the models answer 0x103 to 0x114, so it is left out.
      {"Kelto6A", kvr_kelto6_facts::Kelto6A, 0x302, 0, 8, 0, KVR_Range32{60817000, 60830000}, std::nullopt, 0, "B2.svg", 0,
       {{Computed, W::Open}}, R::Base, nullptr, 0},
      {"Kelto6C", kvr_kelto6_facts::Kelto6C, 0x301, 0, 9, 0, KVR_Range32{61820000, 61900000}, std::nullopt, 0, "B2.svg", 0,
       {}, R::Base, nullptr, 0},
      {"Kelto8A", kvr_kelto8_facts::Kelto8A, 0x421, 0x420, 18, 17, KVR_Range32{250001, 305000}, KVR_Range32{0x109, 0x112}, 1, "B5.svg", 96,
       {{Computed, W::Open}, {Rtc, W::Open}}, R::Base, "Kelto8A", 0x112},
      {"Kelto8C", kvr_kelto8_facts::Kelto8C, 0x431, 0x430, 20, 19, KVR_Range32{150001, 175000}, KVR_Range32{0x108, 0x108}, 1, "B1.svg", 96,
       {}, R::Base, "Kelto8C", 0x108},
      {"Kelto9A", kvr_kelto9_facts::Kelto9A, 0x441, 0x440, 21, 22, KVR_Range32{350001, 357974}, KVR_Range32{0x119, 0x111}, 1, "B6.svg", 96,
       {{DmxIo, W::Open}, {IoPort, W::Open}, {Computed, W::Open}, {Settings, W::AsBase, 0x112}}, R::Base, "Kelto9A", 0x111},
      {"Kelto9B", kvr_kelto9_facts::Kelto9B, 0x511, 0x510, 23, 24, KVR_Range32{340001, 379000}, KVR_Range32{0x122, 0x122}, 0, "B6.svg", 90,
       {{DmxIo, W::Open}, {IoPort, W::Open}, {Computed, W::Open}, {Settings, W::AsBase, 0x121}}, R::Base, "Kelto9B", 0x122},
      {"Kelto9M", kvr_kelto9_facts::Kelto9M, 0x601, 0x600, 53, 52, KVR_Range32{771001, 800000}, KVR_Range32{0, 0x10}, 0,
       "B6.svg", 90, {{DmxIo, W::Open}, {IoPort, W::Open}, {Computed, W::Open, 0, false, false, true}}, R::Base, "Kelto9M", 0x10},
      {"Kelto9S", kvr_kelto9_facts::Kelto9S, 0x591, 0x590, 51, 50, KVR_Range32{379001, 420000}, KVR_Range32{0, 0x10}, 0,
       "B6.svg", 90, {{DmxIo, W::Open}, {IoPort, W::Open}, {Computed, W::Open, 0, false, false, true}}, R::Base, "Kelto9S", 0x10},
      {"Kelto9C", kvr_kelto9_facts::Kelto9C, 0x451, 0x450, 25, 26, KVR_Range32{750001, 771000}, KVR_Range32{0x91, 0x111}, 0, "B6.svg", 96,
       {}, R::Base, "Kelto9C", 0x111},
      // One device, two classes by firmware generation: the older one's
      // stand-alone facet also needs firmware 3 in the version's low word.
      {"Pomel1A", kvr_pomel1_facts::Pomel1A, 0x541, 0x540, 46, 44, std::nullopt, KVR_Range32{4, 0x93}, 0,
       "pomelFront_HM.svg", 90, {{DmxIo, W::Open}, {IoPort, W::Open}, {Computed, W::Open, 0, false, false, true}},
       R::Base, "Pomel1A", 0x93},
      {"Pomel1ATransition", kvr_pomel1_facts::Pomel1ATransition, 0x541, 0x540, 45, 44, std::nullopt,
       KVR_Range32{4, 0x93}, 0, "pomelFront_HM.svg", 90,
       {{DmxIo, W::Open}, {IoPort, W::Open}, {Computed, W::Open, 0, false, false, true, true}}, R::Base, "Pomel1A", 0x93},
  };
  // clang-format on
  return cases;
}

// The EXPECT checks record a failure and carry on, so one run can report several wrong fields in a
// row and several wrong rows. The exception is the ASSERT on the picture file.
TEST(ModelFactsTable, UsbRowsMatchTheDocumentation) {
  for (const UsbCase& c : usbCases()) {
    // Adds the model's label to failures raised during this pass, including those raised inside
    // expectFacets. Without it a failure in the loop would show the source line but not the row.
    SCOPED_TRACE(c.model);
    const KVR_UsbModelFacts& f = c.facts;
    EXPECT_EQ(f.productId, c.productId);
    EXPECT_EQ(f.bootloaderProductId, c.bootloaderProductId);
    EXPECT_EQ(f.typeId, c.typeId);
    EXPECT_EQ(f.bootloaderTypeId, c.bootloaderTypeId);
    // This tests whether a range was given, not what it holds. Brane2C has nullopt and is skipped,
    // while DaliMaster1A has {0, 0}, so both ends are compared with 0.
    if (c.serials) {
      EXPECT_EQ(f.serials.min, c.serials->min);
      EXPECT_EQ(f.serials.max, c.serials->max);
    }
    // Both ends must match exactly; a model that accepts a wider range than the one typed here
    // fails as well.
    if (c.firmware) {
      EXPECT_EQ(f.firmware.min, c.firmware->min);
      EXPECT_EQ(f.firmware.max, c.firmware->max);
    }
    EXPECT_EQ(f.dmxOutTransferMode, c.dmxOutTransferMode);
    if (c.picture) {
      // Has to be an ASSERT, since building a std::string from a null pointer on the next line
      // would be undefined behaviour. It leaves the whole test function, so the rows after a
      // failing one are not checked in that run.
      ASSERT_NE(f.pictureFile, nullptr);
      // The conversion to std::string makes this compare characters; EXPECT_EQ on two C strings
      // would compare their addresses.
      EXPECT_EQ(std::string(f.pictureFile), "images.xrc");
      EXPECT_EQ(std::string(f.pictureItem), c.picture);
    } else {
      // A null file is the sign of the device default, so the picture item is not looked at in
      // this branch.
      EXPECT_EQ(f.pictureFile, nullptr);
    }
    EXPECT_EQ(f.settingsBlockSize, c.settingsBlockSize);
    // An empty expected list, as for Brane1AUsb, is still checked: it states that the model adds
    // no rows of its own.
    expectFacets(f.facets, c.facets, c.rest);
    // EXPECT_STREQ accepts null on either side: two nulls match, and null differs from an empty
    // string. Rows without a driven name can thus pass nullptr without a branch.
    EXPECT_STREQ(f.name, c.drivenName);
    EXPECT_EQ(f.maxDrivenFirmware, c.maxDrivenFirmware);
  }
}

// A line base's facets.
struct LineCase {
  const char* line;
  // Refers to the line's own set, again without owning it.
  const KVR_FacetSet& facets;
  std::vector<KVR_FacetRow> rows;
  // Kelto8 is the one line expecting R::None, and its rows spell out Usb, Firmware and Settings,
  // which the other two lines leave to R::Base.
  KVR_FacetRest rest;
};

// The line sets are tested apart from the models. Brane1AUsb expects no rows in usbCases, while
// the Brane1 line set expects seven here, so a row moved from line to model needs an edit in both
// tables.
const std::vector<LineCase>& lineCases() {
  // clang-format off
  static const std::vector<LineCase> cases = {
      {"Brane1Usb", kvr_brane1_facts::LineFacets,
       {{Ethernet, W::Open}, {DmxIo, W::Open}, {IoPort, W::Open}, {Computed, W::Open}, {Sampled, W::Open},
        {Rtc, W::Open}, {FileManager, W::Open}},
       R::Base},
      {"Kelto8", kvr_kelto8_facts::LineFacets,
       {{Usb, W::Always}, {DmxIo, W::Open}, {IoPort, W::Open}, {Firmware, W::Always}, {Settings, W::CommunicationOpen}},
       R::None},
      {"Kelto9", kvr_kelto9_facts::LineFacets, {{DmxIo, W::Open}}, R::Base},
  };
  // clang-format on
  return cases;
}

TEST(ModelFactsTable, LineFacetsMatchTheDocumentation) {
  for (const LineCase& c : lineCases()) {
    SCOPED_TRACE(c.line);
    // The same helper serves models and lines, so both are held to the same comparison of rows and
    // rest.
    expectFacets(c.facets, c.rows, c.rest);
  }
}

}  // namespace

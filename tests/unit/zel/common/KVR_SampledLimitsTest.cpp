#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kavrone/shows/KVR_DmxSampledStandAloneInterface.h"
#include "kavrone/shows/KVR_SceneIndex.h"
#include "kavrone/zel/models/brane1/KVR_Brane1ANet.h"
#include "kavrone/zel/models/brane1/KVR_Brane1BNet.h"
#include "kavrone/zel/models/kelto7/KVR_Kelto7BNet.h"
#include "kavrone/zel/models/kelto7/KVR_Kelto7C.h"
#include "support/shows/SampledTestShow.h"
#include "unit/zel/net/ZelNetDeviceFixture.h"

namespace {

using C = KVR_ZelNetConstant;

// The Kelto7C has no network variant: its family's limits behind the facet
// with the device side left out.
class Kelto7CFacet : public KVR_SsaSpecificationTemplate<KVR_Kelto7C>, public KVR_DmxSampledStandAloneInterface {
 public:
  Kelto7CFacet() : KVR_Object("Kelto7CFacet") {}
  uint64_t readShowMemorySize() override { return 0; }
  bool writeShow(KVR_CsaShow&, const std::string&, bool) override { return false; }
  bool readProjectFile(const std::string&, std::vector<unsigned char>&, const std::string&) override { return false; }
  bool eraseShow() override { return false; }
  bool enterStandAloneMode() override { return false; }
  bool leaveStandAloneMode() override { return false; }
  bool isInStandAloneMode() override { return false; }
  bool writeSsaShow(KVR_SsaShow&, const std::string&, bool) override { return false; }
  using KVR_DmxSampledStandAloneInterface::writeShow;
};

class SampledLimitsTest : public ZelNetDeviceFixture {
 protected:
  static C::Record record(uint32_t serial) {
    C::Record bytes{};
    C::writeU16(bytes.data() + C::RecordField::Firmware, 121);
    C::writeU32(bytes.data() + C::RecordField::Serial, serial);
    return bytes;
  }
  template <class Model>
  KVR_DmxSampledStandAloneInterface* netModel(uint8_t host, uint32_t serial) {
    auto* device =
        new Model(KVR_HostAddress(0x7F000000u | host), KVR_HostAddress(255, 0, 0, 0), bus.get(), record(serial));
    EXPECT_TRUE(bus->listDevice(device));
    return device;
  }
};

TEST_F(SampledLimitsTest, TheFourModelsCheckShowsAgainstTheirOwnLimits) {
  Kelto7CFacet kelto7C;
  struct Model {
    const char* name;
    KVR_DmxSampledStandAloneInterface* facet;
    uint32_t version;
    unsigned numberOfIndex50;
    uint16_t maxPages;
    bool emptyPageAllowed;
  };
  const Model models[] = {
      {"Kelto7BNet", netModel<KVR_Kelto7BNet>(60, 110000), 0x201, 100, 5, false},
      {"Kelto7C", &kelto7C, 0x202, 51, 7, false},
      {"Brane1ANet", netModel<KVR_Brane1ANet>(61, 5000), 0x201, 0, 25, true},
      {"Brane1BNet", netModel<KVR_Brane1BNet>(62, 30000), 0x201, 0, 25, true},
  };
  struct Check {
    const char* name;
    unsigned frequency;
    std::function<void(SampledTestShow&, const Model&)> change;
    std::function<KVR_ErrorCode(const Model&)> error;
  };
  const auto none = [](SampledTestShow&, const Model&) {};
  const Check checks[] = {
      {"25 fps", 25, none, [](const Model&) { return KVR_Error_NoError; }},
      {"40 fps", 40, none, [](const Model&) { return KVR_Error_NoError; }},
      {"50 fps", 50, none, [](const Model&) { return KVR_Error_ShowFrequencyNotSupported; }},
      {"one page too many", 25,
       [](SampledTestShow& t, const Model& m) {
         for (uint16_t page = 1; page <= m.maxPages; ++page) t.show.setPage(page, &t.page);
       },
       [](const Model&) { return KVR_Error_TooManyPages; }},
      {"an empty page", 25, [](SampledTestShow& t, const Model&) { t.show.setPage(2, nullptr); },
       [](const Model& m) { return m.emptyPageAllowed ? KVR_Error_NoError : KVR_Error_UsageError; }},
  };
  for (const Model& model : models) {
    SCOPED_TRACE(model.name);
    ASSERT_NE(model.facet, nullptr);
    EXPECT_EQ(model.facet->getVersion(), model.version);
    EXPECT_EQ(model.facet->getMaxTime(), 0u);
    std::unique_ptr<KVR_SceneIndex> index(model.facet->createSceneIndex());
    ASSERT_TRUE(index);
    if (model.numberOfIndex50 != 0) {
      EXPECT_EQ(index->getIndexForCounter(50), model.numberOfIndex50);
      EXPECT_EQ(index->getPageForScene(model.numberOfIndex50), 1u);
    } else {
      // Eight scenes a page: the ninth opens the second page at 100.
      EXPECT_EQ(index->getIndexForCounter(8), 100u);
    }
    for (const Check& check : checks) {
      SCOPED_TRACE(check.name);
      SampledTestShow test(check.frequency);
      test.addScene(1);
      check.change(test, model);
      KVR_Object::setErrorD(KVR_Error_NoError, "", false, __FILE__, __LINE__);
      const KVR_ErrorCode expected = check.error(model);
      EXPECT_EQ(model.facet->checkShow(test.show), expected == KVR_Error_NoError);
      EXPECT_EQ(KVR_Object::getLastError(), expected);
      for (auto& [number, scene] : test.scenes) scene->deleteAndCleanContents();
    }
  }
}

}  // namespace

/*
 * Runs the checks that KVR_DmxSampledStandAloneInterface makes on a show before it goes to a
 * device. SampledFacet joins the limits of one model with the interface, so the same check can be
 * run against different models. A refused show gives false and sets the last error, and in some
 * cases also writes a log line naming the scene or page. The last test follows a project file into
 * the show's custom files and on to writeSsaShow.
 */
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "kavrone/shows/KVR_CsaScene.h"
#include "kavrone/shows/KVR_CsaShow.h"
#include "kavrone/shows/KVR_CsaStep.h"
#include "kavrone/shows/KVR_DmxSampledStandAloneInterface.h"
#include "kavrone/shows/KVR_SsaSpecificationTemplate.h"
#include "kavrone/shows/KVR_TtEveryDaySpecificHour.h"
#include "kavrone/zel/models/brane1/KVR_Brane1Facts.h"
#include "kavrone/zel/models/kelto7/KVR_Kelto7Facts.h"
#include "support/LogCapture.h"
#include "support/shows/SampledTestShow.h"

// These models serve below only as template arguments, for which a declaration is enough.
class KVR_Brane1A1K;
class KVR_Brane1A;
class KVR_Kelto7B;

namespace {

using Bytes = std::vector<unsigned char>;

// The sampled facet of a model, with the device side left out: a write only
// counts.
template <class Model>
class SampledFacet : public KVR_SsaSpecificationTemplate<Model>, public KVR_DmxSampledStandAloneInterface {
 public:
  // KVR_Object is a virtual base reached through the inherited classes, so the most derived class
  // has to construct it.
  SampledFacet() : KVR_Object("SampledFacet") {}
  uint64_t readShowMemorySize() override { return 0; }
  // Declaring this override hides the interface's other writeShow overloads; the using-declaration
  // below makes writeShow(image) callable again.
  bool writeShow(KVR_CsaShow&, const std::string&, bool) override { return false; }
  bool readProjectFile(const std::string&, Bytes&, const std::string&) override { return false; }
  bool eraseShow() override { return false; }
  bool enterStandAloneMode() override { return false; }
  bool leaveStandAloneMode() override { return false; }
  bool isInStandAloneMode() override { return false; }
  // Reports success and keeps the arguments, so a test can tell whether a call got this far and
  // with which directory and erase flag.
  bool writeSsaShow(KVR_SsaShow&, const std::string& directory, bool erase) override {
    ++writes;
    lastDirectory = directory;
    lastErase = erase;
    return true;
  }
  using KVR_DmxSampledStandAloneInterface::writeShow;
  int writes = 0;
  std::string lastDirectory;
  bool lastErase = false;
};

// The operations this kind of device does not offer fail with error 24. The version query still
// returns a value, 0x200, so its result alone does not reveal the error.
TEST(KVR_DmxSampledStandAloneInterfaceTest, UnsupportedOperationsAreUsageErrors) {
  LogCapture log;
  SampledFacet<KVR_Brane1A> facet;
  EXPECT_EQ(facet.getInterfaceName(), "DMX512 Sampled Stand-Alone");
  EXPECT_EQ(facet.getInterfaceType(), KVR_InterfaceType_DmxComputedStandAlone);
  EXPECT_EQ(facet.getVersion(), 0x201u);
  Bytes image{1};
  KVR_CsaShow csa(2, 1);
  EXPECT_FALSE(facet.writeShow(image));
  EXPECT_EQ(KVR_Object::getLastError(), 24);
  EXPECT_FALSE(facet.readShow(csa));
  EXPECT_EQ(KVR_Object::getLastError(), 24);
  EXPECT_FALSE(facet.readShow(image));
  EXPECT_EQ(KVR_Object::getLastError(), 24);
  EXPECT_EQ(facet.getShowVersionIntoDevice(), 0x200u);
  EXPECT_EQ(KVR_Object::getLastError(), 24);
  const auto lines = LogCapture::lines(log.errors);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_NE(lines[1].find("[KVR_DmxSampledStandAloneInterface::readShow]This function cannot be implemented by "
                          "KVR_SSAForFileManagerDevices"),
            std::string::npos);
}

// An empty show at a rate the model lacks gives 48, not the 43 for having no scenes; 43 appears
// only once the rate is accepted.
TEST(KVR_DmxSampledStandAloneInterfaceTest, UnsupportedFrequencyComesFirstEvenForAnEmptyShow) {
  SampledFacet<KVR_Brane1A1K> oneRate;
  KVR_SsaShow empty(30, 8);
  EXPECT_FALSE(oneRate.checkShow(empty));
  EXPECT_EQ(KVR_Object::getLastError(), 48);
  SampledFacet<KVR_Brane1A> fourRates;
  KVR_SsaShow fifty(50, 8);
  EXPECT_FALSE(fourRates.checkShow(fifty));
  EXPECT_EQ(KVR_Object::getLastError(), 48);
  KVR_SsaShow thirty(30, 8);
  EXPECT_FALSE(fourRates.checkShow(thirty));
  EXPECT_EQ(KVR_Object::getLastError(), 43);
}

// One deviation from a valid show. The change runs on a show that already holds scenes 1 and 8,
// and error is the code expected afterwards.
struct LimitCase {
  const char* name;
  std::function<void(SampledTestShow&)> change;
  KVR_ErrorCode error;  // 0: the show passes
  const char* line;     // the error line, when one is written
};

// Brane1A: 200 scenes, 40 time triggers, 1024 channels, 25 pages of 99 scene
// numbers, 5 zones, empty pages allowed.
TEST(KVR_DmxSampledStandAloneInterfaceTest, SampledShowsAreCheckedAgainstTheModel) {
  const std::vector<LimitCase> cases = {
      {"valid", [](SampledTestShow&) {}, 0, nullptr},
      {"201 scenes",
       [](SampledTestShow& t) {
         // The numbers include 1 and 8, which are already there, so the show ends with 201 scenes,
         // one over the limit. The count is what gets reported, not the page error that scene 100
         // alone causes further down.
         for (unsigned n = 1; n <= 201; ++n) t.addScene(n);
       },
       21, nullptr},
      {"1025 channels", [](SampledTestShow& t) { t.show.setChannelsCount(1025); }, 58, nullptr},
      {"5 zones",
       [](SampledTestShow& t) {
         // The show starts with one zone, so four more reach the limit of 5 exactly, and the next
         // case goes one past it.
         for (int i = 0; i < 4; ++i) t.show.addZone(&t.zone);
       },
       0, nullptr},
      {"6 zones",
       [](SampledTestShow& t) {
         for (int i = 0; i < 5; ++i) t.show.addZone(&t.zone);
       },
       49, nullptr},
      {"26 pages", [](SampledTestShow& t) { t.show.setPage(25, &t.page); }, 50, nullptr},
      {"41 time triggers",
       [](SampledTestShow& t) {
         // The minutes run from 8:00 to 8:40, which makes 41 triggers on one scene.
         for (int i = 0; i < 41; ++i) t.scenes[1]->addTimeTrigger(new KVR_TtEveryDaySpecificHour(8, i));
       },
       22, nullptr},
      {"scene without page", [](SampledTestShow& t) { t.scenes[1]->setAffectedPage(nullptr); }, 24,
       "[KVR_DmxSampledStandAloneInterface::checkShow] scene 1 has no page"},
      {"scene on another page", [](SampledTestShow& t) { t.addScene(100); }, 24,
       "[KVR_DmxSampledStandAloneInterface::checkShow] Page of Scene 100 is not stored in Show at PageIndex:1"},
      {"empty page position allowed", [](SampledTestShow& t) { t.show.setPage(2, nullptr); }, 0, nullptr},
      {"page without zone", [](SampledTestShow& t) { t.page.setAffectedZone(nullptr); }, 24,
       "[KVR_DmxSampledStandAloneInterface::checkShow] Zone of page 0 is null"},
      {"zone not in the show", [](SampledTestShow& t) { t.show.removeZone(0); }, 24,
       "[KVR_DmxSampledStandAloneInterface::checkShow] Zone of page 0 is  not stored in Show"},
  };
  // Page positions count from 0, so setting position 25 makes 26 pages. With 99 scene numbers to a
  // page, scene 100 is the first of page index 1, which this show does not have.
  SampledFacet<KVR_Brane1A> facet;
  for (const LimitCase& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    SampledTestShow test;
    test.addScene(1);
    test.addScene(8);
    c.change(test);
    // Needed for the cases that pass: they expect 0, and the error of the case before would still
    // be set.
    KVR_Object::setErrorD(0, "", false, __FILE__, __LINE__);
    EXPECT_EQ(facet.checkShow(test.show), c.error == 0);
    EXPECT_EQ(KVR_Object::getLastError(), c.error);
    if (c.line) {
      EXPECT_NE(log.errors.str().find(c.line), std::string::npos) << log.errors.str();
    }
    // Expectations do not leave the loop, so the scenes and the triggers a case added are released
    // even when a check has failed.
    for (auto& [number, scene] : test.scenes) scene->deleteAndCleanContents();
  }
}

// The same null page that Brane1A accepts is refused here with 24, so whether gaps are allowed is
// a property of the model and not of the show.
TEST(KVR_DmxSampledStandAloneInterfaceTest, EmptyPagePositionsDependOnTheModel) {
  SampledFacet<KVR_Kelto7B> facet;
  SampledTestShow test;
  test.addScene(1);
  test.show.setPage(1, nullptr);
  EXPECT_FALSE(facet.checkShow(test.show));
  EXPECT_EQ(KVR_Object::getLastError(), 24);
  SampledTestShow empty;
  EXPECT_FALSE(facet.checkShow(empty.show));
  EXPECT_EQ(KVR_Object::getLastError(), 43);
}

// A computed show needs at least one scene (43 otherwise), and its numbering starts at 1: adding a
// scene 0 with a proper step turns an accepted show into error 51.
TEST(KVR_DmxSampledStandAloneInterfaceTest, ComputedShowsToConvertAreChecked) {
  SampledFacet<KVR_Kelto7B> facet;
  KVR_CsaShow show(4, 1);
  EXPECT_FALSE(facet.checkShow(show));
  EXPECT_EQ(KVR_Object::getLastError(), 43);
  auto* scene = new KVR_CsaScene(&show);
  scene->addStep(new KVR_CsaStep(&show));
  show.setScene(1, scene);
  EXPECT_TRUE(facet.checkShow(show));
  auto* zero = new KVR_CsaScene(&show);
  zero->addStep(new KVR_CsaStep(&show));
  show.setScene(0, zero);
  EXPECT_FALSE(facet.checkShow(show));
  EXPECT_EQ(KVR_Object::getLastError(), 51);
  show.deleteAndCleanContents();
}

TEST(KVR_DmxSampledStandAloneInterfaceTest, ProjectFileJoinsTheShowUnlessOneOfThatNameIsThere) {
  SampledFacet<KVR_Brane1A> facet;
  SampledTestShow test;
  const Bytes kept{1, 2};
  const Bytes offered{3};
  test.show.addCustomFile("project.kvr", &kept);
  ASSERT_TRUE(facet.writeShowAndProjectFile(test.show, "project.kvr", offered, "Show1", false));
  // Comparing addresses shows that the file already in the show won over the offered one. It also
  // shows that the show keeps a pointer and no copy, so the bytes or the stream must outlive their
  // use by the show.
  EXPECT_EQ(test.show.getCustomFiles().at("project.kvr").data, &kept);
  EXPECT_EQ(facet.lastDirectory, "Show1");
  EXPECT_FALSE(facet.lastErase);
  std::istringstream stream("xml");
  ASSERT_TRUE(facet.writeShowAndProjectFile(test.show, "other.kvr", stream, "Show1", true));
  EXPECT_EQ(test.show.getCustomFiles().at("other.kvr").stream, &stream);
  EXPECT_TRUE(facet.lastErase);

  // Names that could lead out of the target directory or that hold a control character are
  // refused: a parent step, a leading slash or backslash, a drive prefix and the byte 1. The hex
  // escape ends before the j, which is not a hex digit.
  for (const char* name : {"../project.kvr", "/project.kvr", "\\project.kvr", "C:project.kvr", "pro\x01ject.kvr"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(facet.writeShowAndProjectFile(test.show, name, offered, "Show1", true));
    EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_InvalidArgument);
    EXPECT_FALSE(test.show.hasCustomFile(name));
  }
  // Only the two accepted calls reached the write; the refused names stopped before it.
  EXPECT_EQ(facet.writes, 2);
}

}  // namespace

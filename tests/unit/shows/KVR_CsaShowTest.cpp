/*
 * Exercises KVR_CsaShow as a map from scene numbers to scenes: counting, renumbering, trigger
 * lists, sizes and the project file. The blackout scene sits in the same map under 0xFFFE, so
 * several tests check whether an operation skips it or carries it along. Scenes come mostly from
 * OwnedShow's add, which takes a number and a step count. Failures show in the return value and in
 * KVR_Object's last error, which persists between calls, so a test that expects 0 resets it first.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "kavrone/runtime/KVR_Object.h"
#include "kavrone/shows/KVR_CsaShow.h"
#include "kavrone/shows/KVR_SimpleSceneIndex.h"
#include "kavrone/shows/KVR_TtEveryDaySpecificHour.h"
#include "support/LogCapture.h"
#include "support/shows/CsaTestSpecification.h"
#include "support/shows/OwnedCsaShow.h"
#include "support/shows/ShowXmlCheck.h"

namespace {

std::vector<unsigned> numbers(const KVR_CsaShow& show) {
  std::vector<unsigned> result;
  for (const auto& entry : show) result.push_back(entry.first);
  return result;
}

// The blackout is left out of getSceneCount but not out of getMaxSceneIndex: with scenes 1, 2 and
// the blackout the count is 2 while the highest index is 0xFFFE.
TEST(KVR_CsaShowTest, CountsLeaveTheBlackoutOut) {
  OwnedShow show;
  show.add(1);
  show.add(2);
  show.setBlackoutScene(new KVR_CsaScene(&show));
  EXPECT_EQ(show.getSceneCount(), 2u);
  EXPECT_EQ(show.getMaxSceneIndex(), 0xFFFEu);
  EXPECT_TRUE(show.hasBlackoutScene());
  // Taken before the removal, because removeScene only drops the entry: the scene stays allocated,
  // and this pointer is what is left to delete it with.
  KVR_CsaScene* blackout = show.getBlackoutScene();
  show.removeScene(0xFFFE);
  delete blackout;
  EXPECT_EQ(show.getSceneCount(), 2u);
  EXPECT_EQ(show.getMaxSceneIndex(), 2u);

  // 0xFFFF lies right after the blackout's number but is an ordinary scene, so the count rises
  // from 2 to 3.
  show.add(0xFFFF);
  EXPECT_FALSE(show.hasBlackoutScene());
  EXPECT_EQ(show.getSceneCount(), 3u);
  // A null scene still takes its number and is counted, hence 4, so code that walks the show can
  // meet null entries.
  show.setScene(5, nullptr);
  EXPECT_EQ(show.getSceneCount(), 4u);
  EXPECT_EQ(show.getScene(5), nullptr);
}

// A scene built for another show only causes an error line. It is stored all the same, so the
// caller cannot take its presence as proof that the parent matches.
TEST(KVR_CsaShowTest, ForeignSceneIsReportedAndKept) {
  LogCapture log;
  OwnedShow show;
  OwnedShow other;
  auto* scene = new KVR_CsaScene(&other);
  show.setScene(1, scene);
  EXPECT_EQ(show.getScene(1), scene);
  EXPECT_NE(log.errors.str().find("[KVR_CsaScene::checkScene]Show must be the parent of the scene"), std::string::npos);
}

TEST(KVR_CsaShowTest, EmptyScenesAsTheNumberingSeesThem) {
  // The numbers must run from 1 without a gap, and what stands at each must be a scene with steps.
  // {2} therefore counts as empty because 1 is missing, and a null scene at 5 spoils an otherwise
  // complete 1 to 4.
  struct Case {
    std::vector<unsigned> scenes;
    unsigned emptyAt;  // 0: none without steps
    bool nullAt5;
    bool blackout;
    bool empty;
  };
  const Case cases[] = {
      {{1, 2, 3}, 0, false, true, false},  // the blackout is skipped
      {{1, 3}, 0, false, false, true},     // hole at 2
      {{1}, 1, false, false, true},        // a scene without steps
      {{1, 2, 3, 4}, 0, true, false, true}, {{2}, 0, false, false, true},
  };
  for (const Case& c : cases) {
    OwnedShow show;
    for (unsigned n : c.scenes) show.add(n, n == c.emptyAt ? 0 : 1);
    if (c.nullAt5) show.setScene(5, nullptr);
    if (c.blackout) show.setBlackoutScene(new KVR_CsaScene(&show));
    KVR_SimpleSceneIndex index(99);
    // Without the reset, a 51 left by the previous case would satisfy the error check below even
    // if this call had set nothing.
    KVR_Object::setErrorD(0, "", false, __FILE__, __LINE__);
    EXPECT_EQ(show.containsEmptyScenes(&index), c.empty) << c.scenes.size();
    EXPECT_EQ(KVR_Object::getLastError(), c.empty ? 51 : 0);
  }
}

// Scenes 3 and 7 become 1 and 2, and the same scene objects are kept. References by number are not
// translated: the next scene of the first and the start scene both still say 7, although that
// scene now has number 2.
TEST(KVR_CsaShowTest, ReIndexRenumbersInOrderAndKeepsTheBlackout) {
  OwnedShow show;
  KVR_CsaScene* three = show.add(3);
  KVR_CsaScene* seven = show.add(7);
  three->setNextSceneIndex(7);
  auto* blackout = new KVR_CsaScene(&show);
  show.setBlackoutScene(blackout);
  show.setStartScene(7);
  KVR_SimpleSceneIndex index(99);
  show.reIndexScenes(&index);
  EXPECT_EQ(numbers(show), (std::vector<unsigned>{1, 2, 0xFFFE}));
  EXPECT_EQ(show.getScene(1), three);
  EXPECT_EQ(show.getScene(2), seven);
  EXPECT_EQ(show.getBlackoutScene(), blackout);
  EXPECT_EQ(three->getNextSceneIndex(), 7);
  EXPECT_EQ(show.getStartScene(), 7u);
}

// The built show has one scene, number 1, which is also the start scene, with a single 40 ms step
// of 512 channels at 0. A specification that offers no numbering gives null and error 54.
TEST(KVR_CsaShowTest, EmptyShowOfAModel) {
  CsaTestSpecification spec;
  std::unique_ptr<KVR_CsaShow> show(KVR_CsaShow::buildEmptyShow(spec));
  ASSERT_TRUE(show);
  EXPECT_EQ(numbers(*show), std::vector<unsigned>{1});
  EXPECT_EQ(show->getStartScene(), 1u);
  KVR_CsaScene* scene = show->getScene(1);
  ASSERT_EQ(scene->getStepsCount(), 1u);
  const KVR_CsaStep* step = scene->getStep(0);
  EXPECT_EQ(step->getDuration(), 40u);
  ASSERT_EQ(step->getChannelsCount(), 512u);
  for (unsigned c = 0; c < 512; ++c) EXPECT_EQ(step->getValue(c), 0);
  // The unique_ptr frees the show object itself; the scene and step made with it are released here
  // first.
  show->deleteAndCleanContents();

  spec.noNumbering = true;
  EXPECT_EQ(KVR_CsaShow::buildEmptyShow(spec), nullptr);
  EXPECT_EQ(KVR_Object::getLastError(), 54);
}

// Changing the show's channel count also resizes the steps that already exist, in both scenes,
// from 4 to 10 channels.
TEST(KVR_CsaShowTest, ChannelsCountReachesEveryStep) {
  OwnedShow show(4);
  show.add(1, 2);
  show.add(2, 1);
  show.setChannelsCount(10);
  for (const auto& [number, scene] : show) {
    for (unsigned i = 0; i < scene->getStepsCount(); ++i) EXPECT_EQ(scene->getStep(i)->getChannelsCount(), 10u);
  }
}

TEST(KVR_CsaShowTest, TriggersAreGatheredInSceneOrder) {
  OwnedShow show;
  // Scene 300 is added before scene 2 on purpose: both lists must come out by scene number, not by
  // order of insertion.
  show.add(300)->addTimeTrigger(new KVR_TtEveryDaySpecificHour(8, 0));
  show.add(2)->addTimeTrigger(new KVR_TtEveryDaySpecificHour(9, 0));
  show.getScene(300)->setPortTrigger(1);
  show.getScene(2)->setPortTrigger(1);
  std::vector<KVR_TimeTrigger*> triggers = show.getTimeTriggerList();
  ASSERT_EQ(triggers.size(), 2u);
  EXPECT_EQ(triggers[0]->getSceneIndex(), 2u);
  EXPECT_EQ(triggers[1]->getSceneIndex(), 300u);
  using Pairs = std::vector<std::pair<uint16_t, uint16_t>>;
  // Pairs are port first, then scene. Both scenes use port 1, so the list has to keep two entries
  // with the same port.
  auto ports = show.getPortTriggerListV3();
  Pairs expected{{1, 2}, {1, 300}};
  EXPECT_EQ(Pairs(ports.begin(), ports.end()), expected);
}

TEST(KVR_CsaShowTest, ProjectFileRoundTrips) {
  OwnedShow show(3);
  // The accented letter takes more than one byte in UTF-8, so the round trip also covers the text
  // conversion.
  show.add(1)->setName(KVR_WString(u"Première"));
  show.add(2, 3)->addTimeTrigger(new KVR_TtEveryDaySpecificHour(7, 15));
  show.getScene(2)->setPortTrigger(4);
  show.setBlackoutScene(new KVR_CsaScene(&show));
  show.getBlackoutScene()->addStep(new KVR_CsaStep(&show));
  show.setStartScene(2);
  std::string text = showxml::serialize(show.toXmlNode());
  EXPECT_NE(text.find("<startScene>2</startScene>"), std::string::npos);
  EXPECT_NE(text.find("key=\"65534\""), std::string::npos);

  // Built with 1 instead of 3, so the two shows differ until the file has been read.
  OwnedShow read(1);
  EXPECT_TRUE(showxml::roundTrip(show, read));
  EXPECT_EQ(numbers(read), numbers(show));
  EXPECT_EQ(read.getStartScene(), 2u);
  EXPECT_TRUE(read.hasBlackoutScene());
  EXPECT_TRUE(showxml::sameShowBase(show, read));
  for (const auto& [number, scene] : show) EXPECT_TRUE(showxml::sameScene(*scene, *read.getScene(number))) << number;
}

// A scene element without a key attribute makes the whole read fail with error 27, and no scene is
// left in the show.
TEST(KVR_CsaShowTest, ProjectFileSceneWithoutNumberIsRefused) {
  LogCapture log;
  showxml::Document document =
      showxml::parse("<show type=\"CsaShow\"><scenes><scene type=\"CsaScene\"><steps/></scene></scenes></show>");
  ASSERT_TRUE(document);
  OwnedShow show;
  EXPECT_FALSE(show.fromXmlNode(xmlDocGetRootElement(document.get())));
  EXPECT_EQ(KVR_Object::getLastError(), 27);
  EXPECT_EQ(show.getSceneCount(), 0u);
}

// A scene number met again, in the same "scenes" element or in a later one,
// keeps the later scene; the earlier one this read made is freed (the
// sanitizer build reports it leaked otherwise). A scene the host put there
// is replaced but stays the host's.
TEST(KVR_CsaShowTest, ProjectFileSceneReadAgainReplacesTheEarlierOne) {
  const char* const first = "<scene type=\"CsaScene\" key=\"3\"><name>first</name></scene>";
  const char* const second = "<scene type=\"CsaScene\" key=\"3\"><name>second</name></scene>";
  // The first text repeats key 3 inside one element, the second across two elements. The third
  // does so with bare scenes that have no type, name or steps, which are accepted too.
  const std::string documents[] = {
      std::string("<show><scenes>") + first + second + "</scenes></show>",
      std::string("<show><scenes>") + first + "</scenes><scenes>" + second + "</scenes></show>",
      "<show><scenes><scene key=\"3\"></scene></scenes><scenes><scene key=\"3\"></scene></scenes></show>",
  };
  for (const std::string& text : documents) {
    SCOPED_TRACE(text);
    showxml::Document document = showxml::parse(text);
    ASSERT_TRUE(document);
    OwnedShow show;
    // This scene occupies number 3 before the read, so the first scene element replaces a scene of
    // the host and the second replaces one that the read itself made. Only the latter may be freed
    // by the read.
    KVR_CsaScene* hosts = new KVR_CsaScene(&show);
    show.setScene(3, hosts);
    ASSERT_TRUE(show.fromXmlNode(xmlDocGetRootElement(document.get()))) << KVR_Object::getLastError();
    EXPECT_EQ(numbers(show), std::vector<unsigned>{3});
    // An assertion rather than an expectation: if the show still held this scene, the delete at
    // the end would leave it a dangling pointer.
    ASSERT_NE(show.getScene(3), hosts);
    if (text.find("second") != std::string::npos) {
      EXPECT_EQ(show.getScene(3)->getName(), KVR_WString(u"second"));
    }
    // Writing to the scene and then deleting it would be a use after free and a double free if the
    // read had released it.
    hosts->setName(KVR_WString(u"still the host's"));
    delete hosts;
  }
}

TEST(KVR_CsaShowTest, SizesOfAnUnknownVersion) {
  CsaTestSpecification spec;
  spec.format = 7;
  EXPECT_EQ(KVR_CsaShow::getMaxStepCount(4096, &spec, 6, 3), 0u);
  OwnedShow show;
  show.add(1);
  EXPECT_EQ(show.getMemorySize(spec), 0u);
  EXPECT_EQ(KVR_Object::getLastError(), 19);
  // Version 2: 4096 - 8 * 3 - 6 - 12 bytes in steps of 10.
  spec.format = 2;
  // That leaves 4054 bytes, which hold 405 whole steps; the last 4 bytes stay unused.
  EXPECT_EQ(KVR_CsaShow::getMaxStepCount(4096, &spec, 6, 3), 405u);
  // Here the fixed part of 42 bytes exceeds the 20 available. The result is 0, not the huge number
  // an unsigned subtraction would wrap to.
  EXPECT_EQ(KVR_CsaShow::getMaxStepCount(20, &spec, 6, 3), 0u);
}

}  // namespace

/*
 * Checks a single KVR_CsaScene: its timing and fades, its handling of steps, and its XML form. The
 * fixture gives the tests a two-channel show with an empty scene, and makeStep() builds steps
 * bound to a chosen show. Times are given in ticks of 40 ms or in milliseconds, and the expected
 * values depend on converting between the two. Steps are passed as raw pointers, and taking one
 * out of a scene leaves it to the caller to delete.
 */
#include <gtest/gtest.h>

#include <memory>
#include <sstream>

#include "kavrone/runtime/KVR_Object.h"
#include "kavrone/shows/KVR_CsaScene.h"
#include "kavrone/shows/KVR_TtEveryDaySpecificHour.h"
#include "support/LogCapture.h"
#include "support/shows/ShowXmlCheck.h"
#include "support/shows/TestShow.h"

namespace {

// The channel count comes from the show given, so a step for another show can have another size.
// The caller gets a raw pointer and either adds the step to a scene or deletes it.
KVR_CsaStep* makeStep(const KVR_Show* show, uint16_t fadeTicks, uint16_t waitTicks, uint8_t value = 0) {
  auto* step = new KVR_CsaStep(show);
  step->setFadeTick(fadeTicks);
  step->setWaitTick(waitTicks);
  for (unsigned i = 0; i < step->getChannelsCount(); ++i) step->setValue(i, value);
  return step;
}

class KVR_CsaSceneTest : public ::testing::Test {
 protected:
  // show must stay declared before scene, because members are initialised in declaration order and
  // scene is obtained from show.
  TestShow show{2};
  KVR_CsaScene& scene = *show.addScene(1);
};

TEST_F(KVR_CsaSceneTest, ANewSceneIsEmpty) {
  EXPECT_FALSE(scene.isValid());
  EXPECT_EQ(scene.getDurationCycle(), 0U);
  EXPECT_EQ(scene.getDurationInTick(), 0U);
  EXPECT_EQ(scene.getKey(), 0U);
  EXPECT_FALSE(scene.getFadeTransition());
  EXPECT_EQ(scene.getValueAt(0, 0), 0);
  // Without steps only the fixed record of 6 bytes is counted, whatever the argument.
  EXPECT_EQ(scene.getMemorySize(3), 6U);
}

TEST_F(KVR_CsaSceneTest, BlackoutSceneFadesInOneSecondAndHoldsTwo) {
  std::unique_ptr<KVR_CsaScene> blackout(KVR_CsaScene::buildBlackoutScene(&show));
  ASSERT_TRUE(blackout);
  ASSERT_EQ(blackout->getStepsCount(), 1U);
  EXPECT_TRUE(blackout->getFadeTransition());
  EXPECT_EQ(blackout->getStep(0)->getFadeTime(), 1000U);
  EXPECT_EQ(blackout->getStep(0)->getWaitTime(), 2000U);
  EXPECT_EQ(blackout->getDurationCycle(), 3000U);
  // 1000 ms are 25 ticks and 2000 ms are 50, together 75. With a loop count of 2 the hold counts
  // twice but the fade once: 25 + 2 * 50 = 125.
  EXPECT_EQ(blackout->getDurationInTick(), 75U);
  blackout->setLoopCount(2);
  EXPECT_EQ(blackout->getDurationInTick(), 125U);
  // The argument is the number of bytes per time value: 6 for the record, 2 channel values, and
  // fade and wait at 2 bytes each.
  EXPECT_EQ(blackout->getMemorySize(2), 6U + 2 + 4);
  blackout->deleteAndCleanContents();
}

TEST_F(KVR_CsaSceneTest, FindsTheStepOfATickOfTheLoopingScene) {
  scene.addStep(makeStep(&show, 0, 1));
  scene.addStep(makeStep(&show, 4, 2));
  struct Case {
    uint64_t tick;
    unsigned step;
    uint64_t inStep;
  } cases[] = {{0, 0, 0}, {1, 1, 0}, {6, 1, 5}, {7, 0, 0}, {8, 1, 0}, {7 * (1ULL << 60) + 3, 1, 2}};
  for (const Case& c : cases) {
    uint64_t inStep = 99;
    EXPECT_EQ(scene.getStepIndexAtTick(c.tick, &inStep), c.step) << c.tick;
    EXPECT_EQ(inStep, c.inStep) << c.tick;
  }
  // The first step's fade is skipped when the scene starts.
  scene.getStep(0)->setFadeTick(2);
  uint64_t inStep = 0;
  EXPECT_EQ(scene.getStepIndexAtTick(0, &inStep), 0U);
  EXPECT_EQ(inStep, 2U);
}

TEST_F(KVR_CsaSceneTest, TheFirstStepFadesFromTheLast) {
  // Only channel 0 fades. Channel 1 has the same step values but jumps, so at 600 ms it is already
  // 0 while channel 0 is still at 100.
  show.channelSetting(0).setFadeFlag(true);
  scene.addStep(makeStep(&show, 10, 0, 0));
  scene.addStep(makeStep(&show, 10, 0, 200));
  struct Case {
    uint64_t ms;
    uint8_t value;
  } cases[] = {{0, 0}, {39, 0}, {200, 100}, {400, 200}, {600, 100}, {800, 0}};
  for (const Case& c : cases) EXPECT_EQ(scene.getValueAt(0, c.ms), c.value) << c.ms;
  uint8_t values[2];
  scene.getValuesAt(values, 600);
  EXPECT_EQ(values[0], 100);
  EXPECT_EQ(values[1], 0);
}

TEST_F(KVR_CsaSceneTest, StepsComeAndGoWithoutBeingDeleted) {
  TestShow other(2);
  LogCapture log;
  KVR_CsaStep* foreign = makeStep(&other, 0, 1);
  KVR_CsaStep* own = makeStep(&show, 0, 1);
  scene.addStep(nullptr);
  // A step of another show is reported in the log but still added, whereas the null before it is
  // dropped.
  scene.addStep(foreign);
  EXPECT_NE(log.errors.str().find("[KVR_CsaScene::checkStep]Step must have the same show owner as scene"),
            std::string::npos);
  ASSERT_EQ(scene.getStepsCount(), 1U);
  scene.setStep(0, own);
  EXPECT_EQ(scene[0], own);
  // setStep() only swapped the pointer, so the replaced step is still alive and has to be deleted
  // here.
  delete foreign;

  KVR_Object::setErrorD(0, "", false, "", 0);
  // An index past the end gives null and error 23, and does not make the scene longer.
  EXPECT_EQ(scene[1], nullptr);
  EXPECT_EQ(KVR_Object::getLastError(), 23);
  EXPECT_EQ(scene.getStepsCount(), 1U);

  scene.setChannelsCount(5);
  EXPECT_EQ(own->getChannelsCount(), 5U);
  scene.removeStep(0);
  EXPECT_FALSE(scene.isValid());
  delete own;
}

TEST_F(KVR_CsaSceneTest, XmlGivesTheSceneBackAsItWas) {
  KVR_WString name;
  // Accents, markup characters and a symbol outside Latin-1 test both the escaping and the
  // encoding.
  name.fromUtf8String("Scène & <Finale> ☀");
  scene.setName(name);
  scene.setLoopCount(3);
  scene.setUseNextScene(true);
  scene.setNextSceneIndex(7);
  scene.setJumpedScene(true);
  scene.setFadeTransition(true);
  scene.setKey(12);
  // The length 7 is passed because the data contains a zero byte, at which a plain C string would
  // end.
  scene.setPicture(new std::istringstream(std::string("\x89PNG\0\xff\x01", 7)));
  scene.addStep(makeStep(&show, 3, 5, 0x10));
  scene.addStep(makeStep(&show, 0, 1, 0xEE));

  KVR_CsaScene& read = *show.addScene(2);
  ASSERT_TRUE(showxml::roundTrip(scene, read));
  EXPECT_TRUE(showxml::sameScene(scene, read));

  std::string text = showxml::serialize(scene.toXmlNode());
  EXPECT_NE(text.find("key=\"12\""), std::string::npos);
  EXPECT_NE(text.find("<loopCount>3</loopCount>"), std::string::npos);
}

TEST_F(KVR_CsaSceneTest, XmlReadsAPortTrigger) {
  showxml::Document parsed = showxml::parse("<scene><portTriggers>4</portTriggers><picture/></scene>");
  ASSERT_TRUE(scene.fromXmlNode(xmlDocGetRootElement(parsed.get())));
  EXPECT_EQ(scene.getPortTrigger(), 4);
  EXPECT_EQ(scene.getPicture(), nullptr);
}

TEST_F(KVR_CsaSceneTest, XmlThatIsNotOfTheWrittenFormIsRefused) {
  // Each document breaks one rule, such as 256 for a loop count that ends at 255, or a character
  // that is not base64. The third has a valid step before the bad element, so it shows that a
  // refused document leaves no steps behind.
  const char* documents[] = {
      "<scene><loopCount>256</loopCount></scene>",
      "<scene><picture>iVBOR*</picture></scene>",
      "<scene><steps><step><waitTick>1</waitTick></step><stop/></steps></scene>",
      "<scene><steps><step><dmxValues>zz</dmxValues></step></steps></scene>",
      "<scene><jumpScene>yes</jumpScene></scene>",
      "<scene type='SsaScene'/>",
      "<step/>",
  };
  for (const char* document : documents) {
    SCOPED_TRACE(document);
    showxml::Document parsed = showxml::parse(document);
    KVR_Object::setErrorD(0, "", false, "", 0);
    EXPECT_FALSE(scene.fromXmlNode(xmlDocGetRootElement(parsed.get())));
    EXPECT_EQ(KVR_Object::getLastError(), 27);
    EXPECT_EQ(scene.getStepsCount(), 0U);
    EXPECT_EQ(scene.getLoopCount(), 0);
  }
}

}  // namespace

/*
 * Tests the part of a scene that does not depend on its kind: the fallback when no sampling method
 * is overridden, and the ownership of triggers and picture. A scene owns what it is given until it
 * is removed or replaced; from then on the caller must delete it.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "kavrone/shows/KVR_Scene.h"
#include "kavrone/shows/KVR_TtEveryDaySpecificHour.h"
#include "support/LogCapture.h"
#include "support/shows/TestShow.h"

namespace {

// A scene class that samples nothing itself.
class BareScene : public KVR_Scene {
 public:
  explicit BareScene(const KVR_Show* show) : KVR_Object("BareScene"), KVR_Scene(show) {}
  // Virtual calls made in a destructor do not reach further derived classes, so the cleanup
  // belongs in the final class.
  ~BareScene() override { deleteAndCleanContents(); }
  bool isValid() const override { return true; }
  unsigned getDurationCycle() const override { return 0; }
};

TEST(KVR_SceneTest, ASceneThatSamplesNothingGivesZerosAndSaysSo) {
  TestShow show(3);
  BareScene scene(&show);
  LogCapture log;
  // Non-zero at the start, so a buffer left untouched would show. The error is logged for each of
  // the three channels.
  uint8_t values[3] = {7, 7, 7};
  scene.getValuesAt(values, 1000);
  EXPECT_EQ(values[0] + values[1] + values[2], 0);
  std::vector<std::string> lines = LogCapture::lines(log.errors);
  ASSERT_EQ(lines.size(), 3U);
  EXPECT_NE(lines[0].find("[Erro]["), std::string::npos);
  EXPECT_NE(lines[0].find("[KVR_Scene::getValueAt] RTFM! one of the both function getValueAt or getValuesAt must be "
                          "always overridden"),
            std::string::npos);
}

TEST(KVR_SceneTest, TriggersTakenOutBelongToTheCallerAgain) {
  TestShow show(1);
  BareScene scene(&show);
  auto* a = new KVR_TtEveryDaySpecificHour(1);
  auto* b = new KVR_TtEveryDaySpecificHour(2);
  auto* c = new KVR_TtEveryDaySpecificHour(3);
  scene.addTimeTrigger(a);
  // A null trigger is ignored and takes up no slot.
  scene.addTimeTrigger(nullptr);
  scene.addTimeTrigger(b);
  ASSERT_EQ(scene.getTimeTriggerCount(), 2U);

  scene.removeTimeTrigger(0);
  ASSERT_EQ(scene.getTimeTriggerCount(), 1U);
  EXPECT_EQ(scene.getTimeTrigger(0), b);
  EXPECT_EQ(a->getTriggerHour(), 1);
  delete a;

  // Null does not clear a slot: b stays and is still owned by the scene. Replacing it with c hands
  // b back, hence the delete below.
  scene.setTimeTrigger(0, nullptr);
  EXPECT_EQ(scene.getTimeTrigger(0), b);
  scene.setTimeTrigger(0, c);
  EXPECT_EQ(scene.getTimeTrigger(0), c);
  EXPECT_EQ(scene.getTimeTrigger(1), nullptr);
  delete b;

  // The scene deletes what it holds: c and the picture.
  scene.setPicture(new std::istringstream("png"));
  scene.deleteAndCleanContents();
  EXPECT_EQ(scene.getTimeTriggerCount(), 0U);
  EXPECT_EQ(scene.getPicture(), nullptr);
}

}  // namespace

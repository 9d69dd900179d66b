/*
 * Checks how scenes become value files and parameter records, first with a synthetic scene and
 * then with computed scenes bound to a sampled show. A value file is a run of records, each a
 * two-byte little endian repeat count followed by one byte per channel. The buffer stream asks the
 * scene for its values frame by frame and, with compression on, merges equal neighbours. The bind
 * tests compare that rendering with slower, independent ways of finding the same values, also
 * after the steps have changed behind the bind.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <istream>
#include <iterator>
#include <random>
#include <sstream>
#include <vector>

#include "kavrone/runtime/KVR_ErrorCode.h"
#include "kavrone/shows/KVR_AbstractSsaScene.h"
#include "kavrone/shows/KVR_BufferStreamAbstractSsaScene.h"
#include "kavrone/shows/KVR_CsaScene.h"
#include "kavrone/shows/KVR_CsaShow.h"
#include "kavrone/shows/KVR_CsaStep.h"
#include "kavrone/shows/KVR_SsaPage.h"
#include "kavrone/shows/KVR_SsaSceneCsaSceneBind.h"
#include "kavrone/shows/KVR_SsaShow.h"
#include "kavrone/shows/KVR_SsaZone.h"
#include "support/shows/RecordingWriter.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Channel c is c + 1 up to changeAt ms and c + 100 from it on.
class StepScene : public KVR_AbstractSsaScene {
 public:
  // The default changeAt is the largest 64-bit time, so the values stay constant unless a test
  // passes its own.
  StepScene(KVR_SsaShow* show, unsigned duration, uint64_t changeAt = ~0ULL)
      : KVR_Object("StepScene"), KVR_AbstractSsaScene(show), duration(duration), changeAt(changeAt) {}
  unsigned getDurationCycle() const override { return duration; }
  uint8_t getValueAt(unsigned channel, uint64_t time) override {
    return static_cast<uint8_t>(channel + (time < changeAt ? 1 : 100));
  }
  unsigned duration;
  uint64_t changeAt;
};

// Drains the stream buffer through unformatted iterators, which keep bytes that formatted input
// would skip as white space, such as a channel value of 32.
Bytes readAll(KVR_BufferStreamAbstractSsaScene& buffer) {
  std::istream stream(&buffer);
  return Bytes((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
}

// The repeat counts of the records of a value file of `channels` channels.
std::vector<unsigned> repeatsOf(const Bytes& file, unsigned channels) {
  std::vector<unsigned> repeats;
  // Steps from record to record; a tail shorter than a whole record is not counted.
  for (size_t at = 0; at + 2 + channels <= file.size(); at += 2 + channels)
    repeats.push_back(file[at] | (file[at + 1] << 8));
  return repeats;
}

// At 25 Hz, 1000 ms make 25 frames. A scene of 30 ms is shorter than one 40 ms frame but still
// gives one. At 40 Hz, 1750000 ms make 70000 frames, more than a 16-bit count can hold, so the run
// is split into 65535 and 4465.
TEST(KVR_SsaSceneTest, ValueFileMergesRunsOfIdenticalFrames) {
  struct Case {
    unsigned frequency;
    unsigned duration;
    uint64_t changeAt;
    bool compression;
    std::vector<unsigned> repeats;
  };
  const std::vector<Case> cases = {
      {25, 1000, ~0ULL, true, {25}},   {25, 1000, ~0ULL, false, std::vector<unsigned>(25, 1)},
      {25, 1000, 400, true, {10, 15}},  // frame 10 is at 400 ms
      {25, 30, ~0ULL, true, {1}},      {40, 1750000, ~0ULL, true, {65535, 4465}},
  };
  for (const Case& c : cases) {
    KVR_SsaShow show(c.frequency, 3);
    StepScene scene(&show, c.duration, c.changeAt);
    KVR_BufferStreamAbstractSsaScene buffer(&scene, c.compression);
    ASSERT_TRUE(buffer.isReady());
    Bytes file = readAll(buffer);
    // A record takes 2 count bytes and 3 channel bytes.
    EXPECT_EQ(file.size() % 5, 0u);
    EXPECT_EQ(repeatsOf(file, 3), c.repeats) << c.duration << " " << c.changeAt;
    EXPECT_EQ(buffer.getStepCount(), c.repeats.size());
    EXPECT_EQ(Bytes(file.begin() + 2, file.begin() + 5), (Bytes{1, 2, 3}));
    if (c.changeAt != ~0ULL) {
      EXPECT_EQ(Bytes(file.end() - 3, file.end()), (Bytes{100, 101, 102}));
    }
  }
}

// The fixed records, versions 0 and 1, start with 512 or 1024 channel flags and cut the name to 15
// letters. The variable record has no flags, stores the whole name with its length, 21 with the
// closing zero, and ends its head with the page index.
TEST(KVR_SsaSceneTest, FixedAndVariableParameterRecords) {
  KVR_SsaShow show(40, 4);
  KVR_SsaZone zone(&show, std::vector<bool>{false, true, true, false});
  KVR_SsaPage other(&show), page(&show);
  show.addZone(&zone);
  show.addPage(&other);
  // Adding the same page twice takes two positions, so the page under test sits at index 2.
  show.addPage(&other);
  show.addPage(&page);
  page.setAffectedZone(&zone);
  StepScene scene(&show, 1000);
  scene.setName(KVR_WString("abcdefghijklmnopqrst"));
  scene.setFadeIn(500);
  scene.setUseNextScene(true);
  scene.setNextSceneIndex(6);
  scene.setStoppedAtEnd(true);
  scene.setLoopCount(1);
  scene.setAffectedPage(&page);

  Bytes v0;
  ASSERT_TRUE(scene.buildParameterRecord(v0, 77, 0));
  ASSERT_EQ(v0.size(), 540u);
  EXPECT_EQ(Bytes(v0.begin(), v0.begin() + 5), (Bytes{0, 1, 1, 0, 0}));
  // The fade of 500 ms is stored in frames, 500 * 40 / 1000 = 20, and the next scene index 6 is
  // stored as 5.
  EXPECT_EQ(Bytes(v0.begin() + 512, v0.begin() + 522), (Bytes{77, 0, 0, 0, 1, 0x09, 5, 0, 20, 0}));
  EXPECT_EQ(std::string(v0.begin() + 522, v0.begin() + 537), "abcdefghijklmno");
  Bytes v1;
  ASSERT_TRUE(scene.buildParameterRecord(v1, 77, 1));
  ASSERT_EQ(v1.size(), 1056u);
  EXPECT_EQ(Bytes(v1.begin() + 1024, v1.begin() + 1038), (Bytes{77, 0, 0, 0, 1, 0x09, 5, 0, 20, 0, 0, 0, 0, 0}));
  EXPECT_EQ(std::string(v1.begin() + 1038, v1.begin() + 1053), "abcdefghijklmno");

  Bytes v2{9};
  // The variable record is appended after the 9 already in the buffer.
  ASSERT_TRUE(scene.exportParametersToByteArray(v2, 77));
  ASSERT_EQ(v2.size(), 1u + 20 + 21);
  EXPECT_EQ(Bytes(v2.begin() + 1, v2.begin() + 21),
            (Bytes{18, 0, 1, 0, 77, 0, 0, 0, 1, 0x09, 5, 0, 20, 0, 4, 0, 21, 0, 2, 0}));
  EXPECT_EQ(std::string(v2.begin() + 21, v2.end()), std::string("abcdefghijklmnopqrst") + '\0');

  // Without page every channel is on; a page outside the show exports 0.
  KVR_SsaPage stray(&show);
  scene.setAffectedPage(nullptr);
  // The buffer still holds the earlier record, so its first bytes also show that the fixed form
  // starts afresh.
  scene.buildParameterRecord(v0, 1, 0);
  EXPECT_EQ(Bytes(v0.begin(), v0.begin() + 5), (Bytes{1, 1, 1, 1, 0}));
  scene.setAffectedPage(&stray);
  EXPECT_EQ(scene._getAffectedPageIndex(), 0u);
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_OutOfBounds);

  // One channel more than the 512 flags of version 0.
  KVR_SsaShow wide(25, 513);
  StepScene big(&wide, 1000);
  EXPECT_FALSE(big.buildParameterRecord(v0, 1, 0));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_OutOfBounds);
}

// Versions 0 and 1 write .sdp and versions 2 and 3 write .sdp2; the picture becomes a file in
// version 2 but not in version 1. Progress moves by three in each case, with or without a picture.
TEST(KVR_SsaSceneTest, WritesItsFilesPerVersionWithThreeProgressSteps) {
  KVR_SsaShow show(25, 2);
  StepScene scene(&show, 200);
  scene.setName(KVR_WString("S"));
  struct Case {
    KVR_SsaFileVersion version;
    bool picture;
    std::vector<std::string> files;
  };
  for (const Case& c : {Case{0, false, {"Scene_5.sdv", "Scene_5.sdp"}}, Case{1, true, {"Scene_5.sdv", "Scene_5.sdp"}},
                        Case{3, false, {"Scene_5.sdv", "Scene_5.sdp2"}},
                        Case{2, true, {"Scene_5.sdv", "Scene_5.sdp2", "Scene_5.bmp"}}}) {
    RecordingWriter writer;
    // The picture stays with the test, which deletes it below and clears the pointer before the
    // next round.
    scene.setPicture(c.picture ? new std::istringstream("BM") : nullptr);
    unsigned progress = 0;
    ASSERT_TRUE(scene.writeTo(writer, 5, c.version, progress, 9, true));
    EXPECT_EQ(progress, 3u);
    EXPECT_EQ(writer.order, c.files) << c.version;
    // 200 ms at 25 Hz are 5 equal frames, merged into one record with the values 1 and 2.
    EXPECT_EQ(writer.files["Scene_5.sdv"], (Bytes{5, 0, 1, 2}));
    if (c.picture) {
      delete scene.getPicture();
      scene.setPicture(nullptr);
    }
  }
  RecordingWriter writer;
  unsigned progress = 0;
  EXPECT_FALSE(scene.writeTo(writer, 5, 4, progress, 9, true));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_InvalidArgument);
  // A scene without duration counts as success but does not advance the progress.
  StepScene empty(&show, 0);
  progress = 0;
  EXPECT_TRUE(empty.writeTo(writer, 6, 2, progress, 9, true));
  EXPECT_EQ(progress, 0u);
  writer.failing.insert("Scene_5.sdv");
  EXPECT_FALSE(scene.writeTo(writer, 5, 2, progress, 9, true));
}

class KVR_SsaBindTest : public ::testing::Test {
 protected:
  // Values rise by 7 per channel and wrap at 256, so neighbouring channels differ: base 200 gives
  // 0 on channel 8.
  KVR_CsaStep* addStep(unsigned fade, unsigned wait, uint8_t base) {
    auto* step = new KVR_CsaStep(&csa);
    step->setFadeTime(fade);
    step->setWaitTime(wait);
    for (unsigned c = 0; c < csa.getChannelsCount(); ++c) step->setValue(c, static_cast<uint8_t>(base + 7 * c));
    scene->addStep(step);
    return step;
  }
  void TearDown() override {
    scene->deleteAndCleanContents();
    delete scene;
  }
  // The shows are declared before the scene because its initialiser takes the address of csa.
  KVR_CsaShow csa{16, 1};
  KVR_SsaShow ssa{40, 16};
  KVR_CsaScene* scene = new KVR_CsaScene(&csa);
};

// One cycle lasts 1000 + 2000 = 3000 ms. Three loops make 9000 ms, less the first fade of 400 ms,
// which is handed over as fade-in: 8600. The loops are then part of the rendered length, so the
// loop count is 1. With a loop count of 0 a single cycle is rendered and 0 is passed on.
TEST_F(KVR_SsaBindTest, DurationLoopAndFadeFollowTheComputedScene) {
  addStep(400, 600, 0);
  addStep(0, 2000, 50);
  scene->setLoopCount(3);
  scene->setFadeTransition(true);
  KVR_SsaSceneCsaSceneBind bound(&ssa, scene);
  EXPECT_EQ(bound.getDurationCycle(), 8600u);
  EXPECT_EQ(bound.getLoopCount(), 1);
  EXPECT_EQ(bound.getFadeIn(), 400u);
  scene->setLoopCount(0);
  EXPECT_EQ(bound.getDurationCycle(), 3000u);
  EXPECT_EQ(bound.getLoopCount(), 0);
  scene->setFadeTransition(false);
  EXPECT_EQ(bound.getFadeIn(), 0u);
}

// FNV-1a, to pin a whole value file in one number.
uint64_t hashOf(const Bytes& bytes) {
  uint64_t hash = 14695981039346656037ULL;
  // The byte goes in before the multiplication, as FNV-1a demands; the product wraps modulo 2^64.
  // The other order would change the pinned number.
  for (uint8_t byte : bytes) hash = (hash ^ byte) * 1099511628211ULL;
  return hash;
}

TEST_F(KVR_SsaBindTest, FrameRenderingMatchesChannelByChannelSampling) {
  addStep(1000, 520, 10);
  addStep(2040, 0, 200);
  addStep(0, 1480, 90);
  scene->setLoopCount(4);
  for (unsigned c = 0; c < 16; ++c) csa.channelSetting(c).setFadeFlag(c % 3 != 0);
  KVR_SsaSceneCsaSceneBind bound(&ssa, scene);
  // The straightforward rendering: every channel asked on its own.
  Bytes expected;
  // Frames are 25 ms apart at 40 Hz while steps run in ticks of 40 ms, so frames fall inside ticks
  // and some ticks are sampled twice.
  uint64_t frames = 40ULL * bound.getDurationCycle() / 1000;
  for (uint64_t frame = 0; frame < frames; ++frame) {
    expected.push_back(1);
    expected.push_back(0);
    for (unsigned c = 0; c < 16; ++c) expected.push_back(scene->getValueAt(c, frame * 1000 / 40));
  }
  // Compression is off so that each frame keeps its own record with count 1, as in the expected
  // bytes.
  KVR_BufferStreamAbstractSsaScene buffer(&bound, false);
  Bytes rendered = readAll(buffer);
  EXPECT_EQ(rendered, expected);
  // The comparison above would still pass if both renderings changed together; the fixed hash
  // would not.
  EXPECT_EQ(hashOf(rendered), 0x28fe3090c0a3d01fULL);
}

// The values at a time found without the scene's own lookup: the steps
// walked from the first, each channel asked on its own.
Bytes walkedValues(const KVR_CsaScene& scene, unsigned channels, uint64_t ms) {
  Bytes out(channels, 0);
  const unsigned steps = scene.getStepsCount();
  uint64_t cycle = 0;
  for (unsigned i = 0; i < steps; ++i) cycle += scene.getStep(i)->getDurationInTick();
  // Time 0 lies at the end of the first fade. With a first step of 10 fade and 15 wait ticks, 600
  // ms gives 15 + 10 = 25, which is tick 0 of the second step. The cycle must not be 0 ticks, and
  // the remainder keeps the walk below within the steps.
  uint64_t at = (ms / 40 + scene.getStep(0)->getFadeTick()) % cycle;
  unsigned index = 0;
  while (at >= scene.getStep(index)->getDurationInTick()) at -= scene.getStep(index++)->getDurationInTick();
  const KVR_CsaStep* step = scene.getStep(index);
  // The first step fades from the last one, since the scene is cyclic.
  const KVR_CsaStep* previous = scene.getStep(index == 0 ? steps - 1 : index - 1);
  for (unsigned c = 0; c < channels && c < step->getChannelsCount() && c < previous->getChannelsCount(); ++c) {
    out[c] = step->getValueAtTick(c, at, previous->getValues());
  }
  return out;
}

// The bind is created once and the scene is then edited through several routes. Whatever is
// remembered about step positions must not outlive such an edit, even one made through a step
// pointer or a slot reference.
TEST_F(KVR_SsaBindTest, FramesAtAnyTimeInAnyOrderFollowTheStepsAsTheyChange) {
  csa.addHighPrecisionChannel(2, 3);
  csa.addHighPrecisionChannel(8, 9);
  for (unsigned c = 0; c < 16; ++c) csa.channelSetting(c).setFadeFlag(c != 5);
  KVR_CsaStep* first = addStep(400, 600, 0);
  addStep(1000, 40, 200);
  addStep(0, 0, 90);  // one tick
  addStep(2000, 1000, 30);
  addStep(120, 80, 250)->setChannelsCount(12);  // the channels past it give 0 around it
  KVR_SsaSceneCsaSceneBind bound(&ssa, scene);
  // The fixed seed makes a failing order repeatable.
  std::mt19937 random(7);
  // A failed ASSERT leaves only the lambda, so the checks after it still run.
  auto check = [&](const char* what) {
    SCOPED_TRACE(what);
    // Every 20 ms of a cycle and a half in a shuffled order, and a far time.
    std::vector<uint64_t> times;
    for (uint64_t ms = 0; ms < scene->getDurationCycle() * 3 / 2; ms += 20) times.push_back(ms);
    std::shuffle(times.begin(), times.end(), random);
    // 2^40 ms does not fit 32 bits, so the time must be reduced to the cycle in 64-bit arithmetic.
    times.push_back(1ULL << 40);
    for (uint64_t ms : times) {
      const Bytes expected = walkedValues(*scene, 16, ms);
      // getValuesAt receives no length; the array needs room for all 16 channels of the show.
      uint8_t values[16];
      bound.getValuesAt(values, ms);
      ASSERT_EQ(Bytes(values, values + 16), expected) << ms;
      ASSERT_EQ(scene->getValueAt(3, ms), expected[3]) << ms;
    }
  };
  check("as built");
  first->setWaitTime(2000);
  check("a longer first step");
  (*scene)[1]->setFadeTick(3);
  // The old pointer is kept because the slot is about to be overwritten; the test deletes that
  // step at the end.
  KVR_CsaStep* replaced = (*scene)[2];
  (*scene)[2] = new KVR_CsaStep(&csa);
  check("a step put in through the reference");
  // The removed step is not freed here, which is why the test deletes first itself.
  scene->removeStep(0);
  check("the first step taken out");
  addStep(40, 0, 1);
  check("a step added");
  delete first;
  delete replaced;
}

TEST_F(KVR_SsaBindTest, StepsOfNoTimeRenderTheirValues) {
  // A wait of 65536 ticks wraps to 0: the step lasts no tick at all, while
  // its milliseconds still make frames.
  addStep(0, 65536 * 40, 9);
  // With a cycle of 0 ticks no remainder can be taken, so the step's own values must come back for
  // any time.
  KVR_SsaSceneCsaSceneBind bound(&ssa, scene);
  uint8_t values[16];
  bound.getValuesAt(values, 5000);
  EXPECT_EQ(Bytes(values, values + 16), Bytes(scene->getStep(0)->getValues(), scene->getStep(0)->getValues() + 16));
  KVR_BufferStreamAbstractSsaScene buffer(&bound, true);
  const Bytes file = readAll(buffer);
  // 65536 * 40 ms at 40 Hz give 104857 whole frames, and a record takes 2 + 16 bytes.
  ASSERT_EQ(file.size(), 2u * 18);  // 104857 frames: repeats of 65535 and 39322
  EXPECT_EQ(file[0] | file[1] << 8, 65535);
  EXPECT_EQ(file[18] | file[19] << 8, 39322);
}

}  // namespace

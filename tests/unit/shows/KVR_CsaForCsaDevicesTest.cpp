/*
 * Checks how KVR_CsaForCsaDevices writes, reads, erases, migrates and queries a stored show, with
 * a fake device that keeps the show image in memory. FakeCsaDevice supplies the storage overrides
 * and, through CsaTestSpecification, the format and limits that the tests change between calls. A
 * show travels from an OwnedShow through writeShow() into the stored bytes, and readShow() turns
 * those bytes back into a second OwnedShow. Failures are told apart by the last error of
 * KVR_Object, which outlives a call, so the table-driven tests reset it to 0 before each case.
 * FakeFirmware collects the progress that a migration reports.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "kavrone/runtime/KVR_Object.h"
#include "kavrone/runtime/values/KVR_NamedVariant.h"
#include "kavrone/shows/KVR_CsaForCsaDevices.h"
#include "kavrone/shows/KVR_CsaShow.h"
#include "kavrone/shows/KVR_SceneIndex.h"
#include "kavrone/shows/KVR_TtEveryDaySpecificHour.h"
#include "support/LogCapture.h"
#include "support/shows/CsaTestSpecification.h"
#include "support/shows/OwnedCsaShow.h"

namespace {

using Bytes = std::vector<unsigned char>;

// A device whose show memory is a byte vector; each transfer reports its
// progress in two halves.
class FakeCsaDevice : public CsaTestSpecification, public KVR_CsaForCsaDevices {
 public:
  // KVR_Object is not listed as a direct base, so it can be named here only because it is a
  // virtual base, which the most derived class has to initialise itself.
  FakeCsaDevice() : KVR_Object("FakeCsaDevice"), KVR_CsaForCsaDevices(nullptr) {}

  uint64_t readShowMemorySize() override { return memory; }
  bool writeBinaryShow(const Bytes& image) override {
    ++writes;
    // Writes report through pCallProgressListeners1 and reads through pCallProgressListeners2,
    // both as 1 of 2 and then 2 of 2. The migration test depends on these exact steps and texts.
    pCallProgressListeners1(nullptr, 1, 2, KVR_WString("half"));
    stored = image;
    pCallProgressListeners1(nullptr, 2, 2, KVR_WString("done"));
    return true;
  }
  bool readBinaryShowPart(uint64_t offset, uint8_t* buffer, uint32_t length) override {
    // The comma operator records error 23 first and then yields false. A part that ends exactly at
    // the end of the image is accepted; with an empty image even a single byte is refused.
    if (offset + length > stored.size()) return KVR_SET_ERROR(23, ""), false;
    std::copy(stored.begin() + offset, stored.begin() + offset + length, buffer);
    return true;
  }
  bool readBinaryShow(Bytes& image) override {
    // Counts whole-image reads only; readBinaryShowPart() leaves it alone. That lets the migration
    // test prove that a current image is not loaded again.
    ++reads;
    pCallProgressListeners2(nullptr, 1, 2, KVR_WString("half"));
    image = stored;
    pCallProgressListeners2(nullptr, 2, 2, KVR_WString("done"));
    return true;
  }
  bool enterStandAloneMode() override { return true; }
  bool leaveStandAloneMode() override { return true; }
  bool isInStandAloneMode() override { return false; }

  Bytes stored;
  int writes = 0;
  int reads = 0;
};

class FakeFirmware : public KVR_FirmwareManagementInterface,
                     public KVR_FirmwareManagementInterface::CallBackOnProgress {
 public:
  // The object registers itself as listener, so progress sent to the firmware interface lands in
  // its own list. The destructor takes the registration back before the object is gone.
  FakeFirmware() { addCallBackOnProgress(this); }
  ~FakeFirmware() override { removeCallBackOnProgress(this); }
  unsigned int getDeviceFirmwareVersion() override { return 0; }
  unsigned long long getDeviceFirmwareDate() override { return 0; }
  bool updateFirmware(KVR_FirmwareChannel) override { return false; }
  bool isDeviceFirmwareCompatible(bool&) override { return false; }
  bool enterBootloaderMode(bool) override { return false; }
  KVR_Device* enterBootloaderModeAndGetDevice(bool) override { return nullptr; }
  std::string getUserFirmwareChannelName(KVR_FirmwareChannel) override { return ""; }
  unsigned int pGetLibraryFirmareVersion(KVR_FirmwareChannel) const override { return 0; }
  unsigned long long pGetLibraryFirmareDate(KVR_FirmwareChannel) const override { return 0; }
  bool pCanUpdatefirmware() const override { return false; }
  void onFirmwareUpdatingProgress(KVR_Device*, int done, int total, const KVR_WString& text) override {
    progress.emplace_back(done, total, text.toUtf8String());
  }
  std::vector<std::tuple<int, int, std::string>> progress;
};

TEST(KVR_CsaForCsaDevicesTest, CheckShowLimitsInOrder) {
  FakeCsaDevice device;
  device.format = 2;
  device.maxScenes = 2;
  device.maxTriggers = 1;
  device.maxChannels = 4;
  struct Case {
    std::vector<unsigned> scenes;
    unsigned triggers;
    unsigned channels;
    int error;
  };
  // Some rows break two limits at once to fix the order of the checks: no scenes with 9 channels
  // gives 43, not the channel error 58. The second row sits exactly on all three limits and
  // passes. The last two rows give 51, one for a scene numbered 0 and one for the gap between 1
  // and 3.
  const Case cases[] = {
      {{}, 0, 9, 43},  {{1, 2}, 1, 4, 0},  {{1, 2}, 2, 2, 22}, {{1, 2, 3}, 0, 2, 21},
      {{1}, 0, 5, 58}, {{0, 1}, 0, 2, 51}, {{1, 3}, 0, 2, 51},
  };
  for (const Case& c : cases) {
    OwnedShow show(c.channels);
    for (unsigned n : c.scenes) show.add(n);
    // The triggers go to the first listed scene, so the row without scenes must not enter this
    // loop.
    for (unsigned t = 0; t < c.triggers && !c.scenes.empty(); ++t) {
      show.getScene(c.scenes[0])->addTimeTrigger(new KVR_TtEveryDaySpecificHour(t, 0));
    }
    // Without this reset a passing row would still see the error of the row before it.
    KVR_Object::setErrorD(0, "", false, __FILE__, __LINE__);
    EXPECT_EQ(device.checkShow(show), c.error == 0) << c.error;
    EXPECT_EQ(KVR_Object::getLastError(), c.error);
  }
  // Scene 0 is only refused by format 2.
  device.format = 3;
  device.simpleNumbering = false;
  OwnedShow show;
  show.add(0);
  show.add(1);
  EXPECT_TRUE(device.checkShow(show));
}

TEST(KVR_CsaForCsaDevicesTest, WriteReadBackAndMemoryLimit) {
  LogCapture log;
  FakeCsaDevice device;
  OwnedShow show;
  show.add(1)->setName(KVR_WString("One"));
  Bytes image;
  ASSERT_TRUE(show.exportToByteArray(image, device));
  // A show that fills the memory to the last byte still fits; one byte less, further down, is
  // refused.
  device.memory = image.size();
  ASSERT_TRUE(device.writeShow(show, "Show1", true));
  EXPECT_EQ(device.stored, image);
  // The version is 0x100 plus the first byte of the stored image, here 3.
  EXPECT_EQ(device.getShowVersionIntoDevice(), 0x103u);
  OwnedShow read(512);
  ASSERT_TRUE(device.readShow(read));
  EXPECT_EQ(read.getScene(1)->getName().toUtf8String(), "One");

  device.memory = image.size() - 1;
  EXPECT_FALSE(device.writeShow(show, "Show1", true));
  EXPECT_EQ(KVR_Object::getLastError(), 20);
  const std::string message = "Cannot Write Show \nDevice Memory: " + std::to_string(image.size() - 1) +
                              " Show Memory:" + std::to_string(image.size());
  EXPECT_NE(KVR_Object::getLastErrorDescription().find(message), std::string::npos)
      << KVR_Object::getLastErrorDescription();
  // The count is still 1, so the size is checked before anything is sent and the earlier image
  // stays in place.
  EXPECT_EQ(device.writes, 1);

  Bytes content{1, 2, 3};
  device.memory = 1 << 20;
  EXPECT_TRUE(device.writeShowAndProjectFile(show, "project.xml", content, "Show1"));
  // The project file is attached to the show object itself. Reading it back from this device fails
  // with error 19, although the write returned true.
  EXPECT_TRUE(show.hasCustomFile("project.xml"));
  EXPECT_FALSE(device.readProjectFile("project.xml", content, "Show1"));
  EXPECT_EQ(KVR_Object::getLastError(), 19);
}

TEST(KVR_CsaForCsaDevicesTest, EraseByFillingOrByTheEmptyShow) {
  FakeCsaDevice device;
  device.erasedByFilling = true;
  ASSERT_TRUE(device.eraseShow());
  EXPECT_EQ(device.stored, Bytes(256, 0xFF));
  // The fill byte 0xFF is read as a version byte too, giving 0x100 + 0xFF.
  EXPECT_EQ(device.getShowVersionIntoDevice(), 0x1FFu);

  device.erasedByFilling = false;
  device.maxChannels = 4;
  // Without filling, erasing writes a minimal show instead: one scene, numbered 1, whose step has
  // as many channels as the model allows.
  ASSERT_TRUE(device.eraseShow());
  OwnedShow read(512);
  ASSERT_TRUE(device.readShow(read));
  EXPECT_EQ(read.getSceneCount(), 1u);
  EXPECT_EQ(read.getScene(1)->getStep(0)->getChannelsCount(), 4u);
}

TEST(KVR_CsaForCsaDevicesTest, StoredVersionFromTheFirstByte) {
  FakeCsaDevice device;
  struct Case {
    uint8_t first;
    uint32_t version;
    int error;
  };
  // First bytes 2, 3 and 0xFA are accepted and added to 0x100; 4 is unknown and gives version 0
  // with error 19.
  for (const Case& c : {Case{2, 0x102, 0}, Case{3, 0x103, 0}, Case{0xFA, 0x1FA, 0}, Case{4, 0, 19}}) {
    device.stored = {c.first};
    KVR_Object::setErrorD(0, "", false, __FILE__, __LINE__);
    EXPECT_EQ(device.getShowVersionIntoDevice(), c.version);
    EXPECT_EQ(KVR_Object::getLastError(), c.error);
  }
  device.stored.clear();
  EXPECT_EQ(device.getShowVersionIntoDevice(), 0u);
}

TEST(KVR_CsaForCsaDevicesTest, MigrationRenumbersAndReportsAsFirmwareProgress) {
  FakeCsaDevice old;
  old.format = 2;
  OwnedShow show;
  show.add(1)->setName(KVR_WString("first"));
  show.add(2);
  ASSERT_TRUE(old.writeShow(show, "Show1", true));

  FakeCsaDevice device;
  // The bytes of the format 2 device are copied over, as if its firmware had been replaced while
  // the show stayed in memory. Scenes stored as 1 and 2 must come back as 0 and 1.
  device.stored = old.stored;
  device.simpleNumbering = false;  // the new firmware numbers from 0
  FakeFirmware firmware;
  ASSERT_TRUE(device.reIndexStoredShow(&firmware));
  EXPECT_EQ(device.getShowVersionIntoDevice(), 0x103u);
  OwnedShow read(512);
  ASSERT_TRUE(device.readShow(read));
  EXPECT_NE(read.getScene(0), nullptr);
  EXPECT_NE(read.getScene(1), nullptr);
  using Step = std::tuple<int, int, std::string>;
  // The read and the write each report two steps, and the migration joins them into one run of
  // four: the read covers 1 and 2, the write is shifted to 3 and 4.
  EXPECT_EQ(firmware.progress, (std::vector<Step>{{1, 4, "Updating Show: half"},
                                                  {2, 4, "Updating Show: done"},
                                                  {3, 4, "Updating Show: half"},
                                                  {4, 4, "Updating Show: done"}}));

  // Already of the model's version: nothing is read.
  int reads = device.reads;
  EXPECT_TRUE(device.reIndexStoredShow(&firmware));
  EXPECT_EQ(device.reads, reads);
}

TEST(KVR_CsaForCsaDevicesTest, DemoShowsColourEveryUniverse) {
  FakeCsaDevice device;
  // One channel more than a DMX universe of 512. Channel 510 is 170 times 3 and starts a new group
  // with type 25, and 511 follows with 26. Channel 512 would be third in that group, but the
  // second universe starts over with 25.
  device.maxChannels = 513;
  ASSERT_TRUE(device.writeDemoShow());
  OwnedShow read(512);
  ASSERT_TRUE(device.readShow(read));
  EXPECT_EQ(read.getSceneCount(), 8u);
  EXPECT_EQ(read.getScene(8)->getStepsCount(), 6u);
  EXPECT_EQ(read.channelSetting(510).getChannelType(), 25);
  EXPECT_EQ(read.channelSetting(511).getChannelType(), 26);
  EXPECT_EQ(read.channelSetting(512).getChannelType(), 25);
  // "Green": channel 1 lit, 0 and 2 dark.
  const KVR_CsaStep* green = read.getScene(2)->getStep(0);
  EXPECT_EQ(std::vector<int>({green->getValue(0), green->getValue(1), green->getValue(2)}),
            (std::vector<int>{0, 255, 0}));

  // buildDemoShow() also stores its show in the device, replacing the eight scenes of
  // writeDemoShow() with six.
  ASSERT_TRUE(device.buildDemoShow());
  OwnedShow six(512);
  ASSERT_TRUE(device.readShow(six));
  EXPECT_EQ(six.getSceneCount(), 6u);
  EXPECT_EQ(six.getScene(1)->getName().toUtf8String(), "White");
}

std::vector<std::string> choiceNames(FakeCsaDevice& device) {
  std::vector<std::string> names;
  for (const KVR_Variant& choice : device.getStartSceneChoices()) {
    names.push_back(choice.to_KVR_StringVariant().getName().toUtf8String());
  }
  return names;
}

TEST(KVR_CsaForCsaDevicesTest, StartSceneChoicesFollowTheStoredShow) {
  FakeCsaDevice device;
  device.automaticBlackout = true;
  device.lastPlayed = true;
  // Nothing readable: the model's default names.
  std::vector<std::string> names = choiceNames(device);
  // 99 scenes plus the two extra entries that automaticBlackout and lastPlayed switch on.
  ASSERT_EQ(names.size(), 101u);
  EXPECT_EQ(names.front(), "Scene 1");
  EXPECT_EQ(names[98], "Scene 99");
  EXPECT_EQ(names[99], "Off");
  EXPECT_EQ(names[100], "Last Played Scene");

  OwnedShow show;
  show.add(1)->setName(KVR_WString("One"));
  show.add(2);
  show.setStartScene(2);
  ASSERT_TRUE(device.writeShow(show, "Show1", true));
  // The caller owns the index that createSceneIndex() returns. Its names are used for the expected
  // values, so the test does not fix the numbering style.
  std::unique_ptr<KVR_SceneIndex> index(device.createSceneIndex());
  names = choiceNames(device);
  EXPECT_EQ(names, (std::vector<std::string>{index->getEnglishNameForIndex(1) + " - One",
                                             index->getEnglishNameForIndex(2), "Off", "Last Played Scene"}));
  EXPECT_EQ(device.getStartScene(), 2u);
  // Scene 7 is not in the stored show, so the variant has the type of a plain false and not that
  // of a named choice.
  EXPECT_EQ(device.getStartSceneVariant(7).getInternalType(), KVR_Variant(false).getInternalType());

  device.setStartScene(1);
  ASSERT_TRUE(device.writeStartSceneIfChanged());
  // Byte 8 of a format 3 image holds the low byte of the start scene.
  EXPECT_EQ(device.stored[8], 1);
  int writes = device.writes;
  ASSERT_TRUE(device.writeStartSceneIfChanged());
  // The second call finds the stored value equal to the wanted one and sends nothing.
  EXPECT_EQ(device.writes, writes);

  device.erasedByFilling = true;
  ASSERT_TRUE(device.eraseShow());
  // An erased memory offers no choices and sets error 43, unlike the unreadable memory at the
  // start of this test, which falls back to the default names.
  EXPECT_TRUE(device.getStartSceneChoices().empty());
  EXPECT_EQ(KVR_Object::getLastError(), 43);
}

TEST(KVR_CsaForCsaDevicesTest, StartSceneNeedsAFormat3Image) {
  FakeCsaDevice device;
  device.format = 2;
  OwnedShow show;
  show.add(1);
  ASSERT_TRUE(device.writeShow(show, "Show1", true));
  // 0xFFFD marks failure here; error 19 gives the cause, since a format 2 image has no start scene
  // to read or change.
  EXPECT_EQ(device.getStartScene(), 0xFFFDu);
  EXPECT_EQ(KVR_Object::getLastError(), 19);
  EXPECT_FALSE(device.writeStartScene(1));
}

TEST(KVR_CsaForCsaDevicesTest, StepCountAndOptimizationChoices) {
  FakeCsaDevice device;
  device.memory = 4096;
  device.format = 2;
  // Worked out for 6 channels and 3 scenes: 12 header bytes, 6 channel bytes, 3 table entries of 2
  // and 3 scene records of 6 make 42. The remaining 4054 bytes hold 405 steps of 4 + 6 bytes.
  EXPECT_EQ(device.getMaxStepCount(6, 3), 405u);
  EXPECT_EQ(KVR_DmxComputedStandAloneInterface::getOutputOptimizationChoices().size(), 2u);
  // With two choices, 2 is the first value past the end and gives a variant with an empty name.
  KVR_Variant none = KVR_DmxComputedStandAloneInterface::getOutputOptimizationVariant(2);
  EXPECT_EQ(none.to_KVR_StringVariant().getName().toUtf8String(), "");
  KVR_Variant lumen = KVR_DmxComputedStandAloneInterface::getOutputOptimizationVariant(1);
  EXPECT_EQ(lumen.to_KVR_StringVariant().getName().toUtf8String(), "Optimize Lumen Output");
}

}  // namespace

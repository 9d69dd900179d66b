/*
 * Writes, erases and reads back stand-alone shows through a device's file manager, then checks the
 * storage, the error codes and the progress reports. The fixture formats an in-memory disk, takes
 * the FAT file manager from the device and fills a two-scene show; a test then seeds files, calls
 * the device and inspects the same volume through that file manager. Expected contents come from
 * running the show's own writer into a recorder with the device as specification. The last test
 * uses a device whose storage is no FAT volume and can be told to fail on a given path.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "kavrone/shows/KVR_CsaScene.h"
#include "kavrone/shows/KVR_CsaShow.h"
#include "kavrone/shows/KVR_CsaStep.h"
#include "kavrone/shows/KVR_SSAForFileManagerDevices.h"
#include "kavrone/shows/KVR_SsaSpecificationTemplate.h"
#include "kavrone/zel/models/brane3/KVR_Brane3Facts.h"
#include "storage/fat/KVR_Fat.h"
#include "support/FatTestVolume.h"
#include "support/LogCapture.h"
#include "support/RamSectorDevice.h"
#include "support/shows/FatShowDevice.h"
#include "support/shows/RecordingWriter.h"
#include "support/shows/SampledTestShow.h"
#include "support/shows/ShowTestDevice.h"

class KVR_Brane3A;

namespace {

using Bytes = std::vector<unsigned char>;
using Names = std::vector<std::string>;

// Flattens a writing report into one string, "done/total text", so tests can compare it whole: 0,
// 0 and "DONE" give "0/0 DONE". The two vectors grow together, but tests that clear reports alone
// leave senders longer, so the indexes match only until then.
struct ProgressLog : KVR_DmxComputedStandAloneInterface::CallBackOnProgress {
  void onStandAloneWritingProgress(KVR_Device* sender, uint32_t done, uint32_t total,
                                   const KVR_WString& text) override {
    senders.push_back(sender);
    reports.push_back(std::to_string(done) + "/" + std::to_string(total) + " " + text.toUtf8String());
  }
  void onStandAloneReadingProgress(KVR_Device*, uint32_t, uint32_t, const KVR_WString&) override {}
  bool saw(const std::string& report) const {
    return std::find(reports.begin(), reports.end(), report) != reports.end();
  }
  std::vector<KVR_Device*> senders;
  std::vector<std::string> reports;
};

// A Brane3A (file set version 2) whose storage is a 4 MiB FAT volume.
class SsaFileManagerTest : public ::testing::Test {
 protected:
  // The volume has to be formatted before the device is asked for its file manager. ASSERT stops
  // the setup on failure, so no test body runs with a null files pointer.
  void SetUp() override {
    FatTestVolume direct(disk);
    ASSERT_EQ(direct.format(KVR_FatFormat_Fat | KVR_FatFormat_NoTable), KVR_FatResult_Ok);
    files = device.fat();
    ASSERT_NE(files, nullptr);
    test.addScene(1, 10);
    test.addScene(2, 20);
    device.addCallBackOnProgress(&log);
  }
  // log is declared after device and so is destroyed first; unregistering here keeps the device
  // from holding a pointer to a dead callback.
  void TearDown() override { device.removeCallBackOnProgress(&log); }

  // ls returns paths with the directory in front, so the directory and one separator are cut off:
  // "Show1/conf.ini" loses 6 characters and becomes "conf.ini". Sorting makes the result
  // independent of directory order. A failed ls gives an empty list, the same as an empty
  // directory.
  Names listing(const std::string& directory) {
    std::list<std::string> out;
    if (!files->ls(directory, out, false)) return {};
    Names names;
    for (const std::string& path : out) names.push_back(path.substr(directory.size() + 1));
    std::sort(names.begin(), names.end());
    return names;
  }
  // A failed read is recorded as a test failure but does not stop the test, so the caller goes on
  // with whatever the buffer holds.
  Bytes read(const std::string& path) {
    Bytes out;
    EXPECT_TRUE(files->readFile(path, out, false)) << path << " " << KVR_Object::getLastError();
    return out;
  }
  // The names of the file set the show writes for the model.
  Names expectedNames() {
    // Runs the show's writer with the same specification the device uses, so the expectation
    // follows the show and needs no fixed list of names. conf.ini is not among them; tests that
    // keep one add it themselves.
    RecordingWriter recorder;
    EXPECT_TRUE(test.show.writeShow(recorder, static_cast<KVR_SsaSpecification*>(&device)));
    Names names = recorder.order;
    std::sort(names.begin(), names.end());
    return names;
  }

  // The order of these members matters: device holds on to disk, so disk must be built before it
  // and destroyed after it.
  RamSectorDevice disk{8192};
  FatShowDevice<KVR_Brane3A> device{disk};
  KVR_ZelFatFsFileManagerInterface* files = nullptr;
  SampledTestShow test;
  ProgressLog log;
};

TEST_F(SsaFileManagerTest, WritesTheFileSetIntoShow1KeepingConfIni) {
  const Bytes conf{'[', 'a', ']', '\n'};
  ASSERT_TRUE(files->writeFile("Show1/conf.ini", conf));
  // Two things that must vanish: a file beside conf.ini and one in a nested directory, which needs
  // a recursive erase.
  ASSERT_TRUE(files->writeFile("Show1/old.sdv", Bytes(3000, 1)));
  ASSERT_TRUE(files->writeFile("Show1/Sub/older.bin", Bytes(10, 2)));

  ASSERT_TRUE(device.writeSsaShow(test.show, "Show1", true)) << KVR_Object::getLastError();
  Names expected = expectedNames();
  // The list has to be sorted again after the addition, because listing() returns sorted names.
  // The comparison is exact, so a surviving old.sdv fails it just as a missing scene file would.
  expected.push_back("conf.ini");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(listing("Show1"), expected);
  EXPECT_EQ(read("Show1/conf.ini"), conf);
  RecordingWriter recorder;
  ASSERT_TRUE(test.show.writeShow(recorder, static_cast<KVR_SsaSpecification*>(&device)));
  for (const char* name : {"Scene_1.sdv", "Scene_2.sdp2", "page_0.sdp2", "zone_0.sdp2", "Show.sdp2"}) {
    EXPECT_EQ(read(std::string("Show1/") + name), recorder.files.at(name)) << name;
  }

  // Guards the fixed indexes below. The first four reports show the order of work: conf.ini is
  // read before the erase and put back before the export starts. The texts are matched exactly,
  // including the space that ends the erase report.
  ASSERT_GE(log.reports.size(), 6u);
  EXPECT_EQ(log.reports[0], "0/0 Saving previous configuration file");
  EXPECT_EQ(log.reports[1], "0/0 Erasing Previous Show ");
  EXPECT_EQ(log.reports[2], "0/0 Restoring previous configuration file");
  EXPECT_EQ(log.reports[3], "0/0 Start to export Show");
  EXPECT_EQ(log.reports.back(), "0/0 DONE");
  EXPECT_TRUE(std::any_of(log.reports.begin(), log.reports.end(),
                          [](const std::string& r) { return r.find("(Closing file )") != std::string::npos; }));
  // The callback must receive the KVR_Device part of this very object, hence the cast before the
  // pointers are compared.
  EXPECT_TRUE(std::all_of(log.senders.begin(), log.senders.end(),
                          [&](KVR_Device* sender) { return sender == static_cast<KVR_Device*>(&device); }));
  EXPECT_EQ(device.transfersWithoutLock, 0);
}

TEST_F(SsaFileManagerTest, ConfigurationFileCases) {
  // An empty conf.ini comes back empty; a missing one is not created.
  ASSERT_TRUE(files->writeFile("Show1/conf.ini", Bytes{}));
  // Zero bytes of saved content must still count as a file to restore, which sets this case apart
  // from the missing file below.
  ASSERT_TRUE(device.writeSsaShow(test.show, "Show1", true)) << KVR_Object::getLastError();
  EXPECT_TRUE(files->isFile("Show1/conf.ini"));
  EXPECT_TRUE(read("Show1/conf.ini").empty());

  ASSERT_TRUE(files->rmdir("Show1", true));
  // The first write did report a restore, so the old reports have to go before saw() can prove
  // that the second one did not.
  log.reports.clear();
  ASSERT_TRUE(device.writeSsaShow(test.show, "Show1", true)) << KVR_Object::getLastError();
  EXPECT_FALSE(files->exists("Show1/conf.ini"));
  EXPECT_FALSE(log.saw("0/0 Restoring previous configuration file"));
  EXPECT_EQ(listing("Show1"), expectedNames());
}

// The show must be checked before the erase: both refusals, 48 and 49, have to leave the directory
// exactly as it was.
TEST_F(SsaFileManagerTest, ARefusedShowLeavesThePreviousShow) {
  ASSERT_TRUE(device.writeSsaShow(test.show, "Show1", true));
  // Taken before conf.ini is written, which is why that name is added to the expectation at the
  // end.
  const Names before = listing("Show1");
  ASSERT_TRUE(files->writeFile("Show1/conf.ini", Bytes{'x'}));

  SampledTestShow refused(33);
  refused.addScene(1);
  EXPECT_FALSE(device.writeSsaShow(refused.show, "Show1", true));
  EXPECT_EQ(KVR_Object::getLastError(), 48);
  SampledTestShow tooManyZones;
  tooManyZones.addScene(1);
  // The same zone object is added ten times; the count is what gets refused, not the content of a
  // zone.
  for (int i = 0; i < 10; ++i) tooManyZones.show.addZone(&tooManyZones.zone);
  EXPECT_FALSE(device.writeSsaShow(tooManyZones.show, "Show1", true));
  EXPECT_EQ(KVR_Object::getLastError(), 49);

  Names now = before;
  now.push_back("conf.ini");
  std::sort(now.begin(), now.end());
  EXPECT_EQ(listing("Show1"), now);
}

TEST_F(SsaFileManagerTest, OnlyTheTargetDirectoryIsReplaced) {
  ASSERT_TRUE(files->writeFile("Show1/keep.bin", Bytes{1}));
  ASSERT_TRUE(files->writeFile("Show2/conf.ini", Bytes{'2'}));
  ASSERT_TRUE(files->writeFile("Show2/old.bin", Bytes{2}));
  ASSERT_TRUE(device.writeSsaShow(test.show, "Show2", true)) << KVR_Object::getLastError();
  EXPECT_TRUE(files->isFile("Show1/keep.bin"));
  EXPECT_FALSE(files->exists("Show2/old.bin"));
  EXPECT_EQ(read("Show2/conf.ini"), Bytes{'2'});

  // Without erasing, the old files stay and nothing is read.
  log.reports.clear();
  ASSERT_TRUE(files->writeFile("Show2/old.bin", Bytes{3}));
  ASSERT_TRUE(device.writeSsaShow(test.show, "Show2", false));
  EXPECT_TRUE(files->isFile("Show2/old.bin"));
  // With the erase flag off the first report is already the export, so the save, erase and restore
  // steps were skipped altogether.
  EXPECT_EQ(log.reports.front(), "0/0 Start to export Show");
}

TEST_F(SsaFileManagerTest, HostPathsMustStayInsideTheStorage) {
  ASSERT_TRUE(files->writeFile("Show1/keep.bin", Bytes{1}));
  // Covers the parent itself, a path that goes down one level and up two, a leading separator of
  // either kind, a drive prefix and the control characters 0x01 and 0x7F. In "Sho\x01w1" the
  // escape ends at w, which is no hex digit.
  const char* directories[] = {"..", "Show1/../..", "/Show1", "\\Show1", "0:Show1", "Sho\x01w1", "Show1\x7F"};
  for (const char* directory : directories) {
    SCOPED_TRACE(directory);
    EXPECT_FALSE(device.writeSsaShow(test.show, directory, true));
    EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_InvalidArgument);
    Bytes out;
    EXPECT_FALSE(device.readProjectFile("p.kvr", out, directory));
    EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_InvalidArgument);
  }
  Bytes out;
  // From Show1 this name would resolve to the root, still within the volume, yet it is refused: a
  // parent step is not accepted in a file name either.
  EXPECT_FALSE(device.readProjectFile("../p.kvr", out, "Show1"));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_InvalidArgument);

  const Bytes custom{9};
  // Names of custom files come from the show and pass the same check. keep.bin survives although
  // erasing was requested, so the check runs before the erase.
  test.show.addCustomFile("../escape.bin", &custom);
  EXPECT_FALSE(device.writeSsaShow(test.show, "Show1", true));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_InvalidArgument);
  EXPECT_EQ(listing("Show1"), Names{"keep.bin"});
}

TEST_F(SsaFileManagerTest, ProjectFilesAreReadBackFromTheDirectory) {
  const Bytes project{'<', 's', '/', '>'};
  ASSERT_TRUE(device.writeShowAndProjectFile(test.show, "project.kvr", project, "Show1", true));
  Bytes back;
  ASSERT_TRUE(device.readProjectFile("project.kvr", back, "Show1"));
  EXPECT_EQ(back, project);
  EXPECT_FALSE(device.readProjectFile("none.kvr", back, "Show1"));
  // An absent file gives its own code, 126, distinct from the invalid argument reported for a
  // malformed path.
  EXPECT_EQ(KVR_Object::getLastError(), 126);
  EXPECT_EQ(device.readShowMemorySize(), files->getMemorySize());
  // Rules out that the two sizes above agree merely because both are 0.
  EXPECT_GT(device.readShowMemorySize(), 0u);
}

TEST_F(SsaFileManagerTest, AComputedShowIsWrittenAsA25FramesShow) {
  KVR_CsaShow csa(8, 1);
  for (unsigned number : {1u, 2u}) {
    auto* scene = new KVR_CsaScene(&csa);
    auto* step = new KVR_CsaStep(&csa);
    step->setWaitTime(400);
    scene->addStep(step);
    csa.setScene(number, scene);
  }
  ASSERT_TRUE(files->writeFile("Show1/conf.ini", Bytes{'c'}));
  ASSERT_TRUE(device.writeShow(csa, "Show1", true)) << KVR_Object::getLastError();
  EXPECT_EQ(read("Show1/conf.ini"), Bytes{'c'});
  EXPECT_TRUE(files->isFile("Show1/Scene_1.sdv"));
  EXPECT_TRUE(files->isFile("Show1/Scene_2.sdv"));
  // The first byte of the show record carries the frame rate.
  KVR_SsaShow expected(csa, *std::unique_ptr<KVR_SceneIndex>(device.createSceneIndex()), 25);
  RecordingWriter recorder;
  // The reference is the same computed show converted at 25 with a scene index from the device, so
  // equal show records mean writeShow made the same conversion.
  ASSERT_TRUE(expected.writeShow(recorder, static_cast<KVR_SsaSpecification*>(&device)));
  EXPECT_EQ(read("Show1/Show.sdp2"), recorder.files.at("Show.sdp2"));
  expected.deleteAndCleanContents();
  csa.deleteAndCleanContents();
}

// The result depends on the starting state: an absent Show1 is created, an existing one is removed
// with its files. Two calls in a row therefore do not end alike.
TEST_F(SsaFileManagerTest, EraseShowRemovesShow1OrCreatesIt) {
  EXPECT_FALSE(files->exists("Show1"));
  ASSERT_TRUE(device.eraseShow()) << KVR_Object::getLastError();
  EXPECT_TRUE(files->isDirectory("Show1"));
  ASSERT_TRUE(files->writeFile("Show1/a.bin", Bytes{1}));
  ASSERT_TRUE(device.eraseShow());
  EXPECT_FALSE(files->exists("Show1"));
}

// A sampled facet over a device whose file manager is not FAT-backed (or
// that has none).
class RecordedSsa : public KVR_SsaSpecificationTemplate<KVR_Brane3A>, public KVR_SSAForFileManagerDevices {
 public:
  // KVR_Object is a virtual base, so the most derived class has to construct it; initialisers for
  // it in the two direct bases are ignored here.
  explicit RecordedSsa(KVR_Device* device) : KVR_Object("RecordedSsa"), KVR_SSAForFileManagerDevices(device) {}
  bool enterStandAloneMode() override { return true; }
  bool leaveStandAloneMode() override { return true; }
  bool isInStandAloneMode() override { return false; }
};

TEST(SsaFileManagerOtherDevices, EraseNeedsAFatFileManager) {
  ShowTestDevice plain;
  // The device is not opened yet and offers no file manager: the size falls back to 0 and erasing
  // fails with 19.
  RecordedSsa none(&plain);
  EXPECT_EQ(none.readShowMemorySize(), 0u);
  EXPECT_FALSE(none.eraseShow());
  EXPECT_EQ(KVR_Object::getLastError(), 19);
  Bytes out;
  EXPECT_FALSE(none.readProjectFile("p.kvr", out, "Show1"));

  ASSERT_TRUE(plain.open(true));
  ASSERT_NE(plain.fileManagerInterface(), nullptr);
  RecordedSsa recorded(&plain);
  EXPECT_EQ(recorded.readShowMemorySize(), plain.storage.memorySize);
  // Having a file manager is not enough. Erasing needs a FAT one, so the error stays 19 although
  // the memory size can now be read.
  EXPECT_FALSE(recorded.eraseShow());
  EXPECT_EQ(KVR_Object::getLastError(), 19);

  // A conf.ini that cannot be read for another reason than its absence
  // stops the write before anything is erased.
  SampledTestShow test;
  test.addScene(1);
  // Paths reach this storage with backslashes, so both the injected failure and the lookup at the
  // end must use them.
  plain.storage.failing["Show1\\conf.ini"] = 34;
  EXPECT_FALSE(recorded.writeSsaShow(test.show, "Show1", true));
  EXPECT_EQ(KVR_Object::getLastError(), 34);
  // Without erasing, the files go through interface 16 of the device.
  ASSERT_TRUE(recorded.writeSsaShow(test.show, "Show1", false)) << KVR_Object::getLastError();
  EXPECT_EQ(plain.storage.files.count("Show1\\Show.sdp2"), 1u);
}

}  // namespace

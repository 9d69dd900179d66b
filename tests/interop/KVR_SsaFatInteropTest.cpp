// A sampled show written through the FAT-backed file manager into an image
// file, read back with mtools and checked with fsck.fat.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "interop/InteropProcess.h"
#include "kavrone/shows/KVR_SSAForFileManagerDevices.h"
#include "kavrone/storage/KVR_ZelFatFsFileManagerInterface.h"
#include "kavrone/zel/models/brane3/KVR_Brane3Facts.h"
#include "support/FileSectorDevice.h"
#include "support/shows/FatShowDevice.h"
#include "support/shows/SampledTestShow.h"

// Declared at global scope because the same line inside the unnamed namespace below would declare
// a different type.
class KVR_Brane3A;

namespace {

using Bytes = std::vector<unsigned char>;

using interop::capture;
using interop::shellQuoted;

using interop::programPath;

// The file manager that the show writer reaches through interface type 16:
// it keeps the bytes of every file it is handed and passes them on.
class RecordingTee : public KVR_FileManagerInterface {
 public:
  // KVR_Object is a virtual base, so this class has to construct it itself. The target is held by
  // reference and must outlive the tee.
  explicit RecordingTee(KVR_FileManagerInterface& target)
      : KVR_Object("RecordingTee"), KVR_FileManagerInterface(true, Type_UsbVendorRequests), m_target(target) {}
  using KVR_FileManagerInterface::writeFile;
  // Reading the stream uses it up, so the target gets the collected bytes instead of the stream.
  // The bytes are recorded before the target answers, and a second write under the same name
  // replaces the first, so the map holds the latest content handed over for each path.
  bool writeFile(const std::string& name, std::istream& data, unsigned long long) override {
    Bytes bytes((std::istreambuf_iterator<char>(data)), std::istreambuf_iterator<char>());
    received[name] = bytes;
    return m_target.writeFile(name, bytes);
  }
  bool readFile(const std::string& name, Bytes& data, bool progress) override {
    return m_target.readFile(name, data, progress);
  }
  bool formatMemory() override { return m_target.formatMemory(); }
  uint64_t getMemorySize() override { return m_target.getMemorySize(); }
  bool eraseFile(const std::string& name) override { return m_target.eraseFile(name); }
  bool canFormatMemory() const override { return true; }
  uint64_t getFreeBytesCount(bool* ok) override { return m_target.getFreeBytesCount(ok); }
  bool isGetFreeBytesCountSupported() const override { return true; }

  std::map<std::string, Bytes> received;

 private:
  KVR_FileManagerInterface& m_target;
};

// Holds the card image and the outside tools that look at it. The image path is set in SetUp,
// while the image itself is made by the test; the helpers only read it, working on copies in the
// same temporary directory where a tool needs a plain file.
class SsaFatInterop : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"fsck.fat", "mdir", "mcopy"}) {
      // A skip in SetUp also keeps the test body from running, so the body can count on these
      // tools.
      if (programPath(tool).empty()) GTEST_SKIP() << tool << " is not installed (dosfstools, mtools)";
    }
    ASSERT_FALSE(dir.path().empty());
    image = dir.path() + "/card.img";
  }

  // The suffix @@32256 tells mtools at which byte of the image the volume starts: 63 sectors of
  // 512 bytes. The tool's exit status is returned and its text goes to out.
  int mtools(const std::string& tool, const std::string& args, std::string* out) {
    return capture("LC_ALL=C.UTF-8 MTOOLS_SKIP_CHECK=1 " + programPath(tool) + " -i " + shellQuoted(image + "@@32256") +
                       " " + args,
                   out);
  }
  // The names mdir lists in the show directory, sorted.
  std::vector<std::string> listed() {
    std::string out;
    // The full listing is only checked for success; its text is overwritten by the bare listing
    // that follows. FAT names compare without regard to case, so SHOW1 finds the directory written
    // as Show1.
    EXPECT_EQ(mtools("mdir", "::/SHOW1", &out), 0) << out;
    EXPECT_EQ(mtools("mdir", "-b ::/SHOW1", &out), 0) << out;
    std::vector<std::string> names;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
      const std::string prefix = "::/SHOW1/";
      // Keeps the lines that start with the directory and cuts it off: "::/SHOW1/Scene_1.sdv"
      // becomes "Scene_1.sdv".
      if (line.rfind(prefix, 0) == 0) names.push_back(line.substr(prefix.size()));
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  std::string copiedOut(const std::string& name) {
    const std::string copy = dir.path() + "/copy";
    // The copy has the same path for every file, and mcopy would stop to ask before overwriting an
    // existing one.
    unlink(copy.c_str());
    std::string out;
    EXPECT_EQ(mtools("mcopy", shellQuoted("::/SHOW1/" + name) + " " + shellQuoted(copy), &out), 0) << name << out;
    return interop::readFile(copy);
  }
  // fsck.fat expects the volume at the start of its file, so the first 63 sectors are cut off into
  // a separate copy. With -n it reports problems and repairs nothing, and its exit code is 0 when
  // it finds none.
  int fsck(std::string* out) {
    const std::string part = dir.path() + "/part.img";
    capture("dd if=" + shellQuoted(image) + " of=" + shellQuoted(part) + " bs=512 skip=63 status=none");
    int code = capture(programPath("fsck.fat") + " -n " + shellQuoted(part), out);
    unlink(part.c_str());
    return code;
  }

  interop::TempDir dir;
  std::string image;
};

// The flag is separate from the content because an empty file and an absent file both have empty
// content but must give different listings.
struct ConfCase {
  const char* name;
  bool present;
  std::string content;
};

TEST_F(SsaFatInterop, Brane3AShowReadBackByMtoolsWithConfIniKept) {
  const ConfCase cases[] = {
      {"conf.ini with settings", true, "[network]\r\nip=10.0.0.7\r\n"},
      {"empty conf.ini", true, ""},
      {"no conf.ini", false, ""},
  };
  for (const ConfCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts without the image of the case before it, so no file can be left over from
    // there.
    unlink(image.c_str());
    FileSectorDevice disk(image, 131072);
    ASSERT_TRUE(disk.isOpen());
    FatShowDevice<KVR_Brane3A> device(disk);
    KVR_ZelFatFsFileManagerInterface* files = device.fat();
    ASSERT_TRUE(files->formatMemory()) << KVR_Object::getLastError();
    RecordingTee tee(*files);
    device.writer16 = &tee;

    if (c.present) {
      // Written straight to the file manager, past the tee, so the recorded files are those of the
      // show writer alone. This is why conf.ini is added to the expected names by hand further
      // down.
      ASSERT_TRUE(files->writeFile("Show1/conf.ini", Bytes(c.content.begin(), c.content.end())));
    }
    // Also unknown to the tee and never added to the expected names, so the listing matches only
    // if writing the new show removed it.
    ASSERT_TRUE(files->writeFile("Show1/Scene_9.sdv", Bytes(5000, 9)));  // of the previous show

    SampledTestShow test(25, 16);
    for (unsigned n = 1; n <= 3; ++n) test.addScene(n, static_cast<uint8_t>(40 * n));
    test.addScene(51, 200);  // page 1 of the model's 50 scene numbers per page
    test.page.setName(KVR_WString("Main"));
    KVR_SsaPage second(&test.show);
    second.setAffectedZone(&test.zone);
    test.show.addPage(&second);
    test.scenes[51]->setAffectedPage(&second);
    ASSERT_TRUE(device.writeSsaShow(test.show, "Show1", true)) << KVR_Object::getLastError();

    // A show the model refuses changes nothing.
    SampledTestShow refused(33, 16);
    refused.addScene(1);
    EXPECT_FALSE(device.writeSsaShow(refused.show, "Show1", true));
    // The tee is declared after the device and is destroyed first, so the device must not keep a
    // pointer to it.
    device.writer16 = nullptr;

    std::vector<std::string> expected;
    for (const auto& [path, bytes] : tee.received) {
      ASSERT_EQ(path.rfind("Show1\\", 0), 0u) << path;
      // The writer's paths use a backslash, and "Show1\" is six characters long:
      // "Show1\Scene_1.sdv" gives "Scene_1.sdv".
      expected.push_back(path.substr(6));
    }
    // The listing is compared with what the writer handed over, so a writer that left out a file
    // would still match. These names pin down files that must be there in any case.
    for (const char* name :
         {"Scene_1.sdv", "Scene_51.sdp2", "page_1.sdp2", "zone_0.sdp2", "show_map.xml", "Show.sdp2"}) {
      EXPECT_NE(std::find(expected.begin(), expected.end(), name), expected.end()) << name;
    }
    if (c.present) expected.push_back("conf.ini");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(listed(), expected);

    for (const auto& [path, bytes] : tee.received) {
      EXPECT_EQ(copiedOut(path.substr(6)), std::string(bytes.begin(), bytes.end())) << path;
    }
    if (c.present) {
      EXPECT_EQ(copiedOut("conf.ini"), c.content);
    }
    std::string out;
    EXPECT_EQ(fsck(&out), 0) << out;
  }
}

}  // namespace

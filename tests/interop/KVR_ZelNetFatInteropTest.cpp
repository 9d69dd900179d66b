// The FAT file manager over a simulated network device's sectors: the card
// it formats and the sampled show it stores, checked with dosfstools and
// read back with mtools.

#include <gtest/gtest.h>
#include <unistd.h>

#include <list>
#include <sstream>
#include <string>
#include <vector>

#include "interop/InteropProcess.h"
#include "support/shows/SampledTestShow.h"
#include "unit/zel/net/ZelNetSsaFixture.h"

namespace {

using interop::capture;
using interop::programPath;
using interop::shellQuoted;

constexpr uint32_t CardSectors = 131072;

class ZelNetFatInterop : public ZelNetSsaFixture {
 protected:
  void SetUp() override {
    for (const char* tool : {"fsck.fat", "mdir", "mcopy", "dd"}) {
      if (programPath(tool).empty()) GTEST_SKIP() << tool << " is not installed (dosfstools, mtools)";
    }
    image = dir.path() + "/card.img";
  }
  int mtools(const std::string& tool, const std::string& args, std::string* out) {
    return capture("LC_ALL=C.UTF-8 MTOOLS_SKIP_CHECK=1 " + programPath(tool) + " -i " + shellQuoted(image + "@@32256") +
                       " " + args,
                   out);
  }

  interop::TempDir dir;
  std::string image;
};

TEST_F(ZelNetFatInterop, AShowStoredOverTheNetworkSectorDevicePassesFsckAndReadsBackWithMtools) {
  Rig rig = makeRig(110, SsaModel::Brane3ANet, 210, 65536);
  ASSERT_TRUE(rig.files->attachDisk(image, CardSectors));
  auto* files = dynamic_cast<KVR_ZelFatFsFileManagerInterface*>(rig.device->fileManagerInterface());
  ASSERT_NE(files, nullptr);
  EXPECT_EQ(files->type(), KVR_FileManagerInterface::Type_FatFsSecondary);
  ASSERT_TRUE(files->formatMemory()) << KVR_Object::getLastError();

  SampledTestShow test(25, 16);
  for (unsigned n = 1; n <= 3; ++n) test.addScene(n, static_cast<uint8_t>(40 * n));
  ASSERT_TRUE(rig.device->writeSsaShow(test.show, "Show1", true)) << KVR_Object::getLastError();
  std::list<std::string> stored;
  ASSERT_TRUE(files->ls("Show1", stored, false));
  ASSERT_FALSE(stored.empty());
  // The sectors reach the image once the device is closed.
  std::vector<std::pair<std::string, std::vector<unsigned char>>> expected;
  for (const std::string& path : stored) {
    std::vector<unsigned char> bytes;
    ASSERT_TRUE(files->readFile(path, bytes, false)) << path;
    expected.emplace_back(path.substr(path.find_last_of("/\\") + 1), bytes);
  }
  rig.device->close(KVR_DeviceState_Closed, KVR_Error_NoError);

  const std::string part = dir.path() + "/part.img";
  ASSERT_EQ(capture("dd if=" + shellQuoted(image) + " of=" + shellQuoted(part) + " bs=512 skip=63 status=none"), 0);
  std::string out;
  EXPECT_EQ(capture(programPath("fsck.fat") + " -n " + shellQuoted(part), &out), 0) << out;
  ASSERT_EQ(mtools("mdir", "-b ::/SHOW1", &out), 0) << out;
  for (const auto& [name, bytes] : expected) {
    SCOPED_TRACE(name);
    std::string upper = name;
    for (char& c : upper) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    std::string upperOut = out;
    for (char& c : upperOut) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    EXPECT_NE(upperOut.find("::/SHOW1/" + upper), std::string::npos) << out;
    const std::string copy = dir.path() + "/copy";
    unlink(copy.c_str());
    std::string copyOut;
    ASSERT_EQ(mtools("mcopy", shellQuoted("::/SHOW1/" + name) + " " + shellQuoted(copy), &copyOut), 0) << copyOut;
    const std::string copied = interop::readFile(copy);
    EXPECT_EQ(std::vector<unsigned char>(copied.begin(), copied.end()), bytes);
  }
}

}  // namespace

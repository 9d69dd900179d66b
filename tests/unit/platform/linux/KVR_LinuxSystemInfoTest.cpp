/*
 * Checks the static helpers that read the machine id, the distribution name, the locale's language
 * and symbolic links. The text parsers get their input directly, while the file and link tests
 * work on real entries under /tmp and remove them afterwards.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "platform/linux/KVR_LinuxSystemInfo.h"

namespace {

using IdRead = KVR_SystemPlateform::IdRead;

class TempFile {
 public:
  explicit TempFile(const std::string& content) {
    char name[] = "/tmp/kvr_sysinfo_XXXXXX";
    int fd = mkstemp(name);
    // mkstemp is needed only to create a unique file, which is then reopened by path for writing.
    if (fd >= 0) close(fd);
    path = name;
    std::ofstream(path, std::ios::binary) << content;
  }
  ~TempFile() { std::remove(path.c_str()); }
  std::string path;
};

TEST(KVR_LinuxSystemInfoTest, MachineIdIsTheFirstLineTrimmed) {
  std::string id = "unchanged";
  TempFile normal("0123456789abcdef0123456789abcdef\n");
  EXPECT_EQ(KVR_LinuxSystemInfo::readMachineId(normal.path, id), IdRead::Ok);
  EXPECT_EQ(id, "0123456789abcdef0123456789abcdef");

  TempFile empty("");
  EXPECT_EQ(KVR_LinuxSystemInfo::readMachineId(empty.path, id), IdRead::Ok);
  EXPECT_EQ(id, "");

  EXPECT_EQ(KVR_LinuxSystemInfo::readMachineId("/nonexistent/machine-id", id), IdRead::Missing);
  // A folder opens but cannot be read.
  EXPECT_EQ(KVR_LinuxSystemInfo::readMachineId("/tmp", id), IdRead::Failed);
}

// PRETTY_NAME wins. Without it, NAME and VERSION_ID are joined, so Fedora and 39 give "Fedora 39".
TEST(KVR_LinuxSystemInfoTest, DistributionNameFromOsRelease) {
  struct Case {
    std::string text, name;
  };
  const Case cases[] = {
      {"NAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n",
       "Debian GNU/Linux 12 (bookworm)"},
      {"NAME=Fedora\nVERSION_ID=39\n", "Fedora 39"},
      {"# comment\nNAME='Arch Linux'\n", "Arch Linux"},
      {"PRETTY_NAME=\"say \\\"hi\\\"\"\n", "say \"hi\""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(KVR_LinuxSystemInfo::distributionName(c.text), c.name) << c.text;
}

// The part before '_', '.' or '@' is lower-cased. "C", "POSIX" and parts with a digit give an
// empty result.
TEST(KVR_LinuxSystemInfoTest, LanguageOfLocale) {
  struct Case {
    std::string locale, language;
  };
  const Case cases[] = {
      {"en_US.UTF-8", "en"}, {"de", "de"},    {"FR_fr", "fr"}, {"ast_ES", "ast"}, {"sr@latin", "sr"}, {"C", ""},
      {"POSIX", ""},         {"C.UTF-8", ""}, {"", ""},        {"e1_US", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(KVR_LinuxSystemInfo::languageOfLocale(c.locale), c.language) << c.locale;
}

TEST(KVR_LinuxSystemInfoTest, ReadLinkFollowsLongTargets) {
  std::string target(1000, 'x');
  // The target has 5 + 3 * 200 + 2 = 607 characters and need not exist, as only the link's text is
  // read.
  target = "/tmp/" + target.substr(0, 200) + "/" + target.substr(0, 200) + "/" + target.substr(0, 200);
  std::string link = "/tmp/kvr_sysinfo_link_" + std::to_string(getpid());
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  std::string read;
  EXPECT_TRUE(KVR_LinuxSystemInfo::readLink(link, read));
  EXPECT_EQ(read, target);
  unlink(link.c_str());
  EXPECT_FALSE(KVR_LinuxSystemInfo::readLink(link, read));
}

}  // namespace

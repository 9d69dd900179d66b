#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <ctime>
#include <string>

#include "kavrone/runtime/KVR_Object.h"
#include "kavrone/runtime/KVR_RandomGenerator.h"
#include "kavrone/runtime/KVR_System.h"

namespace {

TEST(KVR_SystemTest, PathParts) {
  struct Case {
    std::string path, base, folder;
  };
  const Case cases[] = {
      {"C:\\dir\\file.txt", "file.txt", "C:\\dir\\"},
      {"C:\\dir\\", "", "C:\\dir\\"},
      {"file.txt", "file.txt", ""},
      {"a/b\\c", "c", "a/b\\"},
      {"/usr/lib/", "", "/usr/lib/"},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(KVR_System::baseName(c.path), c.base) << c.path;
    EXPECT_EQ(KVR_System::baseName(KVR_WString(c.path)), KVR_WString(c.base)) << c.path;
    EXPECT_EQ(KVR_System::folderPath(KVR_WString(c.path)), KVR_WString(c.folder)) << c.path;
  }
  // Wide characters pass unchanged.
  EXPECT_EQ(KVR_System::baseName(KVR_WString(u"d\u20AC/\u20ACf")), KVR_WString(u"\u20ACf"));
}

TEST(KVR_SystemTest, OperatingSystemNames) {
  const char* const names[] = {"unknown OS", "Windows", "MacOS", "Linux", "iOS", "Android"};
  for (int os = 0; os < 6; ++os) {
    auto value = static_cast<KVR_System::OperatingSystem>(os);
    EXPECT_EQ(KVR_System::osToString(value), names[os]);
    EXPECT_EQ(KVR_System::OsString(value), names[os]);
    EXPECT_EQ(KVR_System::osToWString(value), KVR_WString(names[os]));
    EXPECT_EQ(KVR_System::OsWString(value), KVR_WString(names[os]));
  }
  for (int os : {-1, 6, 7}) {
    EXPECT_EQ(KVR_System::osToString(static_cast<KVR_System::OperatingSystem>(os)), "undefined OS");
  }
}

TEST(KVR_SystemTest, HashedMachineIdIsStableHexOfTheSaltedId) {
  std::string id = KVR_System::getMachineUID();
  std::string hashed = KVR_System::getHashedMachineUid();
  if (id.empty()) {
    EXPECT_EQ(hashed, "");
    return;
  }
  ASSERT_EQ(hashed.size(), 40u);
  EXPECT_EQ(hashed.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(KVR_System::getHashedMachineUid(), hashed);
  EXPECT_EQ(KVR_System::getHachedMachineUID(), hashed);
  // The sent-out form does not carry the identifier itself.
  EXPECT_EQ(hashed.find(id), std::string::npos);
}

TEST(KVR_SystemTest, MachineInfoIsARowOfQuotedPairs) {
  std::string info = KVR_System::getMachineInfo();
  ASSERT_EQ(info.rfind("sys=\"", 0), 0u) << info;
  if (info.find(',') == std::string::npos) return;  // the system told nothing more
  EXPECT_NE(info.find(", version=\""), std::string::npos) << info;
  EXPECT_NE(info.find(", build= \""), std::string::npos) << info;
  EXPECT_NE(info.find(", machine=\""), std::string::npos) << info;
  EXPECT_EQ(info.back(), '"');
}

TEST(KVR_SystemTest, ProcessPathsAndTime) {
  KVR_WString self = KVR_System::getApplicationFilePath();
  EXPECT_EQ(KVR_System::baseName(self), KVR_WString(program_invocation_short_name));
  EXPECT_EQ(self.front(), u'/');
  // The test runner (CTest, a shell) started this process; its path may be
  // unreadable under some sandboxes, which is then the recorded error.
  std::string parent = KVR_System::getParentProcess();
  if (parent.empty()) {
    EXPECT_NE(KVR_Object::getLastError(), 0);
  } else {
    EXPECT_EQ(parent.front(), '/');
  }
  uint64_t now = static_cast<uint64_t>(std::time(nullptr));
  uint64_t utc = KVR_System::getMachineUtcUnixTime();
  EXPECT_GE(utc + 1, now);
  EXPECT_LE(utc, now + 1);
}

TEST(KVR_RandomGeneratorTest, FillsBuffersAndComesBackAfterDestroy) {
  KVR_RandomGenerator* generator = KVR_RandomGenerator::getInstance();
  ASSERT_NE(generator, nullptr);
  EXPECT_EQ(KVR_RandomGenerator::getInstance(), generator);
  EXPECT_TRUE(generator->fillBuffer(nullptr, 0));

  std::array<uint8_t, 32> first{}, second{};
  ASSERT_TRUE(generator->fillBuffer(first.data(), first.size()));
  ASSERT_TRUE(generator->fillBuffer(second.data(), second.size()));
  EXPECT_NE(first, second);
  EXPECT_NE(first, (std::array<uint8_t, 32>{}));

  KVR_RandomGenerator::destroyInstance();
  KVR_RandomGenerator* again = KVR_RandomGenerator::getInstance();
  ASSERT_NE(again, nullptr);
  EXPECT_TRUE(again->fillBuffer(first.data(), first.size()));
}

}  // namespace

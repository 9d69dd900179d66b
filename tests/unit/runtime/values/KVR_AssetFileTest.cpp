#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "kavrone/runtime/values/KVR_AssetFile.h"

namespace {

class KVR_AssetFileTest : public ::testing::Test {
 protected:
  KVR_AssetFileTest() {
    folder = std::filesystem::temp_directory_path() / ("kvr_asset_" + std::to_string(getpid()) + "_" +
                                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(folder);
    path = (folder / "caf\xC3\xA9.bin").string();
    std::ofstream(path, std::ios::binary) << "0123456789ABCDEFGHIJ";
  }
  ~KVR_AssetFileTest() override { std::filesystem::remove_all(folder); }

  std::filesystem::path folder;
  std::string path;  // 20 bytes, with a non-ASCII name
};

TEST_F(KVR_AssetFileTest, ReadsToTheEndAndReportsIt) {
  KVR_AssetFile file(path);
  EXPECT_EQ(file.getSize(), 20u);  // closed files have a size too
  ASSERT_TRUE(file.open());
  EXPECT_EQ(file.getSize(), 20u);

  char buffer[16] = {};
  ASSERT_TRUE(file.seek(-4, 2));
  KVR_Object::setErrorD(0, "", false, __FILE__, __LINE__);
  EXPECT_EQ(file.read(buffer, 10), 4u);
  EXPECT_EQ(std::string(buffer, 4), "GHIJ");
  EXPECT_EQ(KVR_Object::getLastError(), 23);
  KVR_Object::setErrorD(0, "", false, __FILE__, __LINE__);
  EXPECT_EQ(file.read(buffer, 10), 0u);
  EXPECT_EQ(KVR_Object::getLastError(), 23);

  ASSERT_TRUE(file.seek(2, 0));
  ASSERT_TRUE(file.seek(3, 1));
  EXPECT_EQ(file.read(buffer, 3), 3u);
  EXPECT_EQ(std::string(buffer, 3), "567");
  EXPECT_FALSE(file.seek(0, 3));
  EXPECT_FALSE(file.seek(-100, 0));

  file.close();
  file.close();
  EXPECT_EQ(file.read(buffer, 1), 0u);  // closed: nothing read, no crash
  EXPECT_EQ(KVR_Object::getLastError(), 24);
  EXPECT_FALSE(file.seek(0, 0));
}

TEST_F(KVR_AssetFileTest, WidePathsAndMissingFiles) {
  KVR_WString wide;
  ASSERT_TRUE(wide.fromUtf8String(path));
  KVR_AssetFile file(wide);
  ASSERT_TRUE(file.open());
  char buffer[4];
  EXPECT_EQ(file.read(buffer, 4), 4u);
  ASSERT_TRUE(file.open());  // reopening starts again from the first byte
  EXPECT_EQ(file.read(buffer, 1), 1u);
  EXPECT_EQ(buffer[0], '0');

  KVR_AssetFile missing((folder / "missing.bin").string());
  KVR_Object::setErrorD(0, "", false, __FILE__, __LINE__);
  EXPECT_EQ(missing.getSize(), 0u);
  EXPECT_EQ(KVR_Object::getLastError(), 33);
  KVR_Object::setErrorD(0, "", false, __FILE__, __LINE__);
  EXPECT_FALSE(missing.open());
  EXPECT_EQ(KVR_Object::getLastError(), 33);
}

}  // namespace

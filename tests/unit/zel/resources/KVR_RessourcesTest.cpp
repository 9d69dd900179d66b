/*
 * Checks that KVR_Ressources serves items from signed resource files and refuses spoiled ones with
 * the right error. Each test makes its files in a scratch folder with the generator, signed with a
 * fixed test key, and asks the shared instance for items by file and item name. Key and folder are
 * global state: the fixture sets both before a test and restores them after it.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <openssl/hmac.h>

#include <atomic>
#include <functional>
#include <thread>

#include "core/KVR_ResourcesSeam.h"
#include "kavrone/facets/KVR_FirmwareImageRegistry.h"
#include "kavrone/zel/resources/KVR_Ressources.h"
#include "support/TestErrors.h"
#include "unit/zel/resources/ResourceTestFiles.h"
#include "zel/resources/KVR_ResourceKey.h"

using namespace ResourceTestFiles;
using ::testing::HasSubstr;

namespace {

// A key for the files these tests make; the build's own key, if it has one,
// is put back afterwards.
std::vector<uint8_t> testKey() {
  // The bytes depend only on their position, so each call returns the same key and signing and
  // checking agree.
  std::vector<uint8_t> key(KVR_ResourceKey::Size);
  for (unsigned int i = 0; i < key.size(); ++i) key[i] = uint8_t(0xA0 ^ i);
  return key;
}

// Writes the high half first and in lower case, so the text can be searched for in openssl's
// digest output.
std::string hexOf(const std::vector<uint8_t>& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string text;
  for (uint8_t b : bytes) text += {digits[b >> 4], digits[b & 15]};
  return text;
}

const char Svg[] = "<svg xmlns=\"http://www.w3.org/2000/svg\"/>";

class KVR_RessourcesTest : public ::testing::Test {
 protected:
  // The old key and folder are saved in the constructor because gtest runs TearDown even when
  // SetUp skips the test; the values put back are then still the right ones.
  KVR_RessourcesTest() : m_builtKey(KVR_ResourceKey::get()), m_previousFolder(resources().getResourcesPath()) {}
  void SetUp() override {
    SKIP_WITHOUT(missingFile(Python));
    KVR_ResourceKey::replaceForTests(testKey());
    resources().setResourcesPath(m_scratch.folder());
    writeText("svg", Svg);
    // The length is given because the text starts with a zero byte, where a plain C string would
    // end.
    writeText("bin", std::string("\x00\x01\x02\xFF", 4));
  }
  void TearDown() override {
    resources().setResourcesPath(m_previousFolder);
    KVR_ResourceKey::replaceForTests(m_builtKey);
  }

  static KVR_Ressources& resources() { return *KVR_Ressources::getInstance(); }

  void writeText(const std::string& name, const std::string& text) {
    writeFile(m_scratch.file(name), std::vector<uint8_t>(text.begin(), text.end()));
  }
  // A resource file of the two items "ArtNet.svg" and "DATA.bin".
  void makeFile(const std::string& name, const char* command = "resource", const char* version = "1",
                const char* word = "0") {
    // After the key, version and second word come pairs of item name and source file.
    generate({command, m_scratch.file(name), hexOf(testKey()), version, word, "ArtNet.svg", m_scratch.file("svg"),
              "DATA.bin", m_scratch.file("bin")});
  }
  // Changes one byte and signs the file again with the test key.
  void patchAndSign(const std::string& name, size_t at, uint8_t value) {
    // The MAC fills bytes 8 to 39 and covers the file from byte 40 on. The first 8 bytes are
    // outside it, so at should be 40 or more for the new signature to cover the change.
    std::vector<uint8_t> file = readFile(m_scratch.file(name));
    file[at] = value;
    unsigned int length = 32;
    const std::vector<uint8_t> key = testKey();
    HMAC(EVP_sha256(), key.data(), int(key.size()), file.data() + 40, file.size() - 40, file.data() + 8, &length);
    writeFile(m_scratch.file(name), file);
  }

  ScratchFolder m_scratch;
  std::vector<uint8_t> m_builtKey;
  std::string m_previousFolder;
};

}  // namespace

TEST_F(KVR_RessourcesTest, ServesItemsOfAFileWhoseMacOpensslAgreesWith) {
  makeFile("images.xrc");
  const std::vector<uint8_t> file = readFile(m_scratch.file("images.xrc"));
  // The command-line tool is an optional cross-check; the rest of the test runs without it.
  if (missingFile("/usr/bin/openssl").empty()) {
    std::vector<uint8_t> tail(file.begin() + 40, file.end());
    writeFile(m_scratch.file("tail"), tail);
    bool ok = false;
    std::string digest = capture("/usr/bin/openssl dgst -sha256 -mac HMAC -macopt hexkey:" + hexOf(testKey()) + " " +
                                     shellQuoted(m_scratch.file("tail")),
                                 ok);
    ASSERT_TRUE(ok);
    EXPECT_THAT(digest, HasSubstr(hexOf(std::vector<uint8_t>(file.begin() + 8, file.begin() + 40))));
  }
  EXPECT_EQ(resources().getDeviceSvg("images.xrc", "ArtNet.svg"), Svg);
  std::vector<uint8_t> data;
  ASSERT_TRUE(resources().getItem(data, "images.xrc", "DATA.bin"));
  EXPECT_EQ(data, (std::vector<uint8_t>{0, 1, 2, 0xFF}));
  // The host's folder reaches the resources and the firmware images.
  const std::string firmwareFolder = KVR_FirmwareImageRegistry::getResourcesPath();
  // TearDown restores only the resource folder, so the firmware folder is saved before this and
  // put back at the end of the test.
  KVR_ResourcesSeam::setFolder("elsewhere/");
  EXPECT_EQ(resources().getResourcesPath(), "elsewhere/");
  EXPECT_EQ(KVR_FirmwareImageRegistry::getResourcesPath(), "elsewhere/");
  KVR_FirmwareImageRegistry::setResourcesPath(firmwareFolder);
}

TEST_F(KVR_RessourcesTest, RefusesFilesAndItemsItCannotServe) {
  struct Case {
    const char* name;
    std::function<void(const std::string&)> make;
    const char* item;
    KVR_ErrorCode error;
    // An empty text is found in any description, so those cases check the error code alone.
    const char* message;
  };
  const Case cases[] = {
      {"version 2", [&](const std::string& f) { makeFile(f, "resource", "2"); }, "ArtNet.svg", KVR_Error_InternalError,
       "Ressouce File version is not good"},
      {"second word 1", [&](const std::string& f) { makeFile(f, "resource", "1", "1"); }, "ArtNet.svg",
       KVR_Error_InternalError, "Ressouce File version is not good"},
      {"a changed byte",
       [&](const std::string& f) {
         makeFile(f);
         std::vector<uint8_t> file = readFile(m_scratch.file(f));
         // Flips one bit without signing again, so the stored MAC no longer matches.
         file.back() ^= 1;
         writeFile(m_scratch.file(f), file);
       },
       "ArtNet.svg", KVR_Error_InternalError, ""},
      {"a name in another case", [&](const std::string& f) { makeFile(f); }, "artnet.svg", KVR_Error_InternalError,
       "ressource item artnet.svg cannot be found"},
      {"an item past the end of the file",
       [&](const std::string& f) {
         makeFile(f);
         // Sets the second byte of the size field: 41 bytes of SVG become 41 + 0x10 * 256 = 4137.
         // Signing again lets the file pass the MAC check, so it is the item's range that gets it
         // refused.
         patchAndSign(f, 40 + 136 + 1, 0x10);  // the first item's size grows by 4096
       },
       "ArtNet.svg", KVR_Error_InternalError, "ressource item ArtNet.svg lies past the end of the file"},
      // Without an empty entry the directory walk runs into the items and
      // stops at the end of the file.
      {"no end of the directory", [&](const std::string& f) { makeFile(f, "resource-no-end"); }, "Absent.svg",
       KVR_Error_OutOfBounds, ""},
      {"a missing file", [](const std::string&) {}, "ArtNet.svg", KVR_Error_FileNotFound, ""},
  };
  // Gives each case its own file name, so that nothing kept from an earlier case can answer for
  // it.
  int i = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = "file" + std::to_string(i++) + ".xrc";
    c.make(name);
    clearError();
    EXPECT_EQ(resources().getDeviceSvg(name, c.item), "");
    EXPECT_EQ(KVR_Object::getLastError(), c.error);
    EXPECT_THAT(KVR_Object::getLastErrorDescription(), HasSubstr(c.message));
  }
}

// The second file has the same name as the refused one, so a remembered failure would show here.
TEST_F(KVR_RessourcesTest, AFileThatFailedIsTriedAgain) {
  makeFile("images.xrc", "resource", "2");
  EXPECT_EQ(resources().getDeviceSvg("images.xrc", "ArtNet.svg"), "");
  makeFile("images.xrc");
  EXPECT_EQ(resources().getDeviceSvg("images.xrc", "ArtNet.svg"), Svg);
}

TEST_F(KVR_RessourcesTest, WithoutAKeyEveryFileIsRefused) {
  makeFile("images.xrc");
  // The file itself is good and signed with the test key; only the library's key is emptied.
  KVR_ResourceKey::replaceForTests({});
  clearError();
  EXPECT_EQ(resources().getDeviceSvg("images.xrc", "ArtNet.svg"), "");
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_InternalError);
  EXPECT_THAT(KVR_Object::getLastErrorDescription(), HasSubstr("KAVRONE_RESOURCE_HMAC_KEY"));
}

// Device classes ask for pictures from any thread.
TEST_F(KVR_RessourcesTest, ServesSeveralThreadsAtOnce) {
  makeFile("images.xrc");
  std::vector<std::thread> threads;
  std::atomic<int> served{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 25; ++i) {
        std::vector<uint8_t> data;
        // Alternates between the two items. The threads only count, and the result is checked
        // after they are joined: 4 * 25 = 100.
        if (resources().getItem(data, "images.xrc", i % 2 ? "DATA.bin" : "ArtNet.svg") && !data.empty()) ++served;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(served.load(), 100);
}

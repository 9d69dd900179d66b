#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "kavrone/facets/KVR_FileManagerInterface.h"
#include "support/FakeDevice.h"

namespace {

// A storage kind that keeps the last write and emits the progress the way
// every kind does.
class RecordingKind : public KVR_FileManagerInterface {
 public:
  explicit RecordingKind(Type kind, bool erase = false, int* deleted = nullptr)
      : KVR_Object("RecordingKind"), KVR_FileManagerInterface(erase, kind), m_deleted(deleted) {}
  ~RecordingKind() override {
    if (m_deleted) ++*m_deleted;
  }

  using KVR_FileManagerInterface::writeFile;
  bool writeFile(const std::string& name, std::istream& data, unsigned long long size) override {
    ++streamWrites;
    lastName = name;
    lastSize = size;
    lastBytes.assign(size, 0);
    data.read(reinterpret_cast<char*>(lastBytes.data()), static_cast<std::streamsize>(size));
    lastBytes.resize(static_cast<size_t>(data.gcount()));
    return true;
  }
  bool readFile(const std::string&, std::vector<unsigned char>&, bool) override { return false; }
  bool formatMemory() override { return false; }
  uint64_t getMemorySize() override { return 0; }
  bool eraseFile(const std::string&) override { return false; }
  bool canFormatMemory() const override { return false; }
  uint64_t getFreeBytesCount(bool* ok) override {
    if (ok) *ok = false;
    return 0;
  }
  bool isGetFreeBytesCountSupported() const override { return false; }

  using KVR_FileManagerInterface::emitBytesWritten;
  using KVR_FileManagerInterface::emitClosingFile;
  using KVR_FileManagerInterface::emitOpeningFile;
  using KVR_FileManagerInterface::emitReadProgress;

  int streamWrites = 0;
  std::string lastName;
  unsigned long long lastSize = 0;
  std::vector<uint8_t> lastBytes;

 private:
  int* m_deleted;
};

struct Progress {
  std::string kind;
  unsigned int done, total;
  std::string text;
  bool operator==(const Progress&) const = default;
};

class ProgressRecorder : public KVR_FileManagerInterface::CallBackOnProgress {
 public:
  void onFileWritingProgress(KVR_Device*, unsigned int done, unsigned int total, const KVR_WString& text) override {
    events.push_back({"write", done, total, text.toString()});
    if (removeSelfFrom) removeSelfFrom->removeFileCallBackProgress(this);
  }
  void onFileReadingProgress(KVR_Device*, unsigned int done, unsigned int total, const KVR_WString& text) override {
    events.push_back({"read", done, total, text.toString()});
  }
  std::vector<Progress> events;
  KVR_FileManagerInterface* removeSelfFrom = nullptr;
};

TEST(KVR_FileManagerInterfaceTest, KindDecidesInterfaceTypeAndFatFs) {
  const std::tuple<KVR_FileManagerInterface::Type, KVR_InterfaceType, bool> kinds[] = {
      {0, 16, false}, {1, 16, false}, {2, 25, true}, {3, 25, true}};
  for (const auto& [kind, interfaceType, fatFs] : kinds) {
    RecordingKind manager(kind, kind == 2);
    EXPECT_EQ(manager.getInterfaceType(), interfaceType) << kind;
    EXPECT_EQ(manager.isBasedOnFatFs(), fatFs) << kind;
    EXPECT_EQ(manager.type(), kind);
    EXPECT_EQ(manager.isEraseFileSupported(), kind == 2);
    EXPECT_EQ(manager.getInterfaceName(), "File manager");
  }
}

TEST(KVR_FileManagerInterfaceTest, BlockAndVectorWritesReachTheStreamForm) {
  RecordingKind manager(0);
  const uint8_t block[] = {1, 2, 3, 4, 5};
  EXPECT_TRUE(manager.writeFile("a.bin", block, 3));
  EXPECT_EQ(manager.lastName, "a.bin");
  EXPECT_EQ(manager.lastSize, 3u);
  EXPECT_EQ(manager.lastBytes, (std::vector<uint8_t>{1, 2, 3}));

  EXPECT_TRUE(manager.writeFile("b.bin", std::vector<unsigned char>{9, 8}));
  EXPECT_EQ(manager.lastBytes, (std::vector<uint8_t>{9, 8}));
  EXPECT_TRUE(manager.writeFile("empty", std::vector<unsigned char>{}));
  EXPECT_EQ(manager.lastSize, 0u);
  EXPECT_EQ(manager.streamWrites, 3);

  // A null block that claims bytes never reaches the kind.
  EXPECT_FALSE(manager.writeFile("c.bin", static_cast<const void*>(nullptr), 10));
  EXPECT_EQ(KVR_Object::getLastError(), 28);
  EXPECT_EQ(manager.streamWrites, 3);
}

TEST(KVR_FileManagerInterfaceTest, ProgressTexts) {
  RecordingKind manager(2);
  ProgressRecorder recorder;
  manager.addFileCallBackProgress(&recorder);
  manager.addFileCallBackProgress(nullptr);
  manager.emitOpeningFile(nullptr);
  const std::tuple<unsigned int, unsigned int, const char*> written[] = {
      {512, 2048, "  25 %"}, {2048, 2048, " 100 %"}, {1, 3, "  33 %"}, {700, 0, "700 bytes written"}, {0, 0, ""}};
  for (const auto& [done, total, text] : written) manager.emitBytesWritten(nullptr, done, total);
  manager.emitClosingFile(nullptr);
  manager.emitReadProgress(nullptr, 5, 10, KVR_WString("reading"));

  std::vector<Progress> expected = {{"write", 0, 0, "Opening file for writing"}};
  for (const auto& [done, total, text] : written) expected.push_back({"write", done, total, text});
  expected.push_back({"write", 0, 0, "Closing file "});
  expected.push_back({"read", 5, 10, "reading"});
  EXPECT_EQ(recorder.events, expected);
}

TEST(KVR_FileManagerInterfaceTest, CallbackRemovedInItsOwnCallIsNotCalledAgain) {
  RecordingKind manager(0);
  ProgressRecorder leaving, staying;
  leaving.removeSelfFrom = &manager;
  manager.addFileCallBackProgress(&leaving);
  manager.addFileCallBackProgress(&staying);
  manager.emitOpeningFile(nullptr);
  manager.emitClosingFile(nullptr);
  EXPECT_EQ(leaving.events.size(), 1u);
  EXPECT_EQ(staying.events.size(), 2u);
}

// A device whose family builds a file manager on each full open; the test
// keeps the count of managers deleted.
class FileDevice : public FakeDevice {
 public:
  explicit FileDevice(int& deleted) : KVR_Object("FileDevice"), FakeDevice("file-1"), m_deleted(deleted) {}
  KVR_FileManagerInterface* pCreateFileManager() override {
    ++created;
    return new RecordingKind(0, false, &m_deleted);
  }
  int created = 0;

 private:
  int& m_deleted;
};

TEST(KVR_FileManagerInterfaceTest, DeviceRebuildsItsFileManagerOnFullOpen) {
  int deleted = 0;
  {
    FileDevice device(deleted);
    EXPECT_EQ(device.fileManagerInterface(), nullptr);
    ASSERT_TRUE(device.open(false));
    EXPECT_EQ(device.fileManagerInterface(), nullptr);
    ASSERT_TRUE(device.open(true));
    KVR_FileManagerInterface* first = device.fileManagerInterface();
    ASSERT_NE(first, nullptr);

    device.close(KVR_DeviceState_Closed, 0);
    ASSERT_TRUE(device.open(false));
    EXPECT_EQ(device.fileManagerInterface(), first);
    device.close(KVR_DeviceState_Closed, 0);
    ASSERT_TRUE(device.open(true));
    EXPECT_EQ(device.created, 2);
    EXPECT_EQ(deleted, 1);
    EXPECT_NE(device.fileManagerInterface(), nullptr);
  }
  EXPECT_EQ(deleted, 2);

  FakeDevice plain("plain-1");
  ASSERT_TRUE(plain.open(true));
  EXPECT_EQ(plain.fileManagerInterface(), nullptr);
}

}  // namespace

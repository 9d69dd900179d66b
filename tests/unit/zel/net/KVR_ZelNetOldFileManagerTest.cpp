#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "unit/zel/net/ZelNetSsaFixture.h"

namespace {

using C = KVR_ZelNetConstant;
using Bytes = std::vector<uint8_t>;
using Block = SimZelNetFiles::Block;

Bytes pattern(size_t size, uint8_t seed) {
  Bytes bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 7);
  return bytes;
}

std::vector<std::pair<int, int>> shape(const std::vector<Block>& blocks) {
  std::vector<std::pair<int, int>> out;
  for (const Block& block : blocks) out.emplace_back(block.control, block.length);
  return out;
}

struct WriteLog : KVR_FileManagerInterface::CallBackOnProgress {
  void onFileWritingProgress(KVR_Device*, unsigned int done, unsigned int total, const KVR_WString& text) override {
    reports.push_back(std::to_string(done) + "/" + std::to_string(total) + " " + text.toUtf8String());
  }
  void onFileReadingProgress(KVR_Device*, unsigned int, unsigned int, const KVR_WString&) override {}
  std::vector<std::string> reports;
};

class ZelNetOldFileManagerTest : public ZelNetSsaFixture {
 protected:
  static KVR_ZelNetOldFileManagerInterface* files(const Rig& rig) {
    return dynamic_cast<KVR_ZelNetOldFileManagerInterface*>(rig.device->fileManagerInterface());
  }
  static bool write(const Rig& rig, const std::string& name, const Bytes& data, unsigned long long size) {
    std::istringstream stream(std::string(data.begin(), data.end()));
    return files(rig)->writeFile(name, stream, size);
  }
};

TEST_F(ZelNetOldFileManagerTest, TheTwoByteLayoutSendsBlocksOf512WithTheirControlsAndAClosingFrame) {
  Rig rig = makeRig(60, SsaModel::Brane3ANet, 200, 4096);
  ASSERT_NE(files(rig), nullptr);
  EXPECT_FALSE(files(rig)->isOneByteOpcode());
  EXPECT_EQ(files(rig)->type(), KVR_FileManagerInterface::Type_ZelNetFileProtocol);
  const Bytes data = pattern(1300, 1);
  ASSERT_TRUE(write(rig, "show.bin", data, data.size())) << KVR_Object::getLastError();
  EXPECT_EQ(shape(rig.files->writtenBlocks()),
            (std::vector<std::pair<int, int>>{{0, 512}, {3, 512}, {5, 276}, {0xFF, 0}}));
  EXPECT_EQ(rig.files->file("show.bin"), data);
  const auto frames = received(*rig.sim, C::OpFileBlockWrite);
  ASSERT_EQ(frames.size(), 4u);
  for (const Bytes& frame : frames) {
    EXPECT_EQ(frame.size(), 560u);
    EXPECT_EQ(C::readU16(frame.data() + 8), C::OpFileBlockWrite);
    EXPECT_EQ(std::string(frame.begin() + 10, frame.begin() + 18), "show.bin");
  }
  // The last block's bytes after its 276 are zero.
  EXPECT_EQ(Bytes(frames[2].begin() + 48 + 276, frames[2].end()), Bytes(512 - 276, 0));
  const auto acks = sent(*rig.sim, C::OpFileBlockReply);
  ASSERT_EQ(acks.size(), 4u);
  for (const Bytes& ack : acks) EXPECT_EQ(ack.size(), 14u);
}

TEST_F(ZelNetOldFileManagerTest, BlockControlsWrapAfter64BlocksAndEmptyFilesDifferByLayout) {
  Rig rig = makeRig(61, SsaModel::Brane3ANet, 200, 4096);
  const Bytes data = pattern(66 * 512, 3);
  ASSERT_TRUE(write(rig, "long", data, data.size())) << KVR_Object::getLastError();
  const auto blocks = rig.files->writtenBlocks();
  ASSERT_EQ(blocks.size(), 67u);
  EXPECT_EQ(blocks[63].control, 127);
  EXPECT_EQ(blocks[64].control, 1);
  EXPECT_EQ(blocks[65].control, 3);
  EXPECT_EQ(rig.files->file("long"), data);

  Rig wide = makeRig(62, SsaModel::Brane3ANet, 200, 4096);
  ASSERT_TRUE(write(wide, "empty", {}, 0));
  EXPECT_EQ(shape(wide.files->writtenBlocks()), (std::vector<std::pair<int, int>>{{0, 0}, {0xFF, 0}}));
  EXPECT_TRUE(wide.files->hasFile("empty"));

  Rig narrow = makeRig(63, SsaModel::Kelto7BNet, 105, 4096);
  ASSERT_TRUE(write(narrow, "empty", {}, 0));
  ASSERT_TRUE(waitReceived(*narrow.sim, C::OpFileBlockWrite, 1));
  EXPECT_EQ(storedFile(*narrow.files, "empty", {}), Bytes());
  EXPECT_EQ(shape(narrow.files->writtenBlocks()), (std::vector<std::pair<int, int>>{{0xFF, 0}}));
  EXPECT_TRUE(narrow.files->hasFile("empty"));
}

TEST_F(ZelNetOldFileManagerTest, ProgressWithoutASizeCountsTheBytes) {
  Rig rig = makeRig(64, SsaModel::Brane3ANet, 200, 4096);
  WriteLog log;
  files(rig)->addFileCallBackProgress(&log);
  ASSERT_TRUE(write(rig, "f", pattern(1024, 0), 0));
  files(rig)->removeFileCallBackProgress(&log);
  EXPECT_EQ(log.reports, (std::vector<std::string>{"0/0 Opening file f for writing", "512/0 512 bytes written",
                                                   "1024/0 1024 bytes written", "0/0 Closing file f"}));
}

TEST_F(ZelNetOldFileManagerTest, TheOneByteLayoutUsesWholeFramesAndLongAcknowledgements) {
  Rig rig = makeRig(65, SsaModel::Kelto7BNet, 105, 4096);
  ASSERT_TRUE(files(rig)->isOneByteOpcode());
  EXPECT_FALSE(files(rig)->canFormatMemory());
  const Bytes data = pattern(700, 9);
  ASSERT_TRUE(write(rig, "abc", data, data.size())) << KVR_Object::getLastError();
  ASSERT_TRUE(waitReceived(*rig.sim, C::OpFileBlockWrite, 3));
  const auto frames = received(*rig.sim, C::OpFileBlockWrite);
  ASSERT_EQ(frames.size(), 3u);
  for (const Bytes& frame : frames) {
    ASSERT_EQ(frame.size(), 1460u);
    EXPECT_EQ(std::string(frame.begin() + 9, frame.begin() + 12), "abc");
    EXPECT_EQ(frame[12], 0);
  }
  EXPECT_EQ(frames[0][41], 0);
  EXPECT_EQ(C::readU16(frames[0].data() + 42), 512);
  EXPECT_EQ(Bytes(frames[0].begin() + 44, frames[0].begin() + 44 + 512), Bytes(data.begin(), data.begin() + 512));
  EXPECT_EQ(frames[1][41], 3);
  EXPECT_EQ(C::readU16(frames[1].data() + 42), 188);
  EXPECT_EQ(frames[2][41], 0xFF);
  EXPECT_EQ(storedFile(*rig.files, "abc", data), data);
  // Data blocks are acknowledged, the closing frame of this model is not.
  const auto acks = sent(*rig.sim, C::OpFileBlockReply);
  ASSERT_EQ(acks.size(), 2u);
  EXPECT_EQ(acks[0].size(), 556u);
  EXPECT_EQ(Bytes(acks[0].begin(), acks[0].begin() + 8), Bytes(C::familyWord(4), C::familyWord(4) + 8));
  EXPECT_EQ(clock.sleepsOfThisThread().back(), 20u);

  Bytes back;
  ASSERT_TRUE(files(rig)->readFile("abc", back, false)) << KVR_Object::getLastError();
  EXPECT_EQ(back, data);
  const auto requests = received(*rig.sim, C::OpFileBlockRead);
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].size(), 1460u);
  EXPECT_EQ(requests[1][41], 1);
}

TEST_F(ZelNetOldFileManagerTest, NamesAndSettingsAreCheckedBeforeAnythingIsSent) {
  Rig rig = makeRig(66, SsaModel::Brane3ANet, 200, 4096);
  const std::string name32(32, 'n');
  ASSERT_TRUE(write(rig, name32, pattern(10, 0), 10)) << KVR_Object::getLastError();
  EXPECT_TRUE(rig.files->hasFile(name32));
  EXPECT_FALSE(write(rig, name32 + "x", pattern(10, 0), 10));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_UsageError);
  Bytes out;
  EXPECT_FALSE(files(rig)->readFile(name32, out, false));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_UsageError);
  EXPECT_EQ(received(*rig.sim, C::OpFileBlockRead).size(), 0u);

  rig.files->putFile(std::string(63, 'e'), pattern(3, 0));
  EXPECT_TRUE(files(rig)->eraseFile(std::string(63, 'e'))) << KVR_Object::getLastError();
  EXPECT_FALSE(rig.files->hasFile(std::string(63, 'e')));
  EXPECT_FALSE(files(rig)->eraseFile(std::string(64, 'e')));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_UsageError);
  EXPECT_EQ(received(*rig.sim, C::OpEraseFile).size(), 1u);

  Rig old = makeRig(67, SsaModel::Brane1ANet, 105, 4096);
  EXPECT_FALSE(files(old)->formatMemory());
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_NotSupported);
  EXPECT_FALSE(files(old)->eraseFile("x"));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_NotSupported);
  EXPECT_EQ(received(*old.sim, C::OpFormatMemory).size() + received(*old.sim, C::OpEraseFile).size(), 0u);
  bool ok = true;
  EXPECT_EQ(files(old)->getFreeBytesCount(&ok), 0u);
  EXPECT_FALSE(ok);
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_NotSupported);
}

TEST_F(ZelNetOldFileManagerTest, EraseAndFormatReportTheDevicesStatus) {
  Rig rig = makeRig(68, SsaModel::Brane3ANet, 200, 4096);
  rig.files->putFile("a", pattern(3, 0));
  ASSERT_TRUE(files(rig)->formatMemory()) << KVR_Object::getLastError();
  EXPECT_FALSE(rig.files->hasFile("a"));
  rig.files->formatStatus = KVR_Error_IoError;
  EXPECT_FALSE(files(rig)->formatMemory());
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_IoError);
  EXPECT_FALSE(files(rig)->eraseFile("missing"));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_FileNotFound);
  rig.files->eraseFileStatus = 100000;
  EXPECT_FALSE(files(rig)->eraseFile("a"));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_UnknownError);
}

TEST_F(ZelNetOldFileManagerTest, ReadsAskForMoreOnlyAfterAFullBlock) {
  Rig rig = makeRig(69, SsaModel::Brane3ANet, 200, 4096);
  rig.files->putFile("small", pattern(300, 1));
  rig.files->putFile("full", pattern(512, 2));
  rig.files->putFile("big", pattern(1500, 3));
  Bytes out;
  ASSERT_TRUE(files(rig)->readFile("small", out, true));
  EXPECT_EQ(out, pattern(300, 1));
  EXPECT_EQ(received(*rig.sim, C::OpFileBlockRead).size(), 1u);
  ASSERT_TRUE(files(rig)->readFile("full", out, false));
  EXPECT_EQ(out, pattern(512, 2));
  auto requests = received(*rig.sim, C::OpFileBlockRead);
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[1].size(), 600u);
  EXPECT_EQ(requests[1][42], 0);
  EXPECT_EQ(requests[2][42], 1);
  ASSERT_TRUE(files(rig)->readFile("big", out, false));
  EXPECT_EQ(out, pattern(1500, 3));

  EXPECT_FALSE(files(rig)->readFile("none", out, false));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_FileNotFound);
  rig.files->wrongWord = true;
  EXPECT_FALSE(files(rig)->readFile("small", out, false));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_CommunicationError);
}

TEST_F(ZelNetOldFileManagerTest, ReadRepliesPastTheBlockOrTheStorageFailTheRead) {
  Rig rig = makeRig(70, SsaModel::Brane3ANet, 200, 2);
  rig.files->putFile("f", pattern(100, 0));
  rig.files->forcedReadLength = 513;
  Bytes out;
  EXPECT_FALSE(files(rig)->readFile("f", out, false));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_CommunicationError);

  rig.files->endlessRead = true;
  EXPECT_FALSE(files(rig)->readFile("f", out, false));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_OutOfMemory);
  EXPECT_TRUE(out.empty());
  // Four blocks fill the 2 KiB storage; the fifth is one too many.
  EXPECT_EQ(received(*rig.sim, C::OpFileBlockRead).size(), 1u + 5u);
}

TEST_F(ZelNetOldFileManagerTest, ALostAcknowledgementIsSentAgainAndThreeFailTheWrite) {
  Rig rig = makeRig(71, SsaModel::Brane3ANet, 200, 4096);
  const Bytes data = pattern(1000, 5);
  rig.files->dropAcks = 1;
  ASSERT_TRUE(write(rig, "again", data, data.size())) << KVR_Object::getLastError();
  EXPECT_EQ(rig.files->file("again"), data);
  EXPECT_EQ(shape(rig.files->writtenBlocks()),
            (std::vector<std::pair<int, int>>{{0, 512}, {0, 512}, {3, 488}, {0xFF, 0}}));
  EXPECT_TRUE(rig.device->isOpen());

  // Both layouts: a block never acknowledged ends the write.
  for (uint16_t firmware : {200, 150}) {
    Rig lost = makeRig(static_cast<uint8_t>(72 + firmware / 100), SsaModel::Brane3ANet, firmware, 4096);
    lost.files->dropAcks = 3;
    EXPECT_FALSE(write(lost, "lost", data, data.size())) << firmware;
    EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_KvrTimeout) << firmware;
    EXPECT_EQ(lost.files->writtenBlocks().size(), 3u) << firmware;
    EXPECT_FALSE(lost.files->hasFile("lost"));
  }
}

TEST_F(ZelNetOldFileManagerTest, AStorageOfZeroRefusesReadsAndWrites) {
  Rig rig = makeRig(75, SsaModel::Brane3ANet, 200, 0);
  EXPECT_EQ(files(rig)->getMemorySize(), 0u);
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_DeviceMemorySizeNull);
  EXPECT_FALSE(write(rig, "f", pattern(10, 0), 10));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_DeviceMemorySizeNull);
  Bytes out;
  EXPECT_FALSE(files(rig)->readFile("f", out, false));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_DeviceMemorySizeNull);
  EXPECT_EQ(received(*rig.sim, C::OpFileBlockWrite).size() + received(*rig.sim, C::OpFileBlockRead).size(), 0u);
}

TEST_F(ZelNetOldFileManagerTest, AClosedDeviceSendsNothing) {
  Rig rig = makeRig(76, SsaModel::Brane3ANet, 200, 4096);
  rig.device->close(KVR_DeviceState_Closed, KVR_Error_NoError);
  EXPECT_FALSE(write(rig, "f", pattern(10, 0), 10));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_DeviceNotOpened);
  EXPECT_EQ(received(*rig.sim, C::OpFileBlockWrite).size(), 0u);
}

}  // namespace

/*
 * Checks that progress texts about a file are appended in brackets to the item announced last, and
 * that byte vectors reach the writer with their exact size and content.
 */
#include <gtest/gtest.h>

#include "support/shows/RecordingWriter.h"

namespace {

using Report = RecordingWriter::Report;

TEST(KVR_WriterTest, FileReportsExtendTheAnnouncedItem) {
  RecordingWriter writer;
  writer.emitOpenFile();
  writer.setWritingProgress(3, 10, KVR_WString("Scene_3.sdv"));
  writer.emitOpenFile();
  // With a total the text is a percentage padded to four characters. With a total of 0 it is the
  // byte count, and 0 of 0 leaves the brackets empty.
  writer.emitWrittenByte(1, 3);
  writer.emitWrittenByte(3, 3);
  writer.emitWrittenByte(4096, 0);
  writer.emitWrittenByte(0, 0);
  // The 7 and 8 do not reach the report; the counts stay those of the announced item, 3 of 10.
  writer.emitFileWritingProgress(7, 8, KVR_WString("x"));
  writer.emitCloseFile();
  std::vector<Report> expected{
      {0, 0, " (Opening File for writing)"},
      {3, 10, "Scene_3.sdv"},
      {3, 10, "Scene_3.sdv (Opening File for writing)"},
      {3, 10, "Scene_3.sdv (  33 %)"},
      {3, 10, "Scene_3.sdv ( 100 %)"},
      {3, 10, "Scene_3.sdv (4096 bytes written)"},
      {3, 10, "Scene_3.sdv ()"},
      {3, 10, "Scene_3.sdv (x)"},
      {3, 10, "Scene_3.sdv (Closing File )"},
  };
  EXPECT_EQ(writer.reports, expected);
}

TEST(KVR_WriterTest, ByteVectorsAreWrittenAsStreamsOfTheirSize) {
  RecordingWriter writer;
  ASSERT_TRUE(writer.writeFile("empty.bin", std::vector<uint8_t>{}));
  ASSERT_TRUE(writer.writeFile("area.ini", std::vector<uint8_t>{'a', 0, 'z'}));
  EXPECT_EQ(writer.sizes["empty.bin"], 0U);
  EXPECT_TRUE(writer.files["empty.bin"].empty());
  EXPECT_EQ(writer.sizes["area.ini"], 3U);
  EXPECT_EQ(writer.files["area.ini"], (std::vector<uint8_t>{'a', 0, 'z'}));
  writer.failing.insert("bad");
  EXPECT_FALSE(writer.writeFile("bad", std::vector<uint8_t>{1}));
}

}  // namespace

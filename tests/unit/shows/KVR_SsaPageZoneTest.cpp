/*
 * Pins the bytes of page and zone records, the area byte of a page and the files that pages and
 * zones write. Shows live on the stack, and zones, pages and scenes are hooked to them by pointer
 * before the export is compared byte for byte. Numbers in the records are little endian, and a
 * name length counts the closing zero. Zone indices are positions in the show, so a page can only
 * be exported once its zone has been added there.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "kavrone/runtime/KVR_ErrorCode.h"
#include "kavrone/runtime/KVR_Object.h"
#include "kavrone/shows/KVR_AbstractSsaScene.h"
#include "kavrone/shows/KVR_SsaPage.h"
#include "kavrone/shows/KVR_SsaShow.h"
#include "kavrone/shows/KVR_SsaZone.h"
#include "support/shows/RecordingWriter.h"

namespace {

// A scene of a fixed duration whose values are all zero.
class FlatScene : public KVR_AbstractSsaScene {
 public:
  // KVR_Object is a virtual base, so the most derived class has to initialise it itself.
  explicit FlatScene(KVR_SsaShow* show) : KVR_Object("FlatScene"), KVR_AbstractSsaScene(show) {}
  unsigned getDurationCycle() const override { return 1000; }
  uint8_t getValueAt(unsigned, uint64_t) override { return 0; }
};

using Bytes = std::vector<uint8_t>;

// The zone record is appended, so 0xAA stays in front. Three flags are given for four channels,
// and the missing fourth is written as 0.
TEST(KVR_SsaZoneTest, RecordHoldsOneFlagPerShowChannelBetweenLengthAndName) {
  KVR_SsaShow show(25, 4);
  KVR_SsaZone zone(&show, std::vector<bool>{true, false, true});
  zone.setName(KVR_WString("Z"));
  Bytes data{0xAA};
  ASSERT_TRUE(zone.exportToByteArray(data));
  EXPECT_EQ(data, (Bytes{0xAA, 0x04, 0x00, 0x01, 0x00, 0x02, 0x00, 0x01, 0x00, 0x01, 0x00, 0x5A, 0x00}));

  // Six flags are cut to the four channels of the show.
  KVR_SsaZone first(&show, std::vector<bool>{true, false, true, true, true, true});
  EXPECT_EQ(first.getListLength(), 4u);
  KVR_SsaShow wide(25, 512);
  KVR_SsaZone all(&wide, true);
  Bytes record;
  all.exportToByteArray(record);
  ASSERT_EQ(record.size(), 6u + 512 + 1);
  EXPECT_EQ(std::count(record.begin() + 6, record.begin() + 518, 1), 512);
}

// Unlike the zone, the page replaces what the buffer held. Scenes 3 and 4 give first number 3 and
// count 2, although 4 is set first; scene 7 is on another page and does not widen the range.
TEST(KVR_SsaPageTest, RecordCarriesSceneRangeZoneAndName) {
  KVR_SsaShow show(25, 4);
  KVR_SsaZone zone0(&show, true), zone1(&show, false);
  show.addZone(&zone0);
  show.addZone(&zone1);
  KVR_SsaPage page(&show), other(&show);
  show.addPage(&page);
  page.setName(KVR_WString("P"));
  page.setAffectedZone(&zone1);
  FlatScene s3(&show), s4(&show), s7(&show);
  s3.setAffectedPage(&page);
  s4.setAffectedPage(&page);
  s7.setAffectedPage(&other);
  show.setScene(4, &s4);
  show.setScene(3, &s3);
  show.setScene(7, &s7);
  show.setScene(8, nullptr);

  Bytes data{1, 2, 3};
  ASSERT_TRUE(page.exportToByteArray(data));
  EXPECT_EQ(data, (Bytes{0x0A, 0x00, 0x01, 0x00, 0x03, 0x00, 0x02, 0x00, 0x01, 0x00, 0x02, 0x00, 0x50, 0x00}));

  KVR_SsaPage empty(&show);
  empty.setAffectedZone(&zone0);
  ASSERT_TRUE(empty.exportToByteArray(data));
  EXPECT_EQ(Bytes(data.begin() + 4, data.begin() + 10), (Bytes{0, 0, 0, 0, 0, 0}));
}

// The export stops at the zone index, leaving the 8 bytes already written in the buffer.
TEST(KVR_SsaPageTest, ZoneOutsideTheShowFailsTheRecordButNotTheXmlIndex) {
  KVR_SsaShow show(25, 4);
  KVR_SsaZone stray(&show, true);
  KVR_SsaPage page(&show);
  page.setAffectedZone(&stray);
  Bytes data;
  EXPECT_FALSE(page.exportToByteArray(data));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_OutOfBounds);
  EXPECT_EQ(data.size(), 8u);
  EXPECT_EQ(page._getAffectedZoneIndex(), 0u);

  KVR_SsaPage orphan(nullptr);
  EXPECT_EQ(orphan._getAffectedZoneIndex(), 4294967295u);
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_UsageError);
}

// Without synchronisation the byte is 0x80 whatever the ID. With it, the ID fills the byte and a
// forbidden user action adds the top bit: 3 becomes 0x83.
TEST(KVR_SsaPageTest, AreaByteMergesSynchronisationAndUserAction) {
  struct Case {
    bool sync;
    unsigned id;
    bool user;
    uint8_t area;
  };
  for (const Case& c : {Case{false, 3, true, 0x80}, Case{false, 3, false, 0x80}, Case{true, 3, true, 0x03},
                        Case{true, 3, false, 0x83}, Case{true, 0x1FF, true, 0xFF}}) {
    KVR_SsaPage page(nullptr);
    page.setSynchronisationEnabled(c.sync);
    page.setSynchronisationID(c.id);
    page.setUserActionAllowed(c.user);
    EXPECT_EQ(page.getAreaIniFileParameter(), c.area) << c.sync << " " << c.id << " " << c.user;
  }
}

// File names come from the position argument, not from the show: the page was never added to it.
// The report carries the progress before its step, 4 of 10.
TEST(KVR_SsaPageTest, WritesItsFileUnderItsPositionAndAdvancesProgress) {
  KVR_SsaShow show(25, 2);
  KVR_SsaZone zone(&show, true);
  show.addZone(&zone);
  KVR_SsaPage page(&show);
  page.setName(KVR_WString("Abcd"));
  page.setAffectedZone(&zone);
  RecordingWriter writer;
  unsigned progress = 4;
  ASSERT_TRUE(page.writeTo(writer, 0, progress, 10));
  ASSERT_TRUE(zone.writeTo(writer, 3, progress, 10));
  EXPECT_EQ(progress, 6u);
  EXPECT_EQ(writer.order, (std::vector<std::string>{"page_0.sdp2", "zone_3.sdp2"}));
  const Bytes& record = writer.files["page_0.sdp2"];
  EXPECT_EQ(Bytes(record.begin() + 10, record.end()), (Bytes{5, 0, 'A', 'b', 'c', 'd', 0}));
  EXPECT_EQ(writer.reports.front(), (RecordingWriter::Report{4, 10, "Writing Page Abcd"}));

  writer.failing.insert("page_1.sdp2");
  EXPECT_FALSE(page.writeTo(writer, 1, progress, 10));
}

}  // namespace

/*
 * Checks the binary image of a KVR_CsaShow in formats 2 and 3, from fixed byte sequences to random
 * and damaged data. specOf() chooses format and byte order, exported() writes the image, and
 * loadFromByteArray() reads it into another show. Format 2 counts time in ticks of 40 ms and
 * follows the byte order; format 3 stores milliseconds in three bytes and ignores it. Many tests
 * change or look at bytes by position, so they depend on the layout: header, triggers, channel
 * bytes, scene table, then scene records. Exporting may alter the show, as format 2 makes an odd
 * channel count even.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "kavrone/runtime/KVR_Object.h"
#include "kavrone/shows/KVR_CsaShow.h"
#include "kavrone/shows/KVR_TtEveryDaySpecificHour.h"
#include "support/LogCapture.h"
#include "support/shows/CsaTestSpecification.h"
#include "support/shows/OwnedCsaShow.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The other fields keep the defaults of CsaTestSpecification; tests that need automaticBlackout
// set it on the returned copy.
CsaTestSpecification specOf(uint32_t format, Endianness order = LittleEndian) {
  CsaTestSpecification spec;
  spec.format = format;
  spec.endianness = order;
  return spec;
}

// Two channels, scene 1 "A" with one step: no fade, 40 ms, values 0x10 0x20.
void fillSmallShow(OwnedShow& show) {
  KVR_CsaScene* scene = show.add(1);
  scene->setName(KVR_WString(u"A"));
  KVR_CsaStep* step = scene->getStep(0);
  step->setWaitTime(40);
  step->setValue(0, 0x10);
  step->setValue(1, 0x20);
}

// Takes the show by non-const reference because exporting can change it. A failed export is
// recorded as a test failure, but the function still returns whatever is in the buffer.
Bytes exported(KVR_CsaShow& show, const KVR_CsaSpecification& spec) {
  Bytes out;
  EXPECT_TRUE(show.exportToByteArray(out, spec));
  return out;
}

TEST(KVR_CsaShowImageTest, SmallShowImages) {
  // The table entry 8 counts 16-bit words, so the scene record starts at byte 16. The wait of 40
  // ms is stored as 1 tick, and the FF FF before the step is next scene 0 stored as 0 minus 1.
  const Bytes v2little{0x02, 0x05, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                       0x08, 0x00, 0x01, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00, 0x01, 0x00, 0x10, 0x20};
  const Bytes v2big{0x02, 0x05, 0x00, 0x00, 0x01, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                    0x00, 0x08, 0x00, 0x01, 0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x01, 0x10, 0x20};
  // Here the table entry 0x28 is a byte offset: the record starts at byte 40, after the name
  // (length 1, then 0x41) and two bytes that fill up to a multiple of four. Bytes 4 to 7 hold the
  // total size, 0x36 or 54. The later 0x28 is the wait, 40 in milliseconds.
  const Bytes v3{0x03, 0x00, 0x02, 0x00, 0x36, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00,
                 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                 0x00, 0x00, 0x00, 0x00, 0x28, 0x00, 0x00, 0x00, 0x01, 0x41, 0x00, 0x00, 0x01, 0x00,
                 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x28, 0x00, 0x00, 0x10, 0x20};
  struct Case {
    CsaTestSpecification spec;
    const Bytes& image;
  };
  // Both byte orders expect the same format 3 image; only format 2 has a second one.
  const Case cases[] = {
      {specOf(2), v2little}, {specOf(2, BigEndian), v2big}, {specOf(3), v3}, {specOf(3, BigEndian), v3}};
  for (const Case& c : cases) {
    OwnedShow show;
    fillSmallShow(show);
    EXPECT_EQ(exported(show, c.spec), c.image) << c.spec.format << c.spec.endianness;
    EXPECT_EQ(show.getMemorySize(c.spec), c.image.size());

    // The reader starts with 512 channels, so the 2 found afterwards must come from the image.
    OwnedShow read(512);
    ASSERT_TRUE(read.loadFromByteArray(c.image, c.spec, 0));
    EXPECT_EQ(read.getChannelsCount(), 2u);
    ASSERT_NE(read.getScene(1), nullptr);
    KVR_CsaStep* step = read.getScene(1)->getStep(0);
    EXPECT_EQ(step->getWaitTime(), 40u);
    EXPECT_EQ(step->getValue(1), 0x20);
    EXPECT_EQ(read.getScene(1)->getNextSceneIndex(), 0);
    // Format 2 has no room for names, so the name is compared for format 3 only.
    if (c.spec.format == 3) {
      EXPECT_EQ(read.getScene(1)->getName().toUtf8String(), "A");
    }
  }
}

TEST(KVR_CsaShowImageTest, OddChannelsCountBecomesEvenInVersion2) {
  OwnedShow show(3);
  show.add(1, 2);
  Bytes image = exported(show, specOf(2));
  EXPECT_EQ(show.getChannelsCount(), 4u);
  // The byte holds half the channel count minus one: 4 / 2 - 1 = 1. Two channels would give 0.
  EXPECT_EQ(image[3], 1);
  EXPECT_EQ(show.getScene(1)->getStep(1)->getChannelsCount(), 4u);
  // Header 12, one byte per channel, a table entry of 2, the scene record of 6, and two steps with
  // 4 bytes of times and 4 values.
  EXPECT_EQ(image.size(), 12u + 4 + 2 + 6 + 2 * 8);
}

TEST(KVR_CsaShowImageTest, Version2SizeInKibibytes) {
  // Four channels and one scene: 24 bytes and 8 per step.
  struct Case {
    unsigned steps;
    bool written;
    uint8_t kib;
  };
  // The size byte is rounded down but is at least 1: 252 steps make 2040 bytes and give 1, 253
  // make 2048 and give 2. With 32765 steps the image is exactly 256 KiB, which no longer fits the
  // byte, so the export stops with error 20.
  const Case cases[] = {{1, true, 1}, {252, true, 1}, {253, true, 2}, {32764, true, 255}, {32765, false, 0}};
  for (const Case& c : cases) {
    OwnedShow show(4);
    show.add(1, c.steps);
    Bytes image;
    EXPECT_EQ(show.exportToByteArray_V2(image, specOf(2)), c.written) << c.steps;
    if (c.written) {
      EXPECT_EQ(image.size(), 24u + 8 * c.steps);
      EXPECT_EQ(image[4], c.kib) << c.steps;
    } else {
      EXPECT_EQ(KVR_Object::getLastError(), 20);
    }
  }
}

TEST(KVR_CsaShowImageTest, StepTimesAndTheirLimits) {
  OwnedShow show;
  KVR_CsaStep* step = show.add(1)->getStep(0);
  step->setFadeTime(100000);
  step->setWaitTime(0xFFFFFF);
  Bytes image = exported(show, specOf(3));
  // The last 8 bytes are the only step: three for the fade, three for the wait and two values.
  // 100000 is 0x0186A0, stored lowest byte first.
  const size_t record = image.size() - 8;
  EXPECT_EQ(Bytes(image.begin() + record, image.begin() + record + 6), (Bytes{0xA0, 0x86, 0x01, 0xFF, 0xFF, 0xFF}));
  OwnedShow read;
  ASSERT_TRUE(read.loadFromByteArray(image, specOf(3), 0));
  EXPECT_EQ(read.getScene(1)->getStep(0)->getFadeTime(), 100000u);

  struct Case {
    uint32_t format;
    unsigned waitMs;
  };
  // Both waits are the first value too large for their field: 24 bits of milliseconds in format 3,
  // 16 bits of ticks in format 2. The 65535 ticks tried afterwards still fit.
  for (const Case& c : {Case{3, 0x1000000}, Case{2, 65536 * 40}}) {
    step->setWaitTime(c.waitMs);
    Bytes out;
    KVR_Object::setErrorD(0, "", false, __FILE__, __LINE__);
    EXPECT_FALSE(show.exportToByteArray(out, specOf(c.format)));
    EXPECT_EQ(KVR_Object::getLastError(), 122);
  }
  step->setWaitTime(65535 * 40);
  Bytes out;
  EXPECT_TRUE(show.exportToByteArray(out, specOf(2)));
}

TEST(KVR_CsaShowImageTest, NextSceneIndexPerVersion) {
  for (uint32_t format : {2u, 3u}) {
    OwnedShow show;
    show.add(1)->setNextSceneIndex(format == 2 ? 1 : 5);
    Bytes image = exported(show, specOf(format));
    // Steps back over the single step, 6 or 8 bytes long, and the two bytes of the index, which
    // end the scene record.
    const size_t at = image.size() - (format == 2 ? 6 : 8) - 2;
    // Format 2 stores the number minus one, so scene 1 becomes 0; format 3 stores 5 unchanged.
    EXPECT_EQ(image[at], format == 2 ? 0 : 5);
    OwnedShow read;
    ASSERT_TRUE(read.loadFromByteArray(image, specOf(format), 0));
    EXPECT_EQ(read.getScene(1)->getNextSceneIndex(), format == 2 ? 1 : 5);
  }
}

TEST(KVR_CsaShowImageTest, AutomaticBlackoutLeavesTheShowAsItWas) {
  CsaTestSpecification spec = specOf(3);
  spec.automaticBlackout = true;
  OwnedShow show;
  fillSmallShow(show);
  Bytes image = exported(show, spec);
  // The blackout scene exists in the image but not in the show, so the export has to remove it
  // again. The failing export below must do the same on its error path.
  EXPECT_FALSE(show.hasBlackoutScene());
  EXPECT_EQ(show.getMemorySize(spec), image.size());
  // Bytes 20 to 23 hold the blackout scene's offset. Its record of 6 bytes and one step of 6 + 2
  // bytes end the image, with 0x3E8 = 1000 ms of fade and 0x7D0 = 2000 ms of wait.
  uint32_t offset = image[20] | image[21] << 8 | image[22] << 16 | image[23] << 24;
  ASSERT_EQ(offset + 6 + 6 + 2u, image.size());
  EXPECT_EQ(Bytes(image.begin() + offset, image.end()),
            (Bytes{0x01, 0x00, 0x00, 0x04, 0x00, 0x00, 0xE8, 0x03, 0x00, 0xD0, 0x07, 0x00, 0x00, 0x00}));

  show.getScene(1)->getStep(0)->setWaitTime(0x1000000);
  Bytes failed;
  EXPECT_FALSE(show.exportToByteArray(failed, spec));
  EXPECT_FALSE(show.hasBlackoutScene());
  EXPECT_EQ(show.getSceneCount(), 1u);
}

TEST(KVR_CsaShowImageTest, Version3SizeCountsEveryPairWhenPairsShareAnLsbChannel) {
  for (bool automaticBlackout : {false, true}) {
    SCOPED_TRACE(automaticBlackout);
    CsaTestSpecification spec = specOf(3);
    spec.automaticBlackout = automaticBlackout;
    OwnedShow show(8);
    fillSmallShow(show);
    show.addHighPrecisionChannel(3, 4);
    // Channels 3 and 5 share 4 as their low part. A size counted by distinct low channels would
    // allow for one pair while two are written, and the size in the header would no longer match
    // the image.
    show.addHighPrecisionChannel(5, 4);
    Bytes image = exported(show, spec);
    uint32_t header = image[4] | image[5] << 8 | image[6] << 16 | image[7] << 24;
    EXPECT_EQ(header, image.size());
    EXPECT_EQ(show.getMemorySize(spec), image.size());
    ASSERT_EQ(image[24], 2);  // both pairs are in the image
    OwnedShow read(512);
    ASSERT_TRUE(read.loadFromByteArray(image, spec, 0));
    EXPECT_TRUE(read.isMsbChannel(3) && read.isMsbChannel(5) && read.isLsbChannel(4));
    EXPECT_EQ(exported(read, spec), image);
  }
}

TEST(KVR_CsaShowImageTest, LongNameIsCutTo255Bytes) {
  OwnedShow show;
  std::string name(300, 'n');
  KVR_WString wide;
  ASSERT_TRUE(wide.fromUtf8String(name));
  show.add(1)->setName(wide);
  Bytes image = exported(show, specOf(3));
  // The length has to fit one byte. Its position is 28 header bytes + 2 * 2 attribute bytes + one
  // table entry of 4 = 36.
  EXPECT_EQ(image[36], 255);  // after the header, two attribute bytes per channel and the table
  EXPECT_EQ(show.getMemorySize(specOf(3)), image.size());
  OwnedShow read;
  ASSERT_TRUE(read.loadFromByteArray(image, specOf(3), 0));
  EXPECT_EQ(read.getScene(1)->getName().toUtf8String(), name.substr(0, 255));
}

TEST(KVR_CsaShowImageTest, ScenesThatTheFormatCannotHoldAreRefused) {
  struct Case {
    uint32_t format;
    unsigned number;
  };
  // 70000 does not fit 16 bits in either format. 0xFFFF and 0xFFFD would fit, but format 3 refuses
  // them as scene numbers.
  for (const Case& c : {Case{2, 70000}, Case{3, 70000}, Case{3, 0xFFFF}, Case{3, 0xFFFD}}) {
    OwnedShow show;
    show.add(c.number);
    Bytes out;
    EXPECT_FALSE(show.exportToByteArray(out, specOf(c.format))) << c.number;
    EXPECT_EQ(KVR_Object::getLastError(), 23);
  }
  OwnedShow empty;
  empty.add(1, 0);
  Bytes out;
  LogCapture log;
  EXPECT_FALSE(empty.exportToByteArray(out, specOf(3)));
}

TEST(KVR_CsaShowImageTest, ReadersRefuseShortAndUnknownData) {
  LogCapture log;
  // One byte less than the 12-byte header of format 2, and also too short for the 28 bytes of
  // format 3.
  Bytes eleven(11, 0);
  for (uint8_t version : {2, 3}) {
    eleven[0] = version;
    OwnedShow show;
    EXPECT_FALSE(show.loadFromByteArray(eleven, specOf(version), 0));
    EXPECT_EQ(KVR_Object::getLastError(), 27);
    EXPECT_NE(log.errors.str().find("parse error 1, index: 0"), std::string::npos);
  }
  OwnedShow show;
  EXPECT_FALSE(show.loadFromByteArray(Bytes{4, 0, 0}, specOf(3), 0));
  EXPECT_EQ(KVR_Object::getLastError(), 27);
  // The last argument is the index where reading starts; here it is already at the end of the
  // data.
  EXPECT_FALSE(show.loadFromByteArray(Bytes{3}, specOf(3), 1));
  EXPECT_EQ(KVR_Object::getLastError(), 27);
}

TEST(KVR_CsaShowImageTest, UnreadableTimeTrigger) {
  LogCapture log;
  for (uint32_t format : {2u, 3u}) {
    OwnedShow show;
    show.add(1)->addTimeTrigger(new KVR_TtEveryDaySpecificHour(8, 0));
    show.getScene(1)->addTimeTrigger(new KVR_TtEveryDaySpecificHour(9, 0));
    Bytes image = exported(show, specOf(format));
    auto triggerFormat = format == 2 ? KVR_TimeTrigger::OneByteFormat : KVR_TimeTrigger::TwoBytesFormat;
    // Triggers follow the header directly, at byte 12 or 28. Adding the size of the first one
    // gives the first byte of the second.
    size_t second = (format == 2 ? 12 : 28) + show.getScene(1)->getTimeTrigger(0)->getMemorySize(triggerFormat);
    image[second] = 0xEE;
    OwnedShow read;
    bool loaded = read.loadFromByteArray(image, specOf(format), 0);
    // Format 2 keeps the show with the one trigger it could read, while format 3 refuses the whole
    // image.
    EXPECT_EQ(loaded, format == 2);
    if (loaded) {
      EXPECT_EQ(read.getScene(1)->getTimeTriggerCount(), 1u);
    }
    read.deleteAndCleanContents();
  }
}

TEST(KVR_CsaShowImageTest, OverlappingScenesAreRefused) {
  LogCapture log;
  OwnedShow show;
  show.add(1, 10);
  show.add(2);
  show.add(3);
  Bytes image = exported(show, specOf(2));
  const size_t table = 12 + 2;
  // Entries are two bytes, lowest first. The image is far below 512 bytes, so the high bytes are 0
  // and copying the low byte makes scenes 2 and 3 start where scene 1 does.
  image[table + 2] = image[table];
  image[table + 4] = image[table];
  OwnedShow read;
  EXPECT_FALSE(read.loadFromByteArray(image, specOf(2), 0));
  EXPECT_EQ(KVR_Object::getLastError(), 27);
}

// A random valid show of the format, numbered 1, 2, ... as a reader numbers it.
void randomShow(OwnedShow& show, std::mt19937& random, uint32_t format) {
  auto pick = [&random](unsigned low, unsigned high) {
    return std::uniform_int_distribution<unsigned>(low, high)(random);
  };
  show.setChannelsCount(pick(1, 9));
  unsigned scenes = pick(1, 5);
  for (unsigned n = 1; n <= scenes; ++n) {
    KVR_CsaScene* scene = show.add(n, pick(1, 4));
    scene->setLoopCount(static_cast<uint8_t>(pick(0, 255)));
    scene->setUseNextScene(pick(0, 1));
    scene->setJumpedScene(pick(0, 1));
    scene->setFadeTransition(pick(0, 1));
    scene->setNextSceneIndex(static_cast<uint16_t>(pick(0, 65535)));
    scene->setPortTrigger(static_cast<uint16_t>(pick(0, 3)));
    if (format == 3) scene->setName(KVR_WString(std::u16string(pick(0, 300), u'a' + pick(0, 25))));
    for (unsigned t = pick(0, 2); t > 0; --t) scene->addTimeTrigger(new KVR_TtEveryDaySpecificHour(pick(0, 23), 7));
    for (unsigned s = 0; s < scene->getStepsCount(); ++s) {
      KVR_CsaStep* step = scene->getStep(s);
      step->setFadeTick(static_cast<uint16_t>(pick(0, 65535)));
      // Format 2 keeps whole ticks only, so its waits are multiples of 40 ms; any other value
      // could not survive the round trip. A fade of 65535 ticks is 2621400 ms and also fits the
      // three bytes of format 3.
      step->setWaitTime(format == 2 ? pick(0, 65535) * 40 : pick(0, 0xFFFFFF));
      for (unsigned c = 0; c < step->getChannelsCount(); ++c) step->setValue(c, static_cast<uint8_t>(pick(0, 255)));
    }
  }
  if (format == 3) {
    show.setStartScene(pick(0, scenes));
    if (show.getChannelsCount() >= 2 && pick(0, 1)) show.addHighPrecisionChannel(0, 1);
    if (pick(0, 1)) {
      auto* blackout = new KVR_CsaScene(&show);
      blackout->addStep(new KVR_CsaStep(&show));
      show.setBlackoutScene(blackout);
    }
  }
}

TEST(KVR_CsaShowImageTest, RandomShowsSurviveWriteAndRead) {
  // The fixed seed repeats the same shows on each run with the same standard library; another
  // library may draw different numbers from it.
  std::mt19937 random(20261227);
  for (uint32_t format : {2u, 3u}) {
    for (Endianness order : {LittleEndian, BigEndian}) {
      CsaTestSpecification spec = specOf(format, order);
      for (int i = 0; i < 1000; ++i) {
        spec.automaticBlackout = format == 3 && i % 3 == 0;
        OwnedShow show;
        randomShow(show, random, format);
        Bytes image = exported(show, spec);
        // Compared after the export, when format 2 has already made an odd channel count even.
        ASSERT_EQ(show.getMemorySize(spec), image.size()) << format << " " << i;
        OwnedShow read(512);
        ASSERT_TRUE(read.loadFromByteArray(image, spec, 0)) << format << " " << i;
        Bytes again = exported(read, spec);
        // Images are compared instead of shows because names over 255 bytes are cut on writing.
        // Equality also shows that a blackout scene read from the image is not added a second
        // time.
        ASSERT_EQ(again, image) << format << " " << order << " " << i;
      }
    }
  }
}

TEST(KVR_CsaShowImageTest, DamagedImagesFailCleanly) {
  LogCapture log;
  std::mt19937 random(7);
  for (uint32_t format : {2u, 3u}) {
    OwnedShow show;
    randomShow(show, random, format);
    CsaTestSpecification spec = specOf(format);
    Bytes image = exported(show, spec);
    // Stops before the full length, so each image tried lacks at least its last byte and has to be
    // refused.
    for (size_t length = 0; length < image.size(); ++length) {
      OwnedShow read;
      EXPECT_FALSE(read.loadFromByteArray(Bytes(image.begin(), image.begin() + length), spec, 0)) << length;
      read.deleteAndCleanContents();
    }
    // Any byte changed: read or refused, never beyond the data.
    for (size_t at = 0; at < image.size(); ++at) {
      Bytes damaged = image;
      // The mask lies between 1 and 255, never 0, so the byte really changes.
      damaged[at] ^= static_cast<uint8_t>(1 + random() % 255);
      OwnedShow read;
      // The result is not checked, because a changed channel value, for example, still leaves a
      // readable image.
      read.loadFromByteArray(damaged, spec, 0);
      read.deleteAndCleanContents();
    }
  }
}

}  // namespace

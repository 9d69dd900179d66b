/*
 * Checks how one path segment becomes an 11-byte short name, a status byte and a UTF-16 long name,
 * and how numbered short names and the code page 437 conversions under them behave. The parsing
 * tests go through parse(), which runs createName() on a volume and directory of its own and
 * copies the results out, so no medium or mount is needed and no state passes between calls. The
 * numbering and code page tests call the internal functions directly.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "storage/fat/KVR_FatInternal.h"

namespace {

using namespace kvrfat;

struct Parsed {
  KVR_FatResult result;
  std::string shortName;
  uint8_t status;
  std::u16string longName;
  std::string rest;
};

// createName() moves p past the segment and its separators, so rest is what a path walk would
// handle next. The name scope stays alive until the long name has been copied out of the volume's
// buffer.
Parsed parse(const std::string& path) {
  KVR_FatVolume volume;
  LongNameScope names(&volume);
  KVR_FatDir dir;
  dir.volume = &volume;
  const char* p = path.c_str();
  Parsed out;
  out.result = createName(&dir, &p);
  out.shortName.assign(reinterpret_cast<const char*>(dir.shortName), 11);
  // The short name field has 12 bytes: 11 of name without an end mark, then the status flags.
  out.status = dir.shortName[11];
  // A refused name may fill the whole buffer without an end mark.
  size_t length = 0;
  while (length <= MaxLongName && volume.lfnBuffer[length] != 0) ++length;
  out.longName.assign(volume.lfnBuffer, length);
  out.rest = p;
  return out;
}

TEST(KVR_FatName, BuildsShortNamesAndSaysWhenALongNameIsNeeded) {
  struct Case {
    const char* path;
    const char* shortName;
    uint8_t status;
  };
  // NameLossy marks characters that were dropped, replaced or cut off. Changing case is not a
  // loss, so "ReadMe.txt" only needs a long name, and a part wholly in lower case needs just its
  // flag. Only the last dot starts an extension: "x.tar.gz" becomes XTAR plus GZ. NameLast is
  // missing from "dir/file" because a separator follows the segment.
  const Case cases[] = {
      {"readme.txt", "README  TXT", NameLast | NameBodyLower | NameExtLower},
      {"README.TXT", "README  TXT", NameLast},
      {"readme.TXT", "README  TXT", NameLast | NameBodyLower},
      {"ReadMe.txt", "README  TXT", NameLast | NameNeedsLong},
      {"a b.txt", "AB      TXT", NameLast | NameLossy | NameNeedsLong},
      {"longfilename1.txt", "LONGFILETXT", NameLast | NameLossy | NameNeedsLong},
      {"x.tar.gz", "XTAR    GZ ", NameLast | NameLossy | NameNeedsLong},
      {"note.text", "NOTE    TEX", NameLast | NameLossy | NameNeedsLong},
      {"a+b=c.d", "A_B_C   D  ", NameLast | NameLossy | NameNeedsLong},
      {".profile", "PROFILE    ", NameLast | NameLossy | NameNeedsLong},
      {"NAME.", "NAME       ", NameLast},
      {"caf\x82.txt", "CAFE    TXT", NameLast | NameNeedsLong},  // é upper-cases to E
      {"\x84.txt", "\x8E       TXT", NameLast | NameNeedsLong},  // ä to Ä
      {"\xE5x", "\x05X         ", NameLast | NameNeedsLong},     // a first 0xE5 is stored as 0x05
      {".", ".          ", NameLast | NameDot},
      {"..", "..         ", NameLast | NameDot},
      {"dir/file", "DIR        ", NameBodyLower},
  };
  for (const Case& c : cases) {
    Parsed p = parse(c.path);
    ASSERT_EQ(p.result, KVR_FatResult_Ok) << c.path;
    EXPECT_EQ(p.shortName, std::string(c.shortName, 11)) << c.path;
    EXPECT_EQ(p.status, c.status) << c.path;
  }
  EXPECT_EQ(parse("caf\x82.txt").longName, u"caf\u00e9.txt");
  // Dots and spaces are trimmed at the end only; leading spaces belong to the long name.
  EXPECT_EQ(parse("  x.  ").longName, u"  x");
}

TEST(KVR_FatName, RefusesNamesThatBreakTheRules) {
  const std::string tooLong(256, 'a');
  // "..." and the blanks have nothing left after trimming, unlike "." and "..", which are
  // accepted. An empty path and a lone separator give no name either.
  for (const std::string& bad :
       {std::string("a*b"), std::string("a?"), std::string("x\"y"), std::string("a<b"), std::string("a|b"),
        std::string("a\x7F"), std::string("..."), std::string("   "), tooLong, std::string(""), std::string("/")}) {
    EXPECT_EQ(parse(bad).result, KVR_FatResult_InvalidName) << bad;
  }
  // 255 characters is the longest accepted name, one less than tooLong.
  Parsed longest = parse(std::string(255, 'b'));
  EXPECT_EQ(longest.result, KVR_FatResult_Ok);
  EXPECT_EQ(longest.longName.size(), 255u);
}

TEST(KVR_FatName, ARunOfSeparatorsEndsTheSegment) {
  // The escaped pair is one backslash, so three separators in a row are skipped here.
  Parsed p = parse("dir//\\sub/file");
  EXPECT_EQ(p.shortName, "DIR        ");
  EXPECT_EQ(p.rest, "sub/file");
  EXPECT_FALSE(p.status & NameLast);
}

TEST(KVR_FatName, NumberedNamesUseASequenceThenAHashOfTheLongName) {
  const uint8_t base[12] = "LONGFILETXT";
  const std::u16string longName = u"longfilename6.txt";
  uint8_t out[11];
  // The body is cut so that the tilde and number fit into 8 characters: six letters plus "~1". A
  // short body such as AB is not cut, and the number follows it directly.
  makeNumberedName(out, base, longName.c_str(), 1);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 11), "LONGFI~1TXT");
  makeNumberedName(out, base, longName.c_str(), 5);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 11), "LONGFI~5TXT");
  const uint8_t shortBody[12] = "AB      TXT";
  makeNumberedName(out, shortBody, longName.c_str(), 3);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 11), "AB~3    TXT");
  // From 6 on: a 16-bit hash in upper-case hexadecimal, the body cut to make room.
  makeNumberedName(out, base, longName.c_str(), 6);
  std::string hashed(reinterpret_cast<char*>(out), 11);
  // The tilde must be the first character that is not from the base name, so nothing else stands
  // before it.
  EXPECT_EQ(hashed.find('~'), hashed.find_first_not_of("LONGFI"));
  EXPECT_EQ(hashed.substr(8), "TXT");
  // Position 8 is the T of the extension. A padding space in the body would be found earlier, so
  // this also shows that the body is full.
  EXPECT_EQ(hashed.find_first_not_of("LONGFI~0123456789ABCDEF"), 8u) << hashed;
  uint8_t other[11];
  // Changing only the long name, and below only the number, must change the result; otherwise a
  // retry after a clash would give the same name again.
  makeNumberedName(other, base, u"longfilename7.txt", 6);
  EXPECT_NE(std::memcmp(out, other, 11), 0);
  makeNumberedName(other, base, longName.c_str(), 7);
  EXPECT_NE(std::memcmp(out, other, 11), 0);
}

TEST(KVR_FatCodePage, ConvertsCodePage437AndFoldsCase) {
  EXPECT_EQ(cp437ToUnicode(0x82), u'\u00e9');
  EXPECT_EQ(cp437ToUnicode(0xE1), u'\u00df');
  EXPECT_EQ(cp437ToUnicode(0x41), u'A');
  // The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would not end.
  for (int c = 0; c < 256; ++c) EXPECT_EQ(unicodeToCp437(cp437ToUnicode(uint8_t(c))), c);
  // 0 is the answer for a character that the code page does not have.
  EXPECT_EQ(unicodeToCp437(u'\u65e5'), 0);
  EXPECT_EQ(shortNameUpper(0x81), 0x9A);  // ü
  EXPECT_EQ(shortNameUpper(0xA4), 0xA5);  // ñ
  EXPECT_EQ(shortNameUpper(0xE1), 0xE1);
  struct Fold {
    char16_t lower, upper;
  };
  // The distance to the upper-case letter varies: 0x20 for Greek and Cyrillic here, 1 for U+0101,
  // and U+00FF even leaves its block. Upper-case letters, digits and the sharp s stay as they are.
  for (Fold f : {Fold{u'a', u'A'}, Fold{u'\u00e9', u'\u00c9'}, Fold{u'\u00ff', u'\u0178'}, Fold{u'\u0101', u'\u0100'},
                 Fold{u'\u03b1', u'\u0391'}, Fold{u'\u0436', u'\u0416'}, Fold{u'\uff41', u'\uff21'}, Fold{u'A', u'A'},
                 Fold{u'\u00df', u'\u00df'}, Fold{u'1', u'1'}}) {
    EXPECT_EQ(unicodeUpper(f.lower), f.upper) << int(f.lower);
  }
}

}  // namespace

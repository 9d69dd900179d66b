/*
 * Checks KVR_Bitmap as a BMP writer and reader, as a pixel array and as a source of palette
 * indexes. Saved files are taken apart with small little-endian readers, and are also read back by
 * PIL and, where it is present, ImageMagick. Loading is compared with PIL's reading of generated
 * files, or is fed small files built in memory, many of them spoiled in one place. The pixel array
 * holds the bottom row first while PIL lists the top row first, so those comparisons go through a
 * helper that flips the row.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <sstream>

#include "kavrone/zel/resources/KVR_Bitmap.h"
#include "support/TestErrors.h"
#include "unit/zel/resources/ResourceTestFiles.h"

using namespace ResourceTestFiles;

namespace {

// Works from the highest byte down, so the bytes 7A 00 00 00 give 122. The cast to uint8_t keeps
// bytes of 0x80 and above from being sign-extended where char is signed.
uint32_t le32(const std::string& bytes, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | uint8_t(bytes[at + i]);
  return v;
}
// The low byte comes first: 'B' (0x42) and 'M' (0x4D) give 0x4D42.
uint16_t le16(const std::string& bytes, size_t at) {
  return uint16_t(uint8_t(bytes[at]) | uint8_t(bytes[at + 1]) << 8);
}

// Uses EXPECT because gtest's fatal assertions need a function returning void. After a failed save
// the caller still gets whatever was written.
std::string saved(KVR_Bitmap& picture, unsigned int bits) {
  std::ostringstream out;
  EXPECT_TRUE(picture.save(out, bits));
  return out.str();
}

// The generator's 7 x 5 pattern of the eight exact colours, opaque.
const unsigned int PatternWidth = 7, PatternHeight = 5;
// Bits 2, 1 and 0 of the index switch red, green and blue. Pixel (2, 1) has index 2 + 3 = 5,
// binary 101, so red and blue are 255 and green is 0.
_RGBA patternPixel(unsigned int x, unsigned int y) {
  static const uint8_t levels[2] = {0, 255};
  unsigned int i = (x + 3 * y) % 8;
  return _RGBA{levels[(i >> 2) & 1], levels[(i >> 1) & 1], levels[i & 1], 255};
}

// A failed ASSERT here leaves only this helper; the calling test runs on.
void drawPattern(KVR_Bitmap& picture) {
  ASSERT_TRUE(picture.setSize(PatternWidth, PatternHeight));
  for (unsigned int y = 0; y < PatternHeight; ++y) {
    for (unsigned int x = 0; x < PatternWidth; ++x) {
      _RGBA p = patternPixel(x, y);
      // setPixel takes the row first, then the column.
      picture.setPixel(y, x, p);
    }
  }
}

// Pixel at column x of row y counted from the top, of a picture whose array
// holds the bottom row first.
const _RGBA& at(const KVR_Bitmap& picture, unsigned int x, unsigned int y) {
  // y must be below the height, or the unsigned subtraction wraps. In a 7 x 5 picture, column 2 of
  // the top row is element (5 - 1 - 0) * 7 + 2 = 30.
  return picture.getBits()[(picture.getHeight() - 1 - y) * picture.getWidth() + x];
}

// Nine characters hold the eight digits and the terminator. Without alpha the last two digits are
// cut off, for depths or readers that give no comparable alpha.
std::string hexOf(const _RGBA& p, bool withAlpha) {
  char text[9];
  std::snprintf(text, sizeof text, "%02X%02X%02X%02X", p.red, p.green, p.blue, p.alpha);
  return std::string(text, withAlpha ? 8 : 6);
}

// PIL's reading of a file: width, height and RRGGBBAA per pixel, top row first.
struct PilPixels {
  unsigned int width = 0, height = 0;
  std::vector<std::string> pixels;
};
PilPixels pilPixels(const std::string& path) {
  std::istringstream in(generate({"pixels", path}));
  PilPixels result;
  in >> result.width >> result.height;
  // Reads words until the output ends, so the list is as long as what the generator printed.
  for (std::string p; in >> p;) result.pixels.push_back(p);
  return result;
}

}  // namespace

// The pixels begin at 122, after 14 bytes of file header and 108 of info header. Info header
// fields are addressed as 14 plus their offset within that header.
TEST(KVR_BitmapSave, HeaderAndRowLayoutByDepth) {
  struct Case {
    unsigned int bits, width, height;
    uint32_t compression, redMask, greenMask, blueMask, rowBytes;
  };
  // Rows are rounded up to a multiple of 4 bytes: 106 * 2 = 212 needs no padding, 3 * 3 = 9
  // becomes 12, and 3 * 4 = 12 stays. The cases with compression 3 carry colour masks; the 24-bit
  // one has none.
  const Case cases[] = {
      {16, 106, 3, 3, 0xF800, 0x07E0, 0x001F, 212},
      {24, 3, 2, 0, 0, 0, 0, 12},
      {32, 3, 2, 3, 0xFF, 0xFF00, 0xFF0000, 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bits);
    KVR_Bitmap picture;
    ASSERT_TRUE(picture.setSize(c.width, c.height));
    // Opaque white makes each pixel byte 0xFF at these three depths, so a zero byte can only be
    // padding.
    picture.fill(_RGBA{255, 255, 255, 255});
    const std::string file = saved(picture, c.bits);
    EXPECT_EQ(le16(file, 0), 0x4D42);
    EXPECT_EQ(le32(file, 10), 122u);
    EXPECT_EQ(le32(file, 14), 108u);
    EXPECT_EQ(le32(file, 14 + 16), c.compression);
    EXPECT_EQ(le32(file, 14 + 40), c.redMask);
    EXPECT_EQ(le32(file, 14 + 44), c.greenMask);
    EXPECT_EQ(le32(file, 14 + 48), c.blueMask);
    EXPECT_EQ(le32(file, 14 + 20), c.rowBytes * c.height);
    EXPECT_EQ(le32(file, 2), 122 + c.rowBytes * c.height);
    // Fatal, because the loops below index the file up to this size.
    ASSERT_EQ(file.size(), 122 + c.rowBytes * c.height);
    // Rows are padded with zero bytes after the pixels.
    const unsigned int used = c.width * c.bits / 8;
    for (unsigned int row = 0; row < c.height; ++row) {
      // In the 24-bit case used is 3 * 24 / 8 = 9, so bytes 9 to 11 of each row must be zero.
      for (unsigned int i = 0; i < c.rowBytes; ++i) {
        EXPECT_EQ(uint8_t(file[122 + row * c.rowBytes + i]), i < used ? 0xFF : 0x00) << row << " " << i;
      }
    }
  }
}

// The height goes in as an unsigned value holding -2, and the picture reports 2. The masks match
// those a 32-bit save writes and a row is exactly 4 bytes, so the saved pixels must equal the
// input bytes with no reordering, padding or flipping.
TEST(KVR_BitmapSave, NegativeHeightIsWrittenPositiveInArrayOrder) {
  const uint8_t rows[2][4] = {{1, 2, 3, 4}, {5, 6, 7, 8}};
  KVR_Bitmap picture;
  ASSERT_TRUE(picture.SetBits(const_cast<uint8_t*>(&rows[0][0]), 1, unsigned(-2), 0xFF, 0xFF00, 0xFF0000, 0xFF000000));
  EXPECT_EQ(picture.getHeight(), 2u);
  const std::string file = saved(picture, 32);
  // Read as signed, so that a height written as -2 would show as such.
  EXPECT_EQ(int32_t(le32(file, 14 + 8)), 2);
  EXPECT_EQ(file.substr(122), std::string(reinterpret_cast<const char*>(rows), 8));
}

// The depth has to be refused before the first header byte goes out, or the stream would hold part
// of a file.
TEST(KVR_BitmapSave, UnsupportedDepthWritesNothing) {
  KVR_Bitmap picture;
  ASSERT_TRUE(picture.setSize(2, 2));
  std::ostringstream out;
  EXPECT_FALSE(picture.save(out, 2));
  EXPECT_TRUE(out.str().empty());
}

// PIL and ImageMagick read what we write, pixel for pixel.
TEST(KVR_BitmapSave, OutsideReadersSeeThePixelsWritten) {
  SKIP_WITHOUT(missingTools());
  // ImageMagick is optional here: without it the PIL comparison still runs at each depth.
  const bool haveIdentify = missingFile(Identify).empty();
  ScratchFolder scratch;
  KVR_Bitmap picture;
  drawPattern(picture);
  // The pattern uses only the levels 0 and 255, which need no rounding at any of these depths, so
  // the colours can be compared exactly.
  for (unsigned int bits : {4u, 8u, 16u, 24u, 32u}) {
    SCOPED_TRACE(bits);
    const std::string path = scratch.file("ours" + std::to_string(bits) + ".bmp");
    ASSERT_TRUE(picture.save(path.c_str(), bits));
    const PilPixels pil = pilPixels(path);
    ASSERT_EQ(pil.width, PatternWidth);
    ASSERT_EQ(pil.height, PatternHeight);
    // The format grows by one hex entry per pixel, so a single run of the tool answers the size
    // and all 7 * 5 = 35 pixels, in the same order as the expected list.
    std::string format = "%w %h";
    std::vector<std::string> expected;
    for (unsigned int y = 0; y < PatternHeight; ++y) {
      for (unsigned int x = 0; x < PatternWidth; ++x) {
        expected.push_back(hexOf(patternPixel(x, y), false));
        EXPECT_EQ(pil.pixels[y * PatternWidth + x].substr(0, 6), expected.back()) << x << "," << y;
        format += " %[hex:p{" + std::to_string(x) + "," + std::to_string(y) + "}]";
      }
    }
    if (!haveIdentify) continue;
    bool ok = false;
    std::istringstream identified(
        capture(std::string(Identify) + " -format " + shellQuoted(format) + " " + shellQuoted(path), ok));
    ASSERT_TRUE(ok);
    unsigned int width = 0, height = 0;
    identified >> width >> height;
    EXPECT_EQ(width, PatternWidth);
    EXPECT_EQ(height, PatternHeight);
    for (const std::string& want : expected) {
      std::string got;
      identified >> got;
      // Cut to six digits, so that alpha digits after the colour do not matter.
      EXPECT_EQ(got.substr(0, 6), want);
    }
  }
  // Skipping only after the loop keeps the PIL checks and still reports that the second reader was
  // absent.
  if (!haveIdentify) GTEST_SKIP() << missingFile(Identify);
}

// Files written by PIL, or by hand for the layouts PIL does not write, load
// with the pixels PIL reads from them.
TEST(KVR_BitmapLoad, LoadsWhatPilReads) {
  SKIP_WITHOUT(missingTools());
  ScratchFolder scratch;
  struct Case {
    // The generator's command without the file path, which the loop inserts after the first word:
    // {"pil-bmp", "8"} becomes {"pil-bmp", path, "8"}. The first and last words also make the file
    // name, which differs for each case.
    std::vector<std::string> command;
    unsigned int bits;
    bool opaque;  // alpha 255; palette pictures take the entries' fourth byte
  };
  const Case cases[] = {
      {{"pil-bmp", "1"}, 1, false}, {{"four-bit"}, 4, false},      {{"pil-bmp", "8"}, 8, false},
      {{"rle8"}, 8, false},         {{"pil-bmp", "24"}, 24, true},
  };
  for (const Case& c : cases) {
    const std::string path = scratch.file(c.command[0] + c.command.back() + ".bmp");
    std::vector<std::string> command = c.command;
    command.insert(command.begin() + 1, path);
    SCOPED_TRACE(path);
    generate(command);
    const PilPixels pil = pilPixels(path);
    KVR_Bitmap picture;
    ASSERT_TRUE(picture.Load(path.c_str()));
    EXPECT_EQ(picture.getBitCount(), c.bits);
    // The sizes must agree before the loops, which index both pictures with PIL's width and
    // height.
    ASSERT_EQ(picture.getWidth(), pil.width);
    ASSERT_EQ(picture.getHeight(), pil.height);
    for (unsigned int y = 0; y < pil.height; ++y) {
      for (unsigned int x = 0; x < pil.width; ++x) {
        EXPECT_EQ(hexOf(at(picture, x, y), c.opaque), pil.pixels[y * pil.width + x].substr(0, c.opaque ? 8 : 6))
            << x << "," << y;
      }
    }
  }
}

// The three pixels carry the field values 31, 1 and 0. A nonzero value is moved up three bits with
// ones below it: 31 gives 248 + 7 = 255 and 1 gives 8 + 7 = 15, while 0 stays 0.
TEST(KVR_BitmapLoad, FiveBitFieldsFillTheLowBits) {
  SKIP_WITHOUT(missingTools());
  ScratchFolder scratch;
  const std::string path = scratch.file("fields.bmp");
  generate({"bitfields16", path, "31", "1", "0"});
  KVR_Bitmap picture;
  ASSERT_TRUE(picture.Load(path.c_str()));
  ASSERT_EQ(picture.getWidth(), 3u);
  const uint8_t expected[3] = {255, 15, 0};
  for (unsigned int x = 0; x < 3; ++x) {
    const _RGBA& p = at(picture, x, 0);
    EXPECT_EQ(p.red, expected[x]);
    EXPECT_EQ(p.green, expected[x]);
    EXPECT_EQ(p.blue, expected[x]);
  }
}

TEST(KVR_Bitmap, PaletteIndexesOfWhiteAndBlack) {
  struct Case {
    unsigned int bits;
    uint8_t white, black;
  };
  for (const Case c : {Case{8, 255, 0}, Case{4, 0xFF, 0x00}}) {
    KVR_Bitmap picture;
    ASSERT_TRUE(picture.setSize(2, 1));
    picture.getBits()[0] = _RGBA{255, 255, 255, 255};
    picture.getBits()[1] = _RGBA{0, 0, 0, 255};
    unsigned int size = 0, count = 0;
    _BGRA* palette = nullptr;
    // A call with no buffer only asks for the size; the second call fills a buffer of that size.
    ASSERT_TRUE(picture.GetBitsWithPalette(nullptr, size, c.bits, palette, count, false, false));
    std::vector<uint8_t> data(size);
    ASSERT_TRUE(picture.GetBitsWithPalette(data.data(), size, c.bits, palette, count, false, false));
    ASSERT_NE(palette, nullptr);
    EXPECT_EQ(count, 1u << c.bits);
    // One row padded to 4 bytes.
    if (c.bits == 8) {
      EXPECT_EQ(data, (std::vector<uint8_t>{c.white, c.black, 0, 0}));
    } else {
      // The left pixel takes the high half of the byte: 15 << 4 | 0 = 0xF0.
      EXPECT_EQ(data, (std::vector<uint8_t>{0xF0, 0, 0, 0}));  // white 15, then black 0
    }
    const _BGRA& whiteEntry = palette[c.bits == 8 ? 255 : 15];
    // Three bytes add up to 765 only if each of them is 255.
    EXPECT_EQ(whiteEntry.red + whiteEntry.green + whiteEntry.blue, 3 * 255);
    // The palette was allocated for the caller, who has to free it with delete[].
    delete[] palette;
  }
}

// The palette form's size is |height| x the row stride, rows padded or not;
// unpadded indexes run on across row ends and the rest stays zero.
TEST(KVR_Bitmap, PaletteSizeIsHeightTimesStride) {
  struct Case {
    unsigned int bits;
    bool padRows;
    std::vector<uint8_t> data;  // 3 x 2, every pixel white
  };
  // Three pixels take 3 bytes at 8 bits and 2 at 4 bits; both strides round up to 4, so two rows
  // make 8 bytes in each case. Unpadded 4-bit indexes fill 6 / 2 = 3 bytes, with the zeros
  // gathered at the end.
  const Case cases[] = {
      {8, true, {255, 255, 255, 0, 255, 255, 255, 0}},
      {8, false, {255, 255, 255, 255, 255, 255, 0, 0}},
      {4, true, {0xFF, 0xF0, 0, 0, 0xFF, 0xF0, 0, 0}},
      {4, false, {0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.bits << " bits, padRows " << c.padRows);
    KVR_Bitmap picture;
    ASSERT_TRUE(picture.setSize(3, 2));
    picture.fill(_RGBA{255, 255, 255, 255});
    unsigned int size = 0, count = 0;
    _BGRA* palette = nullptr;
    ASSERT_TRUE(picture.GetBitsWithPalette(nullptr, size, c.bits, palette, count, true, c.padRows));
    EXPECT_EQ(size, 8u);
    // Filled with 0xAA, so that the zeros expected later must have been written by the call.
    std::vector<uint8_t> data(8, 0xAA);
    // One byte less than needed must be refused.
    size = 7;
    clearError();
    EXPECT_FALSE(picture.GetBitsWithPalette(data.data(), size, c.bits, palette, count, true, c.padRows));
    EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_InvalidArgument);
    // Set again because size is passed by reference and is both input and output.
    size = 8;
    ASSERT_TRUE(picture.GetBitsWithPalette(data.data(), size, c.bits, palette, count, true, c.padRows));
    EXPECT_EQ(size, 8u);
    EXPECT_EQ(data, c.data);
    EXPECT_EQ(palette, nullptr);
  }
}

// A size whose sides, pixel count or row stride do not fit is refused with
// 28 and leaves the picture as it was.
TEST(KVR_Bitmap, SetSizeRefusesSizesThatDoNotFit) {
  struct Case {
    unsigned int width, height;
  };
  const Case cases[] = {
      {4294967295u, 2},  // a width past the signed header field
      {2, 4294967294u},  // a height past it
      {65536, 65536},    // 2^32 pixels: zero in 32 bits
      {1u << 30, 0},     // no pixels, but a 32-bit row of 2^32 bytes
      {2147483647u, 1},  // fits the header, not the memory a picture may take
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
    KVR_Bitmap picture;
    ASSERT_TRUE(picture.setSize(3, 2));
    _RGBA red{255, 0, 0, 255};
    // Marks row 0, column 1, so that a lost or cleared array would be noticed below.
    picture.setPixel(0, 1, red);
    // The address is kept to show that a refused size does not replace the array.
    const _RGBA* pixels = picture.getBits();
    clearError();
    EXPECT_FALSE(picture.setSize(c.width, c.height));
    EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_InvalidArgument);
    EXPECT_EQ(picture.getWidth(), 3u);
    EXPECT_EQ(picture.getHeight(), 2u);
    EXPECT_EQ(picture.getBitCount(), 32u);
    ASSERT_EQ(picture.getBits(), pixels);
    // The bottom row takes elements 0 to 2, so the marked pixel of the top row is element 3 + 1.
    EXPECT_EQ(picture.getBits()[3 + 1].red, 255);
  }
}

// With no buffer the call answers 3 * 2 * 4 = 24 bytes. An empty picture answers false and 0.
TEST(KVR_Bitmap, CopyQueriesAnswerTheArraySize) {
  KVR_Bitmap empty;
  unsigned int size = 0;
  EXPECT_FALSE(empty.getBits(nullptr, size));
  EXPECT_EQ(size, 0u);

  KVR_Bitmap picture;
  ASSERT_TRUE(picture.setSize(3, 2));
  size = 0;
  EXPECT_TRUE(picture.getBits(nullptr, size));
  EXPECT_EQ(size, 24u);
  // A copy never reads past the array.
  std::vector<uint8_t> destination(64, 0xAA);
  // Passes the room in the buffer and gets back the bytes copied; byte 24, the first after them,
  // must keep its 0xAA.
  size = 64;
  EXPECT_TRUE(picture.getBits(destination.data(), size));
  EXPECT_EQ(size, 24u);
  EXPECT_EQ(destination[24], 0xAA);
  // A pixel outside the picture is left alone.
  _RGBA red{255, 0, 0, 255};
  // Row 2 and column 3 are the first ones outside a picture 3 wide and 2 high.
  picture.setPixel(2, 0, red);
  picture.setPixel(0, 3, red);
  for (unsigned int i = 0; i < 6; ++i) EXPECT_EQ(picture.getBits()[i].red, 0) << i;
}

namespace {

// A BMP with a 40-byte header, an optional palette and the given pixel data.
std::vector<uint8_t> bmpFile(int32_t width, int32_t height, uint16_t bits, uint32_t compression,
                             uint32_t paletteEntries, const std::vector<uint8_t>& data) {
  // Starts zero-filled, so header fields not set below are 0. Without a palette the pixels begin
  // at 54; with 256 entries they begin at 54 + 1024 = 1078.
  std::vector<uint8_t> file(14 + 40 + 4 * paletteEntries);
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) file[at + i] = uint8_t(v >> (8 * i));
  };
  file[0] = 'B';
  file[1] = 'M';
  // Taken before the data is appended, while the file's length is still the offset of the pixels.
  // The total length at offset 2 can only be filled in at the end.
  put32(10, uint32_t(file.size()));
  put32(14, 40);
  put32(18, uint32_t(width));
  put32(22, uint32_t(height));
  file[26] = 1;
  file[28] = uint8_t(bits);
  put32(30, compression);
  put32(46, paletteEntries);
  // Entries are stored blue, green, red and a fourth byte, so a loaded pixel's red value tells
  // which index it had.
  for (uint32_t i = 0; i < paletteEntries; ++i) file[54 + 4 * i + 2] = uint8_t(i);  // red = index
  file.insert(file.end(), data.begin(), data.end());
  put32(2, uint32_t(file.size()));
  return file;
}

}  // namespace

// Sizes, counts and offsets come from the file: an impossible one fails the
// load and leaves the picture empty.
TEST(KVR_BitmapLoad, RefusesHostileHeaders) {
  ScratchFolder scratch;
  const std::vector<uint8_t> row24(12, 0x11);
  // Takes the file by value, so the good file stays intact and calls can be nested to change two
  // fields.
  auto patched = [](std::vector<uint8_t> file, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) file[at + i] = uint8_t(value >> (8 * i));
    return file;
  };
  // Three 24-bit pixels take 9 bytes, padded to 12, so two rows need 24.
  const std::vector<uint8_t> good = bmpFile(3, 2, 24, 0, 0, std::vector<uint8_t>(24, 0x11));
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
  };
  std::vector<uint8_t> truncated = good;
  truncated.resize(truncated.size() - 1);
  std::vector<uint8_t> notBmp = good;
  notBmp[0] = 'X';
  // The compressed cases pair a count with a value, and a zero count starts an escape. {5, 1} runs
  // 5 pixels in a row of 2, {0, 3, ...} announces 3 literal pixels for a width of 2, {0, 2, 0, 5}
  // moves up 5 rows in a height of 2, and {0, 4, 1, 2} promises 4 literals but holds 2. The RLE4
  // data would fit its picture; it is refused for its compression.
  const Case cases[] = {
      {"not BM", notBmp},
      {"width INT_MIN", patched(good, 18, uint32_t(INT_MIN))},
      {"height INT_MIN", patched(good, 22, uint32_t(INT_MIN))},
      {"size product overflows", patched(patched(good, 18, 0x7FFFFFFF), 22, 0x7FFFFFFF)},
      {"header smaller than 40", patched(good, 14, 12)},
      {"pixel data offset past the end", patched(good, 10, 4096)},
      {"pixel data cut short", truncated},
      {"palette cut short", bmpFile(2, 1, 8, 0, 0, {0, 0, 0, 0})},
      {"RLE4", bmpFile(2, 1, 4, 2, 16, {2, 0x11, 0, 1})},
      {"RLE8 run past the picture", bmpFile(2, 2, 8, 1, 256, {5, 1, 0, 1})},
      {"RLE8 absolute run past the picture", bmpFile(2, 1, 8, 1, 256, {0, 3, 1, 2, 3, 0, 0, 1})},
      {"RLE8 delta past the picture", bmpFile(2, 2, 8, 1, 256, {0, 2, 0, 5, 1, 1, 0, 1})},
      {"RLE8 absolute run cut short", bmpFile(4, 1, 8, 1, 256, {0, 4, 1, 2})},
      {"RLE8 at 4 bits", bmpFile(2, 1, 4, 1, 16, {2, 1, 0, 1})},
  };
  const std::string path = scratch.file("hostile.bmp");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile(path, c.file);
    KVR_Bitmap picture;
    // The picture starts with a pixel, so an empty one afterwards shows that the failed load
    // cleared it.
    ASSERT_TRUE(picture.setSize(1, 1));
    EXPECT_FALSE(picture.Load(path.c_str()));
    EXPECT_EQ(picture.getBits(), nullptr);
    EXPECT_EQ(picture.getWidth(), 0u);
  }
  // The unchanged file must load, which shows that the refusals come from the changes and not from
  // the way the files are built.
  writeFile(path, good);
  KVR_Bitmap picture;
  EXPECT_TRUE(picture.Load(path.c_str()));
  EXPECT_EQ(at(picture, 2, 1).red, 0x11);
}

TEST(KVR_BitmapLoad, RleDeltaMovesWithinThePicture) {
  ScratchFolder scratch;
  const std::string path = scratch.file("delta.bmp");
  // 3 x 3, bottom row first: one pixel 1, a delta of one column and one row,
  // a pixel 2, end of line, a pixel 3, end of picture.
  writeFile(path, bmpFile(3, 3, 8, 1, 256, {1, 1, 0, 2, 1, 1, 1, 2, 0, 0, 1, 3, 0, 1}));
  KVR_Bitmap picture;
  ASSERT_TRUE(picture.Load(path.c_str()));
  std::vector<int> reds;
  for (unsigned int i = 0; i < 9; ++i) reds.push_back(picture.getBits()[i].red);
  // Pixel 1 lands on element 0 and leaves the position at column 1. The delta moves it to column 2
  // of row 1, element 1 * 3 + 2 = 5, and the end of line to row 2, element 6. Skipped pixels keep
  // index 0.
  EXPECT_EQ(reds, (std::vector<int>{1, 0, 0, 0, 0, 2, 3, 0, 0}));
}

// Unlike a file with a bad header, one that cannot be opened must not clear the picture.
TEST(KVR_BitmapLoad, MissingFileLeavesThePictureAsItWas) {
  KVR_Bitmap picture;
  ASSERT_TRUE(picture.setSize(2, 3));
  EXPECT_FALSE(picture.Load("/nonexistent/picture.bmp"));
  EXPECT_EQ(picture.getWidth(), 2u);
  EXPECT_NE(picture.getBits(), nullptr);
}

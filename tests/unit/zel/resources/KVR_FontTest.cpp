/*
 * Checks KVR_Font's loading, measuring and error codes, and the text KVR_Bitmap draws with it.
 * Widths are compared with PIL's. Drawings are judged by comparing rows of pixels between two
 * pictures, so no stored reference image is needed. Tests that need a font file are skipped where
 * it is absent.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <sstream>
#include <thread>

#include "kavrone/zel/resources/KVR_Bitmap.h"
#include "kavrone/zel/resources/KVR_Font.h"
#include "kavrone/zel/resources/KVR_Ressources.h"
#include "support/TestErrors.h"
#include "unit/zel/resources/ResourceTestFiles.h"

using namespace ResourceTestFiles;

namespace {

const _RGBA Black{0, 0, 0, 255};
const _RGBA White{255, 255, 255, 255};

// Row y counted from the top, as bytes.
std::string rowOf(const KVR_Bitmap& picture, unsigned int y) {
  // Rows are stored bottom first, so the top row starts (height - 1) * width pixels in. Four bytes
  // per pixel means that alpha is compared too.
  const _RGBA* start = picture.getBits() + (picture.getHeight() - 1 - y) * picture.getWidth();
  return std::string(reinterpret_cast<const char*>(start), 4 * picture.getWidth());
}

// Both ranges must lie inside their pictures; the row numbers are not checked here.
bool sameRows(const KVR_Bitmap& a, unsigned int fromA, const KVR_Bitmap& b, unsigned int fromB, unsigned int count) {
  for (unsigned int i = 0; i < count; ++i) {
    if (rowOf(a, fromA + i) != rowOf(b, fromB + i)) return false;
  }
  return true;
}

// Any red value below 255 counts, which includes the grey edges of black text on white.
bool hasInk(const KVR_Bitmap& picture) {
  for (unsigned int i = 0; i < picture.getWidth() * picture.getHeight(); ++i) {
    if (picture.getBits()[i].red != 255) return true;
  }
  return false;
}

class KVR_FontTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SKIP_WITHOUT(missingFile(DejaVuSans));
    ASSERT_TRUE(m_font.loadFont(DejaVuSans));
  }
  // A white picture with the lines drawn in black.
  void draw(KVR_Bitmap& picture, unsigned int width, unsigned int height, const std::vector<KVR_WString>& lines) {
    ASSERT_TRUE(picture.setSize(width, height));
    picture.fill(White);
    // A single line goes through the overload for one string, several through the one for a list,
    // so tests using this helper cover both.
    ASSERT_TRUE(lines.size() == 1 ? picture.drawText(lines[0], Black, White, m_font)
                                  : picture.drawText(lines, Black, White, m_font));
  }
  KVR_Font m_font;
};

}  // namespace

TEST(KVR_FontChecks, RefusesUseWithoutAFaceOrFromAnotherThread) {
  KVR_Font empty;
  clearError();
  EXPECT_EQ(empty.getTextWidth("abc"), 0u);
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_UsageError);
  EXPECT_FALSE(empty.setHeight(18));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_UsageError);

  EXPECT_FALSE(empty.loadFont("/nonexistent/font.ttc"));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_UnknownError);
  KVR_Bitmap picture;
  ASSERT_TRUE(picture.setSize(10, 10));
  EXPECT_FALSE(picture.drawText(KVR_WString("a"), Black, White, empty));

  // The checks above need no font file, so they run before the test can be skipped.
  SKIP_WITHOUT(missingFile(DejaVuSans));
  KVR_Font font;
  ASSERT_TRUE(font.loadFont(DejaVuSans));
  ASSERT_TRUE(font.setHeight(18));
  EXPECT_EQ(font.getTextWidth(""), 0u);
  // Starts at 1 so that the 0 expected below must come from the refused call.
  unsigned int width = 1;
  KVR_ErrorCode error = KVR_Error_NoError;
  // The error is read on the thread that made the call, and join makes both results visible here.
  std::thread other([&] {
    width = font.getTextWidth("abc");
    error = KVR_Object::getLastError();
  });
  other.join();
  EXPECT_EQ(width, 0u);
  EXPECT_EQ(error, KVR_Error_WrongThread);
}

TEST_F(KVR_FontTest, WidthsAgreeWithPil) {
  SKIP_WITHOUT(missingTools());
  ASSERT_TRUE(m_font.setHeight(18));
  for (const char* text : {"0123456789", "Scene 12", "Hill"}) {
    SCOPED_TRACE(text);
    const double pil = std::stod(generate({"text-width", DejaVuSans, "18", text}));
    // Widths are in 64ths of a pixel and PIL's are in pixels; they may differ by up to one pixel.
    EXPECT_NEAR(m_font.getTextWidth(text) / 64.0, pil, 1.0);
  }
}

TEST_F(KVR_FontTest, ALaterFaceReplacesTheFirst) {
  SKIP_WITHOUT(missingFile(WqyMicroHei));
  const KVR_WString ideograph(u"\u4E2D");
  ASSERT_TRUE(m_font.setHeight(18));
  EXPECT_EQ(m_font.getTextWidth(ideograph), 0u);  // DejaVu Sans has no such glyph
  ASSERT_TRUE(m_font.loadFont(WqyMicroHei));      // face 0 of a collection
  ASSERT_TRUE(m_font.setHeight(18));
  EXPECT_GT(m_font.getTextWidth(ideograph), 0u);
}

TEST_F(KVR_FontTest, TwoLinesShareThePictureInEqualBands) {
  KVR_Bitmap twoLines, oneLine;
  draw(twoLines, 106, 40, {KVR_WString("Hi"), KVR_WString("Hi")});
  draw(oneLine, 106, 20, {KVR_WString("Hi")});  // pixel size 18 as well
  // Without this check, blank pictures would pass the comparisons below.
  ASSERT_TRUE(hasInk(oneLine));
  EXPECT_TRUE(sameRows(twoLines, 0, oneLine, 0, 20));
  EXPECT_TRUE(sameRows(twoLines, 20, oneLine, 0, 20));
}

TEST_F(KVR_FontTest, ALineTooWideLosesCharactersFromItsEnd) {
  const std::u16string wide(30, u'W');
  ASSERT_TRUE(m_font.setHeight(18));
  ASSERT_GT(m_font.getTextWidth(KVR_WString(wide)), 106u * 64);
  KVR_Bitmap shortened;
  // The empty second line keeps the first in a band of 40 / 2 = 20 rows.
  draw(shortened, 106, 40, {KVR_WString(wide), KVR_WString("")});
  int fitting = -1;
  for (size_t n = 1; n < wide.size(); ++n) {
    KVR_Bitmap candidate;
    draw(candidate, 106, 40, {KVR_WString(wide.substr(0, n)), KVR_WString("")});
    // Only the first match counts: a longer candidate that is itself too wide is shortened to the
    // same picture and matches as well.
    if (fitting < 0 && sameRows(shortened, 0, candidate, 0, 40)) fitting = int(n);
  }
  EXPECT_GT(fitting, 0);
  // Set again so that the widths are measured at 18, whatever the drawings left in the font. The
  // prefix found must fit 106 * 64 = 6784 units, and one more character must not.
  ASSERT_TRUE(m_font.setHeight(18));
  EXPECT_LE(m_font.getTextWidth(KVR_WString(wide.substr(0, fitting))), 106u * 64);
  EXPECT_GT(m_font.getTextWidth(KVR_WString(wide.substr(0, fitting + 1))), 106u * 64);
}

TEST_F(KVR_FontTest, AnAngleLeavesTextHorizontal) {
  KVR_Bitmap plain, turned;
  draw(plain, 106, 20, {KVR_WString("Scene")});
  // The angle is accepted, yet the drawing must not change.
  EXPECT_TRUE(m_font.setAngle(90.0));
  draw(turned, 106, 20, {KVR_WString("Scene")});
  EXPECT_TRUE(sameRows(plain, 0, turned, 0, 20));
}

TEST(KVR_FontDefault, LooksInTheResourceFolderFirst) {
  ScratchFolder scratch;
  KVR_Ressources& resources = *KVR_Ressources::getInstance();
  // The folder belongs to a shared instance, so it is put back at the end. The checks between are
  // non-fatal, so that line is reached.
  const std::string previous = resources.getResourcesPath();
  resources.setResourcesPath(scratch.folder());
  EXPECT_EQ(KVR_Font::getDefaultFont(), "font.ttc");
  // One zero byte is no font, so the lookup goes by the file being there, not by its content.
  writeFile(scratch.file("font.ttc"), {0});
  EXPECT_EQ(KVR_Font::getDefaultFont(), scratch.folder() + "font.ttc");
  resources.setResourcesPath(previous);
}

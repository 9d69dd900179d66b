/*
 * Draws text into the picture's pixels with a FreeType font. Both drawText forms end in drawLines,
 * which walks a line's glyphs to measure it and then again to paint it, handing each glyph to
 * paintGlyph while the walk is on it. Pen positions are in 1/64 pixel; the rendered glyph gives
 * whole pixels. The picture must already have its size, since the text height follows from it.
 */
#include "kavrone/zel/resources/KVR_Bitmap.h"
#include "kavrone/zel/resources/KVR_Font.h"
#include "runtime/KVR_Fail.h"
#include "zel/resources/KVR_GlyphWalk.h"

bool KVR_Bitmap::drawText(std::vector<KVR_WString> lines, _RGBA textColour, _RGBA backgroundColour,
                          const KVR_Font& font) {
  // drawLines divides by the number of lines, so an empty list must not get there.
  if (lines.empty()) return true;
  return drawLines(lines, true, textColour, backgroundColour, font);
}

bool KVR_Bitmap::drawText(const KVR_WString& text, _RGBA textColour, _RGBA backgroundColour, const KVR_Font& font) {
  return drawLines({text}, false, textColour, backgroundColour, font);
}

// Each line in its band of height / count rows, at a pixel size of the band
// less 2, centred across the picture; with shorten, a line loses characters
// from its end until it fits the width.
bool KVR_Bitmap::drawLines(const std::vector<KVR_WString>& lines, bool shorten, const _RGBA& textColour,
                           const _RGBA& backgroundColour, const KVR_Font& font) {
  FT_Face face = font.getFace();
  if (!face) return KVR_FAIL(KVR_Error_UsageError, "no font loaded");
  const unsigned int width = getWidth(), height = getHeight();
  const unsigned int count = unsigned(lines.size());
  const int band = int(height / count);
  const int pixelSize = band - 2;
  if (pixelSize < 1) return KVR_FAIL(KVR_Error_InvalidArgument, "picture too low for text");
  if (FT_Set_Pixel_Sizes(face, 0, FT_UInt(pixelSize)) != 0) return KVR_FAIL(KVR_Error_UnknownError, "");

  auto measure = [face](const std::u16string& text) { return KVR_WalkGlyphs(face, text, 0, [](FT_GlyphSlot) {}); };
  for (unsigned int i = 0; i < count; ++i) {
    std::u16string line = lines[i];
    FT_Pos lineWidth = measure(line);
    while (shorten && !line.empty() && lineWidth > FT_Pos(width) * 64) {
      line.pop_back();
      lineWidth = measure(line);
    }
    // This is the row of the baseline: with height 64 and 3 lines the pixel size is 19, and the
    // second baseline lies at 21 + 19 = 40.
    const int bandTop = int(uint64_t(height) * i / count) + pixelSize;
    // Half the width less half the line, both in 1/64 pixel: 100 pixels and a line of 3200 start
    // at 3200 - 1600 = 1600, pixel 25. A line wider than the picture starts below 0 and is clipped
    // by paintGlyph.
    KVR_WalkGlyphs(face, line, FT_Pos(width) * 32 - lineWidth / 2, [&](FT_GlyphSlot glyph) {
      const FT_Bitmap& bitmap = glyph->bitmap;
      paintGlyph(bitmap.buffer, bitmap.rows, bitmap.width, bitmap.pitch, glyph->bitmap_left,
                 bandTop - glyph->bitmap_top, textColour, backgroundColour);
    });
  }
  return true;
}

// The whole glyph box is painted: each target pixel becomes the blend of the
// background and the text colour by the glyph's coverage, whatever it held.
void KVR_Bitmap::paintGlyph(const uint8_t* coverage, unsigned int rows, unsigned int columns, int pitch, int left,
                            int top, const _RGBA& textColour, const _RGBA& backgroundColour) {
  if (!coverage) return;
  const int64_t width = getWidth(), height = getHeight();
  auto blend = [](uint8_t background, uint8_t text, unsigned int a) {
    return uint8_t((background * (255 - a) + text * a) / 255);
  };
  for (unsigned int gy = 0; gy < rows; ++gy) {
    const int64_t y = int64_t(top) + gy;
    if (y < 0 || y >= height) continue;
    // The 64-bit cast keeps a negative pitch negative; unsigned gy times pitch would wrap.
    const uint8_t* source = coverage + int64_t(gy) * pitch;
    for (unsigned int gx = 0; gx < columns; ++gx) {
      const int64_t x = int64_t(left) + gx;
      if (x < 0 || x >= width) continue;
      const unsigned int a = source[gx];
      // m_pixels starts with the bottom row: in a height of 10, y = 0 goes to row 9.
      m_pixels[(height - 1 - y) * width + x] =
          _RGBA{blend(backgroundColour.red, textColour.red, a), blend(backgroundColour.green, textColour.green, a),
                blend(backgroundColour.blue, textColour.blue, a), blend(backgroundColour.alpha, textColour.alpha, a)};
    }
  }
}

#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H

#include <string>

// The one walk over a text's glyphs that both measuring and drawing use, so
// that the width that centres a line is the width the pen covers. For each
// UTF-16 unit: the unrotated transform at the current pen, the glyph index
// (0: skipped), the glyph loaded and rendered as 8-bit coverage (a failure:
// skipped), visit(slot), and the pen moved by the glyph's advance. Kerning is
// not applied. Returns the distance the pen moved, in 1/64 pixel.
template <class Visit>
FT_Pos KVR_WalkGlyphs(FT_Face face, const std::u16string& text, FT_Pos penX, Visit visit) {
  FT_Matrix identity = {0x10000, 0, 0, 0x10000};
  const FT_Pos start = penX;
  for (char16_t unit : text) {
    FT_Vector pen = {penX, 0};
    FT_Set_Transform(face, &identity, &pen);
    const FT_UInt index = FT_Get_Char_Index(face, FT_ULong(unit));
    if (index == 0 || FT_Load_Glyph(face, index, FT_LOAD_RENDER) != 0) continue;
    visit(face->glyph);
    penX += face->glyph->advance.x;
  }
  FT_Set_Transform(face, &identity, nullptr);
  return penX - start;
}

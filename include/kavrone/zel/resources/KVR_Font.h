#pragma once

#include <kavrone/runtime/KVR_ApiObject.h>
#include <kavrone/runtime/KVR_Export.h>
#include <kavrone/runtime/values/KVR_WString.h>

#include <cstdint>
#include <string>

struct FT_LibraryRec_;
struct FT_FaceRec_;

// One FreeType face loaded from a font file (face 0 of a collection), which
// the library measures and draws text with. Widths are in 1/64 pixel.
//
// A font belongs to the thread that created it: setHeight and getTextWidth
// refuse other threads with error 63. Kerning is not applied, neither when
// measuring nor when KVR_Bitmap::drawText places glyphs, so both agree.
class KVR_API KVR_Font : public KVR_ApiObject, public virtual KVR_Object {
 public:
  KVR_Font();
  KVR_Font(const KVR_Font&) = delete;
  KVR_Font& operator=(const KVR_Font&) = delete;
  ~KVR_Font() override;

  // "font.ttc" in the resource folder when it is there, else "font.ttc" in
  // the current directory.
  static const std::string getDefaultFont();

  // Starts FreeType and opens face 0 of the file, releasing a face loaded
  // before. False with error 1 (and an error line) when it cannot.
  bool loadFont(const std::string& path);
  // The face's pixel size (width as the height). False with 24 before a
  // successful loadFont, 63 from another thread, 1 when FreeType refuses.
  bool setHeight(unsigned int pixels);
  // Text is always drawn unrotated: any angle is accepted and changes
  // nothing.
  bool setAngle(double angle);
  // Sum of the glyph advances of the text's UTF-16 units at the current
  // pixel size; units without a glyph count 0. 0 with 24 before loadFont,
  // with 63 from another thread.
  unsigned int getTextWidth(const KVR_WString& text) const;

  // The face, for KVR_Bitmap::drawText; null before a successful loadFont.
  FT_FaceRec_* getFace() const { return m_face; }

 private:
  void release();
  bool check() const;

  uint32_t m_creatingThread;
  FT_LibraryRec_* m_library = nullptr;
  FT_FaceRec_* m_face = nullptr;
};

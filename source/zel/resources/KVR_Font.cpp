/*
 * Owns a FreeType library and one face opened from a font file. loadFont replaces both, and
 * setHeight and getTextWidth use the face only after check has found it loaded and the calling
 * thread to be the one that constructed the object. A text width depends on the pixel size last
 * set on the face.
 */
#include "kavrone/zel/resources/KVR_Font.h"

#include <filesystem>

#include "kavrone/runtime/KVR_Thread.h"
#include "kavrone/zel/resources/KVR_Ressources.h"
#include "runtime/KVR_Fail.h"
#include "zel/resources/KVR_GlyphWalk.h"

namespace {
const char DefaultFontName[] = "font.ttc";
}

KVR_Font::KVR_Font() : KVR_Object("KVR_Font"), m_creatingThread(KVR_Thread::callingThreadID()) {}

KVR_Font::~KVR_Font() {
  release();
}

void KVR_Font::release() {
  // The face goes before the library it belongs to, and the null pointers make a second release do
  // nothing.
  if (m_face) FT_Done_Face(m_face);
  if (m_library) FT_Done_FreeType(m_library);
  m_face = nullptr;
  m_library = nullptr;
}

const std::string KVR_Font::getDefaultFont() {
  // The folder is joined as it stands, so it has to end with its own separator.
  const std::string inFolder = KVR_Ressources::getInstance()->getResourcesPath() + DefaultFontName;
  std::error_code error;
  if (std::filesystem::is_regular_file(inFolder, error)) return inFolder;
  return DefaultFontName;
}

bool KVR_Font::loadFont(const std::string& path) {
  release();
  FT_Error error = FT_Init_FreeType(&m_library);
  if (error) {
    m_library = nullptr;
    logErrorLine("[KVR_Font::loadFont]FT_Init_FreeType failed: Error:" + std::to_string(error));
    return KVR_FAIL(KVR_Error_UnknownError, "");
  }
  error = FT_New_Face(m_library, path.c_str(), 0, &m_face);
  if (error) {
    m_face = nullptr;
    logErrorLine("[KVR_Font::loadFont]FT_New_Face failed: Error:" + std::to_string(error));
    return KVR_FAIL(KVR_Error_UnknownError, "");
  }
  return true;
}

bool KVR_Font::check() const {
  if (!m_library || !m_face) return KVR_FAIL(KVR_Error_UsageError, "");
  if (KVR_Thread::callingThreadID() != m_creatingThread) return KVR_FAIL(KVR_Error_WrongThread, "");
  return true;
}

bool KVR_Font::setHeight(unsigned int pixels) {
  if (!check()) return false;
  if (FT_Set_Pixel_Sizes(m_face, 0, pixels) != 0) return KVR_FAIL(KVR_Error_UnknownError, "");
  return true;
}

bool KVR_Font::setAngle(double) {
  return true;
}

unsigned int KVR_Font::getTextWidth(const KVR_WString& text) const {
  if (!check()) return 0;
  // The result is in 1/64 pixel: 50 pixels give 3200.
  return unsigned(KVR_WalkGlyphs(m_face, text, 0, [](FT_GlyphSlot) {}));
}

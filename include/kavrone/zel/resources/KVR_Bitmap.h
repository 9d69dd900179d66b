#pragma once

#include <kavrone/runtime/KVR_Export.h>
#include <kavrone/runtime/KVR_Object.h>
#include <kavrone/runtime/values/KVR_WString.h>

#include <cstdint>
#include <iosfwd>
#include <vector>

class KVR_Font;

// One pixel of a picture: red, green, blue, alpha, in that byte order.
struct _RGBA {
  uint8_t red;
  uint8_t green;
  uint8_t blue;
  uint8_t alpha;
};

// One palette entry as a BMP file stores it: blue, green, red, alpha.
struct _BGRA {
  uint8_t blue;
  uint8_t green;
  uint8_t red;
  uint8_t alpha;
};

// An in-memory picture: 32-bit RGBA pixels and the two BMP headers it was
// read with or will be written with. Reads BMP files of 1 to 32 bits per
// pixel (uncompressed, RLE8, bit fields), writes them at 1, 4, 8, 16, 24 or
// 32 bits with a 108-byte information header, converts to and from packed
// layouts and draws centred lines of text with a KVR_Font.
//
// The array holds the rows in the order of the file they came from (for an
// ordinary BMP, the bottom row first). Coordinates count rows from the top:
// row y, column x is element (height - 1 - y) * width + x.
//
// One picture belongs to one thread at a time.
class KVR_API KVR_Bitmap : public virtual KVR_Object {
 public:
  static constexpr unsigned int FileHeaderSize = 14;
  static constexpr unsigned int InfoHeaderSize = 108;

  KVR_Bitmap();
  // The empty picture, then Load(path); its result is not kept.
  explicit KVR_Bitmap(const char* path);
  KVR_Bitmap(const KVR_Bitmap&) = delete;
  KVR_Bitmap& operator=(const KVR_Bitmap&) = delete;
  ~KVR_Bitmap() override;

  // Back to the empty picture: no pixels, both headers zero.
  void Dispose();
  // A new all-zero picture, 32 bits per pixel, compression 3. False with 11
  // when the array cannot be allocated (picture empty), with 28 when the size
  // is too large: a side or the pixel count above 2^26, so that every row
  // stride and data size fits 32 bits (picture unchanged).
  bool setSize(unsigned int width, unsigned int height);
  // A new picture from packed pixels without row padding, each 1 to 4 bytes
  // (the bits of the four masks ORed, rounded up to whole bytes), least
  // significant byte first. The sides are taken as the signed header fields
  // (a negative height: top-down rows), within setSize's limits. False for
  // null data or a size too large (28), the picture unchanged.
  bool SetBits(void* data, unsigned int width, unsigned int height, unsigned int redMask, unsigned int greenMask,
               unsigned int blueMask, unsigned int alphaMask);
  void fill(const _RGBA& colour);
  // Row counted from the top; a pixel outside the picture is left alone.
  void setPixel(unsigned int row, unsigned int column, _RGBA& colour);

  unsigned int getWidth() const;
  unsigned int getHeight() const;
  unsigned int getBitCount() const;
  // The pixel array itself, or null for the empty picture.
  _RGBA* getBits() const { return m_pixels; }
  // With a size and a destination: copies up to size bytes of the array (no
  // more than it holds; size becomes the bytes copied), true. Otherwise size
  // becomes 4 x the pixel count and the answer is whether there are pixels.
  bool getBits(void* destination, unsigned int& size);
  // Packed pixels described by four masks (1 to 4 bytes per pixel, least
  // significant first), rows padded to 4 bytes when padRows. Query with size
  // 0 or no destination: size becomes the data size + 4. Conversion: the
  // destination must hold size bytes, at least the data size (else 28);
  // size becomes the data size. False when the masks need more than 32 bits.
  bool getBits(void* destination, unsigned int& size, unsigned int redMask, unsigned int greenMask,
               unsigned int blueMask, unsigned int alphaMask, bool padRows);
  // Palette-indexed pixels at 1, 4 or 8 bits (others: false with 28). Query
  // with size 0 or no destination: size becomes |height| x the row stride
  // (rows padded to 4 bytes), with padRows or not; without padRows the
  // indexes run on across row ends and the rest of that size is zero. Unless
  // noPalette, a generated palette (array new, the caller's to delete[]) and
  // its entry count are given back. The destination must hold the queried
  // size (else 28); size becomes that size.
  bool GetBitsWithPalette(void* destination, unsigned int& size, unsigned int bitCount, _BGRA*& palette,
                          unsigned int& paletteCount, bool noPalette, bool padRows);

  // Reads a BMP file. False, picture unchanged, when it cannot be opened;
  // false, picture empty, for a file that is not a BMP, uses RLE4, has
  // impossible sizes or offsets, or ends early.
  bool Load(const char* path);
  // Writes the picture as a BMP at 1, 4, 8, 16, 24 or 32 bits per pixel
  // (others: false, nothing written). Stream errors show in its state.
  bool save(std::ostream& stream, unsigned int bitCount);
  bool save(const char* path, unsigned int bitCount);

  // Centred lines, each in an equal band of the picture at a pixel size of
  // band height - 2; a line wider than the picture loses characters from its
  // end. False when the font has no face or refuses the size.
  virtual bool drawText(std::vector<KVR_WString> lines, _RGBA textColour, _RGBA backgroundColour, const KVR_Font& font);
  // One centred line at a pixel size of height - 2.
  virtual bool drawText(const KVR_WString& text, _RGBA textColour, _RGBA backgroundColour, const KVR_Font& font);

 private:
  bool allocate(int32_t width, int32_t height);
  // setSize with the sides as signed header fields.
  bool pNewPicture(int32_t width, int32_t height);
  bool loadFrom(std::istream& stream, uint64_t fileSize);
  void paintGlyph(const uint8_t* coverage, unsigned int rows, unsigned int columns, int pitch, int left, int top,
                  const _RGBA& textColour, const _RGBA& backgroundColour);
  bool drawLines(const std::vector<KVR_WString>& lines, bool shorten, const _RGBA& textColour,
                 const _RGBA& backgroundColour, const KVR_Font& font);

  uint8_t m_fileHeader[FileHeaderSize] = {};
  uint8_t m_infoHeader[InfoHeaderSize] = {};
  _RGBA* m_pixels = nullptr;
  uint32_t m_pixelCount = 0;
};

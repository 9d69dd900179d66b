#include "kavrone/zel/resources/KVR_Bitmap.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <new>

#include "runtime/KVR_Fail.h"
#include "zel/resources/KVR_BmpFormat.h"

using namespace KVR_BmpFormat;

namespace {

uint64_t magnitude(int32_t value) {
  return value < 0 ? uint64_t(-int64_t(value)) : uint64_t(value);
}

// The 16-entry palette: red in four steps, green and blue on or off.
_BGRA paletteEntry16(unsigned int i) {
  static const uint8_t reds[4] = {0, 127, 191, 255};
  return _BGRA{uint8_t((i >> 3) & 1 ? 255 : 0), uint8_t((i >> 2) & 1 ? 255 : 0), reds[i & 3], 255};
}

// The 256-entry palette: red and green in eight steps, blue in four.
_BGRA paletteEntry256(unsigned int i) {
  auto eighth = [](unsigned int k) { return uint8_t(k ? 32 * k + 31 : 0); };
  unsigned int blue = i >> 6;
  return _BGRA{uint8_t(blue ? 64 * blue + 63 : 0), eighth((i >> 3) & 7), eighth(i & 7), 255};
}

unsigned int paletteIndex(const _RGBA& p, unsigned int bitCount) {
  switch (bitCount) {
    case 8:
      return (p.blue >> 6) * 64 + (p.green >> 5) * 8 + (p.red >> 5);
    case 4:
      return (p.blue >= 128 ? 8 : 0) + (p.green >= 128 ? 4 : 0) + (p.red >> 6);
    default:  // 1 bit: black or white by the mean of the three channels
      return (unsigned(p.red) + p.green + p.blue) / 3 >= 128 ? 1 : 0;
  }
}

// Each side and the pixel count within MaxPixels: every row stride and
// data size of such a picture fits 32 bits.
bool sizeFits(uint64_t width, uint64_t height) {
  return width <= MaxPixels && height <= MaxPixels && width * height <= MaxPixels;
}

}  // namespace

KVR_Bitmap::KVR_Bitmap() : KVR_Object("KVR_Bitmap") {}

KVR_Bitmap::KVR_Bitmap(const char* path) : KVR_Object("KVR_Bitmap") {
  Load(path);
}

KVR_Bitmap::~KVR_Bitmap() {
  Dispose();
}

void KVR_Bitmap::Dispose() {
  delete[] m_pixels;
  m_pixels = nullptr;
  m_pixelCount = 0;
  std::memset(m_fileHeader, 0, sizeof m_fileHeader);
  std::memset(m_infoHeader, 0, sizeof m_infoHeader);
}

// Makes the zeroed array for a picture of that signed size; the headers are
// the caller's. False (28 or 11) leaves no array.
bool KVR_Bitmap::allocate(int32_t width, int32_t height) {
  if (width == std::numeric_limits<int32_t>::min() || height == std::numeric_limits<int32_t>::min()) {
    return KVR_FAIL(KVR_Error_InvalidArgument, "picture size out of range");
  }
  uint64_t count = magnitude(width) * magnitude(height);
  if (count > MaxPixels) return KVR_FAIL(KVR_Error_InvalidArgument, "picture too large");
  if (count) {
    m_pixels = new (std::nothrow) _RGBA[count]();
    if (!m_pixels) return KVR_FAIL(KVR_Error_OutOfMemory, "");
  }
  m_pixelCount = uint32_t(count);
  return true;
}

bool KVR_Bitmap::setSize(unsigned int width, unsigned int height) {
  // Unsigned sizes: one past the signed header field would otherwise come
  // back as another picture (4294967295 wide as 1 wide).
  if (!sizeFits(width, height)) return KVR_FAIL(KVR_Error_InvalidArgument, "picture size out of range");
  return pNewPicture(int32_t(width), int32_t(height));
}

bool KVR_Bitmap::pNewPicture(int32_t width, int32_t height) {
  if (!sizeFits(magnitude(width), magnitude(height))) {
    return KVR_FAIL(KVR_Error_InvalidArgument, "picture size out of range");
  }
  Dispose();
  if (!allocate(width, height)) return false;
  put32(m_infoHeader, InfoWidth, width);
  put32(m_infoHeader, InfoHeight, height);
  put16(m_infoHeader, InfoBitCount, 32);
  put32(m_infoHeader, InfoCompression, CompressionBitFields);
  return true;
}

bool KVR_Bitmap::SetBits(void* data, unsigned int width, unsigned int height, unsigned int redMask,
                         unsigned int greenMask, unsigned int blueMask, unsigned int alphaMask) {
  if (!data) return KVR_FAIL(KVR_Error_InvalidArgument, "no pixel data");
  // The sides as signed header fields: a negative height is a top-down file.
  if (!pNewPicture(int32_t(width), int32_t(height))) return false;
  const Channel red(redMask), green(greenMask), blue(blueMask), alpha(alphaMask);
  const unsigned int bytes = (unsigned(std::popcount(redMask | greenMask | blueMask | alphaMask)) + 7) / 8;
  const uint8_t* source = static_cast<const uint8_t*>(data);
  for (uint32_t i = 0; i < m_pixelCount; ++i, source += bytes) {
    uint32_t value = 0;
    for (unsigned int b = 0; b < bytes; ++b) value |= uint32_t(source[b]) << (8 * b);
    m_pixels[i] = _RGBA{red.toChannel(value), green.toChannel(value), blue.toChannel(value), alpha.toChannel(value)};
  }
  return true;
}

void KVR_Bitmap::fill(const _RGBA& colour) {
  for (uint32_t i = 0; i < m_pixelCount; ++i) m_pixels[i] = colour;
}

void KVR_Bitmap::setPixel(unsigned int row, unsigned int column, _RGBA& colour) {
  const unsigned int width = getWidth(), height = getHeight();
  if (row >= height || column >= width) return;
  m_pixels[uint64_t(height - 1 - row) * width + column] = colour;
}

unsigned int KVR_Bitmap::getWidth() const {
  return unsigned(magnitude(int32_t(get32(m_infoHeader, InfoWidth))));
}

unsigned int KVR_Bitmap::getHeight() const {
  return unsigned(magnitude(int32_t(get32(m_infoHeader, InfoHeight))));
}

unsigned int KVR_Bitmap::getBitCount() const {
  return get16(m_infoHeader, InfoBitCount);
}

bool KVR_Bitmap::getBits(void* destination, unsigned int& size) {
  if (size == 0 || !destination) {
    size = 4 * m_pixelCount;
    return m_pixelCount != 0;
  }
  size = std::min<unsigned int>(size, 4 * m_pixelCount);
  if (size) std::memcpy(destination, m_pixels, size);
  return true;
}

bool KVR_Bitmap::getBits(void* destination, unsigned int& size, unsigned int redMask, unsigned int greenMask,
                         unsigned int blueMask, unsigned int alphaMask, bool padRows) {
  const Channel red(redMask), green(greenMask), blue(blueMask), alpha(alphaMask);
  const unsigned int bits = (red.bits + green.bits + blue.bits + alpha.bits + 7) / 8 * 8;
  if (bits > 32) return KVR_FAIL(KVR_Error_InvalidArgument, "masks wider than 32 bits");
  const unsigned int width = getWidth(), height = getHeight();
  const uint64_t rowBytes = padRows ? stride(width, bits) : uint64_t(width) * bits / 8;
  const uint64_t dataSize = rowBytes * height;
  if (size == 0 || !destination) {
    size = unsigned(dataSize + 4);
    return true;
  }
  if (size < dataSize) return KVR_FAIL(KVR_Error_InvalidArgument, "destination smaller than the pixel data");
  uint8_t* out = static_cast<uint8_t*>(destination);
  const _RGBA* pixel = m_pixels;
  for (unsigned int y = 0; y < height; ++y) {
    uint8_t* row = out + y * rowBytes;
    uint8_t* at = row;
    for (unsigned int x = 0; x < width; ++x, ++pixel) {
      uint32_t value = red.fromChannel(pixel->red) | green.fromChannel(pixel->green) | blue.fromChannel(pixel->blue) |
                       alpha.fromChannel(pixel->alpha);
      for (unsigned int b = 0; b < bits / 8; ++b) *at++ = uint8_t(value >> (8 * b));
    }
    std::memset(at, 0, size_t(row + rowBytes - at));
  }
  size = unsigned(dataSize);
  return true;
}

bool KVR_Bitmap::GetBitsWithPalette(void* destination, unsigned int& size, unsigned int bitCount, _BGRA*& palette,
                                    unsigned int& paletteCount, bool noPalette, bool padRows) {
  if (bitCount != 1 && bitCount != 4 && bitCount != 8) {
    return KVR_FAIL(KVR_Error_InvalidArgument, "palette depth must be 1, 4 or 8 bits");
  }
  const unsigned int width = getWidth(), height = getHeight();
  // Whole padded rows, with padRows or not: without it the packed indexes
  // are shorter and the rest is zero.
  const uint64_t dataSize = stride(width, bitCount) * height;
  if (size == 0 || !destination) {
    size = unsigned(dataSize);
    return true;
  }
  if (size < dataSize) return KVR_FAIL(KVR_Error_InvalidArgument, "destination smaller than the pixel data");

  if (noPalette) {
    paletteCount = 0;
  } else {
    const unsigned int count = 1u << bitCount;
    _BGRA* entries = new (std::nothrow) _BGRA[count];
    if (!entries) return KVR_FAIL(KVR_Error_OutOfMemory, "");
    for (unsigned int i = 0; i < count; ++i) {
      entries[i] = bitCount == 8   ? paletteEntry256(i)
                   : bitCount == 4 ? paletteEntry16(i)
                                   : (i ? _BGRA{255, 255, 255, 255} : _BGRA{0, 0, 0, 255});
    }
    palette = entries;
    paletteCount = count;
  }

  // Indexes are packed from the most significant bits of each byte; a row
  // starts on a new byte only with padRows.
  uint8_t* out = static_cast<uint8_t*>(destination);
  std::memset(out, 0, size_t(dataSize));
  const uint64_t rowBytes = stride(width, bitCount);
  uint64_t bit = 0;
  const _RGBA* pixel = m_pixels;
  for (unsigned int y = 0; y < height; ++y) {
    if (padRows) bit = y * rowBytes * 8;
    for (unsigned int x = 0; x < width; ++x, ++pixel, bit += bitCount) {
      out[bit / 8] |= uint8_t(paletteIndex(*pixel, bitCount) << (8 - bitCount - bit % 8));
    }
  }
  size = unsigned(dataSize);
  return true;
}

bool KVR_Bitmap::save(std::ostream& stream, unsigned int bitCount) {
  if (bitCount != 1 && bitCount != 4 && bitCount != 8 && bitCount != 16 && bitCount != 24 && bitCount != 32) {
    return KVR_FAIL(KVR_Error_InvalidArgument, "unsupported bit count " + std::to_string(bitCount));
  }
  uint8_t file[FileHeaderSize] = {};
  uint8_t info[InfoHeaderSize] = {};
  const unsigned int width = getWidth(), height = getHeight();
  put16(file, FileType, TypeBM);
  put32(info, InfoSize, InfoHeaderSize);
  put32(info, InfoWidth, width);
  put32(info, InfoHeight, height);
  put16(info, InfoPlanes, 1);
  put16(info, InfoBitCount, uint16_t(bitCount));
  put32(info, InfoXPelsPerMeter, PixelsPerMetre);
  put32(info, InfoYPelsPerMeter, PixelsPerMetre);

  std::vector<uint8_t> data;
  _BGRA* palette = nullptr;
  unsigned int paletteCount = 0;
  if (bitCount == 32) {
    put32(info, InfoCompression, CompressionBitFields);
    put32(info, InfoRedMask, 0xFF);
    put32(info, InfoGreenMask, 0xFF00);
    put32(info, InfoBlueMask, 0xFF0000);
    put32(info, InfoAlphaMask, 0xFF000000);
    data.assign(reinterpret_cast<const uint8_t*>(m_pixels), reinterpret_cast<const uint8_t*>(m_pixels + m_pixelCount));
  } else if (bitCount == 16 || bitCount == 24) {
    const uint32_t redMask = bitCount == 16 ? 0xF800 : 0xFF0000;
    const uint32_t greenMask = bitCount == 16 ? 0x07E0 : 0xFF00;
    const uint32_t blueMask = bitCount == 16 ? 0x001F : 0xFF;
    if (bitCount == 16) {
      put32(info, InfoCompression, CompressionBitFields);
      put32(info, InfoRedMask, redMask);
      put32(info, InfoGreenMask, greenMask);
      put32(info, InfoBlueMask, blueMask);
    }
    unsigned int size = 0;
    getBits(nullptr, size, redMask, greenMask, blueMask, 0, true);
    data.resize(size);
    if (!getBits(data.data(), size, redMask, greenMask, blueMask, 0, true)) return false;
    data.resize(size);
  } else {
    unsigned int size = 0;
    GetBitsWithPalette(nullptr, size, bitCount, palette, paletteCount, false, true);
    data.resize(size);
    if (!GetBitsWithPalette(data.data(), size, bitCount, palette, paletteCount, false, true)) return false;
  }
  const uint32_t paletteBytes = 4 * paletteCount;
  put32(info, InfoImageSize, uint32_t(data.size()));
  put32(file, FileDataOffset, FileHeaderSize + InfoHeaderSize + paletteBytes);
  put32(file, FileSize, uint32_t(FileHeaderSize + InfoHeaderSize + paletteBytes + data.size()));

  stream.write(reinterpret_cast<const char*>(file), sizeof file);
  stream.write(reinterpret_cast<const char*>(info), sizeof info);
  if (palette) stream.write(reinterpret_cast<const char*>(palette), paletteBytes);
  delete[] palette;
  stream.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
  return true;
}

bool KVR_Bitmap::save(const char* path, unsigned int bitCount) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  if (!file.is_open()) return KVR_FAIL(KVR_Error_FileNotFound, std::string("cannot write ") + (path ? path : ""));
  bool written = save(file, bitCount);
  file.close();
  return written;
}

// Reading BMP files. Every size, count and offset comes from the file, so
// each is checked against the file's length before anything is allocated or
// written, and a file that ends early fails the load.

#include <cstring>
#include <fstream>
#include <limits>
#include <vector>

#include "kavrone/zel/resources/KVR_Bitmap.h"
#include "runtime/KVR_Fail.h"
#include "zel/resources/KVR_BmpFormat.h"

using namespace KVR_BmpFormat;

namespace {

bool readExactly(std::istream& stream, void* buffer, uint64_t count) {
  stream.read(static_cast<char*>(buffer), std::streamsize(count));
  return uint64_t(stream.gcount()) == count;
}

_RGBA fromPalette(const _BGRA& entry) {
  return _RGBA{entry.red, entry.green, entry.blue, entry.alpha};
}

bool badFile(const std::string& why) {
  return KVR_FAIL(KVR_Error_InvalidArgument, "not a readable BMP file: " + why);
}

// RLE8 codes after a zero count byte.
constexpr uint8_t RleEndOfLine = 0;
constexpr uint8_t RleEndOfPicture = 1;
constexpr uint8_t RleDelta = 2;

// Decodes RLE8 data into the array; every run and delta must stay inside it.
bool decodeRle8(const std::vector<uint8_t>& data, const _BGRA* palette, _RGBA* pixels, uint64_t count, uint64_t width) {
  // Row and column are joined to one index, row * width + column. Only that index is checked,
  // against count, so a run longer than the rest of its row continues in the next one.
  uint64_t row = 0, column = 0;
  size_t at = 0;
  while (at + 2 <= data.size()) {
    const uint8_t n = data[at], value = data[at + 1];
    at += 2;
    if (n != 0) {
      const uint64_t start = row * width + column;
      if (start + n > count) return badFile("RLE8 run past the picture");
      for (unsigned int i = 0; i < n; ++i) pixels[start + i] = fromPalette(palette[value]);
      column += n;
    } else if (value == RleEndOfLine) {
      ++row;
      column = 0;
    } else if (value == RleEndOfPicture) {
      return true;
    } else if (value == RleDelta) {
      if (at + 2 > data.size()) return badFile("RLE8 delta cut short");
      column += data[at];
      row += data[at + 1];
      at += 2;
      // A delta may land exactly on count, one past the last pixel: nothing is written here, and a
      // run that follows is checked again.
      if (row * width + column > count) return badFile("RLE8 delta past the picture");
    } else {
      const uint64_t start = row * width + column;
      if (at + value > data.size()) return badFile("RLE8 run cut short");
      if (start + value > count) return badFile("RLE8 run past the picture");
      for (unsigned int i = 0; i < value; ++i) pixels[start + i] = fromPalette(palette[data[at + i]]);
      // The position is even before a run, so an odd value leaves it odd and the pad byte is
      // skipped: 3 pixels take 4 bytes. A skip past the end of the data just ends the loop.
      at += value;
      column += value;
      // Absolute runs keep the data on 16-bit boundaries.
      if (at & 1) ++at;
    }
  }
  return true;
}

void decodeRow(const uint8_t* row, uint64_t width, unsigned int bitCount, uint32_t compression, const Channel masks[4],
               const _BGRA* palette, _RGBA* out) {
  for (uint64_t x = 0; x < width; ++x) {
    _RGBA& p = out[x];
    if (compression == CompressionBitFields) {
      uint32_t v = bitCount == 16 ? get16(row, unsigned(2 * x)) : bitCount == 32 ? get32(row, unsigned(4 * x)) : 0;
      p = _RGBA{masks[0].toChannel(v), masks[1].toChannel(v), masks[2].toChannel(v), masks[3].toChannel(v)};
      continue;
    }
    switch (bitCount) {
      case 1:
        // The leftmost pixel is the highest bit: x = 10 reads byte 1, shifted right by 5.
        p = fromPalette(palette[(row[x / 8] >> (7 - x % 8)) & 1]);
        break;
      case 4:
        p = fromPalette(palette[(row[x / 2] >> (x % 2 ? 0 : 4)) & 15]);
        break;
      case 8:
        p = fromPalette(palette[row[x]]);
        break;
      case 16: {
        uint16_t v = get16(row, unsigned(2 * x));
        // Five bits each for red, green and blue, with bit 15 ignored. The shift leaves the low 3
        // bits 0, so a full field of 31 gives 248.
        p = _RGBA{uint8_t(((v >> 10) & 31) << 3), uint8_t(((v >> 5) & 31) << 3), uint8_t((v & 31) << 3), 255};
        break;
      }
      case 24:
        p = _RGBA{row[3 * x + 2], row[3 * x + 1], row[3 * x], 255};
        break;
      case 32:
        p = _RGBA{row[4 * x + 2], row[4 * x + 1], row[4 * x], row[4 * x + 3]};
        break;
      default:
        return;
    }
  }
}

}  // namespace

bool KVR_Bitmap::Load(const char* path) {
  std::ifstream file(path ? path : "", std::ios::binary);
  if (!file.is_open() || !file.good()) {
    return KVR_FAIL(KVR_Error_FileNotFound, std::string("cannot open ") + (path ? path : ""));
  }
  file.seekg(0, std::ios::end);
  const auto end = file.tellg();
  // loadFrom reads from the current position, so the stream has to be back at the start once the
  // length is taken.
  file.seekg(0);
  if (end < 0) return badFile("no length");
  return loadFrom(file, uint64_t(end));
}

bool KVR_Bitmap::loadFrom(std::istream& stream, uint64_t fileSize) {
  Dispose();
  if (!readExactly(stream, m_fileHeader, FileHeaderSize)) {
    Dispose();
    return badFile("file header cut short");
  }
  if (get16(m_fileHeader, FileType) != TypeBM) return badFile("no BM signature");

  // The information header is read as 108 bytes whatever its declared size;
  // a shorter one is followed by what comes after it (the masks of a
  // bit-field file), and the file may end within those 108 bytes.
  stream.read(reinterpret_cast<char*>(m_infoHeader), InfoHeaderSize);
  const uint64_t infoRead = uint64_t(stream.gcount());
  // A read that ended within the 108 bytes has set the fail bit, and with it every later seekg and
  // read would fail.
  stream.clear();
  const uint32_t infoSize = get32(m_infoHeader, InfoSize);
  const int32_t signedWidth = int32_t(get32(m_infoHeader, InfoWidth));
  const int32_t signedHeight = int32_t(get32(m_infoHeader, InfoHeight));
  const unsigned int bitCount = get16(m_infoHeader, InfoBitCount);
  const uint32_t compression = get32(m_infoHeader, InfoCompression);
  // A bit-field file with a 40-byte header needs 52 bytes, up to the end of the blue mask at 48.
  // Without bit fields 40 are enough, and a 124-byte header needs the 108 that are read.
  const uint64_t needed = compression == CompressionBitFields && infoSize < InfoAlphaMask
                              ? InfoAlphaMask
                              : std::min(infoSize, InfoHeaderSize);
  auto refuse = [this](const std::string& why) {
    Dispose();
    return badFile(why);
  };
  if (infoSize < InfoV3Size || infoRead < needed) return refuse("information header cut short");
  // Headers before version 4 have no alpha mask: the bytes there are not one.
  if (infoSize < InfoAlphaMask + 4) put32(m_infoHeader, InfoAlphaMask, 0);
  // The lowest int32_t has no positive counterpart in that type, so neither side may hold it.
  if (signedWidth == std::numeric_limits<int32_t>::min() || signedHeight == std::numeric_limits<int32_t>::min()) {
    return refuse("size out of range");
  }
  if (compression == CompressionRle4) return refuse("RLE4 is not supported");
  if (compression == CompressionRle8 && bitCount != 8) return refuse("RLE8 needs 8 bits per pixel");

  // Widening to 64 bits comes before the negation: -200 becomes 200. The checks and loops use
  // these magnitudes, while allocate is given the signed sizes.
  const uint64_t width = signedWidth < 0 ? uint64_t(-int64_t(signedWidth)) : uint64_t(signedWidth);
  const uint64_t height = signedHeight < 0 ? uint64_t(-int64_t(signedHeight)) : uint64_t(signedHeight);
  // Before any size is multiplied further: the picture must be one we make.
  // Each side too: a picture of no width could otherwise claim any height.
  if (width > MaxPixels || height > MaxPixels || width * height > MaxPixels) return refuse("picture too large");

  // Entries the file does not supply stay zero, and 256 of them cover any index a byte can hold.
  _BGRA palette[256] = {};
  if (bitCount == 1 || bitCount == 4 || bitCount == 8) {
    const uint32_t entries = 1u << bitCount;
    const uint32_t used = get32(m_infoHeader, InfoColoursUsed);
    // With 4 bits there are 16 entries: a used count of 10 reads 40 bytes, while 0 or 300 reads
    // all 16 entries.
    const uint32_t count = used == 0 || used > entries ? entries : used;
    // The header read took up to 108 bytes, which runs past the start of the palette after a
    // 40-byte header, so the stream goes back to 14 + 40 = 54.
    stream.seekg(std::streamoff(FileHeaderSize) + infoSize);
    if (!readExactly(stream, palette, 4 * count)) return refuse("palette cut short");
  }

  const uint64_t dataOffset = get32(m_fileHeader, FileDataOffset);
  // Past this check fileSize - dataOffset cannot wrap below zero.
  if (dataOffset > fileSize) return refuse("pixel data offset past the end");
  // 3 pixels of 24 bits make 72 bits, rounded up to 96, so a row takes 12 bytes.
  const uint64_t rowBytes = stride(width, bitCount);
  // Checked before allocate, so a short uncompressed file gets no memory for a large picture. The
  // length of RLE8 data does not follow from the picture's size; decodeRle8 checks it as it goes.
  if (compression != CompressionRle8 && compression <= CompressionBitFields &&
      rowBytes * height > fileSize - dataOffset) {
    return refuse("pixel data cut short");
  }
  if (!allocate(signedWidth, signedHeight)) {
    Dispose();
    return false;
  }
  stream.seekg(std::streamoff(dataOffset));

  if (compression == CompressionRle8) {
    std::vector<uint8_t> data(fileSize - dataOffset);
    if (!readExactly(stream, data.data(), data.size())) return refuse("pixel data cut short");
    if (!decodeRle8(data, palette, m_pixels, m_pixelCount, width)) {
      Dispose();
      return false;
    }
    return true;
  }
  // Other compressions and depths decode to nothing: the pixels stay zero.
  const bool decodable = compression == CompressionBitFields
                             ? bitCount == 16 || bitCount == 32
                             : compression == CompressionNone && (bitCount == 1 || bitCount == 4 || bitCount == 8 ||
                                                                  bitCount == 16 || bitCount == 24 || bitCount == 32);
  if (!decodable || m_pixelCount == 0) return true;

  // A red mask of 0xF800 gives 5 bits and a shift of 11; a field of 31 becomes 248 and is filled
  // up to 255.
  const Channel masks[4] = {Channel(get32(m_infoHeader, InfoRedMask)), Channel(get32(m_infoHeader, InfoGreenMask)),
                            Channel(get32(m_infoHeader, InfoBlueMask)), Channel(get32(m_infoHeader, InfoAlphaMask))};
  // The buffer holds a row with its padding, so each full read leaves the stream at the next row.
  std::vector<uint8_t> row(rowBytes);
  for (uint64_t y = 0; y < height; ++y) {
    if (!readExactly(stream, row.data(), rowBytes)) return refuse("pixel data cut short");
    decodeRow(row.data(), width, bitCount, compression, masks, palette, m_pixels + y * width);
  }
  return true;
}

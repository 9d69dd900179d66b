// Path segments into long and short names, numbered short names, and the
// pieces of long-name entries.

#include <cstring>

#include "storage/fat/KVR_FatInternal.h"

namespace kvrfat {

namespace {

// Where the 13 UTF-16 units of a long-name entry lie.
constexpr uint8_t LongUnitOffsets[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
// Units per long-name entry, and the most entries one name can take.
constexpr uint32_t UnitsPerEntry = 13;
constexpr uint32_t MaxLongEntries = (MaxLongName + UnitsPerEntry - 1) / UnitsPerEntry;

bool isSeparator(unsigned c) {
  return c == '/' || c == '\\';
}

bool forbiddenInName(char16_t c) {
  return c < 0x80 && c != 0 && std::strchr("\"*:<>?|\x7F", int(c)) != nullptr;
}

bool replacedInShortName(uint8_t c) {
  return c != 0 && std::strchr("+,;=[]", c) != nullptr;
}

}  // namespace

KVR_FatResult createName(KVR_FatDir* dp, const char** path) {
  char16_t* lfn = dp->volume->lfnBuffer;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(*path);
  uint32_t si = 0;
  uint32_t di = 0;
  unsigned w;
  for (;;) {
    w = p[si++];
    if (w < 0x20 || isSeparator(w)) break;
    if (di >= MaxLongName) return KVR_FatResult_InvalidName;
    char16_t u = cp437ToUnicode(uint8_t(w));
    if (u == 0 || forbiddenInName(u)) return KVR_FatResult_InvalidName;
    lfn[di++] = u;
  }
  if (w >= 0x20) {
    while (isSeparator(p[si])) ++si;
  } else {
    --si;  // stay on the end of the path
  }
  *path = reinterpret_cast<const char*>(p + si);
  // Separators at the very end name nothing more: "dir/" is "dir".
  uint8_t cf = p[si] < 0x20 ? NameLast : 0;

  if ((di == 1 && lfn[0] == '.') || (di == 2 && lfn[0] == '.' && lfn[1] == '.')) {
    lfn[di] = 0;
    for (uint32_t i = 0; i < 11; ++i) dp->shortName[i] = i < di ? '.' : ' ';
    dp->shortName[11] = cf | NameDot;
    return KVR_FatResult_Ok;
  }
  while (di > 0 && (lfn[di - 1] == ' ' || lfn[di - 1] == '.')) --di;
  if (di == 0) return KVR_FatResult_InvalidName;
  // Zero the unused units: long-name comparisons past the end then meet 0.
  for (uint32_t i = di; i <= MaxLongName; ++i) lfn[i] = 0;

  std::memset(dp->shortName, ' ', 11);
  si = 0;
  while (lfn[si] == ' ' || lfn[si] == '.') ++si;
  if (si > 0) cf |= NameLossy | NameNeedsLong;
  // di becomes the index just past the last dot (0 without a dot).
  while (di > 0 && lfn[di - 1] != '.') --di;

  uint32_t i = 0;
  uint32_t ni = 8;
  uint8_t b = 0;  // case seen: bit 0 lower, bit 1 upper; the body's moved to bits 2-3
  for (;;) {
    char16_t u = lfn[si++];
    if (u == 0) break;
    if (u == ' ' || (u == '.' && si != di)) {
      cf |= NameLossy | NameNeedsLong;
      continue;
    }
    if (i >= ni || si == di) {
      if (ni == 11) {  // the extension is too long
        cf |= NameLossy | NameNeedsLong;
        break;
      }
      if (si != di) cf |= NameLossy | NameNeedsLong;  // the body is too long
      if (si > di) break;                             // no extension
      si = di;
      i = 8;
      ni = 11;
      b <<= 2;
      continue;
    }
    uint8_t c;
    if (u >= 0x80) {
      c = unicodeToCp437(u);
      if (c) c = shortNameUpper(c);
      cf |= NameNeedsLong;
    } else {
      c = uint8_t(u);
    }
    if (c == 0 || replacedInShortName(c)) {
      c = '_';
      cf |= NameLossy | NameNeedsLong;
    } else if (c >= 'A' && c <= 'Z') {
      b |= 2;
    } else if (c >= 'a' && c <= 'z') {
      b |= 1;
      c = uint8_t(c - 0x20);
    }
    dp->shortName[i++] = c;
  }
  if (dp->shortName[0] == DeletedMark) dp->shortName[0] = 0x05;
  if (ni == 8) b <<= 2;
  if ((b & 0x0C) == 0x0C || (b & 0x03) == 0x03) cf |= NameNeedsLong;
  if (!(cf & NameNeedsLong)) {
    if ((b & 0x03) == 0x01) cf |= NameExtLower;
    if ((b & 0x0C) == 0x04) cf |= NameBodyLower;
  }
  dp->shortName[11] = cf;
  return KVR_FatResult_Ok;
}

uint8_t shortNameChecksum(const uint8_t* name) {
  uint8_t sum = 0;
  for (int i = 0; i < 11; ++i) sum = uint8_t(((sum & 1) << 7) + (sum >> 1) + name[i]);
  return sum;
}

void makeNumberedName(uint8_t* dst, const uint8_t* src, const char16_t* longName, uint32_t sequence) {
  std::memcpy(dst, src, 11);
  if (sequence > 5) {
    // Past the first five, a hash of the long name keeps the numbers apart.
    uint32_t value = sequence;
    for (const char16_t* p = longName; *p; ++p) {
      uint32_t unit = *p;
      for (int bit = 0; bit < 16; ++bit) {
        value = (value << 1) + (unit & 1);
        unit >>= 1;
        if (value & 0x10000) value ^= 0x11021;
      }
    }
    sequence = value & 0xFFFF;
  }
  // At most four hex digits come (the hash keeps 16 bits); the bound on i
  // keeps the '~' inside the tail whatever the number.
  char tail[8];
  int i = 7;
  do {
    unsigned digit = sequence % 16;
    tail[i--] = char(digit < 10 ? '0' + digit : 'A' + digit - 10);
    sequence /= 16;
  } while (sequence && i > 0);
  tail[i] = '~';
  int j = 0;
  while (j < i && dst[j] != ' ') ++j;
  do {
    dst[j++] = i < 8 ? uint8_t(tail[i++]) : ' ';
  } while (j < 8);
}

bool compareLongName(const char16_t* wanted, const uint8_t* entry) {
  if (load16(entry + EntryClusterLow) != 0) return false;
  uint32_t order = entry[LongOrder] & 0x3F;
  if (order == 0 || order > MaxLongEntries) return false;
  uint32_t i = (order - 1) * UnitsPerEntry;
  char16_t wc = 1;
  for (uint8_t offset : LongUnitOffsets) {
    char16_t unit = load16(entry + offset);
    if (wc) {
      if (i > MaxLongName) return false;
      wc = unicodeUpper(unit);
      if (wc != unicodeUpper(wanted[i++])) return false;
    } else if (unit != 0xFFFF) {
      return false;
    }
  }
  // The last entry of the set must end the wanted name too.
  if ((entry[LongOrder] & LongLastFlag) && wc && i <= MaxLongName && wanted[i]) return false;
  return true;
}

bool pickLongName(char16_t* buffer, const uint8_t* entry) {
  if (load16(entry + EntryClusterLow) != 0) return false;
  uint32_t order = entry[LongOrder] & 0x3F;
  if (order == 0 || order > MaxLongEntries) return false;
  uint32_t i = (order - 1) * UnitsPerEntry;
  char16_t wc = 1;
  for (uint8_t offset : LongUnitOffsets) {
    char16_t unit = load16(entry + offset);
    if (wc) {
      // Index 255 can only hold the terminator of a 255-unit name.
      if (i > MaxLongName || (i == MaxLongName && unit != 0)) return false;
      buffer[i++] = wc = unit;
    } else if (unit != 0xFFFF) {
      return false;
    }
  }
  if ((entry[LongOrder] & LongLastFlag) && wc) {  // the name fills its last entry
    if (i > MaxLongName) return false;
    buffer[i] = 0;
  }
  return true;
}

void putLongName(const char16_t* name, uint8_t* entry, uint8_t order, uint8_t checksum) {
  entry[LongChecksum] = checksum;
  entry[EntryAttr] = KVR_FatAttr_LongName;
  entry[EntryCase] = 0;
  store16(entry + EntryClusterLow, 0);
  uint32_t i = uint32_t(order - 1) * UnitsPerEntry;
  char16_t wc = 0;
  for (uint8_t offset : LongUnitOffsets) {
    if (wc != 0xFFFF) wc = name[i++];
    store16(entry + offset, wc);
    if (wc == 0) wc = 0xFFFF;
  }
  if (wc == 0xFFFF || name[i] == 0) order |= LongLastFlag;
  entry[LongOrder] = order;
}

}  // namespace kvrfat

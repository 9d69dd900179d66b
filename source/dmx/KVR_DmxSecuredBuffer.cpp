#include "kavrone/dmx/KVR_DmxSecuredBuffer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "kavrone/runtime/KVR_RandomGenerator.h"

namespace {

void refuse() {
  KVR_Object::setErrorD(KVR_Error_OutOfBounds, "", true, __FILE__, __LINE__);
}

// count values starting at offset lie within size (no 32-bit wrap-around).
bool fits(unsigned int offset, unsigned int count, unsigned int size) {
  return count <= size && offset <= size - count;
}

// Storage for size values, all 0; null for 0 values or when memory runs out
// (then ok is false and error 11 is recorded).
unsigned char* allocate(unsigned int size, bool& ok) {
  ok = true;
  if (size == 0) return nullptr;
  unsigned char* data = new (std::nothrow) unsigned char[size]();
  if (!data) {
    ok = false;
    KVR_Object::setErrorD(KVR_Error_OutOfMemory, "", true, __FILE__, __LINE__);
  }
  return data;
}

void appendValue(std::string& text, unsigned char value) {
  char digits[4];
  std::snprintf(digits, sizeof digits, "%03u", static_cast<unsigned int>(value));
  text += digits;
}

}  // namespace

KVR_DmxSecuredBuffer::KVR_DmxSecuredBuffer(unsigned int size) : KVR_Object("KVR_DmxSecuredBuffer") {
  bool ok;
  m_data = allocate(size, ok);
  m_size = ok ? size : 0;
}

KVR_DmxSecuredBuffer::KVR_DmxSecuredBuffer(const KVR_DmxSecuredBuffer& other)
    : KVR_Object("KVR_DmxSecuredBuffer"), KVR_ApiObject(other) {
  bool ok;
  m_data = allocate(other.m_size, ok);
  m_size = ok ? other.m_size : 0;
  if (m_size > 0) std::memcpy(m_data, other.m_data, m_size);
}

KVR_DmxSecuredBuffer::KVR_DmxSecuredBuffer(unsigned char* data, unsigned int count, unsigned int viewOffset)
    : KVR_Object("KVR_DmxSecuredBuffer"), m_owns(false), m_data(data), m_size(count), m_viewOffset(viewOffset) {}

KVR_DmxSecuredBuffer::~KVR_DmxSecuredBuffer() {
  release();
}

void KVR_DmxSecuredBuffer::release() {
  if (m_owns) delete[] m_data;
  m_data = nullptr;
}

KVR_DmxSecuredBuffer& KVR_DmxSecuredBuffer::operator=(const KVR_DmxSecuredBuffer& other) {
  if (this == &other) return *this;
  // Owned storage of the right size is reused: a frame assigned at every
  // datagram costs no allocation. memmove, as other may view this storage.
  if (m_owns && m_size == other.m_size) {
    if (m_size > 0) std::memmove(m_data, other.m_data, m_size);
    return *this;
  }
  bool ok;
  unsigned char* data = allocate(other.m_size, ok);
  if (!ok) return *this;  // the old values stay
  if (other.m_size > 0) std::memcpy(data, other.m_data, other.m_size);
  release();
  m_data = data;
  m_size = other.m_size;
  m_owns = true;
  m_viewOffset = 0;
  return *this;
}

void KVR_DmxSecuredBuffer::setSize(unsigned int size) {
  if (size == m_size) return;
  bool ok;
  unsigned char* data = allocate(size, ok);
  if (!ok) return;
  unsigned int kept = std::min(size, m_size);
  if (kept > 0) std::memcpy(data, m_data, kept);
  release();
  m_data = data;
  m_size = size;
  m_owns = true;
  m_viewOffset = 0;
}

unsigned int KVR_DmxSecuredBuffer::getValue(unsigned int index) const {
  if (index >= m_size) {
    refuse();
    return 0;
  }
  return m_data[index];
}

void KVR_DmxSecuredBuffer::setValue(unsigned int index, unsigned int value) {
  if (index >= m_size) {
    refuse();
    return;
  }
  m_data[index] = static_cast<unsigned char>(value & 0xFF);
}

void KVR_DmxSecuredBuffer::copyFrom(const KVR_DmxSecuredBuffer& source) {
  if (m_size < source.m_size) {
    refuse();
    return;
  }
  if (source.m_size > 0) std::memmove(m_data, source.m_data, source.m_size);
}

void KVR_DmxSecuredBuffer::copyFrom(unsigned int offset, const unsigned char* bytes, unsigned int count) {
  if (!fits(offset, count, m_size)) {
    refuse();
    return;
  }
  if (count > 0) std::memmove(m_data + offset, bytes, count);
}

void KVR_DmxSecuredBuffer::copyFrom(const unsigned char* bytes, unsigned int count) {
  copyFrom(0, bytes, count);
}

// Hot: on every DMX send's path, kept with the others in the text (see
// KVR_DmxUniverse.cpp).
[[gnu::hot]] void KVR_DmxSecuredBuffer::copyTo(unsigned int offset, unsigned char* destination,
                                               unsigned int count) const {
  if (!fits(offset, count, m_size)) {
    refuse();
    return;
  }
  if (count > 0) std::memmove(destination, m_data + offset, count);
}

void KVR_DmxSecuredBuffer::copyTo(unsigned char* destination) const {
  copyTo(0, destination, m_size);
}

[[gnu::hot]] void KVR_DmxSecuredBuffer::copyTo(unsigned char* destination, unsigned int count) const {
  copyTo(0, destination, count);
}

bool KVR_DmxSecuredBuffer::operator==(const KVR_DmxSecuredBuffer& other) const {
  if (m_size != other.m_size) return false;
  return m_size == 0 || std::memcmp(m_data, other.m_data, m_size) == 0;
}

bool KVR_DmxSecuredBuffer::isEqual(const KVR_DmxSecuredBuffer& other, unsigned char tolerance) const {
  if (m_size != other.m_size) return false;
  for (unsigned int i = 0; i < m_size; ++i) {
    int difference = static_cast<int>(m_data[i]) - static_cast<int>(other.m_data[i]);
    if (difference > tolerance || -difference > tolerance) return false;
  }
  return true;
}

KVR_DmxSecuredBuffer KVR_DmxSecuredBuffer::operator+(const unsigned int& offset) const {
  if (offset >= m_size) {
    refuse();
    return KVR_DmxSecuredBuffer(m_data, m_size, m_viewOffset);
  }
  return KVR_DmxSecuredBuffer(m_data + offset, m_size - offset, m_viewOffset + offset);
}

KVR_DmxSecuredBuffer KVR_DmxSecuredBuffer::operator-(const unsigned int& offset) const {
  if (offset > m_viewOffset) {
    refuse();
    return KVR_DmxSecuredBuffer(m_data, m_size, m_viewOffset);
  }
  return KVR_DmxSecuredBuffer(m_data - offset, m_size + offset, m_viewOffset - offset);
}

KVR_SecuredUint8_t KVR_DmxSecuredBuffer::refusedElement() {
  refuse();
  return KVR_SecuredUint8_t();
}

std::string KVR_DmxSecuredBuffer::toString(unsigned int valuesPerLine) const {
  std::string text;
  if (m_size == 0) return text;
  if (valuesPerLine == 0) valuesPerLine = m_size;
  unsigned int lines = m_size > valuesPerLine ? m_size / valuesPerLine : 1;
  text.reserve(static_cast<size_t>(lines) * std::min(valuesPerLine, m_size) * 4);
  for (unsigned int line = 0; line < lines; ++line) {
    if (line > 0) text += '\n';
    unsigned int first = line * valuesPerLine;
    unsigned int end = std::min(first + valuesPerLine, m_size);
    for (unsigned int i = first; i < end; ++i) {
      if (i > first) text += ' ';
      appendValue(text, m_data[i]);
    }
  }
  return text;
}

std::string KVR_DmxSecuredBuffer::toString(unsigned int start1, unsigned int count1, unsigned int start2,
                                           unsigned int count2) const {
  // Sums in 64 bits so that a huge count cannot wrap back into range.
  unsigned long long size = m_size;
  if (start1 >= size || start1 + static_cast<unsigned long long>(count1) >= size || start2 >= size ||
      start2 + static_cast<unsigned long long>(count2) >= size) {
    refuse();
    return toString(32);
  }
  std::string text;
  for (unsigned int i = start1; i < start1 + count1; ++i) {
    appendValue(text, m_data[i]);
    text += ' ';
  }
  text += " ... ";
  for (unsigned int i = start2; i < start2 + count2; ++i) {
    appendValue(text, m_data[i]);
    text += ' ';
  }
  return text;
}

KVR_DmxSecuredBuffer KVR_DmxSecuredBuffer::random(unsigned int size) {
  KVR_DmxSecuredBuffer buffer(size);
  if (buffer.m_size > 0) KVR_RandomGenerator::getInstance()->fillBuffer(buffer.m_data, buffer.m_size);
  return buffer;
}

KVR_DmxSecuredBuffer& KVR_DmxSecuredBuffer::blackOutDmxSecuredBuffer() {
  static KVR_DmxSecuredBuffer blackOut(512);
  return blackOut;
}

KVR_DmxSecuredBuffer& memcopy(KVR_DmxSecuredBuffer& destination, const KVR_DmxSecuredBuffer& source,
                              unsigned int count) {
  if (count > destination.m_size || count > source.m_size) {
    refuse();
    return destination;
  }
  if (count > 0) std::memmove(destination.m_data, source.m_data, count);
  return destination;
}

KVR_DmxSecuredBuffer& memcopy(KVR_DmxSecuredBuffer& destination, const void* source, unsigned int count) {
  if (count > destination.m_size) {
    refuse();
    return destination;
  }
  if (count > 0) std::memmove(destination.m_data, source, count);
  return destination;
}

void* memcopy(void* destination, const KVR_DmxSecuredBuffer& source, unsigned int count) {
  if (count > source.m_size) {
    refuse();
    return destination;
  }
  if (count > 0) std::memmove(destination, source.m_data, count);
  return destination;
}

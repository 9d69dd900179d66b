#include "kavrone/runtime/values/KVR_StreamBuffer.h"

KVR_StreamBuffer::KVR_StreamBuffer() = default;

KVR_StreamBuffer::KVR_StreamBuffer(const std::vector<uint8_t>& bytes) : KVR_StreamBuffer(bytes.data(), bytes.size()) {}

KVR_StreamBuffer::KVR_StreamBuffer(const uint8_t* bytes, uint64_t length) {
  if (!bytes || length == 0) return;
  // The get area only reads; the base wants non-const pointers.
  char* begin = const_cast<char*>(reinterpret_cast<const char*>(bytes));
  setg(begin, begin, begin + length);
}

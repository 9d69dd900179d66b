#pragma once

#include <kavrone/runtime/KVR_Export.h>

#include <cstdint>
#include <streambuf>
#include <vector>

// Lets a block of memory the caller owns be read as an input stream
// (std::istream stream(&buffer)). Reading yields the bytes in order, then end
// of stream; it cannot be written or seeked. The memory must outlive the
// buffer and every stream reading from it.
class KVR_API KVR_StreamBuffer : public std::streambuf {
 public:
  // Empty: the first read reports end of stream.
  KVR_StreamBuffer();
  explicit KVR_StreamBuffer(const std::vector<uint8_t>& bytes);
  KVR_StreamBuffer(const uint8_t* bytes, uint64_t length);
};

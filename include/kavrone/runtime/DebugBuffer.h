#pragma once

#include <kavrone/runtime/KVR_Export.h>

#include <streambuf>
#include <string>

// Stream buffer a host derives from to receive the library's log text through
// one sink. Text is handed over when the buffer is full, when the stream is
// flushed and when the buffer dies; with size 0 every character goes alone.
// Used from one stream only: it has no lock of its own.
class KVR_API DebugBuffer : public std::streambuf {
 public:
  explicit DebugBuffer(int size);
  ~DebugBuffer() override;

  DebugBuffer(const DebugBuffer&) = delete;
  DebugBuffer& operator=(const DebugBuffer&) = delete;

 protected:
  int overflow(int c) override;
  int sync() override;

  // Receives every piece of text, in order.
  virtual void writeString(const std::string& text) = 0;

 private:
  char* m_buffer = nullptr;
  int m_size = 0;
};

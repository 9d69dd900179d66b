#pragma once

#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "kavrone/shows/KVR_Writer.h"

// A show-file sink that keeps every file in memory and records every progress
// report; the file-progress reports are open to the test.
class RecordingWriter : public KVR_Writer {
 public:
  struct Report {
    unsigned done;
    unsigned total;
    std::string text;  // UTF-8
    bool operator==(const Report&) const = default;
  };

  using KVR_Writer::writeFile;
  // Stores the stream's bytes, reporting open, the bytes and close as a
  // device sink does. A name in failing is refused.
  bool writeFile(const std::string& name, std::istream* stream, uint64_t size) override {
    sizes[name] = size;
    if (failing.count(name)) return false;
    emitOpenFile();
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(*stream)), std::istreambuf_iterator<char>());
    emitWrittenByte(static_cast<unsigned>(bytes.size()), static_cast<unsigned>(size));
    emitCloseFile();
    files[name] = bytes;
    order.push_back(name);
    return true;
  }
  void emitWritingProgress(unsigned done, unsigned total, const KVR_WString& text) override {
    reports.push_back({done, total, text.toUtf8String()});
  }

  using KVR_Writer::emitCloseFile;
  using KVR_Writer::emitFileWritingProgress;
  using KVR_Writer::emitOpenFile;
  using KVR_Writer::emitWrittenByte;

  std::map<std::string, std::vector<uint8_t>> files;
  std::map<std::string, uint64_t> sizes;
  std::vector<std::string> order;
  std::vector<Report> reports;
  std::set<std::string> failing;
};

#pragma once

#include <kavrone/runtime/KVR_Export.h>
#include <kavrone/runtime/values/KVR_WString.h>

#include <cstdint>
#include <istream>
#include <string>
#include <vector>

// The file sink through which a sampled show writes its files, whatever
// stores them, and the progress of the whole write. The show's writer
// announces each item with setWritingProgress; the sink reports its per-file
// progress with the protected emit... calls, which add a detail to that
// announcement. Every report ends in emitWritingProgress.
//
// Used on the thread that writes the show; progress is reported on it.
// A derived writer that overrides the stream writeFile brings the vector one
// back with `using KVR_Writer::writeFile;`.
class KVR_API KVR_Writer {
 public:
  KVR_Writer() = default;
  virtual ~KVR_Writer();

  // Stores the bytes as the file name; data must stay unchanged meanwhile.
  virtual bool writeFile(const std::string& name, const std::vector<uint8_t>& data);
  // Stores everything the stream yields up to its end as the file name. size
  // is what the caller expects, for progress (0 when unknown).
  virtual bool writeFile(const std::string& name, std::istream* stream, uint64_t size) = 0;
  // Where the reports go; nothing here.
  virtual void emitWritingProgress(unsigned done, unsigned total, const KVR_WString& text);

  // Announces the item being written and the counts of the whole write.
  void setWritingProgress(unsigned done, unsigned total, KVR_WString text);

 protected:
  // Reports the item text + " (" + detail + ")" with the whole write's
  // counts; the first two arguments are not passed on.
  void emitFileWritingProgress(unsigned done, unsigned total, const KVR_WString& detail);
  void emitOpenFile();
  void emitCloseFile();
  // The detail is the percentage ("  33 %"), or the bytes written when the
  // size is unknown ("4096 bytes written").
  void emitWrittenByte(unsigned written, unsigned size);

 private:
  KVR_WString m_item;
  unsigned m_done = 0;
  unsigned m_total = 0;
};

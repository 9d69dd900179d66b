/*
 * Passes file data to a stream-based write and turns progress into messages. The current item and
 * its overall counts are kept, so that later reports on a single file can be shown with them.
 */
#include "kavrone/shows/KVR_Writer.h"

#include "kavrone/runtime/values/KVR_StreamBuffer.h"

KVR_Writer::~KVR_Writer() = default;

// The stream lives on this stack frame, so the called overload must be done with it when it
// returns.
bool KVR_Writer::writeFile(const std::string& name, const std::vector<uint8_t>& data) {
  KVR_StreamBuffer buffer(data);
  std::istream stream(&buffer);
  return writeFile(name, &stream, data.size());
}

void KVR_Writer::emitWritingProgress(unsigned, unsigned, const KVR_WString&) {}

void KVR_Writer::setWritingProgress(unsigned done, unsigned total, KVR_WString text) {
  m_item = text;
  m_done = done;
  m_total = total;
  emitWritingProgress(done, total, text);
}

// The file's own counts are not passed on; the overall ones go out with the detail in brackets.
void KVR_Writer::emitFileWritingProgress(unsigned, unsigned, const KVR_WString& detail) {
  KVR_WString message(m_item + u" (" + detail + u")");
  emitWritingProgress(m_done, m_total, message);
}

void KVR_Writer::emitOpenFile() {
  emitFileWritingProgress(0, 0, KVR_WString("Opening File for writing"));
}

void KVR_Writer::emitCloseFile() {
  emitFileWritingProgress(0, 0, KVR_WString("Closing File "));
}

void KVR_Writer::emitWrittenByte(unsigned written, unsigned size) {
  KVR_WString detail;
  // A size of 0 means unknown and would divide by zero, so bytes are counted instead. 512 of 2048
  // gives 25 %.
  if (size != 0) {
    float percent = static_cast<float>(written) * 100.0f / static_cast<float>(size);
    detail = KVR_WString::format(L"%4.0f %%", static_cast<double>(percent));
  } else if (written != 0) {
    detail = KVR_WString(std::to_string(written) + " bytes written");
  }
  emitFileWritingProgress(written, size, detail);
}

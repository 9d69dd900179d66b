#pragma once

#include <kavrone/runtime/KVR_ErrorCode.h>
#include <kavrone/runtime/KVR_Export.h>
#include <kavrone/runtime/KVR_Object.h>
#include <kavrone/runtime/KVR_ReadWriteLock.h>

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>

struct KVR_ErrorThreadRecord;

// The process's store of last errors: one (code, message) per live thread.
// A thread's entry goes away when the thread ends, so a new thread that gets
// a recycled thread id starts with no error.
class KVR_API KVR_Error : public virtual KVR_Object, private KVR_ReadWriteLock {
 public:
  KVR_Error();
  ~KVR_Error() override;

  // Records for the calling thread; 155 or more becomes 1, negative codes are
  // kept. The logging flag and debug text change nothing recorded.
  void setError(KVR_ErrorCode code, const std::string& message, bool logging, std::string debugText);

  KVR_ErrorCode getLastError(const unsigned int& threadId);
  KVR_ErrorCode getLastError();
  std::string getLastErrorDescription(const unsigned int& threadId);
  std::string getLastErrorDescription();

  // The fixed text of 0 to 154; empty for any other value.
  static std::string getErrorDescription(KVR_ErrorCode code);

  virtual std::string getSystemErrorText(uint32_t osCode) = 0;
  virtual void loadSystemError(bool logging, uint32_t osCode) = 0;

  // As setError, the message copied into the thread's entry in place: once
  // the entry has held a message as long, recording allocates nothing (a
  // polling thread records a time-out at every wait).
  void setErrorText(KVR_ErrorCode code, std::string_view message);

 private:
  friend struct KVR_ErrorThreadRecord;
  std::pair<KVR_ErrorCode, std::string> read(unsigned int threadId);
  std::map<unsigned int, KVR_ErrorThreadRecord*> m_records;
};

#include "kavrone/runtime/KVR_Error.h"

#include <new>

#include "kavrone/runtime/KVR_RWLLocker.h"
#include "runtime/KVR_ErrorTexts.h"
#include "runtime/KVR_MasterObject.h"
#include "runtime/KVR_ThreadPlateform.h"

// The calling thread's entry. It registers with the store on the thread's
// first error so other threads can read it by id, and leaves the store when
// the thread ends.
struct KVR_ErrorThreadRecord {
  KVR_ErrorCode code = 0;
  std::string message;
  unsigned int threadId = 0;
  KVR_Error* store = nullptr;

  ~KVR_ErrorThreadRecord() {
    if (store && KVR_MasterObject::isAlive() && KVR_MasterObject::errorStore() == store) {
      store->lockForWrite();
      store->m_records.erase(threadId);
      store->unlock();
    }
  }
};

namespace {

thread_local KVR_ErrorThreadRecord t_record;

}  // namespace

KVR_Error::KVR_Error() : KVR_Object("KVR_Error") {}

KVR_Error::~KVR_Error() {
  lockForWrite();
  for (auto& entry : m_records) entry.second->store = nullptr;
  m_records.clear();
  unlock();
}

// Never throws for want of memory: the message is then left empty, and a
// thread whose entry cannot be made still reads its own error (other threads
// read it once the entry is made).
void KVR_Error::setError(KVR_ErrorCode code, const std::string& message, bool, std::string) {
  setErrorText(code, message);
}

void KVR_Error::setErrorText(KVR_ErrorCode code, std::string_view message) {
  if (code >= KVR_ErrorCodeCount) code = KVR_Error_UnknownError;
  lockForWrite();
  if (!t_record.store) {
    t_record.threadId = KVR_ThreadPlateform::callingThreadId();
    try {
      m_records[t_record.threadId] = &t_record;
      t_record.store = this;
    } catch (const std::bad_alloc&) {
    }
  }
  t_record.code = code;
  try {
    t_record.message.assign(message.data(), message.size());
  } catch (const std::bad_alloc&) {
    t_record.message.clear();
  }
  unlock();
}

std::pair<KVR_ErrorCode, std::string> KVR_Error::read(unsigned int threadId) {
  KVR_RWLLocker locker(this, 0);
  auto found = m_records.find(threadId);
  if (found == m_records.end()) return {0, std::string()};
  return {found->second->code, found->second->message};
}

KVR_ErrorCode KVR_Error::getLastError(const unsigned int& threadId) {
  // The code alone: a polling thread asks at every time-out, and copying the
  // message would allocate.
  KVR_RWLLocker locker(this, 0);
  auto found = m_records.find(threadId);
  return found == m_records.end() ? 0 : found->second->code;
}

// The calling thread's own entry, also when it could not be registered.
KVR_ErrorCode KVR_Error::getLastError() {
  KVR_RWLLocker locker(this, 0);
  return t_record.code;
}

std::string KVR_Error::getLastErrorDescription(const unsigned int& threadId) {
  auto [code, message] = read(threadId);
  std::string text = getErrorDescription(code);
  if (!message.empty()) text += "\n" + message;
  return text;
}

std::string KVR_Error::getLastErrorDescription() {
  return getLastErrorDescription(KVR_ThreadPlateform::callingThreadId());
}

std::string KVR_Error::getErrorDescription(KVR_ErrorCode code) {
  const char* text = KVR_ErrorText(code);
  return text ? std::string(text) : std::string();
}

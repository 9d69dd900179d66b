#include "kavrone/runtime/KVR_Object.h"

#include <atomic>
#include <cstdio>
#include <list>
#include <mutex>
#include <new>

#include "kavrone/runtime/KVR_Error.h"
#include "kavrone/runtime/KVR_MutexLocker.h"
#include "kavrone/runtime/KVR_NullOStream.h"
#include "kavrone/runtime/KVR_RWLLocker.h"
#include "kavrone/runtime/KVR_System.h"
#include "runtime/KVR_MasterObject.h"
#include "runtime/KVR_ThreadPlateform.h"

// The objects an owner deletes with itself, guarded by their own lock.
class KVR_OwnedObjectList {
 public:
  KVR_ReadWriteLock lock;
  std::list<KVR_Object*> objects;
};

namespace {

std::atomic<std::ostream*> g_errorStream{nullptr};
std::atomic<std::ostream*> g_infoStream{nullptr};
std::atomic<std::ostream*> g_warningStream{nullptr};
// Time of the previous error line; guarded by the global log mutex.
uint64_t g_previousLineMs = 0;
// Serialises the first creation of owned-object lists.
std::mutex g_ownedListCreation;

std::ostream& streamOrNull(std::ostream* stream) {
  return stream ? *stream : KVR_NullOStream::instance();
}

// Never throws: a line that cannot be composed for want of memory is left out.
void writeErrorLine(std::ostream& stream, const std::string& message) {
  KVR_MutexLocker locker(KVR_MasterObject::logMutex());
  try {
    uint64_t now = KVR_System::getElapsedMilliSeconds();
    std::string prefix = KVR_Object::composeStringTime(now, g_previousLineMs);
    g_previousLineMs = now;
    stream << prefix << "[Erro][" << KVR_ThreadPlateform::callingThreadId() << "]" << message << std::endl;
  } catch (const std::bad_alloc&) {
  }
}

}  // namespace

KVR_Object::KVR_Object(const std::string& className)
    : m_className(className), m_createdAfterMasterObject(KVR_MasterObject::isCreated()) {}

KVR_Object::KVR_Object(const KVR_Object& other)
    : m_errorLogging(other.m_errorLogging),
      m_infoLogging(other.m_infoLogging),
      m_warningLogging(other.m_warningLogging),
      m_className(other.m_className),
      m_createdAfterMasterObject(KVR_MasterObject::isCreated()) {}

KVR_Object& KVR_Object::operator=(const KVR_Object& other) {
  if (this != &other) {
    m_errorLogging = other.m_errorLogging;
    m_infoLogging = other.m_infoLogging;
    m_warningLogging = other.m_warningLogging;
    m_className = other.m_className;
  }
  return *this;
}

KVR_Object::~KVR_Object() {
  m_aboutToBeDestroyed = true;
  KVR_OwnedObjectList* list = m_ownedObjects;
  m_ownedObjects = nullptr;
  if (list) {
    {
      KVR_RWLLocker locker(&list->lock, 1);
      for (KVR_Object* object : list->objects) delete object;
      list->objects.clear();
    }
    delete list;
  }
}

std::string KVR_Object::getClassName() const {
  return m_className;
}

void KVR_Object::pAboutToBeDestroyed() {
  m_aboutToBeDestroyed = true;
}

void KVR_Object::addOwnedObject(KVR_Object* object) {
  {
    std::lock_guard<std::mutex> guard(g_ownedListCreation);
    if (!m_ownedObjects) {
      if (m_aboutToBeDestroyed) return;
      m_ownedObjects = new KVR_OwnedObjectList;
    }
  }
  KVR_RWLLocker locker(&m_ownedObjects->lock, 1);
  m_ownedObjects->objects.push_back(object);
}

void KVR_Object::deleteOwnedObject(KVR_Object* object) {
  if (!m_ownedObjects) return;
  KVR_RWLLocker locker(&m_ownedObjects->lock, 1);
  for (auto it = m_ownedObjects->objects.begin(); it != m_ownedObjects->objects.end(); ++it) {
    if (*it == object) {
      delete *it;
      m_ownedObjects->objects.erase(it);
      return;
    }
  }
}

void KVR_Object::deleteAllOwnedObjects() {
  if (!m_ownedObjects) return;
  KVR_RWLLocker locker(&m_ownedObjects->lock, 1);
  for (KVR_Object* object : m_ownedObjects->objects) delete object;
  m_ownedObjects->objects.clear();
}

void KVR_Object::setClassErrorStream(std::ostream* stream) {
  g_errorStream.store(stream);
}
void KVR_Object::setClassInfoStream(std::ostream* stream) {
  g_infoStream.store(stream);
}
void KVR_Object::setClassWarningStream(std::ostream* stream) {
  g_warningStream.store(stream);
}

std::ostream& KVR_Object::getClassErrorStream() const {
  return m_errorLogging ? streamOrNull(g_errorStream.load()) : KVR_NullOStream::instance();
}
std::ostream& KVR_Object::getClassInfoStream() const {
  return m_infoLogging ? streamOrNull(g_infoStream.load()) : KVR_NullOStream::instance();
}
std::ostream& KVR_Object::getClassWarningStream() const {
  return m_warningLogging ? streamOrNull(g_warningStream.load()) : KVR_NullOStream::instance();
}

std::ostream& KVR_Object::KVR_StaticErrorStream(const std::string&) {
  return streamOrNull(g_errorStream.load());
}
std::ostream& KVR_Object::KVR_StaticInfoStream(const std::string&) {
  return streamOrNull(g_infoStream.load());
}
std::ostream& KVR_Object::KVR_StaticWarningStream(const std::string&) {
  return streamOrNull(g_warningStream.load());
}

std::string KVR_Object::composeStringTime(uint64_t elapsedMs, uint64_t previousMs) {
  uint64_t milliseconds = elapsedMs % 1000;
  uint64_t totalSeconds = elapsedMs / 1000;
  uint64_t totalMinutes = totalSeconds / 60;
  char text[96];
  int length = std::snprintf(
      text, sizeof text, "[%02llu:%02llu:%02llu:%03llu]", static_cast<unsigned long long>(totalMinutes / 60),
      static_cast<unsigned long long>(totalMinutes % 60), static_cast<unsigned long long>(totalSeconds % 60),
      static_cast<unsigned long long>(milliseconds));
  uint64_t delta = elapsedMs - previousMs;
  if (delta < 99999) {
    std::snprintf(text + length, sizeof text - static_cast<size_t>(length), "[+%05llu]",
                  static_cast<unsigned long long>(delta));
  } else {
    std::snprintf(text + length, sizeof text - static_cast<size_t>(length), "[+-----]");
  }
  return text;
}

std::string KVR_Object::getStringTime() const {
  uint64_t now = KVR_System::getElapsedMilliSeconds();
  std::string prefix = composeStringTime(now, g_previousLineMs);
  g_previousLineMs = now;
  return prefix;
}

void KVR_Object::logErrorLine(const std::string& message) const {
  writeErrorLine(getClassErrorStream(), message);
}

void KVR_Object::logStaticErrorLine(const std::string& message) {
  writeErrorLine(streamOrNull(g_errorStream.load()), message);
}

KVR_ErrorCode KVR_Object::getLastError() {
  KVR_Error* store = KVR_MasterObject::errorStore();
  if (!KVR_MasterObject::isAlive() || !store) return -1;
  return store->getLastError();
}

KVR_ErrorCode KVR_Object::KVR_GetLastError() {
  return getLastError();
}

std::string KVR_Object::getLastErrorDescription() {
  KVR_Error* store = KVR_MasterObject::errorStore();
  if (!KVR_MasterObject::isAlive() || !store) return std::string();
  return store->getLastErrorDescription();
}

void KVR_Object::setErrorD(KVR_ErrorCode code, const std::string& message, bool, const std::string&, unsigned int) {
  KVR_Error* store = KVR_MasterObject::errorStore();
  if (!store) return;
  store->setErrorText(code, message);
}

void KVR_Object::setErrorD(KVR_ErrorCode code, const char* message, bool, const char*, unsigned int) {
  KVR_Error* store = KVR_MasterObject::errorStore();
  if (!store) return;
  store->setErrorText(code, message ? std::string_view(message) : std::string_view());
}

void KVR_Object::KVR_LoadSystemError(bool logging, unsigned int osCode) {
  // Read errno before anything else can change it.
  if (osCode == 4294967295U) osCode = KVR_ThreadPlateform::lastSystemError();
  if (KVR_Error* store = KVR_MasterObject::errorStore()) store->loadSystemError(logging, osCode);
}

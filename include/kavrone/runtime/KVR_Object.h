#pragma once

#include <kavrone/runtime/KVR_ErrorCode.h>
#include <kavrone/runtime/KVR_Export.h>

#include <atomic>
#include <cstdint>
#include <ostream>
#include <string>

class KVR_OwnedObjectList;

// Root of nearly every class of the library: the class name of the most
// derived object, per-object logging switches, lifecycle flags, the objects it
// owns, and the process-wide log streams and last-error entry points.
//
// The log streams belong to the host: set them before work starts and keep
// them alive while the library runs. While a stream is unset its output is
// discarded.
class KVR_API KVR_Object {
 public:
  explicit KVR_Object(const std::string& className);
  KVR_Object(const KVR_Object& other);
  KVR_Object& operator=(const KVR_Object& other);
  virtual ~KVR_Object();

  virtual std::string getClassName() const;

  // Read from any thread: a bus thread asks it while another thread tears
  // the object down.
  bool isAboutToBeDestroyed() const { return m_aboutToBeDestroyed.load(); }
  bool isCreatedAfterMasterObject() const { return m_createdAfterMasterObject; }

  void setErrorLogging(bool on) { m_errorLogging = on; }
  void setInfoLogging(bool on) { m_infoLogging = on; }
  void setWarningLogging(bool on) { m_warningLogging = on; }

  // Process-wide streams; null means no stream is set.
  static void setClassErrorStream(std::ostream* stream);
  static void setClassInfoStream(std::ostream* stream);
  static void setClassWarningStream(std::ostream* stream);

  // The shared stream, or the null stream when unset or when this object's
  // switch for that kind is off.
  std::ostream& getClassErrorStream() const;
  std::ostream& getClassInfoStream() const;
  std::ostream& getClassWarningStream() const;

  // The shared stream, or the null stream when unset; for code without an
  // object at hand. The class name is not used.
  static std::ostream& KVR_StaticErrorStream(const std::string& className);
  static std::ostream& KVR_StaticInfoStream(const std::string& className);
  static std::ostream& KVR_StaticWarningStream(const std::string& className);

  // Time prefix of an error line; updates the previous-line time. Called with
  // the global log mutex held.
  std::string getStringTime() const;
  // The prefix for an elapsed time and a previous-line time, both in ms.
  static std::string composeStringTime(uint64_t elapsedMs, uint64_t previousMs);

  // Writes one error line ("[time][+delta][Erro][tid]" then the message) on
  // this object's error stream under the global log mutex.
  void logErrorLine(const std::string& message) const;
  // The same on the shared error stream, for code without an object at hand.
  static void logStaticErrorLine(const std::string& message);

  // Last error of the calling thread.
  static KVR_ErrorCode getLastError();
  static KVR_ErrorCode KVR_GetLastError();
  static std::string getLastErrorDescription();
  // Records (code, message) as the calling thread's last error. The logging
  // flag, file and line name the reporting place and change nothing recorded.
  static void setErrorD(KVR_ErrorCode code, const std::string& message, bool logging, const std::string& file,
                        unsigned int line);
  // The same for a message and place given as text (a literal, as
  // KVR_SET_ERROR gives them): once the thread's entry has held as long a
  // message, recording allocates nothing, so a path that fails at every
  // frame (a dropped DMX frame) or every wait (a time-out) stays
  // allocation-free.
  static void setErrorD(KVR_ErrorCode code, const char* message, bool logging, const char* file, unsigned int line);
  // Records an operating-system error number translated to a library code;
  // 4294967295 means the calling thread's last operating-system error.
  static void KVR_LoadSystemError(bool logging, unsigned int osCode);

 protected:
  virtual void pAboutToBeDestroyed();

  void addOwnedObject(KVR_Object* object);
  void deleteOwnedObject(KVR_Object* object);
  void deleteAllOwnedObjects();

 private:
  bool m_errorLogging = true;
  bool m_infoLogging = false;
  bool m_warningLogging = false;
  std::string m_className;
  KVR_OwnedObjectList* m_ownedObjects = nullptr;
  std::atomic<bool> m_aboutToBeDestroyed{false};
  bool m_createdAfterMasterObject = false;
};

// Records an error with the caller's source place.
#define KVR_SET_ERROR(code, message) KVR_Object::setErrorD((code), (message), true, __FILE__, __LINE__)

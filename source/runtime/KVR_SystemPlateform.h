#pragma once

#include <string>

// Operating-system facts behind KVR_System.
class KVR_SystemPlateform {
 public:
  enum class IdRead {
    Ok,       // id holds the identifier text (possibly empty)
    Missing,  // the identifier's source cannot be opened
    Failed,   // it opened but could not be read; the reason is the thread's system error
  };
  static IdRead machineId(std::string& id);

  struct OsFacts {
    std::string system;   // such as Linux
    std::string version;  // the distribution's name and version
    std::string build;    // the kernel release
    std::string machine;  // the processor architecture, such as x86_64
  };
  // False when the system does not tell; system is filled either way.
  static bool osFacts(OsFacts& facts);

  // ISO 639 language name of the system's locale; empty when unknown.
  static std::string localeLanguage();

  // Executable paths as the file system spells them (UTF-8 on this platform);
  // false, with the reason as the thread's system error, when unreadable.
  static bool applicationPath(std::string& path);
  static bool parentProcessPath(std::string& path);
};

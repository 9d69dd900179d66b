#pragma once

#include <kavrone/runtime/KVR_Export.h>
#include <kavrone/runtime/values/KVR_WString.h>

#include <cstdint>
#include <string>

// Static queries about the running machine and process. All are reentrant
// and keep no state besides the load-time timer.
class KVR_API KVR_System {
 public:
  // The operating systems the library can name; any other value is named
  // "undefined OS".
  enum OperatingSystem : int {
    OS_Unknown = 0,
    OS_Windows = 1,
    OS_MacOS = 2,
    OS_Linux = 3,
    OS_iOS = 4,
    OS_Android = 5,
  };

  // Time since the library was loaded.
  static uint64_t getElapsedMicroSeconds();
  static uint64_t getElapsedMilliSeconds();
  static uint64_t getElapsedSeconds();
  // Seconds since 1970-01-01 00:00 UTC.
  static uint64_t getMachineUtcUnixTime();

  // What follows the last "\" or "/" (the whole text when there is none, an
  // empty text when the path ends in a separator).
  static std::string baseName(const std::string& path);
  static KVR_WString baseName(const KVR_WString& path);
  // The path up to and including its last "\" or "/"; empty when none.
  static KVR_WString folderPath(const KVR_WString& path);

  // The machine's identifier text, or "ERROR" when it cannot be read.
  static std::string getMachineUID();
  // The identifier hashed with the library's salt: 40 lower-case hexadecimal
  // digits, or empty when the identifier is empty. Safe to send out.
  static std::string getHashedMachineUid();
  static std::string getHachedMachineUID();
  // One row of key="value" pairs describing the operating system, such as
  // sys="Linux", version="Debian GNU/Linux 12 (bookworm)", build= "6.1.0-18-amd64", machine="x86_64".
  static std::string getMachineInfo();
  // ISO 639 language name of the system's locale (such as en); empty when
  // unknown.
  static KVR_WString getCountry();
  // Full path of the executable of the process that started this one; empty,
  // with the system error as last error, when it cannot be read.
  static std::string getParentProcess();
  // Full path of this process's executable; empty, with the system error as
  // last error, when it cannot be read.
  static KVR_WString getApplicationFilePath();

  static std::string osToString(OperatingSystem os);
  static std::string OsString(OperatingSystem os);
  static KVR_WString osToWString(OperatingSystem os);
  static KVR_WString OsWString(OperatingSystem os);
};

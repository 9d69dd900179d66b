/*
 * Describes the machine, the system, the locale and the running programs from uname, the
 * environment, /etc and /proc, leaving the parsing and link reading to KVR_LinuxSystemInfo.
 */
#include "runtime/KVR_SystemPlateform.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "KVR_LinuxSystemInfo.h"

KVR_SystemPlateform::IdRead KVR_SystemPlateform::machineId(std::string& id) {
  return KVR_LinuxSystemInfo::readMachineId("/etc/machine-id", id);
}

bool KVR_SystemPlateform::osFacts(OsFacts& facts) {
  // Set ahead of uname, so a false return still leaves a system name.
  facts.system = "Linux";
  utsname names;
  if (uname(&names) != 0) return false;
  facts.system = names.sysname;
  facts.build = names.release;
  facts.machine = names.machine;
  // The distribution's file, then the vendor's copy where /etc has none.
  for (const char* path : {"/etc/os-release", "/usr/lib/os-release"}) {
    std::ifstream file(path);
    if (!file) continue;
    std::ostringstream text;
    text << file.rdbuf();
    facts.version = KVR_LinuxSystemInfo::distributionName(text.str());
    break;
  }
  // Also covers a file that opened but gave no name, since the loop stops at the first one that
  // opens.
  if (facts.version.empty()) facts.version = facts.system;
  return true;
}

std::string KVR_SystemPlateform::localeLanguage() {
  for (const char* variable : {"LC_ALL", "LANG"}) {
    const char* value = std::getenv(variable);
    // A variable set to nothing counts as unset: an empty LC_ALL lets LANG decide.
    if (value && *value) return KVR_LinuxSystemInfo::languageOfLocale(value);
  }
  return std::string();
}

bool KVR_SystemPlateform::applicationPath(std::string& path) {
  return KVR_LinuxSystemInfo::readLink("/proc/self/exe", path);
}

bool KVR_SystemPlateform::parentProcessPath(std::string& path) {
  return KVR_LinuxSystemInfo::readLink("/proc/" + std::to_string(getppid()) + "/exe", path);
}

#pragma once

#include <string>

#include "runtime/KVR_SystemPlateform.h"

// The Linux sources of the system facts, each reading a file or text it is
// given so that its rules can be checked on their own.
namespace KVR_LinuxSystemInfo {

// The first line of a machine-id file, without trailing blanks.
KVR_SystemPlateform::IdRead readMachineId(const std::string& path, std::string& id);

// The distribution's name from the text of an os-release file: PRETTY_NAME,
// else NAME and VERSION_ID; empty when it names none. Values may be quoted
// in the file's shell-like syntax.
std::string distributionName(const std::string& osReleaseText);

// The language part of a locale name ("en_US.UTF-8" gives "en"), lower case;
// empty for "C", "POSIX" and names without a 2- or 3-letter language.
std::string languageOfLocale(const std::string& localeName);

// The target of a symbolic link such as /proc/self/exe; false with errno set.
bool readLink(const std::string& path, std::string& target);

}  // namespace KVR_LinuxSystemInfo

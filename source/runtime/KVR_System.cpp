/*
 * Answers queries about time, paths, the machine and the running process, mostly by shaping what
 * KVR_SystemPlateform and the current KVR_Clock report. The functions keep no state between calls.
 * Where a failed read is reported, the system error becomes the thread's last error and a
 * substitute text is returned, so callers must check that text.
 */
#include "kavrone/runtime/KVR_System.h"

#include <ctime>

#include "kavrone/runtime/values/KVR_StringTools.h"
#include "runtime/KVR_Clock.h"
#include "runtime/KVR_Sha1.h"
#include "runtime/KVR_SystemPlateform.h"

namespace {

// Mixed into the hashed machine identifier, so that the sent-out form does
// not reveal the identifier itself.
const uint8_t kMachineIdSalt[40] = {0x14, 0x88, 0xe3, 0x20, 0x62, 0x05, 0x2b, 0xe9, 0x94, 0x23, 0x7e, 0xc5, 0xa3, 0x05,
                                    0x1f, 0xcf, 0x67, 0xb5, 0xff, 0x2e, 0xb3, 0x25, 0x55, 0x16, 0xaf, 0x1d, 0x4d, 0x44,
                                    0x9e, 0x0e, 0xc0, 0x3b, 0x88, 0xc8, 0xfe, 0x84, 0xf5, 0xfd, 0x12, 0xae};

// Indexed directly by the OperatingSystem value, so the order must match the enumeration from
// OS_Unknown to OS_Android.
const char* const kOsNames[] = {"unknown OS", "Windows", "MacOS", "Linux", "iOS", "Android"};

// Accepts both slash kinds on every system. The counter runs one ahead of the index so that the
// unsigned loop ends at 0 without wrapping; "a/b\c" gives 3.
template <class Text>
size_t lastSeparator(const Text& path) {
  for (size_t i = path.size(); i > 0; --i) {
    if (path[i - 1] == '\\' || path[i - 1] == '/') return i - 1;
  }
  return Text::npos;
}

std::string quoted(const std::string& value) {
  return "\"" + value + "\"";
}

}  // namespace

// Follows whichever clock is current, while getMachineUtcUnixTime() reads the system time
// directly.
uint64_t KVR_System::getElapsedMicroSeconds() {
  return KVR_Clock::current().getElapsedMicroSeconds();
}
uint64_t KVR_System::getElapsedMilliSeconds() {
  return getElapsedMicroSeconds() / 1000;
}
uint64_t KVR_System::getElapsedSeconds() {
  return getElapsedMicroSeconds() / 1000000;
}

uint64_t KVR_System::getMachineUtcUnixTime() {
  // std::time reports failure as -1, which the unsigned cast would turn into a huge time; it
  // becomes 0 instead.
  std::time_t now = std::time(nullptr);
  return now < 0 ? 0 : static_cast<uint64_t>(now);
}

// A path without a separator comes back whole, and one that ends in a separator gives an empty
// name.
std::string KVR_System::baseName(const std::string& path) {
  size_t separator = lastSeparator(path);
  return separator == std::string::npos ? path : path.substr(separator + 1);
}

KVR_WString KVR_System::baseName(const KVR_WString& path) {
  size_t separator = lastSeparator(path);
  return separator == KVR_WString::npos ? path : KVR_WString(path.substr(separator + 1));
}

// Keeps the trailing separator, so a file name can be appended directly: "a/b.txt" gives "a/", and
// "b.txt" gives an empty path.
KVR_WString KVR_System::folderPath(const KVR_WString& path) {
  size_t separator = lastSeparator(path);
  return separator == KVR_WString::npos ? KVR_WString() : KVR_WString(path.substr(0, separator + 1));
}

std::string KVR_System::getMachineUID() {
  std::string id;
  switch (KVR_SystemPlateform::machineId(id)) {
    case KVR_SystemPlateform::IdRead::Ok:
      return id;
    case KVR_SystemPlateform::IdRead::Failed:
      KVR_Object::KVR_LoadSystemError(true, KVR_LastSystemError);
      return "ERROR";
    // Unlike a failed read, a missing source leaves the thread's last error untouched.
    case KVR_SystemPlateform::IdRead::Missing:
      break;
  }
  return "ERROR";
}

std::string KVR_System::getHashedMachineUid() {
  std::string id = getMachineUID();
  // Without this, an empty identifier would yield the digest of the salt alone, the same on each
  // such machine.
  if (id.empty()) return std::string();
  KVR_Sha1 sha1;
  sha1.update(id.data(), id.size());
  // The identifier goes in first, then the salt; changing the order or the bytes changes the
  // result for every machine.
  sha1.update(kMachineIdSalt, sizeof(kMachineIdSalt));
  uint8_t digest[KVR_Sha1::DigestSize];
  sha1.final(digest);
  return KVR_String_HexOf(digest, sizeof(digest), "");
}

std::string KVR_System::getHachedMachineUID() {
  return getHashedMachineUid();
}

std::string KVR_System::getMachineInfo() {
  KVR_SystemPlateform::OsFacts facts;
  // Only system is sure to be filled on failure, so the other fields are left out.
  if (!KVR_SystemPlateform::osFacts(facts)) return "sys=" + quoted(facts.system);
  std::string info = "sys=" + quoted(facts.system) + ", version=" + quoted(facts.version);
  info += ", build= " + quoted(facts.build);
  info += ", machine=" + quoted(facts.machine);
  return info;
}

KVR_WString KVR_System::getCountry() {
  return KVR_WString(KVR_SystemPlateform::localeLanguage());
}

std::string KVR_System::getParentProcess() {
  std::string path;
  if (KVR_SystemPlateform::parentProcessPath(path)) return path;
  KVR_Object::KVR_LoadSystemError(true, KVR_LastSystemError);
  return std::string();
}

KVR_WString KVR_System::getApplicationFilePath() {
  std::string path;
  if (!KVR_SystemPlateform::applicationPath(path)) {
    KVR_Object::KVR_LoadSystemError(true, KVR_LastSystemError);
    return KVR_WString();
  }
  KVR_WString wide;
  wide.fromUtf8String(path);
  return wide;
}

std::string KVR_System::osToString(OperatingSystem os) {
  // The range check keeps a stray value from indexing past the table.
  return os >= OS_Unknown && os <= OS_Android ? kOsNames[os] : "undefined OS";
}

std::string KVR_System::OsString(OperatingSystem os) {
  return osToString(os);
}

KVR_WString KVR_System::osToWString(OperatingSystem os) {
  return KVR_WString(osToString(os));
}

KVR_WString KVR_System::OsWString(OperatingSystem os) {
  return osToWString(os);
}

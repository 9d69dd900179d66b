#include "KVR_LinuxSystemInfo.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <sstream>
#include <vector>

namespace {

// One value of an os-release line: unquoted, or in single or double quotes
// with backslash escapes inside double quotes.
std::string unquote(const std::string& raw) {
  if (raw.size() >= 2 && raw.front() == '\'' && raw.back() == '\'') return raw.substr(1, raw.size() - 2);
  if (raw.size() < 2 || raw.front() != '"' || raw.back() != '"') return raw;
  std::string value;
  for (size_t i = 1; i + 1 < raw.size(); ++i) {
    if (raw[i] == '\\' && i + 2 < raw.size()) ++i;
    value.push_back(raw[i]);
  }
  return value;
}

std::string trimmed(const std::string& text) {
  size_t begin = text.find_first_not_of(" \t\r\n");
  if (begin == std::string::npos) return std::string();
  size_t end = text.find_last_not_of(" \t\r\n");
  return text.substr(begin, end - begin + 1);
}

}  // namespace

KVR_SystemPlateform::IdRead KVR_LinuxSystemInfo::readMachineId(const std::string& path, std::string& id) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return KVR_SystemPlateform::IdRead::Missing;
  // An identifier is 32 digits; more than a line of this size is not one.
  char buffer[256];
  ssize_t got;
  do {
    got = read(fd, buffer, sizeof(buffer));
  } while (got < 0 && errno == EINTR);
  if (got < 0) {
    int reason = errno;
    close(fd);
    errno = reason;
    return KVR_SystemPlateform::IdRead::Failed;
  }
  close(fd);
  std::string text(buffer, static_cast<size_t>(got));
  id = trimmed(text.substr(0, text.find('\n')));
  return KVR_SystemPlateform::IdRead::Ok;
}

std::string KVR_LinuxSystemInfo::distributionName(const std::string& osReleaseText) {
  std::map<std::string, std::string> values;
  std::istringstream lines(osReleaseText);
  for (std::string line; std::getline(lines, line);) {
    line = trimmed(line);
    size_t equal = line.find('=');
    if (line.empty() || line[0] == '#' || equal == std::string::npos) continue;
    values[line.substr(0, equal)] = unquote(line.substr(equal + 1));
  }
  if (!values["PRETTY_NAME"].empty()) return values["PRETTY_NAME"];
  std::string name = values["NAME"];
  const std::string& version = values["VERSION_ID"];
  if (!name.empty() && !version.empty()) name += " " + version;
  return name;
}

std::string KVR_LinuxSystemInfo::languageOfLocale(const std::string& localeName) {
  std::string language = localeName.substr(0, localeName.find_first_of("_.@"));
  if (language.size() < 2 || language.size() > 3) return std::string();
  for (char& c : language) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c < 'a' || c > 'z') return std::string();
  }
  return language;
}

bool KVR_LinuxSystemInfo::readLink(const std::string& path, std::string& target) {
  std::vector<char> buffer(256);
  for (;;) {
    ssize_t length = readlink(path.c_str(), buffer.data(), buffer.size());
    if (length < 0) return false;
    if (static_cast<size_t>(length) < buffer.size()) {
      target.assign(buffer.data(), static_cast<size_t>(length));
      return true;
    }
    // The target may have been cut: try again with room to spare.
    buffer.resize(buffer.size() * 2);
  }
}

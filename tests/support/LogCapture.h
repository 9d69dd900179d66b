#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "kavrone/runtime/KVR_Object.h"

// Points the library's three log streams at string streams for one test and
// restores "no stream" afterwards.
class LogCapture {
 public:
  LogCapture() {
    KVR_Object::setClassErrorStream(&errors);
    KVR_Object::setClassInfoStream(&infos);
    KVR_Object::setClassWarningStream(&warnings);
  }
  ~LogCapture() {
    KVR_Object::setClassErrorStream(nullptr);
    KVR_Object::setClassInfoStream(nullptr);
    KVR_Object::setClassWarningStream(nullptr);
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  static std::vector<std::string> lines(const std::ostringstream& stream) {
    std::vector<std::string> out;
    std::istringstream in(stream.str());
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }

  std::ostringstream errors;
  std::ostringstream infos;
  std::ostringstream warnings;
};

#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "kavrone/runtime/KVR_Object.h"
#include "kavrone/runtime/KVR_Thread.h"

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

  // The texts of the stream's lines, each line in the error-line form
  // written on this thread: the elapsed time in brackets, "[Erro][", the
  // thread's id and "]", then the text. A line in another form is given
  // whole after "not an error line: ".
  static std::vector<std::string> errorLineTexts(const std::ostringstream& stream) {
    const std::string mark = "[Erro][" + std::to_string(KVR_Thread::callingThreadID()) + "]";
    std::vector<std::string> out;
    for (const std::string& line : lines(stream)) {
      const size_t at = line.find(mark);
      const bool timed = at != std::string::npos && at > 0 && line.front() == '[' && line[at - 1] == ']';
      out.push_back(timed ? line.substr(at + mark.size()) : "not an error line: " + line);
    }
    return out;
  }

  std::ostringstream errors;
  std::ostringstream infos;
  std::ostringstream warnings;
};

#pragma once

#include <sstream>

#include "kavrone/runtime/KVR_Object.h"

// The library's log lines go to a stream that is emptied for every input, so
// that a run neither floods the terminal nor grows without end. Call at the
// start of each input.
inline void quietLibraryLogs() {
  static std::ostringstream* sink = [] {
    auto* stream = new std::ostringstream;
    KVR_Object::setClassErrorStream(stream);
    KVR_Object::setClassWarningStream(stream);
    KVR_Object::setClassInfoStream(stream);
    return stream;
  }();
  sink->str("");
}

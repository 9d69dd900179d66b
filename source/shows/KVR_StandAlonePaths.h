#pragma once

#include <string>

// A directory or file name that a host hands to a stand-alone writer must
// stay inside the device's storage as a relative path: no "..", no drive
// prefix, no leading separator, no control bytes. what names the argument in
// the error message (error 28) of a refused path.
bool KVR_StandAlone_isSafeHostPath(const std::string& path, const char* what);

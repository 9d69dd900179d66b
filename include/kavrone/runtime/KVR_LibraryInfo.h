#pragma once

#include <kavrone/runtime/KVR_Export.h>

#include <string>

// Version of the built library, as "major.minor.patch".
KVR_API std::string KVR_LibraryVersionString();

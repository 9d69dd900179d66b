#pragma once

#include <string>

// Version of the built library, as "major.minor.patch".
std::string KVR_LibraryVersionString();

#include "kavrone/runtime/KVR_LibraryInfo.h"

std::string KVR_LibraryVersionString() {
  return KAVRONE_VERSION_STRING;
}

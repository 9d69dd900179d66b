#pragma once

#include <kavrone/runtime/KVR_Export.h>

#include <ostream>

// An output stream without a stream buffer: it is bad from the start and every
// write is discarded without throwing. It stands in for every log stream the
// host has not set.
class KVR_API KVR_NullOStream : public std::ostream {
 public:
  KVR_NullOStream();
  static KVR_NullOStream& instance();
};

#include "kavrone/runtime/KVR_NullOStream.h"

KVR_NullOStream::KVR_NullOStream() : std::ostream(nullptr) {}

KVR_NullOStream& KVR_NullOStream::instance() {
  // Never destroyed, so late log lines at exit still find it.
  static KVR_NullOStream* stream = new KVR_NullOStream;
  return *stream;
}

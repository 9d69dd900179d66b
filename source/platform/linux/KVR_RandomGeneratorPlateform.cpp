/*
 * Fills a buffer from getrandom, which may deliver fewer bytes than asked or be interrupted by a
 * signal, hence the loop.
 */
#include "runtime/KVR_RandomGeneratorPlateform.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdint>

bool KVR_RandomGeneratorPlateform::fill(void* buffer, size_t length) {
  auto* out = static_cast<uint8_t*>(buffer);
  while (length > 0) {
    ssize_t got = getrandom(out, length, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    out += got;
    length -= static_cast<size_t>(got);
  }
  return true;
}

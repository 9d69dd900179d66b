#include "dmx/rdm/KVR_RdmWaits.h"

#include <atomic>

namespace {

std::atomic<unsigned int> g_scalePerMille{1000};

}  // namespace

unsigned long long KVR_RdmWaits::scaled(unsigned long long ms) {
  if (ms == 0) return 0;
  unsigned long long value = ms * g_scalePerMille.load() / 1000;
  return value == 0 ? 1 : value;
}

void KVR_RdmWaits::setScalePerMille(unsigned int perMille) {
  g_scalePerMille = perMille;
}

#include <atomic>

#include "net/KVR_NetworksPlateform.h"

namespace {
std::atomic<KVR_NetworksPlateform*> g_installed{nullptr};
}

void KVR_NetworksPlateform::install(KVR_NetworksPlateform* source) {
  g_installed = source;
}

KVR_NetworksPlateform& KVR_NetworksPlateform::current() {
  KVR_NetworksPlateform* source = g_installed.load();
  return source ? *source : system();
}

/*
 * Hands out one shared generator, created on first request under a mutex, whose buffer filling
 * goes straight to the operating system's random source.
 */
#include "kavrone/runtime/KVR_RandomGenerator.h"

#include <mutex>

#include "runtime/KVR_Fail.h"
#include "runtime/KVR_RandomGeneratorPlateform.h"

namespace {

std::mutex g_instanceMutex;
KVR_RandomGenerator* g_instance = nullptr;

}  // namespace

KVR_RandomGenerator::KVR_RandomGenerator() : KVR_Object("KVR_RandomGenerator") {}

KVR_RandomGenerator::~KVR_RandomGenerator() = default;

KVR_RandomGenerator* KVR_RandomGenerator::getInstance() {
  std::lock_guard<std::mutex> guard(g_instanceMutex);
  if (!g_instance) g_instance = new KVR_RandomGenerator;
  return g_instance;
}

// Pointers obtained earlier dangle after this; the reset lets a later getInstance() build a new
// object.
void KVR_RandomGenerator::destroyInstance() {
  std::lock_guard<std::mutex> guard(g_instanceMutex);
  delete g_instance;
  g_instance = nullptr;
}

// A zero length succeeds before the pointer is checked, so null is accepted with it.
bool KVR_RandomGenerator::fillBuffer(void* buffer, size_t length) {
  if (length == 0) return true;
  if (!buffer) {
    return KVR_FAIL(KVR_Error_InvalidArgument, "");
  }
  if (!KVR_RandomGeneratorPlateform::fill(buffer, length)) {
    KVR_LoadSystemError(true, KVR_LastSystemError);
    return false;
  }
  return true;
}

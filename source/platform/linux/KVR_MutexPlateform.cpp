#include "runtime/KVR_MutexPlateform.h"

#include <pthread.h>

#include <new>

// The system mutex lives inside this object: a lock reaches it without a
// further pointer, so a cold device mutex costs one cache line less.
static_assert(sizeof(pthread_mutex_t) <= KVR_MutexPlateform::NativeSize);
static_assert(alignof(pthread_mutex_t) <= KVR_MutexPlateform::NativeAlignment);

namespace {

pthread_mutex_t* native(unsigned char* storage) {
  return std::launder(reinterpret_cast<pthread_mutex_t*>(storage));
}

}  // namespace

KVR_MutexPlateform::KVR_MutexPlateform() {
  pthread_mutexattr_t attributes;
  pthread_mutexattr_init(&attributes);
  pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutex_init(new (m_native) pthread_mutex_t, &attributes);
  pthread_mutexattr_destroy(&attributes);
}

KVR_MutexPlateform::~KVR_MutexPlateform() {
  pthread_mutex_destroy(native(m_native));
}

void KVR_MutexPlateform::lock() {
  pthread_mutex_lock(native(m_native));
}

bool KVR_MutexPlateform::tryLock() {
  return pthread_mutex_trylock(native(m_native)) == 0;
}

void KVR_MutexPlateform::unlock() {
  pthread_mutex_unlock(native(m_native));
}

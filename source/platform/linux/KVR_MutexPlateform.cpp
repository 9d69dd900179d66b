#include "runtime/KVR_MutexPlateform.h"

#include <pthread.h>

struct KVR_MutexPlateform::Native {
  pthread_mutex_t mutex;
};

KVR_MutexPlateform::KVR_MutexPlateform() : m_native(new Native) {
  pthread_mutexattr_t attributes;
  pthread_mutexattr_init(&attributes);
  pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutex_init(&m_native->mutex, &attributes);
  pthread_mutexattr_destroy(&attributes);
}

KVR_MutexPlateform::~KVR_MutexPlateform() {
  pthread_mutex_destroy(&m_native->mutex);
  delete m_native;
}

void KVR_MutexPlateform::lock() {
  pthread_mutex_lock(&m_native->mutex);
}

bool KVR_MutexPlateform::tryLock() {
  return pthread_mutex_trylock(&m_native->mutex) == 0;
}

void KVR_MutexPlateform::unlock() {
  pthread_mutex_unlock(&m_native->mutex);
}

/*
 * Runs an entry function on a POSIX thread and owns the handle until it is joined or detached. The
 * entry and its argument travel in a heap block that the new thread frees. The created flag marks
 * ownership: join and detach clear it, so a second call does nothing and the destructor detaches
 * only what is left.
 */
#include "runtime/KVR_ThreadPlateform.h"

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <new>

namespace {

struct Start {
  KVR_ThreadPlateform::Entry entry;
  void* argument;
};

void* trampoline(void* raw) {
  // Copied and freed before the entry runs, so the block does not depend on the entry returning.
  Start start = *static_cast<Start*>(raw);
  delete static_cast<Start*>(raw);
  start.entry(start.argument);
  return nullptr;
}

}  // namespace

struct KVR_ThreadPlateform::Native {
  pthread_t thread{};
  bool created = false;
};

KVR_ThreadPlateform::KVR_ThreadPlateform() : m_native(new Native) {}

KVR_ThreadPlateform::~KVR_ThreadPlateform() {
  // A thread still owned here was neither joined nor detached: let it go
  // rather than leak its handle.
  if (m_native->created) pthread_detach(m_native->thread);
  delete m_native;
}

bool KVR_ThreadPlateform::create(Entry entry, void* argument) {
  auto* start = new (std::nothrow) Start{entry, argument};
  if (!start) {
    errno = ENOMEM;
    return false;
  }
  int result = pthread_create(&m_native->thread, nullptr, trampoline, start);
  if (result != 0) {
    // No thread started, so the trampoline will not free the block.
    delete start;
    errno = result;
    return false;
  }
  m_native->created = true;
  return true;
}

bool KVR_ThreadPlateform::isCreated() const {
  return m_native->created;
}

void KVR_ThreadPlateform::join() {
  if (!m_native->created) return;
  m_native->created = false;
  // A thread cannot wait for its own end; detaching lets the system reclaim it afterwards.
  if (pthread_equal(m_native->thread, pthread_self())) {
    pthread_detach(m_native->thread);
    return;
  }
  pthread_join(m_native->thread, nullptr);
}

void KVR_ThreadPlateform::detach() {
  if (!m_native->created) return;
  m_native->created = false;
  pthread_detach(m_native->thread);
}

uint32_t KVR_ThreadPlateform::callingThreadId() {
  thread_local uint32_t id = static_cast<uint32_t>(syscall(SYS_gettid));
  return id;
}

void KVR_ThreadPlateform::setCallingThreadName(const std::string& name) {
  // Linux refuses names longer than 15 bytes plus the terminator.
  pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
}

unsigned int KVR_ThreadPlateform::processorCount() {
  long count = sysconf(_SC_NPROCESSORS_ONLN);
  return count > 0 ? static_cast<unsigned int>(count) : 1U;
}

void KVR_ThreadPlateform::sleepMilliSeconds(unsigned long long milliseconds) {
  timespec request{static_cast<time_t>(milliseconds / 1000), static_cast<long>((milliseconds % 1000) * 1000000)};
  // An interrupted nanosleep writes the time left into request, so the next round sleeps only the
  // remainder.
  while (nanosleep(&request, &request) != 0 && errno == EINTR) {
  }
}

unsigned int KVR_ThreadPlateform::lastSystemError() {
  return static_cast<unsigned int>(errno);
}

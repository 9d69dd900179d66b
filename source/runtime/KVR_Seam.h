#pragma once

#include <atomic>

// The one form of the library's process-wide replaceable hooks: the clock,
// the networks platform, the network environment, the bus factory, the
// InterCom link factory, and the hooks a later module installs for an
// earlier one to call (KVR_DeviceFacetHooks, KVR_ResourcesSeam...) each keep
// their replacement in the slot of their own type, KVR_Seam<Hook>. Null in
// the slot means the built-in one (or, for a later module's hook, none). (The Art-Net
// broadcast target, a value rather than an object, is set by copy instead.)
//
// A test replaces a hook for a scope with KVR_ScopedSeam, which puts back
// what was installed before, so nested replacements unwind in order. Install
// a hook before the threads that use it start and take it away after they
// stop: the slot only guarantees that a reader sees a whole pointer.
template <class Hook>
class KVR_Seam {
 public:
  // Installs a hook (not owned; null restores the built-in one) and answers
  // the one it replaced.
  static Hook* install(Hook* hook) { return slot().exchange(hook); }
  // The installed hook; null for the built-in one.
  static Hook* installed() { return slot().load(); }

 private:
  static std::atomic<Hook*>& slot() {
    static std::atomic<Hook*> hook{nullptr};
    return hook;
  }
};

// Installs a hook for the lifetime of the object and then puts back the one
// it replaced.
template <class Hook>
class KVR_ScopedSeam {
 public:
  explicit KVR_ScopedSeam(Hook* hook) : m_previous(KVR_Seam<Hook>::install(hook)) {}
  ~KVR_ScopedSeam() { KVR_Seam<Hook>::install(m_previous); }
  KVR_ScopedSeam(const KVR_ScopedSeam&) = delete;
  KVR_ScopedSeam& operator=(const KVR_ScopedSeam&) = delete;

 private:
  Hook* m_previous;
};

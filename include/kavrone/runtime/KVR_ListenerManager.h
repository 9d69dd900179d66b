#pragma once

#include <kavrone/runtime/KVR_HighResolutionTimer.h>
#include <kavrone/runtime/KVR_Listener.h>
#include <kavrone/runtime/KVR_Mutex.h>
#include <kavrone/runtime/KVR_MutexLocker.h>
#include <kavrone/runtime/KVR_Object.h>
#include <kavrone/runtime/KVR_RWLLocker.h>
#include <kavrone/runtime/KVR_ReadWriteLock.h>
#include <kavrone/runtime/KVR_Thread.h>
#include <kavrone/runtime/KVR_WaitCondition.h>

#include <cstdint>
#include <list>
#include <ostream>

// The listeners of one interface, called on the emitting thread.
//
// A listener may remove itself from inside its own callback. A removal from
// another thread while that listener is in a call waits for the call to end,
// so once removeListener returns the listener is never called again and the
// host may free it. A callback may emit again on the manager that calls it,
// even while another thread waits to add or remove a listener; it must not add
// listeners to, or destroy, that manager. A callback that changes the emitting
// thread's non-zero last error is reported on the warning stream and the
// previous code is restored. An emission allocates nothing: the bookkeeping
// of its calls lives on the emitting thread's stack.
template <class Listener>
class KVR_ListenerManager {
 public:
  KVR_ListenerManager() = default;
  virtual ~KVR_ListenerManager() {
    // Waits for emissions running on other threads.
    m_listLock.lockForWrite();
    m_listLock.unlock();
  }
  KVR_ListenerManager(const KVR_ListenerManager&) = delete;
  KVR_ListenerManager& operator=(const KVR_ListenerManager&) = delete;

  // Appends the listener; the same listener may be added more than once. A
  // null listener is ignored: an emission would have nothing to call.
  void addListener(Listener* listener) {
    if (!listener) return;
    KVR_RWLLocker locker(&m_listLock, 1);
    purgeRemoved();
    m_nodes.push_back(Node{listener, false});
    static_cast<KVR_Listener*>(listener)->incrementRecordCount();
  }

  // Removes every occurrence of the listener.
  void removeListener(Listener* listener) {
    uint32_t self = KVR_Thread::callingThreadID();
    bool emittingHere;
    {
      KVR_MutexLocker locker(m_inCallMutex);
      emittingHere = findEmission(self) != nullptr;
    }
    if (emittingHere) {
      // This thread already walks the list under the shared lock.
      markRemoved(listener);
      waitOtherCallsOf(listener, self, true);
      return;
    }
    {
      KVR_RWLLocker locker(&m_listLock, 0);
      markRemoved(listener);
    }
    waitOtherCallsOf(listener, self, false);
    KVR_RWLLocker locker(&m_listLock, 1);
    purgeRemoved();
  }

  bool isListenerInCall(Listener* listener) {
    KVR_MutexLocker locker(m_inCallMutex);
    for (Emission* each = m_emissionList; each; each = each->next) {
      if (each->inCall == listener) return true;
    }
    return false;
  }

  bool isEmpty() {
    KVR_RWLLocker locker(&m_listLock, 0);
    for (const Node& node : m_nodes) {
      if (!node.removed) return false;
    }
    return true;
  }

  // Calls (listener->*callback)(arguments...) on every listener in order.
  template <class Callback, class... Arguments>
  void emit(Callback callback, Arguments&&... arguments) {
    KVR_RWLLocker locker(&m_listLock, 0);
    if (m_nodes.empty()) return;
    {
      KVR_MutexLocker emissionLocker(m_emissionMutex);
      ++m_emissions;
    }
    KVR_ErrorCode remembered = KVR_Object::KVR_GetLastError();
    Emission emission(*this, KVR_Thread::callingThreadID());
    for (Node& node : m_nodes) {
      {
        KVR_MutexLocker inCallLocker(m_inCallMutex);
        if (node.removed) continue;
        emission.inCall = node.listener;
      }
      (node.listener->*callback)(arguments...);
      {
        KVR_MutexLocker inCallLocker(m_inCallMutex);
        emission.inCall = nullptr;
        m_callEnded.wakeAll();
      }
    }
    if (remembered != 0 && KVR_Object::KVR_GetLastError() != remembered) {
      KVR_Object::KVR_StaticWarningStream("KVR_ListenerManager")
          << "[KVR_ListenerManager] Last error was modified by callback, restore the previous one" << std::endl;
      KVR_Object::setErrorD(remembered, "", true, __FILE__, __LINE__);
    }
    KVR_MutexLocker emissionLocker(m_emissionMutex);
    if (m_emissions > 0 && --m_emissions == 0) m_emissionsDone.wakeAll();
  }

  // Waits until no emission is in progress; false with 17 past the limit.
  bool waitEndOfEmits(unsigned long long milliseconds) {
    KVR_HighResolutionTimer timer;
    KVR_MutexLocker locker(m_emissionMutex);
    while (m_emissions > 0) {
      uint64_t used = timer.getElapsedMilliSeconds();
      if (used >= milliseconds) {
        KVR_Object::setErrorD(KVR_Error_KvrTimeout, "", true, __FILE__, __LINE__);
        return false;
      }
      m_emissionsDone.wait(&m_emissionMutex, milliseconds - used);
    }
    return true;
  }

 private:
  struct Node {
    Listener* listener;
    bool removed;  // guarded by the in-call mutex
  };

  // One emission in progress, on the emitting thread's stack for its length,
  // so that the bookkeeping of the calls in progress allocates nothing. It is
  // linked into the manager's list for its lifetime (a callback that throws
  // unlinks it too); the links and fields are guarded by the in-call mutex.
  struct Emission {
    Emission(KVR_ListenerManager& owner, uint32_t self) : manager(owner), thread(self) {
      KVR_MutexLocker locker(manager.m_inCallMutex);
      next = manager.m_emissionList;
      if (next) next->previous = this;
      manager.m_emissionList = this;
    }
    ~Emission() {
      KVR_MutexLocker locker(manager.m_inCallMutex);
      (previous ? previous->next : manager.m_emissionList) = next;
      if (next) next->previous = previous;
      if (inCall) manager.m_callEnded.wakeAll();
    }
    Emission(const Emission&) = delete;
    Emission& operator=(const Emission&) = delete;

    KVR_ListenerManager& manager;
    const uint32_t thread;
    Listener* inCall = nullptr;  // the listener being called, or null
    int removingInCallback = 0;  // removals made from this thread's callbacks, waiting
    Emission* previous = nullptr;
    Emission* next = nullptr;
  };

  // An emission of the thread, or null; under the in-call mutex.
  Emission* findEmission(uint32_t thread) const {
    for (Emission* each = m_emissionList; each; each = each->next) {
      if (each->thread == thread) return each;
    }
    return nullptr;
  }

  // Whether the thread waits in a removal made from one of its callbacks.
  bool isRemovingInCallback(uint32_t thread) const {
    for (Emission* each = m_emissionList; each; each = each->next) {
      if (each->thread == thread && each->removingInCallback > 0) return true;
    }
    return false;
  }

  void markRemoved(Listener* listener) {
    KVR_MutexLocker locker(m_inCallMutex);
    for (Node& node : m_nodes) {
      if (node.listener == listener) node.removed = true;
    }
  }

  // Waits until no thread other than this one runs a callback of the listener.
  // A thread that removes from inside a callback does not wait for threads
  // that do the same: two callbacks removing each other's listener (or the
  // same one) would otherwise wait for each other for ever.
  void waitOtherCallsOf(Listener* listener, uint32_t self, bool insideCallback) {
    KVR_MutexLocker locker(m_inCallMutex);
    // Inside a callback this thread has an emission in progress.
    Emission* own = insideCallback ? findEmission(self) : nullptr;
    if (own) ++own->removingInCallback;
    for (;;) {
      bool busyElsewhere = false;
      for (Emission* each = m_emissionList; each; each = each->next) {
        if (each->inCall != listener || each->thread == self) continue;
        if (own && isRemovingInCallback(each->thread)) continue;
        busyElsewhere = true;
      }
      if (!busyElsewhere) break;
      m_callEnded.wait(&m_inCallMutex);
    }
    if (own) --own->removingInCallback;
  }

  // Called with the list lock exclusive.
  void purgeRemoved() {
    KVR_MutexLocker locker(m_inCallMutex);
    m_nodes.remove_if([](const Node& node) { return node.removed; });
  }

  std::list<Node> m_nodes;
  Emission* m_emissionList = nullptr;  // the emissions in progress, guarded by the in-call mutex
  KVR_Mutex m_inCallMutex{KVR_Mutex::Mode1};
  KVR_WaitCondition m_callEnded;
  KVR_ReadWriteLock m_listLock;
  uint32_t m_emissions = 0;
  KVR_Mutex m_emissionMutex{KVR_Mutex::Mode1};
  KVR_WaitCondition m_emissionsDone;
};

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
#include <map>
#include <ostream>
#include <set>

// The listeners of one interface, called on the emitting thread.
//
// A listener may remove itself from inside its own callback. A removal from
// another thread while that listener is in a call waits for the call to end,
// so once removeListener returns the listener is never called again and the
// host may free it. A callback may emit again on the manager that calls it,
// even while another thread waits to add or remove a listener; it must not add
// listeners to, or destroy, that manager. A callback that changes the emitting
// thread's non-zero last error is reported on the warning stream and the
// previous code is restored.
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
      emittingHere = m_emittingThreads.count(self) > 0;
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
    return m_inCall.count(listener) > 0;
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
    uint32_t self = KVR_Thread::callingThreadID();
    KVR_ErrorCode remembered = KVR_Object::KVR_GetLastError();
    {
      KVR_MutexLocker inCallLocker(m_inCallMutex);
      m_emittingThreads.insert(self);
    }
    for (Node& node : m_nodes) {
      {
        KVR_MutexLocker inCallLocker(m_inCallMutex);
        if (node.removed) continue;
        m_inCall.emplace(node.listener, self);
      }
      (node.listener->*callback)(arguments...);
      {
        KVR_MutexLocker inCallLocker(m_inCallMutex);
        eraseOne(node.listener, self);
        m_callEnded.wakeAll();
      }
    }
    {
      KVR_MutexLocker inCallLocker(m_inCallMutex);
      m_emittingThreads.erase(m_emittingThreads.find(self));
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
    if (insideCallback) m_removingInCallback.insert(self);
    for (;;) {
      bool busyElsewhere = false;
      auto range = m_inCall.equal_range(listener);
      for (auto it = range.first; it != range.second; ++it) {
        if (it->second == self) continue;
        if (insideCallback && m_removingInCallback.count(it->second) > 0) continue;
        busyElsewhere = true;
      }
      if (!busyElsewhere) break;
      m_callEnded.wait(&m_inCallMutex);
    }
    if (insideCallback) m_removingInCallback.erase(m_removingInCallback.find(self));
  }

  void eraseOne(Listener* listener, uint32_t thread) {
    auto range = m_inCall.equal_range(listener);
    for (auto it = range.first; it != range.second; ++it) {
      if (it->second == thread) {
        m_inCall.erase(it);
        return;
      }
    }
  }

  // Called with the list lock exclusive.
  void purgeRemoved() {
    KVR_MutexLocker locker(m_inCallMutex);
    m_nodes.remove_if([](const Node& node) { return node.removed; });
  }

  std::list<Node> m_nodes;
  std::multimap<Listener*, uint32_t> m_inCall;  // listener -> thread running its callback
  std::multiset<uint32_t> m_emittingThreads;
  std::multiset<uint32_t> m_removingInCallback;  // threads waiting in a removal made from a callback
  KVR_Mutex m_inCallMutex{KVR_Mutex::Mode1};
  KVR_WaitCondition m_callEnded;
  KVR_ReadWriteLock m_listLock;
  uint32_t m_emissions = 0;
  KVR_Mutex m_emissionMutex{KVR_Mutex::Mode1};
  KVR_WaitCondition m_emissionsDone;
};

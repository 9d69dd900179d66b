#include <new>

#include "core/KVR_EnumerateThread.h"
#include "kavrone/core/KVR_Device.h"
#include "kavrone/core/KVR_Kavrone.h"
#include "kavrone/runtime/KVR_HighResolutionTimer.h"
#include "kavrone/runtime/KVR_MutexLocker.h"
#include "kavrone/runtime/KVR_RWLLocker.h"
#include "runtime/KVR_AnyTrueCall.h"
#include "runtime/KVR_Fail.h"

struct KVR_Kavrone::Waiter {
  std::string uid;
  bool notifyListeners;
  KVR_WaitCondition found;
  KVR_Device* device = nullptr;
};

void KVR_Kavrone::addCallBackEnumerate(CallBackEnumerate* listener) {
  m_enumerationListeners.addListener(listener);
}

void KVR_Kavrone::removeCallBackEnumerate(CallBackEnumerate* listener) {
  // Not under the library mutex: the removal waits for a call of the listener
  // in progress, and that call may need the library mutex.
  m_enumerationListeners.removeListener(listener);
}

bool KVR_Kavrone::enumerate(bool keepTooOld, bool keepTooNew, bool third) {
  if (!enumerateAssyncStart(keepTooOld, keepTooNew, third)) return false;
  return enumerateAssyncWaitFor();
}

bool KVR_Kavrone::enumerateAssyncStart(bool keepTooOld, bool keepTooNew, bool third) {
  if (getSoftware() == -1) {
    logErrorLine("[KVR_Kavrone::enumerateAssyncStart] Please call setSoftware() before ");
    return KVR_FAIL(KVR_Error_UsageError, "");
  }
  bool result = true;
  bool noThreadRuns = false;
  {
    KVR_MutexLocker locker(this);
    {
      KVR_MutexLocker enumerationLocker(m_enumerationMutex);
      if (m_enumerating) {
        return KVR_FAIL(KVR_Error_UsageError, "");
      }
      m_enumerating = true;
    }
    m_enumerationTimer.reset();
    // Every bus has its entry before its thread starts, so that reporting
    // the end of the enumeration needs no memory.
    try {
      KVR_RWLLocker statusLocker(&m_statusLock, 1);
      m_enumerationStatus.clear();
      for (auto& entry : m_buses) m_enumerationStatus.emplace(entry.first, -1);
    } catch (const std::bad_alloc&) {
      KVR_MutexLocker enumerationLocker(m_enumerationMutex);
      m_enumerating = false;
      m_enumerationEnded.wakeAll();
      return KVR_FAIL(KVR_Error_OutOfMemory, "");
    }
    clearDeviceList();
    KVR_RWLLocker threadsLocker(&m_threadListLock, 1);
    for (auto& entry : m_buses) {
      KVR_ErrorCode failure = pStartEnumerateThread(entry.second, keepTooOld, keepTooNew, third);
      if (failure != 0) {
        setErrorD(failure, "", true, __FILE__, __LINE__);
        result = false;
        KVR_RWLLocker statusLocker(&m_statusLock, 1);
        try {
          m_enumerationStatus[entry.first] = failure;
        } catch (const std::bad_alloc&) {
        }
      }
    }
    noThreadRuns = m_enumerationThreads.empty();
  }
  // With no thread running nobody else would report the end.
  if (noThreadRuns) pEndEnumeration();
  return result;
}

KVR_ErrorCode KVR_Kavrone::pStartEnumerateThread(KVR_Bus* bus, bool keepTooOld, bool keepTooNew, bool third) {
  KVR_EnumerateThread* thread = nullptr;
  try {
    thread = new KVR_EnumerateThread(bus, keepTooOld, keepTooNew, third, this);
  } catch (const std::bad_alloc&) {
    return KVR_Error_OutOfMemory;
  }
  try {
    m_enumerationThreads.push_back(thread);
  } catch (const std::bad_alloc&) {
    delete thread;
    return KVR_Error_OutOfMemory;
  }
  if (thread->start()) return 0;
  // A thread that never ran never reports: it leaves the list at once.
  KVR_ErrorCode failure = getLastError();
  m_enumerationThreads.remove(thread);
  delete thread;
  return failure;
}

bool KVR_Kavrone::enumerateAssyncIsRunning() {
  {
    KVR_MutexLocker enumerationLocker(m_enumerationMutex);
    if (m_enumerating) return true;
  }
  KVR_RWLLocker threadsLocker(&m_threadListLock, 0);
  for (KVR_EnumerateThread* thread : m_enumerationThreads) {
    if (thread->isRunning()) return true;
  }
  return false;
}

bool KVR_Kavrone::enumerateAssyncWaitFor() {
  KVR_HighResolutionTimer timer;
  {
    KVR_MutexLocker enumerationLocker(m_enumerationMutex);
    while (m_enumerating && timer.getElapsedSeconds() < 60) m_enumerationEnded.wait(&m_enumerationMutex, 10000);
    if (m_enumerating) {
      return KVR_FAIL(KVR_Error_KvrTimeout, "");
    }
  }
  bool succeeded = true;
  KVR_RWLLocker statusLocker(&m_statusLock, 0);
  for (const auto& entry : m_enumerationStatus) {
    if (entry.second != 0) {
      setErrorD(KVR_Error_BusEnumerationFailed, "", true, __FILE__, __LINE__);
      succeeded = false;
    }
  }
  return succeeded;
}

void KVR_Kavrone::pEnumerateThreadFinished(KVR_EnumerateThread* thread, KVR_BusType busType, KVR_ErrorCode error) {
  bool last;
  {
    KVR_MutexLocker locker(this);
    KVR_RWLLocker threadsLocker(&m_threadListLock, 1);
    m_enumerationThreads.remove(thread);
    {
      KVR_RWLLocker statusLocker(&m_statusLock, 1);
      auto entry = m_enumerationStatus.find(busType);
      if (entry != m_enumerationStatus.end()) entry->second = error;
    }
    last = m_enumerationThreads.empty();
  }
  if (last) pEndEnumeration();
}

void KVR_Kavrone::pEndEnumeration() {
  KVR_ErrorCode end = 0;
  {
    KVR_RWLLocker statusLocker(&m_statusLock, 0);
    for (const auto& entry : m_enumerationStatus) {
      if (entry.second != 0) end = 62;
    }
  }
  // Told without the library's locks, so that a listener may call the
  // library; the enumerating flag is still set, so no other enumeration
  // starts and no bus is disabled meanwhile.
  // A listener that runs out of memory misses the news; the enumeration
  // ends all the same.
  try {
    m_enumerationListeners.emit(&CallBackEnumerate::onEndEnumerate, end);
  } catch (const std::bad_alloc&) {
  }
  KVR_MutexLocker enumerationLocker(m_enumerationMutex);
  m_enumerating = false;
  m_enumerationEnded.wakeAll();
}

void KVR_Kavrone::pEnumerationThreadCreated() {
  KVR_MutexLocker enumerationLocker(m_enumerationMutex);
  ++m_liveEnumerationThreads;
}

void KVR_Kavrone::pEnumerationThreadDeleted() {
  KVR_MutexLocker enumerationLocker(m_enumerationMutex);
  --m_liveEnumerationThreads;
  m_enumerationEnded.wakeAll();
}

void KVR_Kavrone::pWaitEnumerationThreadsGone() {
  KVR_MutexLocker enumerationLocker(m_enumerationMutex);
  while (m_liveEnumerationThreads > 0) m_enumerationEnded.wait(&m_enumerationMutex);
}

void KVR_Kavrone::onDeviceFound(KVR_BusType busType, int status, std::string name, std::string description) {
  m_enumerationListeners.emit(&CallBackEnumerate::onDeviceFound, busType, status, name, description);
}

bool KVR_Kavrone::onDeviceArrival(KVR_Device* device, int status, const KVR_BusType& busType,
                                  const std::string& typeName, const std::string& description) {
  bool matched = false;
  bool tell = false;
  {
    std::string uid = device ? device->getUID() : std::string();
    KVR_MutexLocker awaitedLocker(m_awaitedMutex);
    for (Waiter* waiter : m_awaitedDevices) {
      if (waiter->uid != uid) continue;
      waiter->device = device;
      waiter->found.wakeAll();
      matched = true;
      tell = tell || waiter->notifyListeners;
    }
  }
  if (matched && !tell) return true;
  bool anyTrue = false;
  KVR_AnyTrueCall<KVR_Bus::CallBackHotPlug, KVR_Device*, int, const KVR_BusType&, const std::string&,
                  const std::string&>
      call(&KVR_Bus::CallBackHotPlug::onDeviceArrival, anyTrue);
  m_hotPlugListeners.emit(call, device, status, busType, typeName, description);
  return matched || anyTrue;
}

bool KVR_Kavrone::onDeviceLeft(KVR_Device* device, const KVR_BusType& busType) {
  bool anyTrue = false;
  KVR_AnyTrueCall<KVR_Bus::CallBackHotPlug, KVR_Device*, const KVR_BusType&> call(
      &KVR_Bus::CallBackHotPlug::onDeviceLeft, anyTrue);
  m_hotPlugListeners.emit(call, device, busType);
  return anyTrue;
}

void KVR_Kavrone::onDeviceListChanged() {
  emitDeviceListChanged();
}

KVR_Device* KVR_Kavrone::waitForDeviceWithUID(const std::string& uid, unsigned int timeoutMs, bool notifyListeners,
                                              bool lockDevice) {
  KVR_MutexLocker locker(this);
  KVR_Device* device = getDevice(uid);
  if (!device) {
    int held = 0;
    Waiter* waiter = nullptr;
    try {
      waiter = new Waiter{uid, notifyListeners, {}, nullptr};
    } catch (const std::bad_alloc&) {
      waiter = nullptr;
    }
    if (!waiter) {
      setErrorD(KVR_Error_OutOfMemory, "", true, __FILE__, __LINE__);
      return nullptr;
    }
    {
      // The record is waited on under the awaited devices' mutex, which the
      // arrival takes to fill it, so an arrival is never missed; the library
      // mutex is let go meanwhile, every hold of it.
      KVR_MutexLocker awaitedLocker(m_awaitedMutex);
      m_awaitedDevices.push_back(waiter);
      held = getLockCount();
      for (int i = 0; i < held; ++i) unlock();
      KVR_HighResolutionTimer timer;
      for (uint64_t used = 0; !waiter->device && used < timeoutMs; used = timer.getElapsedMilliSeconds()) {
        waiter->found.wait(&m_awaitedMutex, timeoutMs - used);
      }
      device = waiter->device;
      m_awaitedDevices.remove(waiter);
    }
    for (int i = 0; i < held; ++i) lock();
    delete waiter;
    if (!device) return nullptr;
  }
  if (lockDevice) device->lock();
  return device;
}

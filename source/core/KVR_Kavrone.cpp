#include "kavrone/core/KVR_Kavrone.h"

#include <cstdlib>
#include <iostream>
#include <new>
#include <sstream>
#include <type_traits>

#include "core/KVR_InterComSeam.h"
#include "core/KVR_ResourcesSeam.h"
#include "kavrone/core/KVR_StandardSoftwareProfile.h"
#include "kavrone/net/KVR_HttpConnectionManger.h"
#include "kavrone/net/KVR_NetworksManager.h"
#include "kavrone/runtime/KVR_HighResolutionTimer.h"
#include "kavrone/runtime/KVR_MutexLocker.h"
#include "kavrone/runtime/KVR_RWLLocker.h"
#include "kavrone/runtime/KVR_RandomGenerator.h"
#include "kavrone/runtime/KVR_Thread.h"
#include "kavrone/runtime/KVR_ThreadPool.h"
#include "runtime/KVR_Fail.h"
#include "runtime/KVR_Seam.h"

namespace {

std::atomic<KVR_Kavrone*> g_instance{nullptr};
// The slot of the InterCom link factory (a function, installed at load by the
// link itself).
using InterComFactorySeam = KVR_Seam<std::remove_pointer_t<KVR_InterComSeam::Factory>>;

KVR_ReadWriteLock& instanceLock() {
  // Never destroyed: the at-exit step still takes it.
  static KVR_ReadWriteLock* lock = new KVR_ReadWriteLock;
  return *lock;
}

void destroyAtExit() {
  KVR_Kavrone::destroyInstance();
  KVR_RandomGenerator::destroyInstance();
}

}  // namespace

std::string KVR_Kavrone::getVersionName() {
  std::ostringstream text;
  text << getMajorVersion() << "." << getMinorVersion() << "." << getBugCorrectionVersion() << "-" << getBuildVersion()
       << "-SVN:" << 42698 << "-(" << getCompilationDate() << ")";
  return text.str();
}

KVR_Kavrone& KVR_Kavrone::getInstance() {
  if (KVR_Kavrone* instance = g_instance.load()) return *instance;
  KVR_ReadWriteLock& lock = instanceLock();
  KVR_RWLLocker locker(&lock, 1);
  static bool atExitRegistered = false;
  if (!atExitRegistered) {
    atExitRegistered = true;
    std::atexit(destroyAtExit);
  }
  if (!g_instance.load()) {
    KVR_HighResolutionTimer timer;
    KVR_Kavrone* instance = nullptr;
    try {
      instance = new KVR_Kavrone;
    } catch (const std::bad_alloc&) {
      instance = nullptr;
    }
    if (!instance) {
      // There is no object to hand out and the caller expects one.
      std::cerr << "Unable to allocate Kavrone instance" << std::endl;
      std::abort();
    }
    g_instance.store(instance);
    KVR_StaticInfoStream("KVR_Kavrone") << "[KVR_Kavrone::getInstance] Create a new Kavrone instance, it took "
                                        << timer.getElapsedMicroSeconds() << " µS" << std::endl;
  }
  return *g_instance.load();
}

KVR_Kavrone& libKavrone() {
  return KVR_Kavrone::getInstance();
}

void KVR_Kavrone::destroyInstance() {
  KVR_RWLLocker locker(&instanceLock(), 1);
  KVR_Kavrone* instance = g_instance.load();
  if (!instance) return;
  KVR_HighResolutionTimer timer;
  delete instance;
  KVR_StaticInfoStream("KVR_Kavrone") << "[KVR_Kavrone::destroyInstance] destroying KVR instance 0x:"
                                      << static_cast<const void*>(instance)
                                      << " took: " << timer.getElapsedMicroSeconds() << " µS" << std::endl;
  g_instance.store(nullptr);
}

bool KVR_Kavrone::isInstanceStarted() {
  KVR_RWLLocker locker(&instanceLock(), 0);
  return g_instance.load() != nullptr;
}

KVR_Kavrone* KVR_Kavrone::getInstancePointer() {
  return g_instance.load();
}

KVR_SoftwareProfile* KVR_Kavrone::StandardSoftwareProfile() {
  return new (std::nothrow) KVR_StandardSoftwareProfile;
}

KVR_Kavrone::KVR_Kavrone() : KVR_Object("KVR_Kavrone"), m_threadPool(new KVR_ThreadPool) {}

KVR_Kavrone::~KVR_Kavrone() {
  // 1. No enumeration thread may outlive the buses it works on: after the
  //    usual wait, keep waiting for the threads themselves.
  if (enumerateAssyncIsRunning()) {
    enumerateAssyncWaitFor();
    if (enumerateAssyncIsRunning()) {
      logErrorLine("[KVR_Kavrone::~KVR_Kavrone] enumeration still running, waiting for it to end");
    }
  }
  pWaitEnumerationThreadsGone();

  // The library stops listening to its buses before it takes the locks: a
  // report in progress on a bus thread may be waiting for the library mutex
  // in a host callback.
  for (auto& entry : m_buses) {
    entry.second->removeCallBackHotPlug(this);
    entry.second->removeCallBackOnDeviceFound(this);
  }

  // The InterCom link stops before the locks are taken too: its receive
  // thread may be waiting for the library mutex to answer another instance,
  // and closing the link waits for that thread. The object stays until the
  // buses are gone (a device closing may still ask for it; a closed link
  // sends nothing).
  if (KVR_InterComSeam* link = m_interCom.load()) link->close();

  // 2. Take every lock, giving up after 60 s.
  KVR_HighResolutionTimer timer;
  bool locked = tryLockAll();
  while (!locked && timer.getElapsedSeconds() < 60) {
    KVR_Thread::msleep(1, false);
    locked = tryLockAll();
  }

  // 3. and 4. Mark the buses, then take them down.
  for (auto& entry : m_buses) entry.second->pAboutToBeDestroyed();
  KVR_Bus::pAboutToBeDestroyed();
  m_lockedBuses.clear();
  for (auto& entry : m_buses) pDeleteBus(entry.second);
  m_buses.clear();

  // 5. The pool finishes its jobs.
  m_threadPool->waitForAllJobsDone();
  delete m_threadPool;
  m_threadPool = nullptr;

  // 6. The profile, when it is the library's to delete.
  if (KVR_SoftwareProfile* profile = m_softwareProfile.load()) {
    if (profile->shouldBeDeletedByKVR()) delete profile;
    m_softwareProfile = nullptr;
  }

  // A mutex must not be destroyed while held. With the buses and the pool
  // gone nothing needs it any more, and the link must not be destroyed under
  // it: the link's receive thread held its own run lock while it took the
  // library's to answer another instance, and destroying the link takes that
  // run lock.
  while (getLockCount() > 0) unlock();

  // 7. The InterCom link, closed before the locks were taken.
  delete m_interCom.exchange(nullptr);

  // 8. The networks manager.
  delete m_networksManager;
  m_networksManager = nullptr;
}

void KVR_Kavrone::setResourcesPath(const std::string& folder) {
  KVR_ResourcesSeam::setFolder(folder);
}

void KVR_Kavrone::setSoftware(KVR_SoftwareCode code, std::string name, KVR_SoftwareProfile* profile) {
  KVR_MutexLocker locker(this);
  if (m_softwareCode.load() != -1) {
    logErrorLine("[KVR_Kavrone::setSoftware] You can only set software once");
    return;
  }
  if (!profile) {
    logErrorLine("[KVR_Kavrone::setSoftware] a software profile is required");
    setErrorD(KVR_Error_InvalidArgument, "", true, __FILE__, __LINE__);
    return;
  }
  {
    KVR_MutexLocker softwareLocker(m_softwareMutex);
    m_softwareName = name;
  }
  m_softwareProfile = profile;
  m_softwareCode = code;
  for (KVR_BusType type = KVR_BusType_ZelUsb; type <= KVR_BusType_ArtNet; ++type) {
    if (profile->getBusSupport(type)) enableBus(type);
  }
  if (!m_interCom.load()) {
    if (KVR_InterComSeam::Factory factory = InterComFactorySeam::installed()) {
      if (KVR_InterComSeam* link = factory(*this)) {
        m_interCom = link;
        link->open();
        link->enumerate();
      }
    }
  }
  KVR_HttpConnectionManger& http = KVR_HttpConnectionManger::getInstance();
  KVR_WString userAgent = http.getUserAgent();
  KVR_WString suffix;
  suffix.fromUtf8String(" " + name);
  userAgent.append(suffix);
  http.setUserAgent(userAgent);
}

std::string KVR_Kavrone::getSoftwareName() const {
  KVR_MutexLocker locker(m_softwareMutex);
  return m_softwareName;
}

KVR_InterCom* KVR_Kavrone::getInterCom() const {
  KVR_InterComSeam* link = m_interCom.load();
  return link ? link->interCom() : nullptr;
}

KVR_NetworksManager& KVR_Kavrone::getNetworksManager() {
  KVR_MutexLocker locker(m_networksMutex);
  if (!m_networksManager) m_networksManager = new KVR_NetworksManager;
  return *m_networksManager;
}

std::list<const KVR_Network*> KVR_Kavrone::getUsedNetworks() {
  return getNetworksManager().getUsedNetworks();
}

void KVR_Kavrone::refreshNetworksList() {
  KVR_NetworksManager& manager = getNetworksManager();
  manager.getUsedNetworks(true);
  {
    KVR_MutexLocker locker(this);
    for (auto& entry : m_buses) entry.second->networksChanged(false);
  }
  manager.isKvrBrevandolegroupComReachable(true);
}

bool KVR_Kavrone::startRpcServer() {
  return KVR_FAIL(KVR_Error_NotSupported, "");
}

bool KVR_Kavrone::stopRpcServer() {
  return KVR_FAIL(KVR_Error_NotSupported, "");
}

bool KVR_Kavrone::isRpcServerRunning() {
  return KVR_FAIL(KVR_Error_NotSupported, "");
}

bool KVR_Kavrone::networksChanged(bool) {
  return KVR_FAIL(KVR_Error_NotSupported, "");
}

void KVR_InterComSeam::installFactory(Factory factory) {
  InterComFactorySeam::install(factory);
}

KVR_InterComSeam::Factory KVR_InterComSeam::installedFactory() {
  return InterComFactorySeam::installed();
}

KVR_InterComSeam* KVR_InterComSeam::ofLibrary() {
  KVR_Kavrone* library = g_instance.load();
  return library ? library->m_interCom.load() : nullptr;
}

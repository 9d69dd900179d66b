#include "kavrone/dmx/KVR_DmxIoInterface.h"

#include <new>

#include "core/KVR_DeviceFacetHooks.h"
#include "kavrone/core/KVR_Device.h"
#include "kavrone/runtime/KVR_MutexLocker.h"

// What a device's state changes do with its DMX input/output facet.
struct KVR_DmxIoStateHooks {
  // Asks getInterface only when the device says it has the facet, so no
  // error is left behind.
  static KVR_DmxIoInterface* facetOf(KVR_Device& device) {
    if (!device.isInterfaceSupported(KVR_InterfaceType_DmxIo)) return nullptr;
    return dynamic_cast<KVR_DmxIoInterface*>(device.getInterface(KVR_InterfaceType_DmxIo));
  }
  static void save(KVR_DmxIoInterface& facet) { facet.saveIoModes(); }
  static void restore(KVR_DmxIoInterface& facet) { facet.restoreIoModes(); }
  static void invalidate(KVR_DmxIoInterface& facet) { facet.invalidateIoModes(); }
};

namespace {

const KVR_DeviceFacetHooks::DmxIo g_stateHooks{&KVR_DmxIoStateHooks::facetOf, &KVR_DmxIoStateHooks::save,
                                               &KVR_DmxIoStateHooks::restore, &KVR_DmxIoStateHooks::invalidate};
const bool g_installed = [] {
  KVR_Seam<const KVR_DeviceFacetHooks::DmxIo>::install(&g_stateHooks);
  return true;
}();

}  // namespace

KVR_DmxIoInterface::KVR_DmxIoInterface() : KVR_Interface(KVR_InterfaceType_DmxIo) {}

KVR_DmxIoInterface::~KVR_DmxIoInterface() {
  std::vector<KVR_DmxUniverse*> universes;
  {
    KVR_MutexLocker locker(m_vectorLock);
    universes.swap(m_universes);
  }
  for (KVR_DmxUniverse* universe : universes) delete universe;
}

bool KVR_DmxIoInterface::pReach(unsigned int index, unsigned int count) {
  if (m_universes.size() < count) m_universes.resize(count, nullptr);
  return index < m_universes.size();
}

KVR_DmxUniverse* KVR_DmxIoInterface::getDmxUniverse(unsigned int index) {
  {
    // A universe once made keeps its place (the vector only grows), so one
    // that exists needs neither the count nor the creation mutex.
    KVR_MutexLocker locker(m_vectorLock);
    if (index < m_universes.size() && m_universes[index]) return m_universes[index];
  }
  unsigned int count = getUniversesCount();
  KVR_MutexLocker creation(m_universeMutex);
  KVR_DmxUniverse* universe = nullptr;
  bool reached;
  // Short of memory no universe is made (null, error 11); the next call tries again.
  try {
    KVR_MutexLocker locker(m_vectorLock);
    reached = pReach(index, count);
    if (reached) universe = m_universes[index];
  } catch (const std::bad_alloc&) {
    KVR_Object::setErrorD(KVR_Error_OutOfMemory, "", true, __FILE__, __LINE__);
    return nullptr;
  }
  if (!reached) {
    KVR_Object::setErrorD(KVR_Error_OutOfBounds, "", true, __FILE__, __LINE__);
    return nullptr;
  }
  if (universe) return universe;
  try {
    universe = pCreateDmxUniverse(index);
  } catch (const std::bad_alloc&) {
    KVR_Object::setErrorD(KVR_Error_OutOfMemory, "", true, __FILE__, __LINE__);
    return nullptr;
  }
  KVR_MutexLocker locker(m_vectorLock);
  m_universes[index] = universe;
  return universe;
}

KVR_DmxUniverse* KVR_DmxIoInterface::pGetExistingDmxUniverse(unsigned int index) {
  unsigned int count = getUniversesCount();
  {
    KVR_MutexLocker locker(m_vectorLock);
    if (pReach(index, count)) return m_universes[index];
  }
  KVR_Object::setErrorD(KVR_Error_OutOfBounds, "", true, __FILE__, __LINE__);
  return nullptr;
}

bool KVR_DmxIoInterface::areAllPortsFemale() {
  unsigned int count = getUniversesCount();
  for (unsigned int i = 0; i < count; ++i) {
    KVR_DmxUniverse* universe = getDmxUniverse(i);
    if (universe && universe->getPortGender() == 0) return false;
  }
  return true;
}

std::vector<KVR_DmxUniverse*> KVR_DmxIoInterface::whichUniversesAreRdmCompatible() {
  std::vector<KVR_DmxUniverse*> compatible;
  unsigned int count = getUniversesCount();
  for (unsigned int i = 0; i < count; ++i) {
    KVR_DmxUniverse* universe = getDmxUniverse(i);
    if (universe && universe->isIoModeSupported(KVR_DmxUniverse::IoMode_Rdm)) compatible.push_back(universe);
  }
  return compatible;
}

bool KVR_DmxIoInterface::waitForPendingDmxOut(unsigned long long) {
  return true;
}

void KVR_DmxIoInterface::saveIoModes() {
  std::vector<KVR_DmxUniverse*> universes;
  {
    KVR_MutexLocker locker(m_vectorLock);
    universes = m_universes;
  }
  std::vector<KVR_DmxUniverse::KVR_IoMode> modes;
  modes.reserve(universes.size());
  for (KVR_DmxUniverse* universe : universes) {
    modes.push_back(universe ? universe->getIoMode() : KVR_DmxUniverse::IoMode_NotSet);
  }
  KVR_MutexLocker locker(m_vectorLock);
  m_savedIoModes.swap(modes);
}

void KVR_DmxIoInterface::restoreIoModes() {
  std::vector<KVR_DmxUniverse*> universes;
  std::vector<KVR_DmxUniverse::KVR_IoMode> modes;
  {
    KVR_MutexLocker locker(m_vectorLock);
    universes = m_universes;
    modes = m_savedIoModes;
  }
  for (size_t i = 0; i < universes.size() && i < modes.size(); ++i) {
    if (universes[i] && modes[i] != KVR_DmxUniverse::IoMode_NotSet) universes[i]->setIoMode(modes[i]);
  }
}

void KVR_DmxIoInterface::invalidateIoModes() {
  KVR_MutexLocker locker(m_vectorLock);
  for (KVR_DmxUniverse* universe : m_universes) {
    if (universe) universe->m_ioMode = KVR_DmxUniverse::IoMode_NotSet;
  }
}

void KVR_DmxIoInterface::addDmxIoConfigurationChangeListener(KVR_DmxIoConfigurationChangeListener* listener) {
  m_configurationListeners.addListener(listener);
}

void KVR_DmxIoInterface::removeDmxIoConfigurationChangeListener(KVR_DmxIoConfigurationChangeListener* listener) {
  m_configurationListeners.removeListener(listener);
}

void KVR_DmxIoInterface::emitConfigurationChanged(KVR_Device* device) {
  m_configurationListeners.emit(&KVR_DmxIoConfigurationChangeListener::onDmxIoConfigurationChanged, device);
}

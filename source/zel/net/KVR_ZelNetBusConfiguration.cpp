#include "kavrone/zel/net/KVR_ZelNetBusConfiguration.h"

#include <algorithm>
#include <new>

#include "core/KVR_BusContext.h"
#include "core/KVR_BusFactory.h"
#include "kavrone/core/KVR_Kavrone.h"
#include "kavrone/core/KVR_SoftwareProfile.h"
#include "kavrone/net/KVR_NetworksManager.h"
#include "kavrone/net/KVR_TcpSocket.h"
#include "kavrone/runtime/KVR_MutexLocker.h"
#include "kavrone/zel/net/KVR_ZelNetBus.h"
#include "kavrone/zel/net/KVR_ZelNetDevice.h"
#include "runtime/KVR_Fail.h"

namespace {

KVR_Bus* createZelNetBus() {
  return KVR_ZelNetBus::getInstance();
}

// enableBus(2) builds this bus.
const bool g_registered = [] {
  KVR_BusFactory::registerBusType(KVR_BusType_ZelNet, &createZelNetBus);
  return true;
}();

}  // namespace

KVR_ZelNetBusConfiguration::KVR_ZelNetBusConfiguration() : KVR_Object("KVR_ZelNetBusConfiguration") {}

KVR_ZelNetBusConfiguration::~KVR_ZelNetBusConfiguration() = default;

KVR_HostAddress KVR_ZelNetBusConfiguration::getPublicIpAddress() {
  return KVR_BusContext::library().networksManager().getInternetVisibleAddress();
}

bool KVR_ZelNetBus::pListsManualDevicesAtOnce() const {
  KVR_Kavrone* library = KVR_Kavrone::getInstancePointer();
  if (!library || library->getSoftware() == -1) return false;
  return library->getSoftwareProfile().updateDeviceListOnManualChange(KVR_BusType_ZelNet);
}

KVR_Device* KVR_ZelNetBus::getManualDevice(uint32_t index) {
  KVR_MutexLocker locker(m_manualMutex);
  return index < m_manual.size() ? m_manual[index] : nullptr;
}

bool KVR_ZelNetBus::checkManualDeviceReference(const ManualDeviceReference& reference, KVR_DeviceTypeId* typeOut,
                                               float* responseMsOut) {
  int row = -1;
  KVR_TcpSocket* socket = createDirectCommunication(reference, &row, responseMsOut);
  if (!socket) return false;
  if (typeOut) *typeOut = typeIdOfFamily(row);
  socket->close();
  delete socket;
  return true;
}

KVR_Device* KVR_ZelNetBus::addManualDevice(const ManualDeviceReference& reference) {
  KVR_ZelNetDevice* device = factoryNetDevice(reference);
  if (!device) return nullptr;
  {
    KVR_MutexLocker locker(m_manualMutex);
    m_manual.push_back(device);
    m_manualCount = static_cast<uint32_t>(m_manual.size());
  }
  if (pListsManualDevicesAtOnce()) {
    pInsertListed(device);
    emitDeviceListChanged();
  }
  return device;
}

void KVR_ZelNetBus::removeManualDevice(uint32_t index) {
  KVR_ZelNetDevice* device = nullptr;
  {
    KVR_MutexLocker locker(m_manualMutex);
    if (index >= m_manual.size()) return;
    device = m_manual[index];
  }
  removeManualDevice(device);
}

void KVR_ZelNetBus::removeManualDevice(KVR_Device* device) {
  KVR_ZelNetDevice* manual = nullptr;
  {
    KVR_MutexLocker locker(m_manualMutex);
    auto at = std::find_if(m_manual.begin(), m_manual.end(),
                           [device](KVR_ZelNetDevice* listed) { return static_cast<KVR_Device*>(listed) == device; });
    if (at == m_manual.end()) return;
    manual = *at;
  }
  // Out of the device list first (the manual list still owns it), then out
  // of the manual list and destroyed.
  const bool wasListed = hasDevice(manual);
  if (wasListed) pUnlistDevice(manual, pListsManualDevicesAtOnce(), true);
  {
    KVR_MutexLocker locker(m_manualMutex);
    m_manual.erase(std::find(m_manual.begin(), m_manual.end(), manual));
    m_manualCount = static_cast<uint32_t>(m_manual.size());
  }
  destroyDevice(manual);
}

void KVR_ZelNetBus::removeAllManualDevices() {
  std::vector<KVR_ZelNetDevice*> manual;
  {
    KVR_MutexLocker locker(m_manualMutex);
    manual = m_manual;
  }
  for (KVR_ZelNetDevice* device : manual) {
    if (hasDevice(device)) pUnlistDevice(device, false, true);
  }
  {
    KVR_MutexLocker locker(m_manualMutex);
    m_manual.clear();
    m_manualCount = 0;
  }
  for (KVR_ZelNetDevice* device : manual) destroyDevice(device);
}

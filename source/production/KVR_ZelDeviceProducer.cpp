#include "kavrone/production/KVR_ZelDeviceProducer.h"

#include <algorithm>
#include <map>
#include <memory>

#include "kavrone/core/KVR_Kavrone.h"
#include "kavrone/facets/KVR_EthernetInterface.h"
#include "kavrone/runtime/KVR_Mutex.h"
#include "kavrone/runtime/KVR_MutexLocker.h"
#include "production/KVR_ProducerFacets.h"

using kvr_production::ErrorKept;
using kvr_production::offeredFacet;
using kvr_production::takenFacet;

namespace {

// The producer factories by device type id, filled by the model producers'
// registrations.
struct ProducerTable {
  KVR_Mutex mutex{KVR_Mutex::Mode0};
  std::map<KVR_DeviceTypeId, KVR_ZelDeviceProducer::Factory> factories;
};

ProducerTable& producerTable() {
  static ProducerTable table;
  return table;
}

// A device object this producer obtained and owns: closed and deleted.
void releaseOwnedDevice(KVR_Device* device) {
  if (!device) return;
  ErrorKept kept;
  device->close(KVR_DeviceState_Closed, KVR_Error_NoError);
  delete device;
}

}  // namespace

KVR_ZelDeviceProducer::KVR_ZelDeviceProducer() : KVR_Object("KVR_ZelDeviceProducer") {}

KVR_ZelDeviceProducer::~KVR_ZelDeviceProducer() = default;

KVR_ZelDeviceProducer* KVR_ZelDeviceProducer::getProducerForDevice(KVR_DeviceTypeId typeId) {
  Factory factory = nullptr;
  {
    ProducerTable& table = producerTable();
    KVR_MutexLocker locker(&table.mutex);
    auto found = table.factories.find(typeId);
    if (found != table.factories.end()) factory = found->second;
  }
  // The producer is built without the table's lock: its constructor is the
  // model's.
  return factory ? factory() : nullptr;
}

std::vector<KVR_DeviceTypeId> KVR_ZelDeviceProducer::getSupportedProducedDevicesIds() {
  std::vector<KVR_DeviceTypeId> ids;
  for (KVR_DeviceTypeId typeId = 0; typeId <= MaxDeviceTypeId; ++typeId) {
    std::unique_ptr<KVR_ZelDeviceProducer> producer(getProducerForDevice(typeId));
    if (!producer) continue;
    const KVR_DeviceTypeId produced = producer->getProducedDeviceTypeId();
    if (std::find(ids.begin(), ids.end(), produced) == ids.end()) ids.push_back(produced);
  }
  return ids;
}

bool KVR_ZelDeviceProducer::registerProducer(std::initializer_list<KVR_DeviceTypeId> typeIds, Factory factory,
                                             std::vector<std::pair<KVR_DeviceTypeId, Factory>>* replaced) {
  if (!factory) {
    KVR_SET_ERROR(KVR_Error_InvalidArgument, "[KVR_ZelDeviceProducer::registerProducer] No factory");
    return false;
  }
  for (KVR_DeviceTypeId typeId : typeIds) {
    if (typeId < 0 || typeId > MaxDeviceTypeId) {
      KVR_SET_ERROR(KVR_Error_InvalidArgument,
                    "[KVR_ZelDeviceProducer::registerProducer] No device type " + std::to_string(typeId));
      return false;
    }
  }
  ProducerTable& table = producerTable();
  KVR_MutexLocker locker(&table.mutex);
  for (KVR_DeviceTypeId typeId : typeIds) {
    Factory& entry = table.factories[typeId];
    if (replaced) replaced->emplace_back(typeId, entry);
    entry = factory;
  }
  return true;
}

void KVR_ZelDeviceProducer::unregisterProducer(const std::vector<std::pair<KVR_DeviceTypeId, Factory>>& replaced) {
  ProducerTable& table = producerTable();
  KVR_MutexLocker locker(&table.mutex);
  // Latest first, so an id registered twice gets its first factory back.
  for (auto entry = replaced.rbegin(); entry != replaced.rend(); ++entry) {
    if (entry->second) {
      table.factories[entry->first] = entry->second;
    } else {
      table.factories.erase(entry->first);
    }
  }
}

bool KVR_ZelDeviceProducer::isSerialNumberValid(unsigned int serial) const {
  return getMinSerialNumber() <= serial && serial <= getMaxSerialNumber();
}

void KVR_ZelDeviceProducer::addCallBackOnProgress(CallBackOnProductionProgress* callback) {
  m_listeners.addListener(callback);
}

void KVR_ZelDeviceProducer::removeCallBackOnProgress(CallBackOnProductionProgress* callback) {
  m_listeners.removeListener(callback);
}

void KVR_ZelDeviceProducer::notifyProgress(unsigned int step, unsigned int total, const KVR_WString& text,
                                           bool isSubStep) {
  if (!isSubStep) {
    m_mainText = text;
    m_mainStep = step;
    m_mainTotal = total;
    m_scaledStep = 0;
    m_scaledTotal = 0;
    m_listeners.emit(&CallBackOnProductionProgress::onProducerProgress, this, step, total, text, false);
    return;
  }
  KVR_WString combined(m_mainText);
  combined.append(u"> ");
  combined.append(text);
  unsigned int scaledStep = m_mainStep;
  unsigned int scaledTotal = m_mainTotal;
  if (total != 0) {
    m_scaledStep = m_mainStep * total + step;
    m_scaledTotal = m_mainTotal * total;
    scaledStep = m_scaledStep;
    scaledTotal = m_scaledTotal;
  } else if (m_scaledTotal != 0) {
    scaledStep = m_scaledStep;
    scaledTotal = m_scaledTotal;
  }
  m_listeners.emit(&CallBackOnProductionProgress::onProducerProgress, this, scaledStep, scaledTotal, combined, true);
}

void KVR_ZelDeviceProducer::notifyProgress(unsigned int step, unsigned int total, const std::string& text,
                                           bool isSubStep) {
  notifyProgress(step, total, KVR_WString(text), isSubStep);
}

void KVR_ZelDeviceProducer::askUserAction(const std::string& text) {
  m_listeners.emit(&CallBackOnProductionProgress::onAskUserAction, text);
}

void KVR_ZelDeviceProducer::onFirmwareUpdatingProgress(KVR_Device*, int step, int total, const KVR_WString& text) {
  // A facet never reports negative positions; one that did is read as none.
  notifyProgress(static_cast<unsigned int>(std::max(step, 0)), static_cast<unsigned int>(std::max(total, 0)), text,
                 true);
}

bool KVR_ZelDeviceProducer::writeFirmwareProduction(KVR_Device* device, IFirmwareBuilder* builder, unsigned int serial,
                                                    bool configurationSectorOnly) {
  notifyProgress(0, 1, "Writing Firmware");
  if (!device || !builder) {
    KVR_SET_ERROR(KVR_Error_InvalidArgument, "[KVR_ZelDeviceProducer::writeFirmwareProduction] No device or builder");
    return false;
  }
  if (!device->isInterfaceSupported(KVR_InterfaceType_FirmwareManagement)) {
    // The device is in its bootloader already; it is the host's.
    return pWriteThroughBootloader(*device, builder, serial, configurationSectorOnly);
  }
  auto* firmware = takenFacet<KVR_FirmwareManagementInterface>(*device, KVR_InterfaceType_FirmwareManagement,
                                                               "KVR_ZelDeviceProducer::writeFirmwareProduction");
  if (!firmware) return false;
  KVR_Device* bootloaderDevice = firmware->enterBootloaderModeAndGetDevice(true);
  if (!bootloaderDevice) return false;
  bool written = false;
  if (!bootloaderDevice->open(true)) {
    logErrorLine("[KVR_ZelDeviceProducer::writeFirmwareProductionbootloaderDevice->open()  failed");
  } else {
    written = pWriteThroughBootloader(*bootloaderDevice, builder, serial, configurationSectorOnly);
  }
  // Every way out lets go of the bootloader device obtained above.
  releaseOwnedDevice(bootloaderDevice);
  return written;
}

bool KVR_ZelDeviceProducer::pWriteThroughBootloader(KVR_Device& bootloaderDevice, IFirmwareBuilder* builder,
                                                    unsigned int serial, bool configurationSectorOnly) {
  auto* loader = takenFacet<KVR_BootloaderInterface>(bootloaderDevice, KVR_InterfaceType_Bootloader,
                                                     "KVR_ZelDeviceProducer::writeFirmwareProduction");
  if (!loader) return false;
  m_producedSerial = serial;
  kvr_production::ProgressRegistration<KVR_BootloaderInterface> registered(*loader, this);
  unsigned int uid[4] = {0, 0, 0, 0};
  if (!loader->getHardwareUID(uid)) return false;
  std::copy(uid, uid + 4, m_hardwareUid);
  m_image.clear();
  m_companion.clear();
  if (!builder->buildProductionFirmware(m_image, m_companion, serial, m_hardwareUid, configurationSectorOnly)) {
    return false;
  }
  // The bootloader reads a whole key block from the companion.
  if (m_companion.size() < KeyBlockSize) {
    KVR_SET_ERROR(KVR_Error_InvalidArgument,
                  "[KVR_ZelDeviceProducer::writeFirmwareProduction] The companion block is shorter than a key block");
    return false;
  }
  if (!loader->writeFlashProductionBuffer(m_companion.data(), m_image)) {
    logErrorLine("Error during writeFlashProductionBuffer");
    return false;
  }
  notifyProgress(1, 1, "Production DONE");
  if (!loader->exitBootloaderMode(true)) {
    logErrorLine("Error during exitBootloaderMode");
    return false;
  }
  return true;
}

KVR_Device* KVR_ZelDeviceProducer::getProducedDevice(unsigned int timeoutMs, bool lockDevice) {
  const std::string uid = getProducedDeviceUID(m_producedSerial);
  notifyProgress(0, 0, "Waiting for the device to restart");
  return libKavrone().waitForDeviceWithUID(uid, timeoutMs, true, lockDevice);
}

std::string KVR_ZelDeviceProducer::getProducedDeviceUID(unsigned int serial) const {
  return "ZEL:" + KVR_Device::getDeviceTypeNameForTypeId(getProducedDeviceTypeId()) + ":" + std::to_string(serial);
}

std::string KVR_ZelDeviceProducer::getVersionInformation() const {
  return "(Web Generated)";
}

void KVR_ZelDeviceProducer::finalize(KVR_Device& device) {
  const bool ethernet = device.isInterfaceSupported(KVR_InterfaceType_Ethernet);
  const unsigned int total = ethernet ? 3 : 2;
  unsigned int step = 0;
  notifyProgress(step++, total, "Finalizing production of Device");
  if (ethernet) {
    auto* facet = dynamic_cast<KVR_EthernetInterface*>(device.getInterface(KVR_InterfaceType_Ethernet));
    if (facet && facet->isDhcpReleaseSupported()) {
      notifyProgress(step++, total, "Finalizing: Releasing DHCP");
      facet->releaseDhcp();
    } else {
      notifyProgress(step++, total, "Finalizing: DHCP release not supported");
    }
  }
  notifyProgress(step++, total, "Finalizing: Closing Device");
  device.close(KVR_DeviceState_Closed, KVR_Error_NoError);
  notifyProgress(step, total, "Finalizing: Done");
}

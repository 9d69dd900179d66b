// The post-production steps a model's postProduction is made of.

#include <ctime>
#include <memory>

#include "kavrone/facets/KVR_EthernetInterface.h"
#include "kavrone/facets/KVR_FileManagerInterface.h"
#include "kavrone/production/KVR_ZelDeviceProducer.h"
#include "kavrone/shows/KVR_CsaShow.h"
#include "kavrone/shows/KVR_DmxComputedStandAloneInterface.h"
#include "kavrone/shows/KVR_RtcInterface.h"
#include "kavrone/shows/KVR_SceneIndex.h"
#include "kavrone/wifi/KVR_WifiInterface.h"
#include "kavrone/zeldevice/KVR_ZelDevice.h"
#include "production/KVR_ProducerFacets.h"

using kvr_production::offeredFacet;
using kvr_production::takenFacet;

namespace {

// The maker's MAC prefix; the three low bytes come from the serial number.
constexpr uint8_t MacPrefix[3] = {0x18, 0x86, 0x3A};
constexpr unsigned int WifiReadyTimeoutMs = 60000;
// Station and access point together.
constexpr uint8_t WifiDualMode = 3;
// The access point's default settings.
constexpr int32_t WifiDefaultChannel = -1;

}  // namespace

int64_t KVR_ZelDeviceProducer::getHostTime() const {
  return static_cast<int64_t>(std::time(nullptr));
}

bool KVR_ZelDeviceProducer::setClock(KVR_Device& device) {
  auto* rtc = offeredFacet<KVR_RtcInterface>(device, KVR_InterfaceType_Rtc, "KVR_ZelDeviceProducer::setClock");
  if (!rtc) return false;
  KVR_RtcInterface::RtcData now;
  if (!now.fromTime(getHostTime())) return false;
  return rtc->setRtc(now);
}

bool KVR_ZelDeviceProducer::checkSdAndFormat(KVR_Device& device) {
  auto* files = takenFacet<KVR_FileManagerInterface>(device, KVR_InterfaceType_FileManager,
                                                     "KVR_ZelDeviceProducer::checkSdAndFormat");
  if (!files) return false;
  if (files->getMemorySize() == 0) return false;
  return files->formatMemory();
}

bool KVR_ZelDeviceProducer::postProductionWritePeripheral(KVR_Device& device, unsigned int& step,
                                                          const unsigned int& total) {
  auto* firmware = takenFacet<KVR_FirmwareManagementInterface>(device, KVR_InterfaceType_FirmwareManagement,
                                                               "KVR_ZelDeviceProducer::postProductionWritePeripheral");
  if (!firmware) return false;
  kvr_production::ProgressRegistration<KVR_FirmwareManagementInterface> registered(*firmware, this);
  for (unsigned int index = 0; index < firmware->getPeripheralFirmwareCount(); ++index) {
    const std::string name = firmware->getPeripheralName(index);
    if (!firmware->canUpdatePeripheral(index)) continue;
    if (!firmware->needUpdatePeripheral(index)) {
      notifyProgress(step++, total, "Post Production: " + name + " is already up to date");
      continue;
    }
    notifyProgress(step++, total, "Post Production: Write " + name);
    if (!firmware->updatePeripheral(index)) {
      notifyProgress(step - 1, total, "Write " + name + "...ERROR");
      return false;
    }
  }
  return true;
}

bool KVR_ZelDeviceProducer::postProductionConfigureWifi(KVR_Device& device, unsigned int& step,
                                                        const unsigned int& total) {
  auto* wifi = takenFacet<KVR_WifiInterface>(device, KVR_InterfaceType_Wifi,
                                             "KVR_ZelDeviceProducer::postProductionConfigureWifi");
  if (!wifi) return false;
  // The last step writes the default password: without one (the build set
  // none; getDefaultPassword recorded which) no step runs.
  if (wifi->getDefaultPassword().empty()) return false;
  // One step: announced with the counter, its failure text at the same
  // position.
  auto run = [&](const std::string& text, const std::string& failure, auto operation) {
    notifyProgress(step++, total, "Post Production: " + text);
    if (operation()) return true;
    notifyProgress(step - 1, total, failure);
    return false;
  };
  auto waitReady = [wifi] { return wifi->waitReady(WifiReadyTimeoutMs); };
  return run("Wait ESP82xx ready ", "Wait ESP82xx ready ...ERROR", waitReady) &&
         run("Set default configuration to ESP82xx", "Set default configuration to ESP82xx ...ERROR",
             [wifi] { return wifi->restoreModule(); }) &&
         run("Wait ESP82xx ready ", "Wait ESP82xx ready ...ERROR", waitReady) &&
         run("set dual mode ", "set dual mode ...ERROR", [wifi] { return wifi->setWifiMode(WifiDualMode, true); }) &&
         run("Configure Autoconnect AP ", "Configure Autoconnect AP ...ERROR",
             [wifi] { return wifi->AP_setDefaultConfiguration(WifiDefaultChannel); });
}

bool KVR_ZelDeviceProducer::postProductionWriteShow(KVR_Device& device, int showId) {
  auto* standAlone = takenFacet<KVR_DmxComputedStandAloneInterface>(device, KVR_InterfaceType_DmxComputedStandAlone,
                                                                    "KVR_ZelDeviceProducer::postProductionWriteShow");
  if (!standAlone) return false;
  if (showId == 0) return standAlone->eraseShow();
  std::unique_ptr<KVR_CsaShow> show = m_demoShowProvider ? m_demoShowProvider(showId) : nullptr;
  if (!show) {
    KVR_SET_ERROR(KVR_Error_CommunicationError,
                  "[KVR_ZelDeviceProducer::postProductionWriteShow] No demo show " + std::to_string(showId));
    return false;
  }
  if (show->getAuthorizedReIndex_xmlSource()) {
    std::unique_ptr<KVR_SceneIndex> index(standAlone->createSceneIndex());
    if (index) show->reIndexScenes(index.get());
  }
  notifyProgress(1, 1, show->getName());
  return standAlone->writeShow(*show, KVR_DmxComputedStandAloneInterface::DefaultProjectDirectory(), true);
}

bool KVR_ZelDeviceProducer::checkMacAddress(KVR_Device& device, unsigned int macBase) {
  auto* ethernet =
      offeredFacet<KVR_EthernetInterface>(device, KVR_InterfaceType_Ethernet, "KVR_ZelDeviceProducer::checkMacAddress");
  if (!ethernet) {
    KVR_SET_ERROR(KVR_Error_NotSupported, "[KVR_ZelDeviceProducer::checkMacAddress] No Ethernet facet");
    return false;
  }
  auto* zelDevice = dynamic_cast<KVR_ZelDevice*>(&device);
  if (!zelDevice) {
    KVR_SET_ERROR(KVR_Error_NotSupported, "[KVR_ZelDeviceProducer::checkMacAddress] The device reports no serial");
    return false;
  }
  std::vector<uint8_t> mac;
  if (!ethernet->getMac(mac)) return false;
  // Computed wide: a serial below the range, or far above it, has no
  // address of its own.
  const int64_t value = static_cast<int64_t>(macBase) - static_cast<int64_t>(getMinSerialNumber()) +
                        static_cast<int64_t>(zelDevice->getSerialNumber());
  const bool fits = value >= 0 && value < (int64_t{1} << 24);
  std::vector<uint8_t> expected(MacPrefix, MacPrefix + 3);
  for (int shift = 16; shift >= 0; shift -= 8) expected.push_back(static_cast<uint8_t>(value >> shift));
  if (fits && mac == expected) return true;
  if (!ethernet->canModifyMac(0)) {
    KVR_SET_ERROR(KVR_Error_TestFailed, "Mac Address Misconfigured");
    return false;
  }
  if (!fits) {
    KVR_SET_ERROR(KVR_Error_InternalError,
                  "[KVR_ZelDeviceProducer::checkMacAddress] The serial number gives no address in the range");
    return false;
  }
  return ethernet->setMac(0, expected);
}

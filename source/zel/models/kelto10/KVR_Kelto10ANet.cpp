#include "kavrone/zel/models/kelto10/KVR_Kelto10ANet.h"

#include "kavrone/zel/net/KVR_ZelNetBus.h"
#include "runtime/KVR_Fail.h"
#include "zel/common/KVR_ZelNetWifiModelImpl.h"
#include "zeldevice/KVR_DefaultPasswords.h"

template class KVR_ZelNetWifiModel<KVR_Kelto10A>;

namespace {

constexpr unsigned int OutputOnlyFirmware = 0x01;

KVR_ZelNetDevice* buildDiscovered(const KVR_ZelNetBus::DiscoveryEntry& entry, const KVR_HostAddress& mask,
                                  KVR_ZelNetBus* bus) {
  return new KVR_Kelto10ANet(entry.address, mask, bus, entry.record);
}

KVR_ZelNetDevice* buildManual(const KVR_ZelNetManualDeviceReference& reference, KVR_ZelNetBus* bus,
                              const KVR_ZelNetConstant::Record& record) {
  return new KVR_Kelto10ANet(reference, bus, record);
}

const bool g_registered = [] {
  KVR_ZelNetBus::registerNetModel(KVR_ZelNetBus::Kelto10A, &buildDiscovered, &buildManual);
  return true;
}();

}  // namespace

KVR_Kelto10ANet::KVR_Kelto10ANet(const KVR_ZelNetManualDeviceReference& reference, KVR_ZelNetBus* bus,
                                 const Record& record)
    : KVR_Object("KVR_Kelto10A"),
      KVR_CsaForCsaDevices(this),
      KVR_ZelRtc(this),
      KVR_WifiInterface(this),
      KVR_NetModel(KeyHolder, reference, bus) {
  updateFromDeviceRecord(record);
}

KVR_Kelto10ANet::KVR_Kelto10ANet(const KVR_HostAddress& sender, const KVR_HostAddress& networkMask, KVR_ZelNetBus* bus,
                                 const Record& record)
    : KVR_Object("KVR_Kelto10A"),
      KVR_CsaForCsaDevices(this),
      KVR_ZelRtc(this),
      KVR_WifiInterface(this),
      KVR_NetModel(KeyHolder, sender, networkMask, bus, record) {
  updateFromDeviceRecord(record);
}

KVR_Kelto10ANet::~KVR_Kelto10ANet() = default;

uint32_t KVR_Kelto10ANet::getAliveRequestSize() const {
  auto* self = const_cast<KVR_Kelto10ANet*>(this);
  return self->getDeviceFirmwareVersion() >= NetworkFirmware ? 44 : 42;
}

std::string KVR_Kelto10ANet::getDefaultPassword() {
  if (getSerialNumber() < OwnPasswordSerial) return KVR_WifiInterface::getDefaultPassword();
  std::string password;
  KVR_DefaultPasswords::require(KVR_DefaultPasswords::Kelto10AWifi, password);
  return password;
}

bool KVR_Kelto10ANet::sendEvent(const std::string&, const EventType&, bool) {
  return KVR_FAIL(KVR_Error_NotSupported, "");
}

bool KVR_Kelto10ANet::pUniverseStartsAsOutput() const {
  return const_cast<KVR_Kelto10ANet*>(this)->getDeviceFirmwareVersion() <= OutputOnlyFirmware;
}

bool KVR_Kelto10ANet::pInputSupported() const {
  return const_cast<KVR_Kelto10ANet*>(this)->getDeviceFirmwareVersion() >= InputFirmware;
}

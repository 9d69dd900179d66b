#include "kavrone/zel/models/kelto9/KVR_Kelto9.h"

#include "kavrone/zel/common/KVR_UsbModel.h"
#include "zel/common/KVR_Kelto8Block.h"

KVR_Kelto9::KVR_Kelto9(KVR_UsbTransfert* transfer, KVR_ZelUsbBus* bus)
    : KVR_Object("KVR_Kelto9"), KVR_ZelVarlowNxpDevice(transfer, bus) {}

KVR_Kelto9::~KVR_Kelto9() = default;

bool KVR_Kelto9::isInterfaceSupported(KVR_InterfaceType type) const {
  return KVR_FacetLookup<KVR_Kelto9, KVR_ZelVarlowNxpDevice>::supported(*this, kvr_kelto9_facts::LineFacets, type);
}

bool KVR_Kelto9::updateFirmware(KVR_FirmwareChannel channel) {
  // The holder's own error stays the last one when a piece cannot be had.
  if (!getFirmwareImage(channel) || !getFirmwareHeader(channel)) return false;
  return KVR_ZelVarlowNxpDevice::updateFirmware(channel);
}

bool KVR_Kelto9::initialize(bool full) {
  if (!KVR_ZelVarlowNxpDevice::initialize(full)) return false;
  if (!full) return true;
  return setDmxIoMode();
}

KVR_Kelto9::KVR_Kelto9DmxUniverse::KVR_Kelto9DmxUniverse(KVR_Kelto9* owner,
                                                         const KVR_DmxUniverseConfiguration* configuration)
    : KVR_Object("KVR_Kelto9DmxUniverse"),
      KVR_ZelVarlowNxpDmxUniverse(0, owner, configuration, OutEndpoint, InEndpoint, false),
      m_owner(owner) {}

KVR_Kelto9::KVR_Kelto9DmxUniverse::~KVR_Kelto9DmxUniverse() = default;

bool KVR_Kelto9::KVR_Kelto9DmxUniverse::isIoModeSupported(KVR_IoMode mode) const {
  if (mode == IoMode_EventInput && m_owner->getDeviceFirmwareDate() < EventInputFirmwareDate) return false;
  return KVR_ZelVarlowNxpDmxUniverse::isIoModeSupported(mode);
}

void KVR_Kelto9::pPutUniverseTimings(uint8_t* block, unsigned int index, const unsigned short* timings) {
  kvr_kelto8_block::putTimings(block, index, timings);
}

#include "kavrone/zel/models/kelto6/KVR_Kelto6.h"

#include "kavrone/runtime/KVR_MutexLocker.h"
#include "runtime/KVR_Fail.h"
#include "zel/models/kelto5/KVR_LegacyUsbParts.h"

namespace {

constexpr uint32_t RequestTimeoutMs = 1000;

}  // namespace

KVR_Kelto6::KVR_Kelto6(KVR_UsbTransfert* transfer, KVR_ZelUsbBus* bus)
    : KVR_ZelLegacyUsbDevice(transfer, bus, "B2.svg") {}

KVR_Kelto6::~KVR_Kelto6() = default;

bool KVR_Kelto6::readInfoBlock(uint32_t code, uint32_t length, uint8_t* buffer) {
  KVR_MutexLocker locker(static_cast<KVR_Mutex*>(this));
  uint8_t request = 0;
  if (code == InfoBlockCode) {
    request = RequestInfoBlock;
  } else if (code == ShowBlockCode) {
    request = RequestShowRead;
  } else {
    return KVR_FAIL(KVR_Error_OutOfBounds, "[KVR_Kelto6] Unknown block code");
  }
  if (length > 0xFFFF || (length > 0 && !buffer)) return KVR_FAIL(KVR_Error_InvalidArgument, "");
  if (!pIsCommunicationOpen()) return KVR_FAIL(KVR_Error_DeviceNotOpened, "");
  uint32_t count = 0;
  if (!getUsbTransfert()->readVendorRequest(request, 0, 0, buffer, length, &count, RequestTimeoutMs)) return false;
  if (count != length) return KVR_FAIL(KVR_Error_InternalUsbError, "[KVR_Kelto6] Short block");
  return true;
}

bool KVR_Kelto6::updateParameters(bool) {
  KVR_MutexLocker locker(static_cast<KVR_Mutex*>(this));
  if (pParametersLoaded()) return true;
  if (!pIsCommunicationOpen()) return KVR_FAIL(KVR_Error_DeviceNotOpened, "");
  uint8_t block[InfoBlockLength] = {};
  if (!readInfoBlock(InfoBlockCode, InfoBlockLength, block)) return false;
  // The device has no name: empty records, then the block's serial number.
  const uint8_t header[SettingsHeaderSize] = {};
  pTakeSettingsHeader(header);
  const uint8_t* serial = block + SerialOffsetInInfo;
  pSetSerialNumber(static_cast<uint32_t>(serial[0]) << 24 | static_cast<uint32_t>(serial[1]) << 16 |
                   static_cast<uint32_t>(serial[2]) << 8 | serial[3]);
  pSetParametersLoaded();
  return true;
}

// Universe.

KVR_Kelto6::KVR_Kelto6DmxUniverse::KVR_Kelto6DmxUniverse(KVR_Kelto6* owner,
                                                         const KVR_DmxUniverseConfiguration& configuration,
                                                         unsigned int frameSize)
    : KVR_Object("KVR_Kelto6"), KVR_LegacyDmxUniverse(owner, configuration, 0, frameSize), m_owner(owner) {}

KVR_Kelto6::KVR_Kelto6DmxUniverse::~KVR_Kelto6DmxUniverse() = default;

bool KVR_Kelto6::KVR_Kelto6DmxUniverse::pWriteDmx(const KVR_DmxSecuredBuffer&, unsigned int) {
  return pWriteThroughSender(0x02, "[KVR_Kelto6::KVR_Kelto6DmxUniverse::sendDmx]syncBulkTransfer failed", true);
}

bool KVR_Kelto6::KVR_Kelto6DmxUniverse::receiveDmx(KVR_DmxSecuredBuffer&) {
  return KVR_FAIL(KVR_Error_NotSupported, "The generation has no DMX input");
}

bool KVR_Kelto6::KVR_Kelto6DmxUniverse::setIoMode(KVR_IoMode mode) {
  KVR_MutexLocker locker(static_cast<KVR_Mutex*>(m_owner));
  if (!m_owner->pAskBusForDevice(false)) return false;
  if (m_owner->getDmxIoMode() != 2) return KVR_FAIL(KVR_Error_UsageError, "The device is not in DMX mode 2");
  if (mode == getIoMode()) return true;
  if (!isIoModeSupported(mode)) return KVR_FAIL(KVR_Error_NotSupported, "The universe does not have that mode");
  return KVR_DmxUniverse::setIoMode(mode);
}

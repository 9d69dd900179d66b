#include "kavrone/zel/models/kelto6/KVR_Kelto6.h"

#include "kavrone/runtime/KVR_MutexLocker.h"
#include "kavrone/zel/resources/KVR_Ressources.h"
#include "runtime/KVR_Fail.h"
#include "zel/models/kelto5/KVR_LegacyUsbParts.h"

namespace {

constexpr uint32_t RequestTimeoutMs = 1000;

}  // namespace

KVR_Kelto6::KVR_Kelto6(KVR_UsbTransfert* transfer, KVR_ZelUsbBus* bus) : KVR_ZelUsbDevice(transfer, bus) {}

KVR_Kelto6::~KVR_Kelto6() = default;

bool KVR_Kelto6::isInterfaceSupported(KVR_InterfaceType type) const {
  if (type == KVR_InterfaceType_DmxIo) return isOpen();
  if (type == KVR_InterfaceType_ZelSettings) return false;
  return KVR_ZelUsbDevice::isInterfaceSupported(type);
}

KVR_Interface* KVR_Kelto6::getInterface(KVR_InterfaceType type) {
  if (type == KVR_InterfaceType_DmxIo) return static_cast<KVR_DmxIoInterface*>(this);
  if (type == KVR_InterfaceType_ZelSettings) {
    KVR_SET_ERROR(KVR_Error_NotSupported, "");
    return nullptr;
  }
  return KVR_ZelUsbDevice::getInterface(type);
}

std::string KVR_Kelto6::getSVG() const {
  KVR_MutexLocker locker(m_svgLock);
  if (!m_svgRead) {
    m_svg = KVR_Ressources::getInstance()->getDeviceSvg("images.xrc", "B2.svg");
    m_svgRead = true;
  }
  return m_svg;
}

void KVR_Kelto6::setDeviceState(KVR_DeviceState state, KVR_ErrorCode error) {
  KVR_MutexLocker locker(static_cast<KVR_Mutex*>(this));
  // The next opening may meet another device behind the pipe.
  if (state == KVR_DeviceState_Closed || state == KVR_DeviceState_Error || state == KVR_DeviceState_ErrorDisconnected) {
    m_parametersLoaded = false;
  }
  KVR_ZelUsbDevice::setDeviceState(state, error);
}

const uint8_t* KVR_Kelto6::getFirmwareImage(KVR_FirmwareChannel) {
  KVR_SET_ERROR(KVR_Error_NotSupported, "The generation carries no firmware image");
  return nullptr;
}

unsigned int KVR_Kelto6::getDeviceFirmwareVersion() {
  return kvrLegacyDecimalToBcd(KVR_ZelUsbDevice::getDeviceFirmwareVersion());
}

unsigned long long KVR_Kelto6::pGetLibraryFirmareDate(KVR_FirmwareChannel) const {
  KVR_SET_ERROR(KVR_Error_NotSupported, "");
  return 0;
}

bool KVR_Kelto6::updateFirmware(KVR_FirmwareChannel) {
  return KVR_FAIL(KVR_Error_NotSupported, "The generation has no firmware update");
}

bool KVR_Kelto6::storeSettings(bool) {
  return KVR_FAIL(KVR_Error_NotSupported, "The generation has no settings block");
}

bool KVR_Kelto6::restoreDefaultSettings(bool) {
  return KVR_FAIL(KVR_Error_NotSupported, "The generation has no settings block");
}

bool KVR_Kelto6::readConfigurationBlock(std::vector<unsigned char>&) {
  return KVR_FAIL(KVR_Error_NotSupported, "The generation has no settings block");
}

bool KVR_Kelto6::readHardwareUid(uint8_t*) {
  return KVR_FAIL(KVR_Error_NotSupported, "The generation has no hardware id");
}

bool KVR_Kelto6::setUniverseTimings(unsigned int, const unsigned short*) {
  return KVR_FAIL(KVR_Error_NotSupported, "The generation has no DMX timings");
}

bool KVR_Kelto6::initialize(bool full) {
  KVR_MutexLocker locker(static_cast<KVR_Mutex*>(this));
  if (!KVR_ZelUsbDevice::initialize(full)) return false;
  if (!full) return true;
  return setDmxIoMode();
}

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
  if (m_parametersLoaded) return true;
  if (!pIsCommunicationOpen()) return KVR_FAIL(KVR_Error_DeviceNotOpened, "");
  uint8_t block[InfoBlockLength] = {};
  if (!readInfoBlock(InfoBlockCode, InfoBlockLength, block)) return false;
  // The device has no name: empty records, then the block's serial number.
  const uint8_t header[SettingsHeaderSize] = {};
  pTakeSettingsHeader(header);
  const uint8_t* serial = block + SerialOffsetInInfo;
  pSetSerialNumber(static_cast<uint32_t>(serial[0]) << 24 | static_cast<uint32_t>(serial[1]) << 16 |
                   static_cast<uint32_t>(serial[2]) << 8 | serial[3]);
  m_parametersLoaded = true;
  pSetSettingsSynchronized(true);
  return true;
}

// Universe.

KVR_Kelto6::KVR_Kelto6DmxUniverse::KVR_Kelto6DmxUniverse(KVR_Kelto6* owner,
                                                         const KVR_DmxUniverseConfiguration& configuration,
                                                         unsigned int frameSize)
    : KVR_Object("KVR_Kelto6"),
      KVR_DmxUniverse(configuration, owner, 0, false),
      m_owner(owner),
      m_sender(new KVR_LegacyFrameSender(frameSize)) {}

KVR_Kelto6::KVR_Kelto6DmxUniverse::~KVR_Kelto6DmxUniverse() = default;

bool KVR_Kelto6::KVR_Kelto6DmxUniverse::sendDmx(const KVR_DmxSecuredBuffer& frame) {
  KVR_MutexLocker locker(static_cast<KVR_Mutex*>(m_owner));
  if (!m_owner->pAskBusForDevice(false)) return false;
  return m_sender->send(*m_owner, *this, frame, 0x02,
                        "[KVR_Kelto6::KVR_Kelto6DmxUniverse::sendDmx]syncBulkTransfer failed", true, m_framesCount);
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

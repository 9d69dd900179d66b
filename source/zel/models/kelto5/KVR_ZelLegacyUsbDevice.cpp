#include "kavrone/zel/models/kelto5/KVR_ZelLegacyUsbDevice.h"

#include "kavrone/runtime/KVR_MutexLocker.h"
#include "kavrone/zel/resources/KVR_Ressources.h"
#include "runtime/KVR_Fail.h"
#include "zel/models/kelto5/KVR_LegacyUsbParts.h"

KVR_ZelLegacyUsbDevice::KVR_ZelLegacyUsbDevice(KVR_UsbTransfert* transfer, KVR_ZelUsbBus* bus, const char* svgItem)
    : KVR_ZelUsbDevice(transfer, bus), m_svgItem(svgItem) {}

KVR_ZelLegacyUsbDevice::~KVR_ZelLegacyUsbDevice() = default;

bool KVR_ZelLegacyUsbDevice::isInterfaceSupported(KVR_InterfaceType type) const {
  if (type == KVR_InterfaceType_DmxIo) return isOpen();
  if (type == KVR_InterfaceType_ZelSettings) return false;
  return KVR_ZelUsbDevice::isInterfaceSupported(type);
}

KVR_Interface* KVR_ZelLegacyUsbDevice::getInterface(KVR_InterfaceType type) {
  if (type == KVR_InterfaceType_DmxIo) return static_cast<KVR_DmxIoInterface*>(this);
  if (type == KVR_InterfaceType_ZelSettings) {
    KVR_SET_ERROR(KVR_Error_NotSupported, "");
    return nullptr;
  }
  return KVR_ZelUsbDevice::getInterface(type);
}

std::string KVR_ZelLegacyUsbDevice::getSVG() const {
  KVR_MutexLocker locker(m_svgLock);
  if (!m_svgRead) {
    m_svg = KVR_Ressources::getInstance()->getDeviceSvg("images.xrc", m_svgItem);
    m_svgRead = true;
  }
  return m_svg;
}

void KVR_ZelLegacyUsbDevice::setDeviceState(KVR_DeviceState state, KVR_ErrorCode error) {
  KVR_MutexLocker locker(static_cast<KVR_Mutex*>(this));
  // The next opening may meet another device behind the pipe.
  if (state == KVR_DeviceState_Closed || state == KVR_DeviceState_Error || state == KVR_DeviceState_ErrorDisconnected) {
    m_parametersLoaded = false;
  }
  KVR_ZelUsbDevice::setDeviceState(state, error);
}

const uint8_t* KVR_ZelLegacyUsbDevice::getFirmwareImage(KVR_FirmwareChannel) {
  KVR_SET_ERROR(KVR_Error_NotSupported, "The device carries no firmware image");
  return nullptr;
}

unsigned int KVR_ZelLegacyUsbDevice::getDeviceFirmwareVersion() {
  return kvrLegacyDecimalToBcd(KVR_ZelUsbDevice::getDeviceFirmwareVersion());
}

unsigned long long KVR_ZelLegacyUsbDevice::pGetLibraryFirmareDate(KVR_FirmwareChannel) const {
  KVR_SET_ERROR(KVR_Error_NotSupported, "");
  return 0;
}

bool KVR_ZelLegacyUsbDevice::updateFirmware(KVR_FirmwareChannel) {
  return KVR_FAIL(KVR_Error_NotSupported, "The device has no firmware update");
}

bool KVR_ZelLegacyUsbDevice::storeSettings(bool) {
  return KVR_FAIL(KVR_Error_NotSupported, "The device has no settings block");
}

bool KVR_ZelLegacyUsbDevice::restoreDefaultSettings(bool) {
  return KVR_FAIL(KVR_Error_NotSupported, "The device has no settings block");
}

bool KVR_ZelLegacyUsbDevice::readConfigurationBlock(std::vector<unsigned char>&) {
  return KVR_FAIL(KVR_Error_NotSupported, "The device has no settings block");
}

bool KVR_ZelLegacyUsbDevice::readHardwareUid(uint8_t*) {
  return KVR_FAIL(KVR_Error_NotSupported, "The device has no hardware id");
}

bool KVR_ZelLegacyUsbDevice::setUniverseTimings(unsigned int, const unsigned short*) {
  return KVR_FAIL(KVR_Error_NotSupported, "The device has no DMX timings");
}

bool KVR_ZelLegacyUsbDevice::initialize(bool full) {
  KVR_MutexLocker locker(static_cast<KVR_Mutex*>(this));
  if (!KVR_ZelUsbDevice::initialize(full)) return false;
  if (!full) return true;
  return setDmxIoMode();
}

KVR_LegacyDmxUniverse::KVR_LegacyDmxUniverse(KVR_ZelLegacyUsbDevice* owner,
                                             const KVR_DmxUniverseConfiguration& configuration, uint16_t number,
                                             unsigned int frameSize)
    : KVR_Object("KVR_LegacyDmxUniverse"),
      KVR_DmxUniverse(configuration, owner, number, false),
      m_device(owner),
      m_sender(new KVR_LegacyFrameSender(frameSize)) {}

KVR_LegacyDmxUniverse::~KVR_LegacyDmxUniverse() = default;

bool KVR_LegacyDmxUniverse::pCanCarryDmx() {
  return m_device->pAskBusForDevice(false);
}

bool KVR_LegacyDmxUniverse::pSkipForPacing() {
  return m_sender->skipForPacing();
}

bool KVR_LegacyDmxUniverse::pCheckSendPath() {
  return m_sender->checkPath(*m_device, *this);
}

bool KVR_LegacyDmxUniverse::pBuildDmx(const KVR_DmxSecuredBuffer& frame, unsigned int count) {
  return m_sender->build(frame, count);
}

bool KVR_LegacyDmxUniverse::pWriteThroughSender(uint8_t endpoint, const char* logLine, bool clearAfter) {
  return m_sender->write(*m_device, endpoint, logLine, clearAfter);
}

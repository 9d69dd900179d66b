#include "kavrone/zel/usb/KVR_ZelUsbIoDiskInterface.h"

#include <algorithm>

#include "KVR_UsbFacetRequests.h"
#include "kavrone/runtime/KVR_MutexLocker.h"
#include "kavrone/storage/KVR_ZelFatFsFileManagerInterface.h"
#include "kavrone/zel/usb/KVR_ZelUsbDevice.h"

namespace {

constexpr KVR_DiskStatusFlags Unreachable = KVR_DiskStatus_NotInitialised | KVR_DiskStatus_NoMedium;
constexpr uint16_t HeaderStage = 0;
constexpr uint16_t DataStage = 1;

}  // namespace

KVR_ZelUsbIoDiskInterface::KVR_ZelUsbIoDiskInterface(KVR_ZelUsbDevice* device) : m_device(device) {}

KVR_ZelUsbIoDiskInterface::~KVR_ZelUsbIoDiskInterface() = default;

KVR_DiskStatusFlags KVR_ZelUsbIoDiskInterface::pStatusRequest(uint8_t request) {
  KVR_MutexLocker locker(static_cast<KVR_Mutex*>(m_device));
  if (!m_device->pAskBusForDevice(false)) return Unreachable;
  uint8_t status = 0;
  if (!kvrusbfacet::requestIn(m_device, request, 0, 0, &status, 1, KVR_ZelUsbConstantes::ShortTimeoutMs)) {
    m_device->pHandleUsbError(kvrusbfacet::LastErrorOfThread, false);
    return Unreachable;
  }
  return status;
}

KVR_DiskStatusFlags KVR_ZelUsbIoDiskInterface::initialize() {
  return pStatusRequest(KVR_ZelUsbConstantes::RequestStorageInit);
}

KVR_DiskStatusFlags KVR_ZelUsbIoDiskInterface::status() {
  return pStatusRequest(KVR_ZelUsbConstantes::RequestStorageStatus);
}

KVR_DiskResult KVR_ZelUsbIoDiskInterface::pFailure() {
  m_device->pHandleUsbError(kvrusbfacet::LastErrorOfThread, false);
  uint32_t code = 0;
  if (!m_device->getLastDeviceError(code)) return KVR_DiskResult_Error;
  if (code >= KVR_Error_FatDiskError && code <= KVR_Error_FatInvalidParameter) {
    return static_cast<KVR_DiskResult>(code - KVR_Error_FatDiskError) + KVR_DiskResult_Error;
  }
  if (code == KVR_Error_NoSdCard) return KVR_DiskResult_NotReady;
  return KVR_DiskResult_Error;
}

KVR_DiskResult KVR_ZelUsbIoDiskInterface::ioctl(uint8_t command, void* buffer) {
  KVR_MutexLocker locker(static_cast<KVR_Mutex*>(m_device));
  if (!m_device->pAskBusForDevice(false)) return KVR_DiskResult_Error;
  uint8_t answer[4] = {};
  if (!kvrusbfacet::requestIn(m_device, KVR_ZelUsbConstantes::RequestStorageControl, command, 0, answer, sizeof answer,
                              KVR_ZelUsbConstantes::ShortTimeoutMs)) {
    return pFailure();
  }
  if (buffer) *static_cast<uint32_t*>(buffer) = kvrusbfacet::readLe32(answer);
  return KVR_DiskResult_Ok;
}

KVR_DiskResult KVR_ZelUsbIoDiskInterface::writeSectors(const uint8_t* buffer, uint32_t sector, uint32_t count) {
  KVR_MutexLocker locker(static_cast<KVR_Mutex*>(m_device));
  if (!m_device->pAskBusForDevice(false)) return KVR_DiskResult_Error;
  if (count > 0 && !buffer) return KVR_DiskResult_InvalidParameter;
  for (uint32_t done = 0; done < count;) {
    const uint32_t part = std::min(count - done, MaxSectorsPerWrite);
    uint8_t header[8];
    kvrusbfacet::putLe32(header, sector + done);
    kvrusbfacet::putLe32(header + 4, part);
    if (!kvrusbfacet::requestOut(m_device, KVR_ZelUsbConstantes::RequestWriteSectors, HeaderStage, 0, header,
                                 sizeof header, KVR_ZelUsbConstantes::ShortTimeoutMs) ||
        !kvrusbfacet::requestOut(m_device, KVR_ZelUsbConstantes::RequestWriteSectors, DataStage, 0,
                                 buffer + size_t(done) * SectorBytes, part * SectorBytes,
                                 KVR_ZelUsbConstantes::ShortTimeoutMs)) {
      return pFailure();
    }
    done += part;
  }
  return KVR_DiskResult_Ok;
}

KVR_DiskResult KVR_ZelUsbIoDiskInterface::readSectors(uint8_t* buffer, uint32_t sector, uint32_t count) {
  KVR_MutexLocker locker(static_cast<KVR_Mutex*>(m_device));
  if (!m_device->pAskBusForDevice(false)) return KVR_DiskResult_Error;
  if (count > 0 && !buffer) return KVR_DiskResult_InvalidParameter;
  uint8_t data[SectorBytes];
  for (uint32_t k = 0; k < count; ++k) {
    uint8_t header[8];
    kvrusbfacet::putLe32(header, sector + k);
    kvrusbfacet::putLe32(header + 4, 1);
    std::fill(std::begin(data), std::end(data), 0);
    if (!kvrusbfacet::requestOut(m_device, KVR_ZelUsbConstantes::RequestReadSector, HeaderStage, 0, header,
                                 sizeof header, KVR_ZelUsbConstantes::ShortTimeoutMs) ||
        !kvrusbfacet::bulkIn(m_device, SectorEndpoint, data, SectorBytes, KVR_ZelUsbConstantes::ShortTimeoutMs)) {
      return pFailure();
    }
    std::copy(std::begin(data), std::end(data), buffer + size_t(k) * SectorBytes);
  }
  return KVR_DiskResult_Ok;
}

// The FAT file manager over the sectors of a USB device.
KVR_ZelFatFsFileManagerInterface::KVR_ZelFatFsFileManagerInterface(KVR_ZelUsbDevice* owner)
    : KVR_ZelFatFsFileManagerInterface(owner, new KVR_ZelUsbIoDiskInterface(owner), Type_FatFs) {}

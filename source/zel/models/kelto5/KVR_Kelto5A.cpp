#include "kavrone/zel/models/kelto5/KVR_Kelto5A.h"

#include <algorithm>

#include "kavrone/runtime/KVR_MutexLocker.h"
#include "kavrone/zel/common/KVR_UsbModelPattern.h"
#include "kavrone/zel/usb/KVR_ZelUsbBus.h"
#include "runtime/KVR_Fail.h"

namespace {

const auto g_registration = KVR_UsbModelRegistration::of<KVR_Kelto5A>();

// The probe compares these many bytes at the start of memory and at 64 KB.
constexpr uint32_t ProbeLength = 10;
constexpr uint32_t SecondHalf = 0x10000;
// The image's size byte: the image holds (byte + 1) kilobytes.
constexpr uint32_t SizeByteOffset = 4;
constexpr uint32_t ImageUnit = 1024;

}  // namespace

KVR_Kelto5A::KVR_Kelto5A(KVR_UsbTransfert* transfer, KVR_ZelUsbBus* bus)
    : KVR_Object("KVR_Kelto5A"), KVR_UsbModel(transfer, bus), m_standAlone(new KVR_Kelto5AStandAlone(this)) {
  (void)g_registration;
}

KVR_Kelto5A::~KVR_Kelto5A() = default;

KVR_Interface* KVR_Kelto5A::computedStandAloneFacet() {
  return static_cast<KVR_DmxComputedStandAloneInterface*>(m_standAlone.get());
}

bool KVR_Kelto5A::pLoadModelParameters() {
  // Word address 0 is where the 16-bit addressing of 0x20000 lands: the
  // start of memory is compared with the bytes at 64 KB.
  uint8_t start[ProbeLength] = {};
  uint8_t half[ProbeLength] = {};
  uint64_t size = 0;
  if (readMemory(0, ProbeLength, start) && readMemory(SecondHalf, ProbeLength, half)) {
    size = std::equal(start, start + ProbeLength, half) ? MirroredShowSize : FullShowSize;
  }
  m_showMemorySize = size;
  return true;
}

KVR_Kelto5A::KVR_Kelto5AStandAlone::KVR_Kelto5AStandAlone(KVR_Kelto5A* device)
    : KVR_Object("KVR_Kelto5A"), KVR_CsaForCsaDevices(device), KVR_UsbCsaDevice(device), m_kelto(device) {}

uint64_t KVR_Kelto5A::KVR_Kelto5AStandAlone::readShowMemorySize() {
  if (!m_kelto->updateParameters(true)) return 0;
  const uint64_t size = m_kelto->getShowMemorySizeFound();
  if (size == 0) {
    KVR_SET_ERROR(KVR_Error_DeviceMemorySizeNull, "");
    return 0;
  }
  return size;
}

bool KVR_Kelto5A::KVR_Kelto5AStandAlone::writeBinaryShow(const std::vector<unsigned char>& image) {
  KVR_MutexLocker locker(static_cast<KVR_Mutex*>(m_kelto));
  if (!m_kelto->pAskBusForDevice(false)) return false;
  const uint64_t size = readShowMemorySize();
  if (size == 0 && !image.empty()) return false;
  if (image.size() > size) return KVR_FAIL(KVR_Error_ShowTooBig, "The show is larger than the device memory");
  return m_kelto->writeMemory(ShowAddress, static_cast<uint32_t>(image.size()), image.data());
}

bool KVR_Kelto5A::KVR_Kelto5AStandAlone::readBinaryShow(std::vector<unsigned char>& image) {
  if (!m_kelto->pAskBusForDevice(false)) return false;
  uint8_t sizeByte = 0;
  if (!m_kelto->readMemory(ShowAddress + SizeByteOffset, 1, &sizeByte)) return false;
  const uint32_t length = (sizeByte + 1u) * ImageUnit;
  // An erased memory (0xFF) would ask for 256 KB, past the memory.
  const uint64_t size = readShowMemorySize();
  if (size == 0) return false;
  if (length > size) {
    return KVR_FAIL(KVR_Error_ShowLoadFailed, "The stored show is larger than the device memory");
  }
  image.resize(length);
  return m_kelto->readMemory(ShowAddress, length, image.data());
}

bool KVR_Kelto5A::KVR_Kelto5AStandAlone::readBinaryShowPart(uint64_t, uint8_t*, uint32_t) {
  return KVR_FAIL(KVR_Error_NotSupported, "The device reads its show only whole");
}

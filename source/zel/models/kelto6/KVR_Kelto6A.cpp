#include "kavrone/zel/models/kelto6/KVR_Kelto6A.h"

#include <algorithm>
#include <new>

#include "kavrone/runtime/KVR_MutexLocker.h"
#include "kavrone/zel/common/KVR_UsbModelPattern.h"
#include "kavrone/zel/usb/KVR_ZelUsbBus.h"
#include "runtime/KVR_Clock.h"
#include "runtime/KVR_Fail.h"

namespace {

const auto g_registration = KVR_UsbModelRegistration::of<KVR_Kelto6A>();

// The USB error handler's "take the calling thread's last error".
constexpr uint32_t LastErrorOfThread = 0xFFFFFFFF;
constexpr uint32_t FlashTimeoutMs = 1000;
constexpr uint8_t ShowEndpoint = 0x02;

}  // namespace

KVR_Kelto6A::KVR_Kelto6A(KVR_UsbTransfert* transfer, KVR_ZelUsbBus* bus)
    : KVR_Object("KVR_Kelto6A"), KVR_UsbModel(transfer, bus), m_standAlone(new KVR_Kelto6AStandAlone(this)) {
  (void)g_registration;
}

KVR_Kelto6A::~KVR_Kelto6A() = default;

KVR_DmxUniverse* KVR_Kelto6A::pCreateDmxUniverse(unsigned int index) {
  if (index != 0) {
    KVR_SET_ERROR(KVR_Error_UsageError, "The device has universe 0 only");
    return nullptr;
  }
  auto* universe = new (std::nothrow) KVR_Kelto6ADmxUniverse(this);
  if (!universe) KVR_SET_ERROR(KVR_Error_OutOfMemory, "");
  return universe;
}

KVR_Interface* KVR_Kelto6A::computedStandAloneFacet() {
  return static_cast<KVR_DmxComputedStandAloneInterface*>(m_standAlone.get());
}

KVR_Kelto6A::KVR_Kelto6ADmxUniverse::KVR_Kelto6ADmxUniverse(KVR_Kelto6A* owner)
    : KVR_Object("KVR_Kelto6A::KVR_Kelto6ADmxUniverse"),
      KVR_Kelto6DmxUniverse(owner, KVR_DmxUniverseConfiguration(128, false, true, false), 128) {}

KVR_Kelto6A::KVR_Kelto6AStandAlone::KVR_Kelto6AStandAlone(KVR_Kelto6A* device)
    : KVR_Object("KVR_Kelto6A"), KVR_CsaForCsaDevices(device), KVR_UsbCsaDevice(device), m_kelto(device) {}

bool KVR_Kelto6A::KVR_Kelto6AStandAlone::writeBinaryShow(const std::vector<unsigned char>& image) {
  KVR_MutexLocker locker(static_cast<KVR_Mutex*>(m_kelto));
  if (!m_kelto->pAskBusForDevice(false)) return false;
  if (image.size() > FlashSize) return KVR_FAIL(KVR_Error_ShowTooBig, "The show is larger than the flash");
  const KVR_WString text("Writing Flash");
  pCallProgressListeners1(m_kelto, 0, 0, text);
  KVR_UsbTransfert* transfer = m_kelto->getUsbTransfert();
  uint32_t count = 0;
  if (!transfer->writeControlTransfert(RequestFlashErase, 0, 0, nullptr, 0, &count, FlashTimeoutMs)) {
    m_kelto->pHandleUsbError(LastErrorOfThread, false);
    return false;
  }
  std::vector<uint8_t> flash(FlashSize, 0);
  std::copy(image.begin(), image.end(), flash.begin());
  const uint32_t packets = FlashSize / PacketSize;
  for (uint32_t packet = 0; packet < packets; ++packet) {
    pCallProgressListeners1(m_kelto, packet, packets, text);
    if (!transfer->bulkTransfer(ShowEndpoint, flash.data() + packet * PacketSize, PacketSize, &count, FlashTimeoutMs)) {
      m_kelto->pHandleUsbError(LastErrorOfThread, false);
      return false;
    }
    KVR_Clock::current().sleepMilliSeconds(PacketPauseMs);
  }
  return true;
}

bool KVR_Kelto6A::KVR_Kelto6AStandAlone::readBinaryShow(std::vector<unsigned char>& image) {
  KVR_MutexLocker locker(static_cast<KVR_Mutex*>(m_kelto));
  if (!m_kelto->pAskBusForDevice(false)) return false;
  std::vector<unsigned char> flash(FlashSize);
  if (!m_kelto->readInfoBlock(ShowBlockCode, FlashSize, flash.data())) {
    m_kelto->pHandleUsbError(LastErrorOfThread, false);
    return false;
  }
  image = std::move(flash);
  return true;
}

bool KVR_Kelto6A::KVR_Kelto6AStandAlone::readBinaryShowPart(uint64_t, uint8_t*, uint32_t) {
  return KVR_FAIL(KVR_Error_NotSupported, "The device reads its show only whole");
}

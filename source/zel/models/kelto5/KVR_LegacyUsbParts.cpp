#include "zel/models/kelto5/KVR_LegacyUsbParts.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "kavrone/zel/usb/KVR_ZelUsbDevice.h"
#include "runtime/KVR_Clock.h"
#include "runtime/KVR_Fail.h"

namespace {

// The USB error handler's "take the calling thread's last error".
constexpr uint32_t LastErrorOfThread = 0xFFFFFFFF;

}  // namespace

bool KVR_LegacyFrameSender::skipForPacing() {
  const uint64_t now = KVR_Clock::current().getElapsedMilliSeconds();
  if (m_sentOnce && now - m_lastSendMs < FramePeriodMs) {
    KVR_SET_ERROR(KVR_Error_TryAgain, "");
    return true;
  }
  m_sentOnce = true;
  m_lastSendMs = now;
  return false;
}

bool KVR_LegacyFrameSender::checkPath(KVR_ZelUsbDevice& device, KVR_DmxUniverse& universe) {
  if (device.getDmxIoMode() != 2) return KVR_FAIL(KVR_Error_UsageError, "The device is not in DMX mode 2");
  if (universe.getIoMode() != KVR_DmxUniverse::IoMode_Output) {
    return KVR_FAIL(KVR_Error_UsageError, "The universe is not in Output");
  }
  return true;
}

bool KVR_LegacyFrameSender::build(const KVR_DmxSecuredBuffer& frame, unsigned int count) {
  if (!m_packet) {
    m_packet.reset(new (std::nothrow) uint8_t[m_frameSize]);
    if (!m_packet) return KVR_FAIL(KVR_Error_OutOfMemory, "");
  }
  std::memset(m_packet.get(), 0, m_frameSize);
  frame.copyTo(m_packet.get(), std::min(count, m_frameSize));
  return true;
}

bool KVR_LegacyFrameSender::write(KVR_ZelUsbDevice& device, uint8_t endpoint, const char* logLine, bool clearAfter) {
  uint32_t transferred = 0;
  KVR_UsbTransfert* transfer = device.getUsbTransfert();
  const bool sent =
      transfer && transfer->bulkTransfer(endpoint, m_packet.get(), m_frameSize, &transferred, SendTimeoutMs);
  if (!transfer) KVR_SET_ERROR(KVR_Error_NoUsbTransferMethod, "");
  if (clearAfter) std::memset(m_packet.get(), 0, m_frameSize);
  if (!sent) {
    device.logErrorLine(logLine);
    device.pHandleUsbError(LastErrorOfThread, false);
  }
  return sent;
}

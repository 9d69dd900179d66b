#include "kavrone/zel/usb/KVR_UsbIoPortDevice.h"

#include "kavrone/runtime/KVR_MutexLocker.h"
#include "kavrone/zel/usb/KVR_ZelUsbDevice.h"
#include "runtime/KVR_Clock.h"
#include "runtime/KVR_Fail.h"

namespace {
// Tells the USB error handler to take the calling thread's last error.
constexpr uint32_t LastErrorOfThread = 0xFFFFFFFF;
}  // namespace

template <uint32_t StateBytes>
KVR_UsbIoPortDevice<StateBytes>::KVR_UsbIoPortDevice(KVR_ZelUsbDevice* device, uint32_t refreshPeriodMs)
    : m_device(device), m_refreshPeriodMs(refreshPeriodMs) {}

template <uint32_t StateBytes>
KVR_UsbIoPortDevice<StateBytes>::~KVR_UsbIoPortDevice() = default;

template <uint32_t StateBytes>
bool KVR_UsbIoPortDevice<StateBytes>::refreshIoPorts() {
  KVR_MutexLocker locker(static_cast<KVR_Mutex*>(static_cast<KVR_Device*>(m_device)));
  const uint64_t now = KVR_Clock::current().getElapsedMilliSeconds();
  if (m_everRead && now - m_lastReadMs < m_refreshPeriodMs) {
    m_freshRead = false;
    return true;
  }
  if (!m_device->pAskBusForDevice(false)) return false;
  KVR_UsbTransfert* transfer = m_device->getUsbTransfert();
  if (!transfer) return KVR_FAIL(KVR_Error_NoUsbTransferMethod, "");
  std::array<uint8_t, StateBytes> state{};
  uint32_t count = 0;
  if (!transfer->readVendorRequest(RequestPorts, 0, 0, state.data(), StateBytes, &count, RequestTimeoutMs)) {
    m_device->pHandleUsbError(LastErrorOfThread, false);
    return false;
  }
  if (count != StateBytes) return KVR_FAIL(KVR_Error_InternalUsbError, "[KVR_UsbIoPortDevice] Short port state");
  m_state = state;
  m_everRead = true;
  m_lastReadMs = KVR_Clock::current().getElapsedMilliSeconds();
  m_freshRead = true;
  return true;
}

template <uint32_t StateBytes>
bool KVR_UsbIoPortDevice<StateBytes>::readStateBytes(std::array<uint8_t, StateBytes>& state) {
  if (!refreshIoPorts()) return false;
  KVR_MutexLocker locker(static_cast<KVR_Mutex*>(static_cast<KVR_Device*>(m_device)));
  state = m_state;
  return true;
}

template <uint32_t StateBytes>
bool KVR_UsbIoPortDevice<StateBytes>::getInputStates(uint32_t& states) {
  if (!refreshIoPorts()) return false;
  KVR_MutexLocker locker(static_cast<KVR_Mutex*>(static_cast<KVR_Device*>(m_device)));
  uint32_t value = 0;
  for (uint32_t i = StateBytes - 1; i-- > 0;) value = (value << 8) | static_cast<uint8_t>(~m_state[i]);
  states = value;
  return true;
}

template <uint32_t StateBytes>
bool KVR_UsbIoPortDevice<StateBytes>::getFunctionState(unsigned int index, bool& active) {
  if (index >= 8) return KVR_FAIL(KVR_Error_OutOfBounds, "");
  if (!refreshIoPorts()) return false;
  KVR_MutexLocker locker(static_cast<KVR_Mutex*>(static_cast<KVR_Device*>(m_device)));
  active = ((~m_state[StateBytes - 1] >> index) & 1) != 0;
  return true;
}

template <uint32_t StateBytes>
bool KVR_UsbIoPortDevice<StateBytes>::getIoPeripheralState(unsigned int, bool& present, uint32_t& value) {
  present = false;
  value = 0;
  return KVR_FAIL(KVR_Error_NotSupported, "");
}

template class KVR_UsbIoPortDevice<2>;
template class KVR_UsbIoPortDevice<3>;
template class KVR_UsbIoPortDevice<4>;
template class KVR_UsbIoPortDevice<6>;

/*
 * Answers questions about inputs, functions and the wheel from one cached port state. The state
 * queries first call refreshIoPorts, which sends a vendor request only when the last read is at
 * least RefreshPeriodMs old, and then decode a copy from snapshot. The device mutex covers the
 * request and its timing, while m_stateLock covers just the cached bytes.
 */
#include "kavrone/zel/models/brane4/KVR_Brane4IoPort.h"

#include "kavrone/runtime/KVR_MutexLocker.h"
#include "kavrone/zel/usb/KVR_ZelUsbDevice.h"
#include "runtime/KVR_Clock.h"
#include "runtime/KVR_Fail.h"

namespace {

// Tells the USB error handler to take the calling thread's last error.
constexpr uint32_t LastErrorOfThread = 0xFFFFFFFF;
constexpr uint32_t WheelVersionOffset = 4;

const char* const FunctionNames[KVR_Brane4IoPort::FunctionCount] = {
    "On/Off",  "Scene 1", "Scene 2", "Scene 3", "Scene 4", "Scene 5", "Scene 6",  "Hand",
    "Sat -",   "Sat +",   "Dim -",   "Dim +",   "Wheel 0", "Wheel 1", "Wheel 2",  "Wheel 3",
    "Wheel 4", "Wheel 5", "Wheel 6", "Wheel 7", "Wheel 8", "Wheel 9", "Wheel 10", "Wheel 11"};

// Function bits follow the input byte and are active low. Index 10 is bit 2 of byte 2, and a 0
// there means active. The index must be below FunctionCount.
bool functionBit(const std::array<uint8_t, KVR_Brane4IoPort::StateBytes>& state, unsigned int index) {
  return ((~state[1 + index / 8] >> (index % 8)) & 1) != 0;
}

}  // namespace

KVR_Brane4IoPort::KVR_Brane4IoPort(KVR_ZelUsbDevice* device) : m_device(device) {}

KVR_Brane4IoPort::~KVR_Brane4IoPort() = default;

bool KVR_Brane4IoPort::refreshIoPorts() {
  KVR_MutexLocker locker(static_cast<KVR_Mutex*>(static_cast<KVR_Device*>(m_device)));
  const uint64_t now = KVR_Clock::current().getElapsedMilliSeconds();
  // m_freshRead tells a result served from the cache from one just read, as both return true.
  if (m_everRead && now - m_lastReadMs < RefreshPeriodMs) {
    m_freshRead = false;
    return true;
  }
  if (!m_device->pAskBusForDevice(false)) return false;
  KVR_UsbTransfert* transfer = m_device->getUsbTransfert();
  if (!transfer) return KVR_FAIL(KVR_Error_NoUsbTransferMethod, "");
  // Reading into a local array keeps the previous state intact when the request fails or comes
  // back short.
  std::array<uint8_t, StateBytes> state{};
  uint32_t count = 0;
  if (!transfer->readVendorRequest(RequestPorts, 0, 0, state.data(), StateBytes, &count, RequestTimeoutMs)) {
    m_device->pHandleUsbError(LastErrorOfThread, false);
    return false;
  }
  if (count != StateBytes) return KVR_FAIL(KVR_Error_InternalUsbError, "[KVR_Brane4IoPort] Short port state");
  {
    std::lock_guard<std::mutex> lock(m_stateLock);
    m_state = state;
  }
  m_everRead = true;
  // The clock is read again so that the period counts from the end of the transfer.
  m_lastReadMs = KVR_Clock::current().getElapsedMilliSeconds();
  m_freshRead = true;
  return true;
}

std::array<uint8_t, KVR_Brane4IoPort::StateBytes> KVR_Brane4IoPort::snapshot() const {
  std::lock_guard<std::mutex> lock(m_stateLock);
  return m_state;
}

bool KVR_Brane4IoPort::getInputStates(uint32_t& states) {
  if (!refreshIoPorts()) return false;
  // The complement is computed as an int, so the cast drops the upper bits it sets: 0xFE becomes
  // 0x01.
  states = static_cast<uint8_t>(~snapshot()[0]);
  return true;
}

std::string KVR_Brane4IoPort::getFunctionName(unsigned int index) {
  if (index >= FunctionCount) {
    KVR_SET_ERROR(KVR_Error_OutOfBounds, "");
    return std::string();
  }
  return FunctionNames[index];
}

bool KVR_Brane4IoPort::getFunctionState(unsigned int index, bool& active) {
  if (index >= FunctionCount) return KVR_FAIL(KVR_Error_OutOfBounds, "");
  if (!refreshIoPorts()) return false;
  active = functionBit(snapshot(), index);
  return true;
}

std::string KVR_Brane4IoPort::getIoPeripheralName(unsigned int index) {
  if (index != 0) {
    KVR_SET_ERROR(KVR_Error_OutOfBounds, "");
    return std::string();
  }
  return "Color-Wheel";
}

uint32_t KVR_Brane4IoPort::getIoPeripheralFirmwareVersion(unsigned int index) {
  if (index != 0) {
    KVR_SET_ERROR(KVR_Error_OutOfBounds, "");
    return 0;
  }
  return WheelFirmwareVersion;
}

bool KVR_Brane4IoPort::getIoPeripheralState(unsigned int index, bool& present, uint32_t& value) {
  if (index != 0) return KVR_FAIL(KVR_Error_OutOfBounds, "");
  if (!refreshIoPorts()) return false;
  const std::array<uint8_t, StateBytes> state = snapshot();
  bool wheel = false;
  // Presence is derived from activity: one active wheel function is enough.
  for (unsigned int function = FirstWheelFunction; function < FunctionCount; ++function) {
    wheel = wheel || functionBit(state, function);
  }
  present = wheel;
  // Low byte first: 0x02 followed by 0x01 gives 0x0102.
  value = uint32_t(state[WheelVersionOffset]) | uint32_t(state[WheelVersionOffset + 1]) << 8;
  return true;
}

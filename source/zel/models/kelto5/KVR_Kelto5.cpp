#include "kavrone/zel/models/kelto5/KVR_Kelto5.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <thread>

#include "kavrone/runtime/KVR_MutexLocker.h"
#include "runtime/KVR_Clock.h"
#include "runtime/KVR_Fail.h"
#include "zel/models/kelto5/KVR_LegacyUsbParts.h"

namespace {

// The USB error handler's "take the calling thread's last error".
constexpr uint32_t LastErrorOfThread = 0xFFFFFFFF;
constexpr uint32_t MemoryTimeoutMs = 2000;
constexpr uint64_t MemoryPauseMs = 10;
constexpr uint32_t RequestTimeoutMs = 1000;
constexpr uint32_t ModeTimeoutMs = 5000;
// How often the receiving thread tries the device mutex before it pauses
// between tries.
constexpr int LockSpins = 1000;
constexpr uint64_t LockPauseMs = 1;

void* const ThreadEnded = reinterpret_cast<void*>(-1);

}  // namespace

KVR_Kelto5::KVR_Kelto5(KVR_UsbTransfert* transfer, KVR_ZelUsbBus* bus)
    : KVR_ZelLegacyUsbDevice(transfer, bus, "B3.svg") {}

KVR_Kelto5::~KVR_Kelto5() {
  KVR_MutexLocker locker(static_cast<KVR_Mutex*>(this));
  pStopAllReceiving();
}

void KVR_Kelto5::pAboutToBeDestroyed() {
  {
    KVR_MutexLocker locker(static_cast<KVR_Mutex*>(this));
    pStopAllReceiving();
  }
  KVR_ZelLegacyUsbDevice::pAboutToBeDestroyed();
}

void KVR_Kelto5::pStopAllReceiving() {
  for (unsigned int index = 0; index < 2; ++index) {
    if (auto* universe = dynamic_cast<KVR_Kelto5DmxUniverse*>(pGetExistingDmxUniverse(index))) {
      universe->pStopReceiving();
    }
  }
}

void KVR_Kelto5::setDeviceState(KVR_DeviceState state, KVR_ErrorCode error) {
  KVR_Device::CallGuard call(*this);
  KVR_MutexLocker locker(static_cast<KVR_Mutex*>(this));
  if (state == KVR_DeviceState_Closed || state == KVR_DeviceState_Error || state == KVR_DeviceState_ErrorDisconnected ||
      state == KVR_DeviceState_Destroyed) {
    pStopAllReceiving();
  }
  KVR_ZelLegacyUsbDevice::setDeviceState(state, error);
}

bool KVR_Kelto5::isInterfaceSupported(KVR_InterfaceType type) const {
  switch (type) {
    case KVR_InterfaceType_IoPort:
      return hasIoPortFacet() && isOpen();
    default:
      return KVR_ZelLegacyUsbDevice::isInterfaceSupported(type);
  }
}

KVR_Interface* KVR_Kelto5::getInterface(KVR_InterfaceType type) {
  switch (type) {
    case KVR_InterfaceType_IoPort:
      if (hasIoPortFacet()) return static_cast<KVR_IoPortInterface*>(this);
      KVR_SET_ERROR(KVR_Error_NotSupported, "");
      return nullptr;
    default:
      return KVR_ZelLegacyUsbDevice::getInterface(type);
  }
}

bool KVR_Kelto5::writeSettingsBlock(const uint8_t*, uint32_t) {
  return KVR_FAIL(KVR_Error_NotSupported, "The generation has no settings block");
}

bool KVR_Kelto5::readSettingsBlock(uint8_t*, uint32_t) {
  return KVR_FAIL(KVR_Error_NotSupported, "The generation has no settings block");
}

bool KVR_Kelto5::updateParameters(bool) {
  KVR_MutexLocker locker(static_cast<KVR_Mutex*>(this));
  if (pParametersLoaded()) return true;
  if (!pIsCommunicationOpen()) return KVR_FAIL(KVR_Error_DeviceNotOpened, "");
  m_parameterArea = readParameterAreaAddress();
  uint32_t serial = 0;
  if (!readSerialNumber(serial)) return false;
  pSetSerialNumber(serial);
  if (!pLoadModelParameters()) return false;
  pSetParametersLoaded();
  return true;
}

bool KVR_Kelto5::pSetDmxIoMode(int32_t mode) {
  KVR_MutexLocker locker(static_cast<KVR_Mutex*>(this));
  if (!pIsCommunicationOpen()) return false;
  KVR_UsbTransfert* transfer = getUsbTransfert();
  uint8_t zero = 0;
  uint32_t count = 0;
  if (!transfer->writeControlTransfert(RequestDeviceIoMode, static_cast<uint16_t>(mode), 0, &zero, 1, &count,
                                       ModeTimeoutMs)) {
    pHandleUsbError(LastErrorOfThread, false);
    return false;
  }
  if (!waitWhileBusy()) return false;
  return KVR_ZelDevice::pSetDmxIoMode(mode);
}

KVR_DmxUniverse* KVR_Kelto5::pCreateDmxUniverse(unsigned int index) {
  if (index > 1) {
    KVR_SET_ERROR(KVR_Error_UsageError, "The device has universes 0 and 1");
    return nullptr;
  }
  // Universe 0 only sends, universe 1 only receives.
  const KVR_DmxUniverseConfiguration configuration(512, index == 1, index == 0, false);
  auto* universe = new (std::nothrow) KVR_Kelto5DmxUniverse(static_cast<uint16_t>(index), this, configuration);
  if (!universe) KVR_SET_ERROR(KVR_Error_OutOfMemory, "");
  return universe;
}

bool KVR_Kelto5::pMemoryTransfer(bool in, uint32_t address, uint32_t length, uint8_t* buffer) {
  KVR_MutexLocker locker(static_cast<KVR_Mutex*>(this));
  if (!pIsCommunicationOpen()) return KVR_FAIL(KVR_Error_DeviceNotOpened, "");
  KVR_UsbTransfert* transfer = getUsbTransfert();
  if (!transfer) return KVR_FAIL(KVR_Error_NoUsbTransferMethod, "");
  if (length > 0 && !buffer) return KVR_FAIL(KVR_Error_InvalidArgument, "");
  // The word address is 16 bits wide: a range past it would wrap to the
  // start of memory.
  if (address > MemoryEnd || length > MemoryEnd + 1 - address) {
    return KVR_FAIL(KVR_Error_OutOfBounds, "[KVR_Kelto5] The range is past the device memory");
  }
  uint32_t done = 0;
  while (done < length) {
    const uint32_t piece = std::min(MemoryChunk, length - done);
    const auto word = static_cast<uint16_t>((address + done) / 2);
    uint32_t count = 0;
    const bool ok = in ? transfer->readVendorRequest(RequestMemory, word, MemoryIndex, buffer + done, piece, &count,
                                                     MemoryTimeoutMs)
                       : transfer->writeControlTransfert(RequestMemory, word, MemoryIndex, buffer + done, piece, &count,
                                                         MemoryTimeoutMs);
    if (ok && count != piece) KVR_SET_ERROR(KVR_Error_InternalUsbError, "[KVR_Kelto5] Short memory transfer");
    if (!ok || count != piece) {
      pHandleUsbError(LastErrorOfThread, false);
      return false;
    }
    done += piece;
    if (piece == MemoryChunk) KVR_Clock::current().sleepMilliSeconds(MemoryPauseMs);
  }
  return true;
}

bool KVR_Kelto5::readMemory(uint32_t address, uint32_t length, uint8_t* buffer) {
  return pMemoryTransfer(true, address, length, buffer);
}

bool KVR_Kelto5::writeMemory(uint32_t address, uint32_t length, const uint8_t* data) {
  // The transfer only reads the bytes of an OUT request.
  return pMemoryTransfer(false, address, length, const_cast<uint8_t*>(data));
}

uint32_t KVR_Kelto5::readParameterAreaAddress() {
  KVR_MutexLocker locker(static_cast<KVR_Mutex*>(this));
  if (!pIsCommunicationOpen()) {
    KVR_SET_ERROR(KVR_Error_DeviceNotOpened, "");
    return 0;
  }
  uint8_t answer[2] = {};
  uint32_t count = 0;
  if (!getUsbTransfert()->readVendorRequest(RequestParameterArea, 0, 0, answer, 2, &count, RequestTimeoutMs) ||
      count != 2) {
    if (count != 2) KVR_SET_ERROR(KVR_Error_InternalUsbError, "[KVR_Kelto5] Short parameter-area answer");
    pHandleUsbError(LastErrorOfThread, false);
    return 0;
  }
  return static_cast<uint32_t>(answer[0]) << 8 | answer[1];
}

bool KVR_Kelto5::readSerialNumber(uint32_t& serial) {
  uint8_t bytes[4] = {};
  if (!readMemory(m_parameterArea + SerialOffsetInParameters, 4, bytes)) return false;
  serial = static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
  return true;
}

bool KVR_Kelto5::pReadPort(uint8_t request, uint8_t& value) {
  uint32_t count = 0;
  if (!getUsbTransfert()->readVendorRequest(request, 0, 0, &value, 1, &count, RequestTimeoutMs)) return false;
  if (count != 1) return KVR_FAIL(KVR_Error_InternalUsbError, "[KVR_Kelto5] Short port answer");
  return true;
}

bool KVR_Kelto5::refreshIoPorts(uint8_t& port0, uint8_t& port1) {
  KVR_MutexLocker locker(static_cast<KVR_Mutex*>(this));
  if (!pAskBusForDevice(false)) return false;
  return pReadPort(RequestPort0, port0) && pReadPort(RequestPort1, port1);
}

bool KVR_Kelto5::getInputStates(uint32_t& states) {
  uint8_t port0 = 0;
  uint8_t port1 = 0;
  if (!refreshIoPorts(port0, port1)) return false;
  states = port0;
  return true;
}

std::string KVR_Kelto5::getFunctionName(unsigned int index) {
  static const char* const Names[] = {"Next", "Previous", "Zone"};
  return index < getFunctionCount() && index < 3 ? Names[index] : "";
}

bool KVR_Kelto5::getFunctionState(unsigned int index, bool& active) {
  if (index >= getFunctionCount()) return KVR_FAIL(KVR_Error_OutOfBounds, "");
  uint8_t port0 = 0;
  uint8_t port1 = 0;
  if (!refreshIoPorts(port0, port1)) return false;
  active = ((port1 >> index) & 1) == 0;
  return true;
}

std::string KVR_Kelto5::getIoPeripheralName(unsigned int) {
  KVR_SET_ERROR(KVR_Error_OutOfBounds, "The device has no peripherals");
  return "";
}

uint32_t KVR_Kelto5::getIoPeripheralFirmwareVersion(unsigned int) {
  KVR_SET_ERROR(KVR_Error_OutOfBounds, "The device has no peripherals");
  return 0;
}

bool KVR_Kelto5::getIoPeripheralState(unsigned int, bool&, uint32_t&) {
  return KVR_FAIL(KVR_Error_OutOfBounds, "The device has no peripherals");
}

// Universe.

KVR_Kelto5::KVR_Kelto5DmxUniverse::KVR_Kelto5DmxUniverse(uint16_t number, KVR_Kelto5* owner,
                                                         const KVR_DmxUniverseConfiguration& configuration)
    : KVR_Object("KVR_Kelto5"), KVR_LegacyDmxUniverse(owner, configuration, number, FrameSize), m_owner(owner) {}

KVR_Kelto5::KVR_Kelto5DmxUniverse::~KVR_Kelto5DmxUniverse() {
  pStopReceiving();
}

uint8_t KVR_Kelto5::KVR_Kelto5DmxUniverse::getOutEndpoint() const {
  return getUniverseNumber() == 0 ? 0x02 : 0x06;
}

uint8_t KVR_Kelto5::KVR_Kelto5DmxUniverse::getInEndpoint() const {
  return getUniverseNumber() == 0 ? 0x82 : 0x86;
}

int KVR_Kelto5::KVR_Kelto5DmxUniverse::getPortGender() {
  switch (getUniverseNumber()) {
    case 0:
      return 0;
    case 1:
      return 1;
    default:
      return -1;
  }
}

bool KVR_Kelto5::KVR_Kelto5DmxUniverse::isIoModeSupported(KVR_IoMode mode) const {
  if (mode == IoMode_EventInput) return false;
  return KVR_DmxUniverse::isIoModeSupported(mode);
}

bool KVR_Kelto5::KVR_Kelto5DmxUniverse::pWriteDmx(const KVR_DmxSecuredBuffer&, unsigned int) {
  return pWriteThroughSender(getOutEndpoint(), "[KVR_Kelto5::KVR_Kelto5DmxUniverse::sendDmx]syncBulkTransfer failed",
                             false);
}

bool KVR_Kelto5::KVR_Kelto5DmxUniverse::receiveDmx(KVR_DmxSecuredBuffer& frame) {
  if (getIoMode() != IoMode_Input) return KVR_FAIL(KVR_Error_UsageError, "The universe is not in Input");
  KVR_MutexLocker locker(m_bufferLock);
  frame = m_input[1 - m_writeIndex];
  return true;
}

bool KVR_Kelto5::KVR_Kelto5DmxUniverse::setIoMode(KVR_IoMode mode) {
  KVR_MutexLocker locker(static_cast<KVR_Mutex*>(m_owner));
  if (!m_owner->pAskBusForDevice(false)) return false;
  if (m_owner->getDmxIoMode() != 2) return KVR_FAIL(KVR_Error_UsageError, "The device is not in DMX mode 2");
  if (mode == getIoMode()) {
    // Input whose thread was stopped (a refused mode change) receives again.
    return mode != IoMode_Input || pStartReceiving();
  }
  const bool supported = isIoModeSupported(mode);
  if (getIoMode() == IoMode_Input) pStopReceiving();
  if (!supported) return KVR_FAIL(KVR_Error_NotSupported, "The universe does not have that mode");
  if (mode == IoMode_Input) pStartReceiving();
  return KVR_DmxUniverse::setIoMode(mode);
}

bool KVR_Kelto5::KVR_Kelto5DmxUniverse::isReceiving() {
  KVR_MutexLocker locker(m_universeLock);
  return m_thread && m_thread->isRunning() && !m_thread->isTerminating();
}

bool KVR_Kelto5::KVR_Kelto5DmxUniverse::pIsOnReceivingThread() const {
  // An id is only this thread's while it runs: the system reuses them.
  return m_thread && m_thread->isRunning() && m_thread->getID() == KVR_Thread::callingThreadID();
}

KVR_Kelto5::KVR_Kelto5DmxUniverse::KVR_ReceivingThread* KVR_Kelto5::KVR_Kelto5DmxUniverse::pTakeThread(bool onlyEnded) {
  KVR_MutexLocker locker(m_universeLock);
  if (!m_thread) return nullptr;
  if (pIsOnReceivingThread()) {
    // The thread cannot wait for itself, nor free the object it runs in:
    // it is only asked to stop, and freed by the next start, stop or the
    // universe's destruction.
    m_thread->terminate();
    return nullptr;
  }
  if (onlyEnded && m_thread->isRunning() && !m_thread->isTerminating()) return nullptr;
  KVR_ReceivingThread* taken = m_thread;
  m_thread = nullptr;
  return taken;
}

void KVR_Kelto5::KVR_Kelto5DmxUniverse::pEndThread(KVR_ReceivingThread* thread) {
  if (!thread) return;
  // Without the universe lock: the thread takes it when it stops itself.
  thread->terminate();
  thread->waitFor(false);
  delete thread;
}

bool KVR_Kelto5::KVR_Kelto5DmxUniverse::pStartReceiving() {
  // A thread that ended by itself, or was asked to stop, makes way for a new
  // one.
  pEndThread(pTakeThread(true));
  KVR_MutexLocker locker(m_universeLock);
  if (m_thread) return true;
  m_thread = new (std::nothrow) KVR_ReceivingThread(this);
  if (!m_thread) return KVR_FAIL(KVR_Error_OutOfMemory, "");
  return m_thread->start();
}

void KVR_Kelto5::KVR_Kelto5DmxUniverse::pStopReceiving() {
  pEndThread(pTakeThread(false));
}

void KVR_Kelto5::KVR_Kelto5DmxUniverse::pPublishFrame(uint32_t count) {
  uint32_t target;
  {
    KVR_MutexLocker locker(m_bufferLock);
    target = m_writeIndex;
  }
  // Readers only copy the other buffer: this one is written without the lock.
  m_input[target].setSize(count);
  if (count > 0) m_input[target].copyFrom(m_inputScratch, count);
  KVR_MutexLocker locker(m_bufferLock);
  m_writeIndex = 1 - target;
}

// Receiving thread.

KVR_Kelto5::KVR_Kelto5DmxUniverse::KVR_ReceivingThread::KVR_ReceivingThread(KVR_Kelto5DmxUniverse* universe)
    : KVR_Object("KVR_Kelto5::KVR_Kelto5DmxUniverse::KVR_ReceivingThread::KVR_ReceivingThread"),
      KVR_Thread("KVR_Kelto5::KVR_Kelto5DmxUniverse::KVR_ReceivingThread::KVR_ReceivingThread::" +
                 (universe && universe->m_owner ? universe->m_owner->getUID() : std::string())),
      m_universe(universe) {}

bool KVR_Kelto5::KVR_Kelto5DmxUniverse::KVR_ReceivingThread::pLockDevice(KVR_Kelto5* device) {
  for (int tries = 0; !isTerminating(); ++tries) {
    if (static_cast<KVR_Mutex*>(device)->tryLock()) return true;
    if (tries < LockSpins) {
      std::this_thread::yield();
    } else {
      KVR_Clock::current().sleepMilliSeconds(LockPauseMs);
    }
  }
  return false;
}

void* KVR_Kelto5::KVR_Kelto5DmxUniverse::KVR_ReceivingThread::run() {
  if (!m_universe || !m_universe->m_owner) return ThreadEnded;
  KVR_Kelto5DmxUniverse* const universe = m_universe;
  KVR_Kelto5* const device = universe->m_owner;
  while (!isTerminating()) {
    if (!device->pAskBusForDevice(false)) return ThreadEnded;
    if (!pLockDevice(device)) break;
    KVR_UsbTransfert* transfer = device->pAskBusForDevice(false) ? device->pTakeUsbTransfert() : nullptr;
    static_cast<KVR_Mutex*>(device)->unlock();
    if (!transfer) continue;
    uint32_t count = 0;
    const bool received = transfer->bulkTransfer(universe->getInEndpoint(), universe->m_inputScratch, FrameSize, &count,
                                                 ReceiveTimeoutMs);
    const KVR_ErrorCode error = received ? KVR_Error_NoError : getLastError();
    transfer->releaseReference();
    if (received) {
      universe->pPublishFrame(std::min<uint32_t>(count, FrameSize));
      continue;
    }
    if (error != KVR_Error_KvrTimeout) {
      // The handler may close the device, which asks this thread to stop.
      if (!pLockDevice(device)) break;
      device->pHandleUsbError(error, false);
      static_cast<KVR_Mutex*>(device)->unlock();
    }
    // A device that stays open after a failure is not polled in a tight loop.
    if (!isTerminating()) KVR_Clock::current().sleepMilliSeconds(IdlePauseMs);
  }
  return nullptr;
}

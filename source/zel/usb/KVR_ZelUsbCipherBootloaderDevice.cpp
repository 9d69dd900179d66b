#include "kavrone/zel/usb/KVR_ZelUsbCipherBootloaderDevice.h"

#include <algorithm>
#include <cstring>

#include "kavrone/runtime/KVR_MutexLocker.h"
#include "kavrone/runtime/KVR_RandomGenerator.h"
#include "kavrone/zel/usb/KVR_ZelUsbAsyncCipherBootloaderDevice.h"
#include "runtime/KVR_Clock.h"
#include "runtime/KVR_Fail.h"

namespace {

constexpr uint32_t BlockSize = 256;
constexpr int Attempts = 3;
constexpr uint32_t KeyBlockTimeoutMs = 60000;
constexpr uint32_t BlockTimeoutMs = 5000;
constexpr uint32_t BlockIdleTimeoutMs = 1000;
// Progress is reported at most about this many times an image.
constexpr uint32_t ProgressReports = 200;
constexpr uint32_t NoStepReported = 0xFFFF;
// The overwrite's random key block, whatever the cipher.
constexpr uint32_t OverwriteKeyBlockLength = 128;
constexpr uint32_t OverwriteMinimumSize = 8192;
constexpr uint32_t OverwriteMargin = 4096;
// The asynchronous bootloaders' pauses.
constexpr uint64_t ReadyPollPauseMs = 100;
constexpr uint64_t ReadyGraceMs = 10000;
constexpr uint64_t IdlePollPauseMs = 1;
constexpr uint8_t StateReady = 1;
constexpr uint8_t StateIdle = 0;

}  // namespace

template <int CIPHER_ALGO>
KVR_ZelUsbCipherBootloaderDevice<CIPHER_ALGO>::KVR_ZelUsbCipherBootloaderDevice(KVR_UsbTransfert* transfer,
                                                                                KVR_ZelUsbBus* bus)
    : KVR_ZelUsbBootloaderDevice(transfer, bus) {}

template <int CIPHER_ALGO>
KVR_ZelUsbCipherBootloaderDevice<CIPHER_ALGO>::~KVR_ZelUsbCipherBootloaderDevice() = default;

template <int CIPHER_ALGO>
void KVR_ZelUsbCipherBootloaderDevice<CIPHER_ALGO>::pLogAttempt(const char* operation, const char* what,
                                                                int attemptsLeft) const {
  logErrorLine("[KVR_ZelUsbCipherBootloaderDevice<" + std::to_string(CIPHER_ALGO) + ">::" + operation + "] " + what +
               std::to_string(getLastError()) + " try again :" + std::to_string(attemptsLeft));
}

template <int CIPHER_ALGO>
bool KVR_ZelUsbCipherBootloaderDevice<CIPHER_ALGO>::pSendKeyBlock(const uint8_t* keyBlock, uint32_t length) {
  if (!isCommunicationOpen()) return KVR_FAIL(KVR_Error_DeviceNotOpened, "");
  return pRequestOut(RequestKeyBlock, 0, 0, keyBlock, length, KeyBlockTimeoutMs);
}

template <int CIPHER_ALGO>
bool KVR_ZelUsbCipherBootloaderDevice<CIPHER_ALGO>::updateFirmware(KVR_FirmwareChannel channel) {
  KVR_Device::CallGuard call(*this);
  KVR_MutexLocker locker(static_cast<KVR_Mutex*>(this));
  if (!pIsValidChannel(channel)) {
    return KVR_FAIL(KVR_Error_InvalidArgument, "[KVR_ZelUsbCipherBootloaderDevice::updateFirmware] No such channel");
  }
  const uint8_t* keyBlock = getFirmwareHeader(channel);
  const uint8_t* image = keyBlock ? getFirmwareImage(channel) : nullptr;
  // The model recorded why it has none.
  if (!keyBlock || !image) return false;
  const uint32_t size = getFirmwareImageSize(channel);
  return writeCrypedFlashBuffer(keyBlock, KeyBlockLength, std::vector<uint8_t>(image, image + size), false,
                                "Updating firmware");
}

template <int CIPHER_ALGO>
bool KVR_ZelUsbCipherBootloaderDevice<CIPHER_ALGO>::writeFlashProductionBuffer(const uint8_t* keyBlock,
                                                                               std::vector<uint8_t> image) {
  KVR_Device::CallGuard call(*this);
  KVR_MutexLocker locker(static_cast<KVR_Mutex*>(this));
  return writeCrypedFlashBuffer(keyBlock, KeyBlockLength, std::move(image), true, "Production Progress");
}

template <int CIPHER_ALGO>
bool KVR_ZelUsbCipherBootloaderDevice<CIPHER_ALGO>::test_writeFirmwareFlashBuffer(
    const std::vector<unsigned char>& image) {
  KVR_Device::CallGuard call(*this);
  const uint8_t* keyBlock = getFirmwareHeader(KVR_FirmwareChannel_Stable);
  if (!keyBlock) return false;
  return writeCrypedFlashBuffer(keyBlock, KeyBlockLength, image, false, "test_writeFirmwareFlashBuffer");
}

template <int CIPHER_ALGO>
bool KVR_ZelUsbCipherBootloaderDevice<CIPHER_ALGO>::writeCrypedFlashBuffer(const uint8_t* keyBlock,
                                                                           uint32_t keyBlockLength,
                                                                           std::vector<uint8_t> image, bool production,
                                                                           const std::string& title) {
  KVR_Device::CallGuard call(*this);
  KVR_MutexLocker locker(static_cast<KVR_Mutex*>(this));
  if (!keyBlock) return KVR_FAIL(KVR_Error_InvalidArgument, "[KVR_ZelUsbCipherBootloaderDevice] No key block");
  const uint8_t request = production ? RequestSunOrProductionBlock : RequestFirmwareBlock;
  for (int left = Attempts;; --left) {
    emitProgress(this, 0, 0, "Initialize Communication");
    if (!pSendKeyBlock(keyBlock, keyBlockLength)) {
      pLogAttempt("writeCrypedFlashBuffer", "Send C2 failed error num:", left);
    } else if (!isUsbStackReady(KeyBlockTimeoutMs)) {
      pLogAttempt("writeCrypedFlashBuffer", "isUsbStackReady failed error num:", left);
    } else if (pWriteFlashBlocks(request, static_cast<uint32_t>(image.size()), image.data(), title)) {
      return true;
    } else {
      pLogAttempt("writeCrypedFlashBuffer", "Error during writeFlash: ", left);
      if (left == 1) break;
      emitProgress(this, 0, 0, "Flash writing failed, will try again");
    }
    if (left == 1 || !isCommunicationOpen()) break;
  }
  pHandleTransferError();
  return false;
}

template <int CIPHER_ALGO>
bool KVR_ZelUsbCipherBootloaderDevice<CIPHER_ALGO>::pWriteFlashBlocks(uint8_t request, uint32_t size,
                                                                      const uint8_t* data, const std::string& title) {
  KVR_Device::CallGuard call(*this);
  if (!getUsbTransfert()) return KVR_FAIL(KVR_Error_NoUsbTransferMethod, "");
  if (size > 0 && !data) return KVR_FAIL(KVR_Error_InvalidArgument, "[KVR_ZelUsbCipherBootloaderDevice] No image");
  // The device's own reason replaces the refusal when it can be read.
  auto takeDeviceError = [this](bool alsoGeneralFailure) {
    const KVR_ErrorCode code = getLastError();
    if (code != KVR_Error_InternalUsbPipeError && !(alsoGeneralFailure && code == KVR_Error_GeneralFailure)) return;
    int32_t deviceError = -1;
    if (getLastDeviceError(&deviceError) && deviceError != KVR_Error_NoError) {
      KVR_SET_ERROR(deviceError, "[KVR_ZelUsbCipherBootloaderDevice] The device refused the block");
    } else {
      setErrorD(code, "", false, __FILE__, __LINE__);
    }
  };
  const uint32_t blocks = size / BlockSize;
  const uint32_t step = std::max<uint32_t>(1, (blocks + ProgressReports - 1) / ProgressReports);
  const int64_t last = int64_t(blocks / step) - 1;
  int64_t reported = NoStepReported;
  for (uint32_t k = 0; k < blocks; ++k) {
    const int64_t s = k / step;
    if (!title.empty() && s != reported && s != last) {
      emitProgress(this, static_cast<int>(s), static_cast<int>(last), title);
      reported = s;
    }
    const uint32_t address = k * BlockSize;
    if (!pWriteBlock(request, address, data + address, BlockTimeoutMs)) {
      takeDeviceError(true);
      return false;
    }
    if (!waitWhileBusy(BlockIdleTimeoutMs)) return false;
  }
  const uint32_t rest = size % BlockSize;
  if (rest == 0) return true;
  uint8_t tail[BlockSize] = {};
  std::memcpy(tail, data + blocks * BlockSize, rest);
  if (!pWriteBlock(request, blocks * BlockSize, tail, BlockTimeoutMs)) {
    takeDeviceError(false);
    return false;
  }
  return waitWhileBusy(BlockIdleTimeoutMs);
}

template <int CIPHER_ALGO>
bool KVR_ZelUsbCipherBootloaderDevice<CIPHER_ALGO>::pOverwriteFirmware() {
  KVR_Device::CallGuard call(*this);
  KVR_MutexLocker locker(static_cast<KVR_Mutex*>(this));
  KVR_RandomGenerator* random = KVR_RandomGenerator::getInstance();
  uint8_t keyBlock[OverwriteKeyBlockLength];
  if (!random || !random->fillBuffer(keyBlock, sizeof keyBlock)) {
    return KVR_FAIL(KVR_Error_InternalError, "[KVR_ZelUsbCipherBootloaderDevice] No random bytes");
  }
  const uint32_t imageSize = getFirmwareImageSize(KVR_FirmwareChannel_Stable);
  const std::vector<uint8_t> zeros(std::max(OverwriteMinimumSize, imageSize + OverwriteMargin), 0);
  bool overwritten = false;
  for (int left = Attempts; left > 0 && !overwritten; --left) {
    if (!pSendKeyBlock(keyBlock, sizeof keyBlock)) {
      pLogAttempt("writeFlashProductionBuffer", "Send C2 failed error num:", left);
      continue;
    }
    waitWhileBusy(KeyBlockTimeoutMs);
    overwritten = pWriteFlashBlocks(RequestSunOrProductionBlock, static_cast<uint32_t>(zeros.size()), zeros.data(),
                                    std::string());
    if (overwritten) break;
    pLogAttempt("writeFlashProductionBuffer", "Error during writeFlash: ", left);
    if (left > 1) emitProgress(this, 0, 0, "Flash writing failed, will try again");
  }
  std::fill(std::begin(keyBlock), std::end(keyBlock), 0);
  if (overwritten) return true;
  pHandleTransferError();
  return false;
}

template <int CIPHER_ALGO>
bool KVR_ZelUsbCipherBootloaderDevice<CIPHER_ALGO>::exitBootloaderMode(bool closeOnRemoval) {
  return pSendExitRequest(closeOnRemoval, nullptr, 0);
}

template <int CIPHER_ALGO>
bool KVR_ZelUsbCipherBootloaderDevice<CIPHER_ALGO>::getHardwareUID(unsigned int uid[4]) {
  KVR_Device::CallGuard call(*this);
  KVR_MutexLocker locker(static_cast<KVR_Mutex*>(this));
  if (!uid) return KVR_FAIL(KVR_Error_InvalidArgument, "");
  if (!pCheckTransfer()) return false;
  uint8_t answer[16] = {};
  if (!pRequestIn(RequestHardwareUid, 0, 0, answer, sizeof answer, ShortTimeoutMs)) {
    pHandleTransferError();
    return false;
  }
  for (int word = 0; word < 4; ++word) uid[word] = pReadLe32(answer + 4 * word);
  return true;
}

template <int CIPHER_ALGO>
unsigned int KVR_ZelUsbCipherBootloaderDevice<CIPHER_ALGO>::getSerialNumber() {
  if (m_serialKnown.load()) return m_serial.load();
  KVR_Device::CallGuard call(*this);
  KVR_MutexLocker locker(static_cast<KVR_Mutex*>(this));
  if (m_serialKnown.load()) return m_serial.load();
  if (!pCheckTransfer()) return 0;
  if (!pReadSerialNumber()) {
    pHandleTransferError();
    m_serial = 0;
    return 0;
  }
  return m_serial.load();
}

template <int CIPHER_ALGO>
bool KVR_ZelUsbCipherBootloaderDevice<CIPHER_ALGO>::pReadSerialNumber() {
  uint8_t answer[4] = {};
  if (!pRequestIn(RequestBootloaderSerial, 0, 0, answer, sizeof answer, ShortTimeoutMs)) return false;
  m_serial = pReadLe32(answer);
  m_serialKnown = true;
  return true;
}

template <int CIPHER_ALGO>
unsigned int KVR_ZelUsbCipherBootloaderDevice<CIPHER_ALGO>::pSerialNumberForUid() {
  if (m_serialKnown.load()) return m_serial.load();
  KVR_Device::CallGuard call(*this);
  // The list lock comes after the device mutex: only a free device is asked.
  if (!static_cast<KVR_Mutex*>(this)->tryLock()) return m_serial.load();
  if (!m_serialKnown.load() && pIsCommunicationOpen()) pReadSerialNumber();
  static_cast<KVR_Mutex*>(this)->unlock();
  return m_serial.load();
}

template <int CIPHER_ALGO>
bool KVR_ZelUsbCipherBootloaderDevice<CIPHER_ALGO>::waitWhileBusy(uint32_t) {
  return true;
}

template <int CIPHER_ALGO>
bool KVR_ZelUsbCipherBootloaderDevice<CIPHER_ALGO>::isUsbStackReady(uint32_t) {
  return true;
}

// The asynchronous bootloaders.

template <int CIPHER_ALGO>
KVR_ZelUsbAsyncCipherBootloaderDevice<CIPHER_ALGO>::KVR_ZelUsbAsyncCipherBootloaderDevice(KVR_UsbTransfert* transfer,
                                                                                          KVR_ZelUsbBus* bus)
    : KVR_ZelUsbCipherBootloaderDevice<CIPHER_ALGO>(transfer, bus) {}

template <int CIPHER_ALGO>
KVR_ZelUsbAsyncCipherBootloaderDevice<CIPHER_ALGO>::~KVR_ZelUsbAsyncCipherBootloaderDevice() = default;

template <int CIPHER_ALGO>
bool KVR_ZelUsbAsyncCipherBootloaderDevice<CIPHER_ALGO>::waitWhileBusy(uint32_t timeoutMs) {
  if constexpr (CIPHER_ALGO == 0) {
    KVR_Clock::current().sleepMilliSeconds(ReadyPollPauseMs);
    return true;
  } else {
    return pPollIdle(timeoutMs);
  }
}

template <int CIPHER_ALGO>
bool KVR_ZelUsbAsyncCipherBootloaderDevice<CIPHER_ALGO>::isUsbStackReady(uint32_t timeoutMs) {
  if constexpr (CIPHER_ALGO == 0) {
    return pPollReady(timeoutMs);
  } else {
    return pPollIdle(timeoutMs);
  }
}

template <int CIPHER_ALGO>
bool KVR_ZelUsbAsyncCipherBootloaderDevice<CIPHER_ALGO>::pPollReady(uint32_t timeoutMs) {
  if (!this->isCommunicationOpen()) return KVR_FAIL(KVR_Error_DeviceNotOpened, "");
  const KVR_Clock& clock = KVR_Clock::current();
  const uint64_t start = clock.getElapsedMilliSeconds();
  for (;;) {
    clock.sleepMilliSeconds(ReadyPollPauseMs);
    uint8_t state = 0;
    uint32_t count = 0;
    const bool read = this->pRequestIn(this->RequestBusy, 0, 0, &state, 1, timeoutMs, &count);
    if (read && count == 0) {
      // A device that answers nothing is ready once it had time to start.
      clock.sleepMilliSeconds(ReadyGraceMs);
      return true;
    }
    clock.sleepMilliSeconds(ReadyPollPauseMs);
    if (!read) return false;
    if (state == StateReady) return true;
    if (clock.getElapsedMilliSeconds() - start >= timeoutMs) {
      return KVR_FAIL(KVR_Error_KvrTimeout, "[KVR_ZelUsbAsyncCipherBootloaderDevice] The device never got ready");
    }
  }
}

template <int CIPHER_ALGO>
bool KVR_ZelUsbAsyncCipherBootloaderDevice<CIPHER_ALGO>::pPollIdle(uint32_t timeoutMs) {
  if (!this->isCommunicationOpen()) return KVR_FAIL(KVR_Error_DeviceNotOpened, "");
  const KVR_Clock& clock = KVR_Clock::current();
  const uint64_t start = clock.getElapsedMilliSeconds();
  for (;;) {
    uint8_t state = 0xFF;
    uint32_t count = 0;
    if (!this->pRequestIn(this->RequestBusy, 0, 0, &state, 1, timeoutMs, &count)) return false;
    if (count == 1 && state == StateIdle) return true;
    if (clock.getElapsedMilliSeconds() - start >= timeoutMs) {
      return KVR_FAIL(KVR_Error_KvrTimeout, "[KVR_ZelUsbAsyncCipherBootloaderDevice] The device stays busy");
    }
    clock.sleepMilliSeconds(IdlePollPauseMs);
  }
}

template class KVR_ZelUsbCipherBootloaderDevice<0>;
template class KVR_ZelUsbCipherBootloaderDevice<1>;
template class KVR_ZelUsbAsyncCipherBootloaderDevice<0>;
template class KVR_ZelUsbAsyncCipherBootloaderDevice<1>;

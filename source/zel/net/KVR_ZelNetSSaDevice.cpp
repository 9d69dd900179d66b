#include "kavrone/zel/net/KVR_ZelNetSSaDevice.h"

#include <algorithm>

#include "kavrone/runtime/KVR_MutexLocker.h"
#include "kavrone/zel/net/KVR_ZelNetOldFileManagerInterface.h"
#include "runtime/KVR_Clock.h"
#include "runtime/KVR_Fail.h"
#include "zel/net/KVR_ZelNetFileSession.h"

namespace {

constexpr size_t MinDatagram = 9;
constexpr uint32_t KiB = 1024;

bool isRetryable(KVR_ErrorCode error) {
  return error == KVR_Error_Timeout || error == KVR_Error_TryAgain || error == KVR_Error_Interrupted;
}

}  // namespace

KVR_ZelNetSSaDevice::KVR_ZelNetSSaDevice(const KVR_ZelNetManualDeviceReference& reference, KVR_ZelNetBus* bus)
    : KVR_Object("KVR_ZelNetSSaDevice"), KVR_ZelNetDevice(reference, bus), KVR_SSAForFileManagerDevices(this) {}

KVR_ZelNetSSaDevice::KVR_ZelNetSSaDevice(const KVR_HostAddress& deviceAddress, const KVR_HostAddress& networkMask,
                                         uint16_t tcpPort, KVR_ZelNetBus* bus)
    : KVR_Object("KVR_ZelNetSSaDevice"),
      KVR_ZelNetDevice(deviceAddress, networkMask, tcpPort, bus),
      KVR_SSAForFileManagerDevices(this) {}

KVR_ZelNetSSaDevice::~KVR_ZelNetSSaDevice() = default;

bool KVR_ZelNetSSaDevice::pCheckStatus(bool) {
  return true;
}

void KVR_ZelNetSSaDevice::onDatagram(const uint8_t* data, size_t size, const KVR_HostAddress& sender) {
  if (!data || size < MinDatagram) return;
  KVR_MutexLocker locker(static_cast<KVR_Mutex*>(static_cast<KVR_Device*>(this)));
  KVR_ZelNetDevice::onDatagram(data, size, sender);
}

void KVR_ZelNetSSaDevice::applyDeviceRecord(const Record& record) {
  m_memorySize = uint64_t(readU32(record.data() + RecordField::Storage)) * KiB;
  KVR_ZelNetDevice::applyDeviceRecord(record);
}

KVR_FileManagerInterface* KVR_ZelNetSSaDevice::pCreateFileManager() {
  return new KVR_ZelNetOldFileManagerInterface(this);
}

uint64_t KVR_ZelNetSSaDevice::readShowMemorySize() {
  KVR_MutexLocker locker(static_cast<KVR_Mutex*>(static_cast<KVR_Device*>(this)));
  KVR_FileManagerInterface* files = fileManagerInterface();
  return files ? files->getMemorySize() : 0;
}

size_t KVR_ZelNetSSaDevice::readStreamBlock(std::istream& data, size_t n, uint8_t* buffer) {
  std::fill(buffer, buffer + n, 0);
  size_t kept = 0;
  while (kept < n && data.good()) {
    const int byte = data.get();
    if (!data.good()) break;
    buffer[kept++] = static_cast<uint8_t>(byte);
  }
  return kept;
}

void KVR_ZelNetSSaDevice::emitFileWriteProgress(uint64_t written, uint64_t total) {
  if (auto* files = dynamic_cast<KVR_ZelNetOldFileManagerInterface*>(fileManagerInterface())) {
    files->emitFileWriteProgress(written, total);
  }
}

bool KVR_ZelNetSSaDevice::receiveAndCheckReply(KVR_TcpSocket* socket, const uint8_t* expected, size_t compareLength,
                                               size_t readLength, uint32_t attempts, bool release,
                                               bool timeoutIsFailure, std::vector<uint8_t>* reply) {
  std::vector<uint8_t> bytes(readLength, 0);
  bool received = false;
  KVR_ErrorCode error = socket ? KVR_Error_Timeout : KVR_Error_InvalidSocket;
  for (uint32_t attempt = 0; socket && attempt < attempts && !isCloseRequested(); ++attempt) {
    std::fill(bytes.begin(), bytes.end(), 0);
    if (socket->receiveAll(bytes.data(), static_cast<unsigned int>(readLength))) {
      received = true;
      break;
    }
    error = getLastError();
    if (!isRetryable(error)) break;
  }
  if (!received && socket && (timeoutIsFailure || !isRetryable(error))) pHandleCommunicationError(error);
  if (release) {
    KVR_Object::setErrorD(error, "", false, __FILE__, __LINE__);
    unlockTcpSocket();
  }
  if (!received) return KVR_FAIL(error, "");
  if (reply) *reply = bytes;
  if (!std::equal(expected, expected + std::min(compareLength, readLength), bytes.begin())) {
    return KVR_FAIL(KVR_Error_CommunicationError, "");
  }
  return true;
}

bool KVR_ZelNetSSaDevice::writeFile_receiveAck(KVR_TcpSocket* socket, uint32_t attempts, int* tries) {
  uint8_t expected[KVR_ZelNetOldFileManagerInterface::WideAckSize] = {};
  const FamilyWord word = getFamilyWord();
  std::copy(word.begin(), word.end(), expected);
  writeU16(expected + 8, OpFileBlockReply);
  if (receiveAndCheckReply(socket, expected, sizeof expected, sizeof expected, attempts, false, false)) return true;
  const KVR_ErrorCode error = getLastError();
  logErrorLine("[KVR_ZelNetDevice::writeFile_receiveAck] receive ack failed");
  if (isRetryable(error)) {
    logErrorLine("[KVR_ZelNetDevice::writeFile_receiveAck] timeout, will try again:" + std::to_string(*tries));
    --*tries;
  } else {
    logErrorLine("[KVR_ZelNetDevice::writeFile_receiveAck] another error: " + std::to_string(error) +
                 ", will not try again, writing is aborted");
    *tries = 0;
  }
  KVR_Object::setErrorD(error, "", false, __FILE__, __LINE__);
  return false;
}

bool KVR_ZelNetSSaDevice::pEraseShow(size_t ackLength) {
  KVR_TcpSocket* socket = lockTcpSocket();
  if (!socket) {
    unlockTcpSocket();
    return KVR_FAIL(KVR_Error_InvalidSocket, "");
  }
  socket->setBlocking();
  socket->setTimeout(static_cast<unsigned int>(KVR_Clock::current().realMilliSeconds(EraseTimeoutMs)));
  std::vector<uint8_t>& frame = getFrameBuffer();
  std::fill(frame.begin(), frame.end(), 0);
  const FamilyWord word = getFamilyWord();
  std::copy(word.begin(), word.end(), frame.begin());
  writeU16(frame.data() + 8, OpEraseShow);
  if (!socket->sendAll(frame.data(), static_cast<unsigned int>(frame.size()))) {
    const KVR_ErrorCode error = getLastError();
    // Closed once the session is let go: the close tears the session down.
    unlockTcpSocket();
    if (error == KVR_Error_DeviceDisconnected) close(KVR_DeviceState_Closed, KVR_Error_NoError);
    return KVR_FAIL(error, "");
  }
  if (!isModeAcknowledged()) {
    unlockTcpSocket();
    KVR_Clock::current().sleepMilliSeconds(UnacknowledgedEraseMs);
    return true;
  }
  // The one-byte form ends with the opcode's low byte, which is all of 33.
  if (receiveAndCheckReply(socket, frame.data(), ackLength, ackLength, EraseAckAttempts, true, true)) return true;
  const KVR_ErrorCode error = getLastError();
  logErrorLine("[KVR_ZelNetDevice::eraseShow] receive ack failed");
  return KVR_FAIL(error, "");
}

bool KVR_ZelNetSSaDevice::eraseShow() {
  KVR_MutexLocker locker(static_cast<KVR_Mutex*>(static_cast<KVR_Device*>(this)));
  if (!pAskBusForDevice(false)) return false;
  KVR_FileManagerInterface* files = fileManagerInterface();
  if (files && files->isBasedOnFatFs()) KVR_SSAForFileManagerDevices::eraseShow();
  return pEraseShow(FamilyWordSize + 2);
}

bool KVR_ZelNetSSaDevice::eraseShow_BugOpCode() {
  KVR_MutexLocker locker(static_cast<KVR_Mutex*>(static_cast<KVR_Device*>(this)));
  if (!pAskBusForDevice(false)) return false;
  return pEraseShow(FamilyWordSize + 1);
}

bool KVR_ZelNetSSaDevice::enterStandAloneMode() {
  KVR_MutexLocker locker(static_cast<KVR_Mutex*>(static_cast<KVR_Device*>(this)));
  saveIoModes();
  invalidateIoModes();
  return pSetDmxIoMode(StandAloneMode);
}

bool KVR_ZelNetSSaDevice::leaveStandAloneMode() {
  KVR_MutexLocker locker(static_cast<KVR_Mutex*>(static_cast<KVR_Device*>(this)));
  if (!pSetDmxIoMode(HostDrivenMode)) return false;
  restoreIoModes();
  return true;
}

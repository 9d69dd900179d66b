#include "kavrone/zel/net/KVR_ZelNetOldFileManagerInterface.h"

#include <algorithm>
#include <cstring>

#include "kavrone/runtime/KVR_MutexLocker.h"
#include "kavrone/zel/net/KVR_ZelNetSSaDevice.h"
#include "runtime/KVR_Clock.h"
#include "runtime/KVR_Fail.h"
#include "zel/net/KVR_ZelNetFileSession.h"

namespace {

using C = KVR_ZelNetConstant;

KVR_Mutex* lockOf(KVR_ZelNetSSaDevice* device) {
  return static_cast<KVR_Mutex*>(static_cast<KVR_Device*>(device));
}

KVR_WString text(const std::string& value) {
  return KVR_WString(value);
}

// The opcode of a layout: a u16, or one byte with the name right after it.
void putOpcode(uint8_t* frame, uint8_t opcode, bool oneByte) {
  frame[8] = opcode;
  if (!oneByte) frame[9] = 0;
}

}  // namespace

KVR_ZelNetOldFileManagerInterface::KVR_ZelNetOldFileManagerInterface(KVR_ZelNetSSaDevice* device)
    : KVR_ZelNetOldFileManagerInterface(false, true, true, device) {}

KVR_ZelNetOldFileManagerInterface::KVR_ZelNetOldFileManagerInterface(bool oneByteOpcode, bool canFormat,
                                                                     bool eraseSupported, KVR_ZelNetSSaDevice* device)
    : KVR_Object("KVR_ZelNetOldFileManagerInterface"),
      KVR_FileManagerInterface(eraseSupported, Type_ZelNetFileProtocol),
      m_device(device),
      m_canFormat(canFormat),
      m_oneByteOpcode(oneByteOpcode) {}

KVR_ZelNetOldFileManagerInterface::~KVR_ZelNetOldFileManagerInterface() = default;

bool KVR_ZelNetOldFileManagerInterface::parseReadReply(const uint8_t* reply, size_t size, bool oneByteOpcode,
                                                       const uint8_t* familyWord, ReadReply& out) {
  const Layout& layout = oneByteOpcode ? Narrow : Wide;
  if (!reply || !familyWord || size < layout.frame) return false;
  if (!std::equal(familyWord, familyWord + C::FamilyWordSize, reply)) return false;
  if (reply[8] != C::OpFileBlockReply || (!oneByteOpcode && reply[9] != 0)) return false;
  const size_t length = C::readU16(reply + layout.length);
  if (length > BlockBytes) return false;
  out.control = reply[layout.control];
  out.data.assign(reply + layout.data, reply + layout.data + length);
  return true;
}

uint64_t KVR_ZelNetOldFileManagerInterface::getMemorySize() {
  if (!m_device || !m_device->pCheckStatus(true)) return 0;
  const uint64_t size = m_device->getMemorySize();
  if (size == 0) KVR_SET_ERROR(KVR_Error_DeviceMemorySizeNull, "");
  return size;
}

uint64_t KVR_ZelNetOldFileManagerInterface::getFreeBytesCount(bool* ok) {
  if (ok) *ok = false;
  KVR_SET_ERROR(KVR_Error_NotSupported, "");
  return 0;
}

void KVR_ZelNetOldFileManagerInterface::emitFileWriteProgress(uint64_t written, uint64_t total) {
  emitBytesWritten(m_device, static_cast<unsigned int>(written), static_cast<unsigned int>(total));
}

bool KVR_ZelNetOldFileManagerInterface::writeFile(const std::string& name, std::istream& data,
                                                  unsigned long long size) {
  return pWrite(name, data, size, m_oneByteOpcode);
}

bool KVR_ZelNetOldFileManagerInterface::writeFile_BugOpCode(const std::string& name, std::istream& data,
                                                            unsigned long long size) {
  return pWrite(name, data, size, true);
}

namespace {

bool isRetryable(KVR_ErrorCode error) {
  return error == KVR_Error_Timeout || error == KVR_Error_TryAgain || error == KVR_Error_Interrupted;
}

}  // namespace

KVR_ZelNetOldFileManagerInterface::Sent KVR_ZelNetOldFileManagerInterface::pSendBlock(KVR_TcpSocket* socket,
                                                                                      const std::vector<uint8_t>& frame,
                                                                                      size_t sendLength, bool oneByte,
                                                                                      uint32_t attempts,
                                                                                      bool awaitAck) {
  for (int tries = SendTries; tries > 0;) {
    if (!socket->sendAll(frame.data(), static_cast<unsigned int>(sendLength))) {
      const KVR_ErrorCode error = getLastError();
      m_device->pHandleCommunicationError(error);
      setErrorD(error, "", false, __FILE__, __LINE__);
      return Sent::Failed;
    }
    if (!awaitAck) return Sent::Acknowledged;
    if (!oneByte) {
      if (m_device->writeFile_receiveAck(socket, attempts, &tries)) return Sent::Acknowledged;
      if (!isRetryable(getLastError())) return Sent::Failed;
      continue;
    }
    uint8_t expected[NarrowAckCompare];
    std::copy_n(frame.begin(), C::FamilyWordSize, expected);
    expected[8] = C::OpFileBlockReply;
    if (m_device->receiveAndCheckReply(socket, expected, NarrowAckCompare, NarrowFrameSize, attempts, false, false)) {
      return Sent::Acknowledged;
    }
    const KVR_ErrorCode error = getLastError();
    logErrorLine("[KVR_ZelNetOldFileManagerInterface::writeFile_BugOpCode] Receive ack failed");
    if (!isRetryable(error)) {
      logErrorLine("[KVR_ZelNetOldFileManagerInterface::writeFile_BugOpCode] Another error: " + std::to_string(error) +
                   ", will not try again, writing aborted");
      setErrorD(error, "", false, __FILE__, __LINE__);
      return Sent::Failed;
    }
    logErrorLine("[KVR_ZelNetOldFileManagerInterface::writeFile_BugOpCode] It's timeout will try again:" +
                 std::to_string(tries));
    --tries;
  }
  // The block never got through: the file on the device would miss it.
  KVR_SET_ERROR(KVR_Error_KvrTimeout, "");
  return Sent::TimedOut;
}

bool KVR_ZelNetOldFileManagerInterface::pWrite(const std::string& name, std::istream& data, unsigned long long size,
                                               bool oneByte) {
  if (!m_device || getMemorySize() == 0) return false;
  if (name.size() > NameField) return KVR_FAIL(KVR_Error_UsageError, "");
  KVR_MutexLocker locker(lockOf(m_device));
  if (!m_device->pAskBusForDevice(false)) return false;
  emitWriteProgress(m_device, 0, 0, text("Opening file " + name + " for writing"));

  const Layout& layout = oneByte ? Narrow : Wide;
  const size_t sendLength = oneByte ? m_device->getFrameSize() : WideFrameSize;
  std::vector<uint8_t> frame(std::max(sendLength, layout.frame), 0);
  const KVR_ZelNetTunnelSession::FamilyWord word = m_device->getFamilyWord();
  std::copy(word.begin(), word.end(), frame.begin());
  putOpcode(frame.data(), C::OpFileBlockWrite, oneByte);
  std::memcpy(frame.data() + layout.name, name.data(), name.size());

  KVR_ZelNetFileSession session(*m_device);
  if (!session.prepare(true, SessionTimeoutMs)) return false;
  KVR_TcpSocket* socket = session.socket();

  uint64_t written = 0;
  for (uint64_t k = 0;; ++k) {
    // The two-byte layout always sends its first block, even empty.
    if (k > 0 || oneByte) {
      if (!data.good()) break;
    }
    frame[layout.control] = k == 0 ? ControlFirst : blockControl(k);
    const size_t count = KVR_ZelNetSSaDevice::readStreamBlock(data, BlockBytes, frame.data() + layout.data);
    written += count;
    if (count == 0 && (k > 0 || oneByte)) break;
    C::writeU16(frame.data() + layout.length, static_cast<uint16_t>(count));
    emitFileWriteProgress(written, size);
    const uint32_t attempts = k == 0 ? m_device->getFirstAckAttempts() : m_device->getAckAttempts();
    if (pSendBlock(socket, frame, sendLength, oneByte, attempts, true) != Sent::Acknowledged) return false;
  }

  emitWriteProgress(m_device, 0, 0, text("Closing file " + name));
  frame[layout.control] = ControlClose;
  C::writeU16(frame.data() + layout.length, 0);
  const bool acknowledged = m_device->isModeAcknowledged();
  if (pSendBlock(socket, frame, sendLength, oneByte, m_device->getAckAttempts(), acknowledged) != Sent::Acknowledged) {
    return false;
  }
  if (!acknowledged) {
    session.release();
    KVR_Clock::current().sleepMilliSeconds(UnacknowledgedCloseMs);
  }
  return true;
}

bool KVR_ZelNetOldFileManagerInterface::readFile(const std::string& name, std::vector<unsigned char>& out,
                                                 bool progress) {
  return pRead(name, out, progress, m_oneByteOpcode);
}

bool KVR_ZelNetOldFileManagerInterface::readFile_BugOpCode(const std::string& name, std::vector<unsigned char>& out,
                                                           bool progress) {
  return pRead(name, out, progress, true);
}

bool KVR_ZelNetOldFileManagerInterface::pRead(const std::string& name, std::vector<unsigned char>& out, bool progress,
                                              bool oneByte) {
  if (!m_device) return KVR_FAIL(KVR_Error_DeviceNotOpened, "");
  const uint64_t memorySize = getMemorySize();
  if (memorySize == 0) return false;
  if (name.size() >= NameField) return KVR_FAIL(KVR_Error_UsageError, "");
  KVR_MutexLocker locker(lockOf(m_device));
  if (!m_device->pAskBusForDevice(false)) return false;
  if (progress) emitReadProgress(m_device, 0, 0, text("Opening file " + name + " for reading"));
  out.clear();

  const Layout& layout = oneByte ? Narrow : Wide;
  std::vector<uint8_t>& request = m_device->getFrameBuffer();
  std::fill(request.begin(), request.end(), 0);
  if (request.size() < layout.frame) request.resize(layout.frame, 0);
  const KVR_ZelNetTunnelSession::FamilyWord word = m_device->getFamilyWord();
  std::copy(word.begin(), word.end(), request.begin());
  putOpcode(request.data(), C::OpFileBlockRead, oneByte);
  request[layout.control] = ControlFirst;
  std::memcpy(request.data() + layout.name, name.data(), name.size());

  KVR_ZelNetFileSession session(*m_device);
  if (!session.prepare(true, SessionTimeoutMs)) return false;
  std::vector<uint8_t> reply(layout.frame, 0);
  ReadReply block;
  const uint32_t requestLength = static_cast<uint32_t>(request.size());
  if (!session.send(request.data(), requestLength) || !session.receive(reply.data(), uint32_t(layout.frame))) {
    return false;
  }
  if (!parseReadReply(reply.data(), reply.size(), oneByte, word.data(), block)) {
    return KVR_FAIL(KVR_Error_CommunicationError, "");
  }
  if (block.control == ControlFirst) return KVR_FAIL(KVR_Error_FileNotFound, "");
  out.assign(block.data.begin(), block.data.end());

  const std::string unit = oneByte ? "bytes)" : "Bytes)";
  if (block.data.size() == BlockBytes) {
    do {
      request[layout.control] = ControlNext;
      bool ok = session.send(request.data(), requestLength) && session.receive(reply.data(), uint32_t(layout.frame));
      if (ok && !parseReadReply(reply.data(), reply.size(), oneByte, word.data(), block)) {
        ok = KVR_FAIL(KVR_Error_CommunicationError, "");
      }
      // The device's file can never be larger than its storage.
      if (ok && out.size() + block.data.size() > memorySize) ok = KVR_FAIL(KVR_Error_OutOfMemory, "");
      if (!ok) {
        out.clear();
        return false;
      }
      out.insert(out.end(), block.data.begin(), block.data.end());
      if (progress) {
        const uint32_t n = static_cast<uint32_t>(out.size());
        m_device->emitStandAloneReadingProgress(
            n, 0, text("Reading file " + name + " in progress. (" + std::to_string(n) + unit));
        emitReadProgress(m_device, n, 0, text("Reading file " + name));
      }
    } while (block.control == ControlNext);
  }
  if (progress) {
    const uint32_t n = static_cast<uint32_t>(out.size());
    m_device->emitStandAloneReadingProgress(n, n, text("Read file " + name + " DONE"));
    emitReadProgress(m_device, n, 0, text("Reading file " + name));
  }
  return true;
}

bool KVR_ZelNetOldFileManagerInterface::pStatusExchange(const uint8_t* request, size_t length, uint16_t opcode,
                                                        uint64_t stamp) {
  uint8_t reply[StatusReplySize];
  {
    KVR_ZelNetFileSession session(*m_device);
    if (!session.send(request, static_cast<uint32_t>(length)) || !session.receive(reply, StatusReplySize)) {
      return false;
    }
  }
  uint32_t status = 0;
  if (!C::isReplyTo(reply, StatusReplySize, StatusReplySize, m_device->getFamilyIndex(), opcode, 0, stamp) ||
      !C::replyStatus(reply, StatusReplySize, status)) {
    return KVR_FAIL(KVR_Error_CommunicationError, "");
  }
  if (status == 0) return true;
  KVR_ZelNetDevice::setErrorFromStatus(status);
  return false;
}

bool KVR_ZelNetOldFileManagerInterface::eraseFile(const std::string& name) {
  if (!isEraseFileSupported()) return KVR_FAIL(KVR_Error_NotSupported, "");
  if (!m_device || getMemorySize() == 0) return false;
  if (name.size() >= EraseNameLimit) return KVR_FAIL(KVR_Error_UsageError, "");
  KVR_MutexLocker locker(lockOf(m_device));
  if (!m_device->pAskBusForDevice(false)) return false;
  const uint64_t stamp = m_device->newStamp();
  const C::EraseFileRequest request(m_device->getFamilyIndex(), stamp, name);
  return pStatusExchange(request.data(), C::EraseFileRequest::Size, C::OpEraseFile, stamp);
}

bool KVR_ZelNetOldFileManagerInterface::formatMemory() {
  if (!m_canFormat) return KVR_FAIL(KVR_Error_NotSupported, "");
  if (!m_device) return KVR_FAIL(KVR_Error_DeviceNotOpened, "");
  KVR_MutexLocker locker(lockOf(m_device));
  if (!m_device->pAskBusForDevice(false)) return false;
  const uint64_t stamp = m_device->newStamp();
  const C::FormatMemoryRequest request(m_device->getFamilyIndex(), stamp);
  return pStatusExchange(request.data(), C::FormatMemoryRequest::Size, C::OpFormatMemory, stamp);
}

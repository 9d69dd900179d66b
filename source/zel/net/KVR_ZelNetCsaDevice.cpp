#include "kavrone/zel/net/KVR_ZelNetCsaDevice.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "core/KVR_DeviceFacetHooks.h"
#include "kavrone/net/KVR_TcpSocket.h"
#include "kavrone/runtime/KVR_MutexLocker.h"
#include "kavrone/zel/net/KVR_ZelNetDevice.h"
#include "runtime/KVR_Fail.h"

namespace {

constexpr uint32_t ImageVersion2 = 0x102;
constexpr uint32_t ImageVersion3 = 0x103;
constexpr uint32_t StagedVersion = 0x1FA;
constexpr uint64_t SizeOffset = 4;
constexpr size_t OpcodeOffset = 8;
constexpr size_t StampOffset = 10;
constexpr size_t FlashOffsetField = 18;
constexpr size_t LengthField = 26;
constexpr size_t StatusOffset = 18;
constexpr size_t WriteDataOffset = 28;

}  // namespace

KVR_ZelNetCsaDevice::KVR_ZelNetCsaDevice(KVR_ZelNetDevice* device)
    : KVR_Object("KVR_ZelNetCsaDevice"), KVR_CsaForCsaDevices(device), m_netDevice(device) {}

KVR_ZelNetCsaDevice::~KVR_ZelNetCsaDevice() = default;

void KVR_ZelNetCsaDevice::setFromDeviceRecord(const Record& record) {
  m_showMemorySize = uint64_t(readU32(record.data() + RecordField::Storage));
}

bool KVR_ZelNetCsaDevice::parseFlashReply(const uint8_t* reply, size_t size, const uint8_t* familyWord, uint16_t opcode,
                                          uint64_t stamp, uint8_t* buffer, uint32_t requested, uint32_t* copied) {
  if (copied) *copied = 0;
  const size_t expected = opcode == OpReadFlash ? ReadReplySize : WriteReplySize;
  if (!reply || !familyWord || size < expected || !std::equal(familyWord, familyWord + FamilyWordSize, reply) ||
      readU16(reply + OpcodeOffset) != opcode || readU64(reply + StampOffset) != stamp) {
    return KVR_FAIL(KVR_Error_CommunicationError, "");
  }
  const uint32_t status = readU32(reply + StatusOffset);
  if (status != 0) {
    KVR_ZelNetDevice::setErrorFromStatus(status);
    return false;
  }
  if (opcode != OpReadFlash) return true;
  // The device's length field never makes the copy larger than the block the
  // caller asked for, nor larger than a reply's data.
  const uint32_t announced = readU16(reply + ReadReplyLengthOffset);
  const uint32_t count = std::min({announced, requested, FlashBlockSize});
  if (count > 0 && !buffer) return KVR_FAIL(KVR_Error_InvalidArgument, "");
  if (count > 0) std::memcpy(buffer, reply + ReadReplyDataOffset, count);
  if (copied) *copied = count;
  return true;
}

bool KVR_ZelNetCsaDevice::pReadFlashBlock(KVR_TcpSocket* socket, uint8_t* buffer, uint64_t offset, uint32_t length) {
  uint8_t request[ReadRequestSize] = {};
  const KVR_ZelNetTunnelSession::FamilyWord word = m_netDevice->getFamilyWord();
  std::copy(word.begin(), word.end(), request);
  const uint64_t stamp = m_netDevice->newStamp();
  writeU16(request + OpcodeOffset, OpReadFlash);
  writeU64(request + StampOffset, stamp);
  writeU64(request + FlashOffsetField, offset);
  writeU16(request + LengthField, static_cast<uint16_t>(std::min(length, FlashBlockSize)));
  std::vector<uint8_t> reply(ReadReplySize, 0);
  if (!socket->sendAll(request, sizeof request) ||
      !socket->receiveAll(reply.data(), static_cast<unsigned int>(reply.size()))) {
    const KVR_ErrorCode error = getLastError();
    m_netDevice->pHandleCommunicationError(error);
    return KVR_FAIL(error, "");
  }
  return parseFlashReply(reply.data(), reply.size(), word.data(), OpReadFlash, stamp, buffer, length, nullptr);
}

bool KVR_ZelNetCsaDevice::pWriteFlashBlock(KVR_TcpSocket* socket, const uint8_t* data, uint64_t offset,
                                           uint32_t length) {
  std::vector<uint8_t> request(WriteRequestSize, 0);
  const KVR_ZelNetTunnelSession::FamilyWord word = m_netDevice->getFamilyWord();
  std::copy(word.begin(), word.end(), request.begin());
  const uint64_t stamp = m_netDevice->newStamp();
  const uint32_t count = std::min(length, FlashBlockSize);
  writeU16(request.data() + OpcodeOffset, OpWriteFlash);
  writeU64(request.data() + StampOffset, stamp);
  writeU64(request.data() + FlashOffsetField, offset);
  writeU16(request.data() + LengthField, static_cast<uint16_t>(count));
  if (count > 0) std::memcpy(request.data() + WriteDataOffset, data, count);
  uint8_t reply[WriteReplySize] = {};
  if (!socket->sendAll(request.data(), static_cast<unsigned int>(request.size())) ||
      !socket->receiveAll(reply, sizeof reply)) {
    const KVR_ErrorCode error = getLastError();
    m_netDevice->pHandleCommunicationError(error);
    return KVR_FAIL(error, "");
  }
  return parseFlashReply(reply, sizeof reply, word.data(), OpWriteFlash, stamp, nullptr, 0, nullptr);
}

bool KVR_ZelNetCsaDevice::pTransfer(uint64_t offset, uint32_t length, bool writing, uint8_t* readInto,
                                    const uint8_t* writeFrom) {
  if (!m_netDevice->pAskBusForDevice(false)) return false;
  if (length > 0 && !readInto && !writeFrom) return KVR_FAIL(KVR_Error_InvalidArgument, "");
  KVR_TcpSocket* socket = m_netDevice->lockTcpSocket();
  if (!socket) {
    m_netDevice->unlockTcpSocket();
    return KVR_FAIL(KVR_Error_InvalidSocket, "");
  }
  const KVR_WString text(writing ? "Writing Flash" : "Reading Flash");
  const uint32_t blocks = length / FlashBlockSize;
  const uint32_t rest = length % FlashBlockSize;
  auto report = [&](uint32_t done) {
    if (writing) {
      pCallProgressListeners1(pDevice(), done, blocks, text);
    } else {
      pCallProgressListeners2(pDevice(), done, blocks, text);
    }
  };
  auto move = [&](uint32_t at, uint32_t count) {
    return writing ? pWriteFlashBlock(socket, writeFrom + at, offset + at, count)
                   : pReadFlashBlock(socket, readInto + at, offset + at, count);
  };
  bool done = true;
  for (uint32_t block = 0; done && block < blocks; ++block) {
    report(block);
    done = move(block * FlashBlockSize, FlashBlockSize);
  }
  if (done) {
    report(blocks);
    if (rest != 0) done = move(blocks * FlashBlockSize, rest);
  }
  // A close the error handler decided runs once the socket is let go; the
  // thread's error stays the block's.
  const KVR_ErrorCode error = getLastError();
  m_netDevice->unlockTcpSocket();
  if (!done) return KVR_FAIL(error, "");
  return true;
}

bool KVR_ZelNetCsaDevice::readFlash(uint64_t offset, uint8_t* buffer, uint32_t length) {
  KVR_MutexLocker locker(static_cast<KVR_Mutex*>(static_cast<KVR_DmxComputedStandAloneInterface*>(this)));
  return pTransfer(offset, length, false, buffer, nullptr);
}

bool KVR_ZelNetCsaDevice::writeFlash(const uint8_t* data, uint32_t length, uint64_t offset) {
  return pTransfer(offset, length, true, nullptr, data);
}

bool KVR_ZelNetCsaDevice::readBinaryShowPart(uint64_t offset, uint8_t* buffer, uint32_t length) {
  return readFlash(offset, buffer, length);
}

bool KVR_ZelNetCsaDevice::writeBinaryShow(const std::vector<unsigned char>& image) {
  KVR_Device::CallGuard call(*m_netDevice);
  KVR_MutexLocker locker(static_cast<KVR_Mutex*>(static_cast<KVR_Device*>(m_netDevice)));
  // The device plays from this memory in stand-alone mode: it is written
  // only while the host drives DMX.
  if (m_netDevice->getDmxIoMode() != HostDrivenMode) return KVR_FAIL(KVR_Error_OperationNotPermitted, "");
  if (image.size() > UINT32_MAX) return KVR_FAIL(KVR_Error_ShowTooBig, "");
  return writeFlash(image.data(), static_cast<uint32_t>(image.size()), 0);
}

bool KVR_ZelNetCsaDevice::readBinaryShow(std::vector<unsigned char>& image) {
  KVR_Device::CallGuard call(*m_netDevice);
  // The header and the image are read under one hold, so that no write comes
  // between them.
  KVR_MutexLocker locker(static_cast<KVR_Mutex*>(static_cast<KVR_DmxComputedStandAloneInterface*>(this)));
  const uint32_t version = getShowVersionIntoDevice();
  // 0 with another error than 19 is a failed read, not an unknown version.
  if (version == 0 && getLastError() != KVR_Error_NotSupported) return false;
  if (version == ImageVersion2) return KVR_FAIL(KVR_Error_NotSupported, "");
  if (version == StagedVersion) return KVR_FAIL(KVR_Error_ShowVersionNotCurrent, "");
  if (version != ImageVersion3) {
    return KVR_FAIL(KVR_Error_NotSupported, "This show version is currently not supported by this software");
  }
  if (!m_netDevice->pAskBusForDevice(false)) return false;
  uint8_t bytes[4] = {};
  if (!readFlash(SizeOffset, bytes, sizeof bytes)) return false;
  const uint64_t size = readU32(bytes);
  // A size the memory or the model cannot hold is a damaged header, not a
  // show to read (nor a buffer to allocate).
  if (size > readShowMemorySize() || size > getShowMemorySize()) {
    return KVR_FAIL(KVR_Error_UnknownError, "Show seems corrupted");
  }
  try {
    image.assign(size, 0);
  } catch (const std::bad_alloc&) {
    return KVR_FAIL(KVR_Error_OutOfMemory, "");
  }
  return readFlash(0, image.data(), static_cast<uint32_t>(size));
}

bool KVR_ZelNetCsaDevice::enterStandAloneMode() {
  KVR_Device::CallGuard call(*m_netDevice);
  KVR_MutexLocker locker(static_cast<KVR_Mutex*>(static_cast<KVR_DmxComputedStandAloneInterface*>(this)));
  // Saving again in stand-alone mode would keep the "not set" modes and lose
  // the ones to give back.
  if (!isInStandAloneMode()) {
    if (KVR_DmxIoInterface* dmxIo = KVR_DeviceFacetHooks::dmxIoOf(*m_netDevice)) {
      KVR_DeviceFacetHooks::dmxIo().saveIoModes(*dmxIo);
      KVR_DeviceFacetHooks::dmxIo().invalidateIoModes(*dmxIo);
    }
  }
  return static_cast<KVR_ZelDevice*>(m_netDevice)->pSetDmxIoMode(StandAloneMode);
}

bool KVR_ZelNetCsaDevice::leaveStandAloneMode() {
  KVR_Device::CallGuard call(*m_netDevice);
  KVR_MutexLocker locker(static_cast<KVR_Mutex*>(static_cast<KVR_Device*>(m_netDevice)));
  if (!static_cast<KVR_ZelDevice*>(m_netDevice)->pSetDmxIoMode(HostDrivenMode)) return false;
  if (KVR_DmxIoInterface* dmxIo = KVR_DeviceFacetHooks::dmxIoOf(*m_netDevice)) {
    KVR_DeviceFacetHooks::dmxIo().restoreIoModes(*dmxIo);
  }
  return true;
}

bool KVR_ZelNetCsaDevice::isInStandAloneMode() {
  return m_netDevice->getDmxIoMode() == StandAloneMode;
}

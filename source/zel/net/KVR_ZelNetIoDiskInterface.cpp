#include "kavrone/zel/net/KVR_ZelNetIoDiskInterface.h"

#include <algorithm>

#include "kavrone/runtime/KVR_MutexLocker.h"
#include "kavrone/storage/KVR_ZelFatFsFileManagerInterface.h"
#include "kavrone/zel/net/KVR_ZelNetDevice.h"
#include "runtime/KVR_Fail.h"
#include "zel/net/KVR_ZelNetFileSession.h"

namespace {

using C = KVR_ZelNetConstant;

constexpr KVR_DiskStatusFlags Unreachable = KVR_DiskStatus_NotInitialised | KVR_DiskStatus_NoMedium;
constexpr KVR_ErrorCode FatErrorBase = 122;
constexpr size_t StatusByte = 18;
constexpr size_t IoctlValue = 22;
constexpr size_t SectorData = 22;

KVR_Mutex* lockOf(KVR_ZelNetDevice* device) {
  return static_cast<KVR_Mutex*>(static_cast<KVR_Device*>(device));
}

// The device's status of a sector as the result, recorded as 122 + status.
KVR_DiskResult sectorFailure(uint32_t status) {
  KVR_SET_ERROR(static_cast<KVR_ErrorCode>(FatErrorBase + status), "");
  return static_cast<KVR_DiskResult>(status);
}

}  // namespace

KVR_ZelNetIoDiskInterface::KVR_ZelNetIoDiskInterface(KVR_ZelNetDevice* device) : m_device(device) {}

KVR_ZelNetIoDiskInterface::~KVR_ZelNetIoDiskInterface() = default;

bool KVR_ZelNetIoDiskInterface::parseReadReply(const uint8_t* reply, size_t size, int row, uint64_t stamp,
                                               uint32_t& status, const uint8_t*& sector) {
  if (!reply || size != ReadReplySize) return false;
  if (!C::isReplyTo(reply, size, ReadReplySize, row, C::OpSectorRead, 0, stamp)) return false;
  status = C::readU32(reply + 18);
  sector = reply + SectorData;
  return true;
}

KVR_DiskStatusFlags KVR_ZelNetIoDiskInterface::pStatusRequest(uint16_t opcode) {
  KVR_MutexLocker locker(lockOf(m_device));
  if (!m_device->pAskBusForDevice(false)) return Unreachable;
  const int row = m_device->getFamilyIndex();
  const uint64_t stamp = m_device->newStamp();
  C::Header request(row, opcode);
  C::writeU64(request.data() + 10, stamp);
  uint8_t reply[StatusReplySize];
  {
    KVR_ZelNetFileSession session(*m_device);
    if (!session.prepare(false, SessionTimeoutMs) || !session.send(request.data(), C::HeaderSize) ||
        !session.receive(reply, StatusReplySize)) {
      if (opcode == C::OpDiskInitialize) {
        session.release();
        KVR_SET_ERROR(KVR_Error_CommunicationError, "");
      }
      return Unreachable;
    }
  }
  if (!C::isReplyTo(reply, StatusReplySize, StatusReplySize, row, opcode, 0, stamp)) {
    KVR_SET_ERROR(KVR_Error_CommunicationError, "");
    return Unreachable;
  }
  return reply[StatusByte];
}

KVR_DiskStatusFlags KVR_ZelNetIoDiskInterface::status() {
  return pStatusRequest(C::OpDiskStatus);
}

KVR_DiskStatusFlags KVR_ZelNetIoDiskInterface::initialize() {
  return pStatusRequest(C::OpDiskInitialize);
}

KVR_DiskResult KVR_ZelNetIoDiskInterface::ioctl(uint8_t command, void* buffer) {
  KVR_MutexLocker locker(lockOf(m_device));
  if (!m_device->pAskBusForDevice(false)) return KVR_DiskResult_Error;
  C::DiskIoctlRequest request(m_device->getFamilyIndex(), m_device->newStamp());
  request.setControl(command, buffer ? *static_cast<const uint32_t*>(buffer) : 0);
  uint8_t reply[IoctlReplySize];
  KVR_ZelNetFileSession session(*m_device);
  if (!session.prepare(false, SessionTimeoutMs) || !session.send(request.data(), C::DiskIoctlRequest::Size) ||
      !session.receive(reply, IoctlReplySize)) {
    return KVR_DiskResult_Error;
  }
  if (buffer) *static_cast<uint32_t*>(buffer) = C::readU32(reply + IoctlValue);
  return KVR_DiskResult_Ok;
}

KVR_DiskResult KVR_ZelNetIoDiskInterface::readSectors(uint8_t* buffer, uint32_t sector, uint32_t count) {
  KVR_MutexLocker locker(lockOf(m_device));
  if (!m_device->pAskBusForDevice(false)) return KVR_DiskResult_Error;
  if (count > 0 && !buffer) return KVR_DiskResult_InvalidParameter;
  const int row = m_device->getFamilyIndex();
  const uint64_t stamp = m_device->newStamp();
  C::SectorReadRequest request(row, stamp);
  std::vector<uint8_t> reply(ReadReplySize, 0);
  KVR_ZelNetFileSession session(*m_device);
  if (count > 0 && !session.prepare(false, SessionTimeoutMs)) return KVR_DiskResult_Error;
  for (uint32_t i = 0; i < count; ++i) {
    request.setSector(sector + i, 1);
    if (!session.send(request.data(), C::SectorReadRequest::Size) || !session.receive(reply.data(), ReadReplySize)) {
      return KVR_DiskResult_Error;
    }
    uint32_t status = 0;
    const uint8_t* data = nullptr;
    if (!parseReadReply(reply.data(), reply.size(), row, stamp, status, data)) {
      KVR_SET_ERROR(KVR_Error_CommunicationError, "");
      return KVR_DiskResult_Error;
    }
    if (status != 0) return sectorFailure(status);
    std::copy_n(data, SectorBytes, buffer + size_t(i) * SectorBytes);
  }
  return KVR_DiskResult_Ok;
}

KVR_DiskResult KVR_ZelNetIoDiskInterface::writeSectors(const uint8_t* buffer, uint32_t sector, uint32_t count) {
  KVR_MutexLocker locker(lockOf(m_device));
  if (!m_device->pAskBusForDevice(false)) return KVR_DiskResult_Error;
  if (count > 0 && !buffer) return KVR_DiskResult_InvalidParameter;
  const int row = m_device->getFamilyIndex();
  const uint64_t stamp = m_device->newStamp();
  C::SectorWriteRequest request(row, stamp);
  uint8_t reply[WriteReplySize];
  KVR_ZelNetFileSession session(*m_device);
  if (count > 0 && !session.prepare(false, SessionTimeoutMs)) return KVR_DiskResult_Error;
  for (uint32_t i = 0; i < count; ++i) {
    std::copy_n(buffer + size_t(i) * SectorBytes, SectorBytes, request.sectorData());
    request.setSector(sector + i, 1);
    if (!session.send(request.data(), C::SectorWriteRequest::Size) || !session.receive(reply, WriteReplySize)) {
      return KVR_DiskResult_Error;
    }
    uint32_t status = 0;
    if (!C::isReplyTo(reply, WriteReplySize, WriteReplySize, row, C::OpSectorWrite, 0, stamp) ||
        !C::replyStatus(reply, WriteReplySize, status)) {
      return KVR_DiskResult_Error;
    }
    if (status != 0) return sectorFailure(status);
  }
  return KVR_DiskResult_Ok;
}

// The FAT file manager over the sectors of a network device.
KVR_ZelFatFsFileManagerInterface::KVR_ZelFatFsFileManagerInterface(KVR_ZelNetDevice* owner)
    : KVR_ZelFatFsFileManagerInterface(owner, new KVR_ZelNetIoDiskInterface(owner), Type_FatFsSecondary) {}

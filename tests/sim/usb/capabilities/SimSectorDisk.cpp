#include "sim/usb/capabilities/SimSectorDisk.h"

#include <filesystem>
#include <vector>

#include "sim/usb/SimFirmware.h"

namespace {

constexpr uint32_t SectorBytes = 512;
constexpr uint32_t EraseBlockSectors = 1;

uint32_t le32(const std::vector<uint8_t>& bytes, size_t at) {
  return uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 |
         uint32_t(bytes[at + 3]) << 24;
}

}  // namespace

SimSectorDisk::SimSectorDisk(std::string imagePath, uint32_t sectorCount)
    : m_path(std::move(imagePath)), m_sectorCount(sectorCount) {
  if (!std::filesystem::exists(m_path)) std::ofstream(m_path, std::ios::binary).close();
  std::filesystem::resize_file(m_path, uint64_t(sectorCount) * SectorBytes);
  m_image.open(m_path, std::ios::in | std::ios::out | std::ios::binary);
}

bool SimSectorDisk::inRange(uint32_t sector, uint32_t count) const {
  return count > 0 && sector < m_sectorCount && count <= m_sectorCount - sector;
}

void SimSectorDisk::install(SimFirmware& firmware) {
  // Stalls naming the device's error, which request 0x09 then answers.
  auto fail = [&firmware](KVR_ErrorCode code) {
    firmware.lastError = static_cast<uint32_t>(code);
    return SimAnswer::stall();
  };
  for (uint8_t request : {uint8_t(0x51), uint8_t(0x52)}) {
    firmware.onRequest(request, true, [this, fail](const SimControl&) {
      std::lock_guard<std::mutex> locker(m_mutex);
      if (m_noCard) return fail(KVR_Error_NoSdCard);
      return SimAnswer::bytes({m_status});
    });
  }
  firmware.onRequest(0x35, true, [this, fail](const SimControl& control) {
    std::lock_guard<std::mutex> locker(m_mutex);
    if (m_noCard) return fail(KVR_Error_NoSdCard);
    switch (control.wValue) {
      case 0:
        m_image.flush();
        return SimAnswer::bytes(simLittleEndian(0, 4));
      case 1:
        return SimAnswer::bytes(simLittleEndian(m_sectorCount, 4));
      case 3:
        return SimAnswer::bytes(simLittleEndian(EraseBlockSectors, 4));
      default:
        return fail(KVR_Error_FatInvalidParameter);
    }
  });
  firmware.onRequest(0x33, false, [this, fail](const SimControl& control) {
    std::lock_guard<std::mutex> locker(m_mutex);
    if (m_noCard) return fail(KVR_Error_NoSdCard);
    if (control.wValue == 0) {
      if (control.data.size() != 8) return fail(KVR_Error_FatInvalidParameter);
      m_writeSector = le32(control.data, 0);
      m_writeCount = le32(control.data, 4);
      m_writePending = inRange(m_writeSector, m_writeCount);
      return m_writePending ? SimAnswer::ack() : fail(KVR_Error_FatInvalidParameter);
    }
    const bool matches = m_writePending && control.wLength == control.data.size() &&
                         control.data.size() == uint64_t(m_writeCount) * SectorBytes;
    m_writePending = false;
    if (control.wValue != 1 || !matches) return fail(KVR_Error_FatInvalidParameter);
    m_image.seekp(std::streamoff(m_writeSector) * SectorBytes);
    m_image.write(reinterpret_cast<const char*>(control.data.data()), std::streamsize(control.data.size()));
    m_sectorsWritten += m_writeCount;
    return m_image ? SimAnswer::ack() : fail(KVR_Error_FatDiskError);
  });
  firmware.onRequest(0x34, false, [this, fail](const SimControl& control) {
    std::lock_guard<std::mutex> locker(m_mutex);
    if (m_noCard) return fail(KVR_Error_NoSdCard);
    m_readPending = control.data.size() == 8 && le32(control.data, 4) == 1 && inRange(le32(control.data, 0), 1);
    m_readSector = m_readPending ? le32(control.data, 0) : 0;
    return m_readPending ? SimAnswer::ack() : fail(KVR_Error_FatInvalidParameter);
  });
  firmware.onBulk(0x8B, [this, fail](uint8_t, const uint8_t*, uint32_t length) {
    std::lock_guard<std::mutex> locker(m_mutex);
    if (m_noCard) return fail(KVR_Error_NoSdCard);
    if (!m_readPending || length != SectorBytes) return fail(KVR_Error_FatInvalidParameter);
    m_readPending = false;
    if (m_readSector == m_failingSector) {
      m_failingSector = -1;
      return fail(m_failingCode);
    }
    std::vector<uint8_t> sector(SectorBytes);
    m_image.seekg(std::streamoff(m_readSector) * SectorBytes);
    m_image.read(reinterpret_cast<char*>(sector.data()), SectorBytes);
    if (!m_image) return fail(KVR_Error_FatDiskError);
    ++m_sectorsRead;
    return SimAnswer::bytes(std::move(sector));
  });
}

void SimSectorDisk::setNoCard(bool on) {
  std::lock_guard<std::mutex> locker(m_mutex);
  m_noCard = on;
}

void SimSectorDisk::failReadOf(uint32_t sector, KVR_ErrorCode code) {
  std::lock_guard<std::mutex> locker(m_mutex);
  m_failingSector = sector;
  m_failingCode = code;
}

void SimSectorDisk::setStatus(uint8_t status) {
  std::lock_guard<std::mutex> locker(m_mutex);
  m_status = status;
}

uint32_t SimSectorDisk::sectorsWritten() {
  std::lock_guard<std::mutex> locker(m_mutex);
  return m_sectorsWritten;
}

uint32_t SimSectorDisk::sectorsRead() {
  std::lock_guard<std::mutex> locker(m_mutex);
  return m_sectorsRead;
}

void SimSectorDisk::flush() {
  std::lock_guard<std::mutex> locker(m_mutex);
  m_image.flush();
}

#pragma once

#include <cstdint>
#include <fstream>
#include <mutex>
#include <string>

#include "kavrone/runtime/KVR_ErrorCode.h"

class SimFirmware;

// A storage card of 512-byte sectors kept in an image file (made or resized
// to sectorCount sectors), served as the maker's sector firmware serves it:
// 0x51 / 0x52 the status byte (0 ready), 0x35 the control query (wValue 1 the
// sector count, 3 the erase-block size, 0 sync; u32 LE), 0x33 a write header
// (wValue 0: first sector, count) followed by its data (wValue 1, exactly
// count x 512 bytes), 0x34 a read header (sector, 1) followed by the sector
// on bulk IN 0x8B. A data stage that does not match its header, a sector
// past the end or a bulk read without a header stalls with 141; with
// noCard set everything stalls with 142.
class SimSectorDisk {
 public:
  SimSectorDisk(std::string imagePath, uint32_t sectorCount);

  void install(SimFirmware& firmware);

  void setNoCard(bool on);
  // The bulk read of that sector stalls with code (once).
  void failReadOf(uint32_t sector, KVR_ErrorCode code);
  void setStatus(uint8_t status);
  uint32_t sectorsWritten();
  uint32_t sectorsRead();
  const std::string& imagePath() const { return m_path; }
  // Flushes the image so that outside tools read what the device holds.
  void flush();

 private:
  bool inRange(uint32_t sector, uint32_t count) const;

  std::mutex m_mutex;
  std::string m_path;
  uint32_t m_sectorCount;
  std::fstream m_image;
  uint8_t m_status = 0;
  bool m_noCard = false;
  uint32_t m_writeSector = 0;
  uint32_t m_writeCount = 0;
  bool m_writePending = false;
  uint32_t m_readSector = 0;
  bool m_readPending = false;
  uint32_t m_sectorsWritten = 0;
  uint32_t m_sectorsRead = 0;
  int64_t m_failingSector = -1;
  KVR_ErrorCode m_failingCode = KVR_Error_NoError;
};

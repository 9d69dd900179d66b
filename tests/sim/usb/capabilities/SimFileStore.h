#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

class SimFirmware;

// The file system of a device that serves files itself, with the format
// and sampled-show requests that go with it.
//
// 0x03 OUT writes: wValue 0 opens (the 32-byte name field), 1 appends data,
// 0xFFFF closes (the name again, wIndex the CRC-16/CCITT-FALSE of the data);
// the file is stored only when the close names the open file and its CRC
// matches, else the close stalls with 34. 0x04 OUT (wValue 0) opens a file
// for reading (a missing one stalls with 126), 0x04 IN (wValue 1) gives its
// next bytes, at most the length asked; once every byte went out a further
// frame stalls (a file ending on a frame boundary ends so). 0x18 erases (a
// 64-byte name; 126 when missing). 0x17 OUT formats (every file goes) and
// 0x17 IN answers formatResult as u32 LE. 0x05 OUT counts the erasures of the
// sampled show.
class SimFileStore {
 public:
  void install(SimFirmware& firmware);

  std::map<std::string, std::vector<uint8_t>> files();
  void putFile(const std::string& name, std::vector<uint8_t> bytes);
  void setFormatResult(uint32_t code);
  int formats();
  int showErasures();
  int rejectedCloses();

  // The CRC the store checks a close against.
  static uint16_t crc16(const std::vector<uint8_t>& bytes);

 private:
  std::mutex m_mutex;
  std::map<std::string, std::vector<uint8_t>> m_files;
  bool m_writing = false;
  std::string m_writeName;
  std::vector<uint8_t> m_writeData;
  std::vector<uint8_t> m_readData;
  size_t m_readAt = 0;
  bool m_reading = false;
  uint32_t m_formatResult = 0;
  int m_formats = 0;
  int m_showErasures = 0;
  int m_rejectedCloses = 0;
};

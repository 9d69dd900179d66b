#include "sim/usb/capabilities/SimFileStore.h"

#include <algorithm>
#include <array>

#include "sim/usb/SimFirmware.h"

namespace {

std::string fieldName(const std::vector<uint8_t>& field) {
  auto end = std::find(field.begin(), field.end(), 0);
  return std::string(field.begin(), end);
}

// The table of the CCITT polynomial, one entry per leading byte.
std::array<uint16_t, 256> crcTable() {
  std::array<uint16_t, 256> table{};
  for (uint32_t byte = 0; byte < 256; ++byte) {
    uint32_t value = byte << 8;
    for (int bit = 0; bit < 8; ++bit) value = (value & 0x8000) ? (value << 1) ^ 0x1021 : value << 1;
    table[byte] = static_cast<uint16_t>(value);
  }
  return table;
}

}  // namespace

uint16_t SimFileStore::crc16(const std::vector<uint8_t>& bytes) {
  static const std::array<uint16_t, 256> table = crcTable();
  uint16_t crc = 0xFFFF;
  for (uint8_t byte : bytes) crc = static_cast<uint16_t>(crc << 8) ^ table[(crc >> 8) ^ byte];
  return crc;
}

void SimFileStore::install(SimFirmware& firmware) {
  auto fail = [&firmware](KVR_ErrorCode code) {
    firmware.lastError = static_cast<uint32_t>(code);
    return SimAnswer::stall();
  };
  firmware.onRequest(0x03, false, [this, fail](const SimControl& control) {
    std::lock_guard<std::mutex> locker(m_mutex);
    switch (control.wValue) {
      case 0:
        if (control.data.size() != 32) return fail(KVR_Error_FatInvalidName);
        m_writing = true;
        m_writeName = fieldName(control.data);
        m_writeData.clear();
        return SimAnswer::ack();
      case 1:
        if (!m_writing || control.data.empty() || control.data.size() > 512) return fail(KVR_Error_FatInvalidObject);
        m_writeData.insert(m_writeData.end(), control.data.begin(), control.data.end());
        return SimAnswer::ack();
      case 0xFFFF: {
        const bool sound = m_writing && fieldName(control.data) == m_writeName && control.wIndex == crc16(m_writeData);
        m_writing = false;
        if (!sound) {
          ++m_rejectedCloses;
          return fail(KVR_Error_CommunicationError);
        }
        m_files[m_writeName] = m_writeData;
        return SimAnswer::ack();
      }
      default:
        return fail(KVR_Error_FatInvalidParameter);
    }
  });
  firmware.onRequest(0x04, false, [this, fail](const SimControl& control) {
    std::lock_guard<std::mutex> locker(m_mutex);
    auto found = m_files.find(fieldName(control.data));
    m_reading = control.wValue == 0 && control.data.size() == 32 && found != m_files.end();
    if (!m_reading) return fail(KVR_Error_FatNoFile);
    m_readData = found->second;
    m_readAt = 0;
    return SimAnswer::ack();
  });
  firmware.onRequest(0x04, true, [this, fail](const SimControl& control) {
    std::lock_guard<std::mutex> locker(m_mutex);
    if (!m_reading || control.wValue != 1) return fail(KVR_Error_FatInvalidObject);
    if (m_readAt == m_readData.size() && m_readAt % 64 == 0) {
      m_reading = false;
      return fail(KVR_Error_FatNoFile);
    }
    const size_t count = std::min<size_t>(control.wLength, m_readData.size() - m_readAt);
    std::vector<uint8_t> part(m_readData.begin() + std::ptrdiff_t(m_readAt),
                              m_readData.begin() + std::ptrdiff_t(m_readAt + count));
    m_readAt += count;
    return SimAnswer::bytes(std::move(part));
  });
  firmware.onRequest(0x18, false, [this, fail](const SimControl& control) {
    std::lock_guard<std::mutex> locker(m_mutex);
    if (control.data.size() != 64 || m_files.erase(fieldName(control.data)) == 0) return fail(KVR_Error_FatNoFile);
    return SimAnswer::ack();
  });
  firmware.onRequest(0x17, false, [this](const SimControl&) {
    std::lock_guard<std::mutex> locker(m_mutex);
    m_files.clear();
    ++m_formats;
    return SimAnswer::ack();
  });
  firmware.onRequest(0x17, true, [this](const SimControl&) {
    std::lock_guard<std::mutex> locker(m_mutex);
    return SimAnswer::bytes(simLittleEndian(m_formatResult, 4));
  });
  firmware.onRequest(0x05, false, [this](const SimControl&) {
    std::lock_guard<std::mutex> locker(m_mutex);
    ++m_showErasures;
    return SimAnswer::ack();
  });
}

std::map<std::string, std::vector<uint8_t>> SimFileStore::files() {
  std::lock_guard<std::mutex> locker(m_mutex);
  return m_files;
}

void SimFileStore::putFile(const std::string& name, std::vector<uint8_t> bytes) {
  std::lock_guard<std::mutex> locker(m_mutex);
  m_files[name] = std::move(bytes);
}

void SimFileStore::setFormatResult(uint32_t code) {
  std::lock_guard<std::mutex> locker(m_mutex);
  m_formatResult = code;
}

int SimFileStore::formats() {
  std::lock_guard<std::mutex> locker(m_mutex);
  return m_formats;
}

int SimFileStore::showErasures() {
  std::lock_guard<std::mutex> locker(m_mutex);
  return m_showErasures;
}

int SimFileStore::rejectedCloses() {
  std::lock_guard<std::mutex> locker(m_mutex);
  return m_rejectedCloses;
}

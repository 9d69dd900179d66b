#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

// The ESP8266 ROM bootloader as the Wi-Fi module runs it in flash mode: it
// decodes the SLIP frames it receives (RFC 1055), answers SYNC, FLASH_BEGIN,
// FLASH_DATA and FLASH_END, and writes the data blocks into a 1 MiB flash
// that starts erased (0xFF). Every request it decoded is kept.
class SimEsp8266RomLoader {
 public:
  using Frame = std::vector<uint8_t>;
  using Reply = std::function<void(const Frame&)>;

  static constexpr uint32_t FlashSize = 0x100000;

  // The value SYNC is answered with (the real loader's 0x20120707).
  void setSyncValue(uint32_t value) { m_syncValue = value; }
  // FLASH_DATA answers with a non-zero value but a failure status byte.
  void failDataStatus(bool fail) { m_failDataStatus = fail; }

  // Bytes from the host's SLIP stream; replies go out through reply.
  void receive(const std::vector<uint8_t>& wire, const Reply& reply) {
    for (uint8_t byte : wire) {
      if (byte == 0xC0) {
        if (!m_frame.empty()) handle(m_frame, reply);
        m_frame.clear();
        m_escape = false;
      } else if (m_escape) {
        m_frame.push_back(byte == 0xDC ? 0xC0 : byte == 0xDD ? 0xDB : byte);
        m_escape = false;
      } else if (byte == 0xDB) {
        m_escape = true;
      } else {
        m_frame.push_back(byte);
      }
    }
  }

  std::vector<Frame> requests() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_requests;
  }
  std::vector<Frame> requestsOf(uint8_t command) const {
    std::vector<Frame> out;
    for (const Frame& f : requests()) {
      if (f.size() > 1 && f[1] == command) out.push_back(f);
    }
    return out;
  }
  std::vector<uint8_t> flash() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_flash;
  }

  static uint32_t u32(const Frame& frame, size_t at) {
    return frame[at] | (frame[at + 1] << 8) | (frame[at + 2] << 16) | (static_cast<uint32_t>(frame[at + 3]) << 24);
  }

 private:
  void handle(const Frame& frame, const Reply& reply) {
    if (frame.size() < 8 || frame[0] != 0x00) return;
    const uint8_t command = frame[1];
    const size_t length = frame[2] | (frame[3] << 8);
    if (frame.size() != 8 + length) return;
    uint8_t status = 0;
    uint32_t value = 1;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_requests.push_back(frame);
      if (command == 0x08) {
        value = m_syncValue;
      } else if (command == 0x02 && length == 16) {
        m_offset = u32(frame, 8 + 12);
      } else if (command == 0x03 && length >= 16) {
        const uint32_t size = u32(frame, 8);
        const uint32_t sequence = u32(frame, 12);
        uint8_t checksum = 0xEF;
        for (size_t i = 8 + 16; i < frame.size(); ++i) checksum ^= frame[i];
        if (checksum != u32(frame, 4) || size != length - 16) {
          status = 1;
        } else {
          for (uint32_t i = 0; i < size && m_offset + sequence * size + i < FlashSize; ++i) {
            m_flash[m_offset + sequence * size + i] = frame[8 + 16 + i];
          }
        }
        if (m_failDataStatus) status = 1;
      }
    }
    Frame answer = {0x01, command, 2, 0};
    for (int i = 0; i < 4; ++i) answer.push_back(static_cast<uint8_t>(value >> (8 * i)));
    answer.push_back(status);
    answer.push_back(0);
    reply(answer);
  }

  mutable std::mutex m_mutex;
  Frame m_frame;
  bool m_escape = false;
  uint32_t m_syncValue = 0x20120707;
  bool m_failDataStatus = false;
  uint32_t m_offset = 0;
  std::vector<Frame> m_requests;
  std::vector<uint8_t> m_flash = std::vector<uint8_t>(FlashSize, 0xFF);
};

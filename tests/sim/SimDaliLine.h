#pragma once

#include <cstdint>
#include <vector>

// Simulated DALI control gear on one line, behind a master's transaction: one
// forward frame in (address byte high), the answer byte out or none. The gear
// follow IEC 62386-102 closely enough for discovery, scan and the command
// layer, and take a configuration command only when it comes twice in a row.
// Not locked: the master that owns the line serializes its transactions.
class SimDaliLine {
 public:
  static constexpr uint8_t NoAddress = 0xFF;

  struct Gear {
    uint8_t shortAddress = NoAddress;
    uint32_t drawnRandom = 0;  // what RANDOMISE gives it (also its address until then)
    uint32_t randomAddress = 0xFFFFFF;
    uint8_t level = 0;
    uint8_t maxLevel = 254;
    uint16_t groups = 0;
    uint8_t dtr0 = 0;
    uint8_t deviceType = 6;
    uint8_t version = 8;
    bool initialised = false;
    bool withdrawn = false;
  };

  Gear& addGear(uint32_t drawnRandom, uint8_t shortAddress = NoAddress) {
    Gear gear;
    gear.drawnRandom = drawnRandom & 0xFFFFFF;
    gear.randomAddress = gear.drawnRandom;
    gear.shortAddress = shortAddress;
    m_gear.push_back(gear);
    return m_gear.back();
  }
  std::vector<Gear>& gear() { return m_gear; }
  const std::vector<Gear>& gear() const { return m_gear; }

  // The answer byte of the gear to one forward frame; -1 when none answers.
  int transact(uint16_t frame) {
    bool repeated = frame == m_previous;
    m_previous = repeated ? 0xFFFFFFFF : frame;  // a third copy counts as a new first one
    return handle(static_cast<uint8_t>(frame >> 8), static_cast<uint8_t>(frame), repeated);
  }

 private:
  bool selects(const Gear& gear, uint8_t addressByte) const {
    if ((addressByte | 1) == 0xFF) return true;
    if ((addressByte & 0xE0) == 0x80) return (gear.groups >> ((addressByte >> 1) & 0x0F)) & 1;
    if ((addressByte & 0x80) == 0) return gear.shortAddress == (addressByte >> 1);
    return false;
  }

  int handle(uint8_t address, uint8_t data, bool repeated) {
    if ((address & 0xE1) == 0xA1 || (address & 0xE1) == 0xC1) return special(address, data);
    int answer = -1;
    for (Gear& gear : m_gear) {
      if (!selects(gear, address)) continue;
      if ((address & 1) == 0) {
        gear.level = data;
        continue;
      }
      int value = command(gear, data, repeated);
      if (value >= 0) answer = answer < 0 ? value : 0xFF;  // overlapping answers read as garbage
    }
    return answer;
  }

  int command(Gear& gear, uint8_t command, bool repeated) {
    if (command >= 32 && command <= 129 && !repeated) return -1;
    switch (command) {
      case 0:
        gear.level = 0;
        return -1;
      case 5:
        gear.level = gear.maxLevel;
        return -1;
      case 32:
        gear.groups = 0;
        gear.level = gear.maxLevel;
        return -1;
      case 42:
        gear.maxLevel = gear.dtr0;
        return -1;
      case 128:
        gear.shortAddress = gear.dtr0 == 0xFF ? NoAddress : static_cast<uint8_t>(gear.dtr0 >> 1);
        return -1;
      case 145:
        return 0xFF;
      case 151:
        return gear.version;
      case 152:
        return gear.dtr0;
      case 153:
        return gear.deviceType;
      case 160:
        return gear.level;
      case 161:
        return gear.maxLevel;
      case 192:
        return gear.groups & 0xFF;
      case 193:
        return gear.groups >> 8;
      case 194:
        return (gear.randomAddress >> 16) & 0xFF;
      case 195:
        return (gear.randomAddress >> 8) & 0xFF;
      case 196:
        return gear.randomAddress & 0xFF;
      default:
        break;
    }
    if (command >= 96 && command < 112) gear.groups = static_cast<uint16_t>(gear.groups | (1u << (command - 96)));
    if (command >= 112 && command < 128) gear.groups = static_cast<uint16_t>(gear.groups & ~(1u << (command - 112)));
    return -1;
  }

  int special(uint8_t opcode, uint8_t data) {
    int answer = -1;
    for (Gear& gear : m_gear) {
      bool active = gear.initialised && !gear.withdrawn;
      switch (opcode) {
        case 0xA1:
          gear.initialised = false;
          break;
        case 0xA3:
          gear.dtr0 = data;
          break;
        case 0xA5:
          if (data == 0x00 || (data == 0xFF && gear.shortAddress == NoAddress) ||
              ((data & 1) && gear.shortAddress == (data >> 1))) {
            gear.initialised = true;
            gear.withdrawn = false;
          }
          break;
        case 0xA7:
          if (gear.initialised) gear.randomAddress = gear.drawnRandom;
          break;
        case 0xA9:
          if (active && gear.randomAddress <= m_search) answer = 0xFF;
          break;
        case 0xAB:
          if (active && gear.randomAddress == m_search) gear.withdrawn = true;
          break;
        case 0xB7:
          if (active && gear.randomAddress == m_search) {
            gear.shortAddress = data == 0xFF ? NoAddress : static_cast<uint8_t>(data >> 1);
          }
          break;
        case 0xB9:
          if (gear.initialised && gear.shortAddress == (data >> 1)) answer = 0xFF;
          break;
        default:
          break;
      }
    }
    if (opcode == 0xB1) m_search = (m_search & 0x00FFFF) | (static_cast<uint32_t>(data) << 16);
    if (opcode == 0xB3) m_search = (m_search & 0xFF00FF) | (static_cast<uint32_t>(data) << 8);
    if (opcode == 0xB5) m_search = (m_search & 0xFFFF00) | data;
    return answer;
  }

  std::vector<Gear> m_gear;
  uint32_t m_previous = 0xFFFFFFFF;
  uint32_t m_search = 0xFFFFFF;
};

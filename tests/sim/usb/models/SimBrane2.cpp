#include "sim/usb/models/SimBrane2.h"

#include <cstdio>

std::string simBrane2SerialText(uint32_t serial) {
  char text[16];
  std::snprintf(text, sizeof text, "0000%08X", serial);
  return text;
}

SimBrane2A::SimBrane2A(uint32_t serial, uint16_t release)
    : m_written(std::make_shared<std::vector<std::vector<uint8_t>>>()) {
  device = std::make_shared<SimUsbDevice>(0x6244, 0x461, release, "Sim Brane2A", simBrane2SerialText(serial));
  SimReenumeration sameSerial;
  sameSerial.delayMs = 500;
  device->setReenumeration(sameSerial);
  auto written = m_written;
  device->withFirmware([&](SimFirmware& firmware) {
    firmware.settingsBlock.assign(BlockSize, 0);
    const std::vector<uint8_t> bytes = simLittleEndian(serial, 4);
    std::copy(bytes.begin(), bytes.end(), firmware.settingsBlock.begin());
    dmx = SimDmxCapability::install(firmware, {});
    SimFirmware* self = &firmware;
    firmware.onRequest(0x02, false, [self, written](const SimControl& control) {
      if (control.wValue != 0 || control.data.size() != BlockSize) {
        self->lastError = KVR_Error_InvalidArgument;
        return SimAnswer::stall();
      }
      self->settingsBlock = control.data;
      written->push_back(control.data);
      // The device restarts to take the block.
      SimAnswer answer;
      answer.reenumerate = SimReenumerate::Restart;
      return answer;
    });
  });
}

std::vector<uint8_t> SimBrane2A::block() {
  return device->withFirmware([](SimFirmware& firmware) { return firmware.settingsBlock; });
}

std::vector<std::vector<uint8_t>> SimBrane2A::writtenBlocks() {
  return device->withFirmware([this](SimFirmware&) { return *m_written; });
}

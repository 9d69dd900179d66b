/*
 * Simulates a Brane3A on USB whose firmware version decides which cipher peer it has. The
 * constructor registers that peer's key data, then installs the settings block, the peer and the
 * request handlers in the device. Frames arriving on the two OUT endpoints are deciphered and kept
 * per universe for frames() to return. The handlers reach back through this, so the object has to
 * outlive the traffic; m_mutex guards the frames and the scripted answers they share with the
 * test.
 */
#include "sim/models/brane3/SimBrane3AUsb.h"

#include <cstdio>
#include <string>

#include "kavrone/facets/KVR_ModelKeyData.h"

namespace {

// The model's key-data holder.
constexpr const char* KeyHolder = "KVR_Brane3AUsb";
constexpr uint16_t EccFirmware = 0x200;
constexpr uint8_t OutEndpoints[] = {0x02, 0x05};
constexpr uint8_t RequestPorts = 0x08;
constexpr uint8_t RequestDroppedFrames = 0x20;
constexpr uint8_t RequestMac = 0x29;
constexpr uint8_t RequestUniverseMode = 0x30;
constexpr uint8_t RequestIpRecord = 0x53;
constexpr uint32_t NameOffset = 12;

std::string serialText(uint32_t serial) {
  char text[16];
  std::snprintf(text, sizeof text, "0000%08X", serial);
  return text;
}

}  // namespace

std::vector<uint8_t> SimBrane3AUsb::initialBlock(uint32_t serialNumber) {
  std::vector<uint8_t> block(BlockSize, 0);
  const std::vector<uint8_t> serial = simLittleEndian(serialNumber, 4);
  std::copy(serial.begin(), serial.end(), block.begin());
  std::copy_n("Brane3", 6, block.begin() + NameOffset);
  // The tail repeats 0x40 to 0x7F: byte 128 gets 0x40, byte 191 gets 0x7F and byte 192 is 0x40
  // again, so none of it is zero.
  for (uint32_t i = ShortBlockTailStart; i < BlockSize; ++i) block[i] = uint8_t(0x40 + i % 64);
  return block;
}

SimBrane3AUsb::SimBrane3AUsb(uint16_t firmwareVersion, uint32_t serialNumber)
    : device(std::make_shared<SimUsbDevice>(0x6244, ProductId, firmwareVersion, "Brane3", serialText(serialNumber))),
      m_ecc(firmwareVersion >= EccFirmware) {
  // The key data is registered before the handlers go in. m_ecc is const, so the destructor takes
  // the same branch and removes exactly what was added here.
  if (m_ecc) {
    KVR_ModelKeyData::getInstance().registerItem(KeyHolder, KVR_ModelKeyData::EccDeviceKey, ecc.staticCompressedKey());
  } else {
    dh.registerKeyData(KeyHolder);
    // Agreed, waiting for the host's switch to enciphered frames.
    dh.setState(3);
  }
  device->withFirmware([&](SimFirmware& firmware) {
    firmware.settingsBlock = initialBlock(serialNumber);
    if (m_ecc) {
      ecc.install(firmware);
    } else {
      dh.install(firmware);
    }
    for (unsigned int universe = 0; universe < 2; ++universe) {
      firmware.onBulk(OutEndpoints[universe], [this, universe](uint8_t, const uint8_t* data, uint32_t length) {
        std::vector<uint8_t> frame(data, data + length);
        // Works on a copy of the transfer and deciphers it in place; a frame the peer refuses
        // stalls the endpoint and is not kept. The lock is taken only afterwards, for the list.
        if (!(m_ecc ? ecc.decipher(frame) : dh.decipher(frame))) return SimAnswer::stall();
        std::lock_guard<std::mutex> lock(m_mutex);
        m_frames[universe].push_back(frame);
        return SimAnswer::ack();
      });
    }
    // Universe modes and the dropped-frame reset are acknowledged without being recorded, so a
    // test cannot read them back from here.
    firmware.onRequest(RequestUniverseMode, false, [](const SimControl&) { return SimAnswer::ack(); });
    firmware.onRequest(RequestDroppedFrames, false, [](const SimControl&) { return SimAnswer::ack(); });
    firmware.onRequest(RequestPorts, true, [this](const SimControl&) {
      std::lock_guard<std::mutex> lock(m_mutex);
      return SimAnswer::bytes(m_ports);
    });
    firmware.onRequest(RequestIpRecord, true, [this](const SimControl&) {
      std::lock_guard<std::mutex> lock(m_mutex);
      return SimAnswer::bytes(m_ipRecord);
    });
    firmware.onRequest(RequestMac, true, [](const SimControl&) {
      return SimAnswer::bytes({0x00, 0x0B, 0xC5, 0x12, 0x34, 0x56});
    });
  });
}

SimBrane3AUsb::~SimBrane3AUsb() {
  if (m_ecc) {
    KVR_ModelKeyData::getInstance().unregisterItem(KeyHolder, KVR_ModelKeyData::EccDeviceKey);
  } else {
    dh.unregisterKeyData(KeyHolder);
  }
}

// The bytes go out as given, with no check of their number, so a test can also script a short or
// long answer.
void SimBrane3AUsb::setPortState(std::vector<uint8_t> bytes) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_ports = std::move(bytes);
}

void SimBrane3AUsb::setIpRecord(std::vector<uint8_t> record) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_ipRecord = std::move(record);
}

std::vector<std::vector<uint8_t>> SimBrane3AUsb::frames(uint8_t endpoint) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  // Any endpoint other than 0x02 reads the list of universe 1.
  return m_frames[endpoint == OutEndpoints[0] ? 0 : 1];
}

/*
 * Answers the two bulk endpoints of a simulated DALI master. A two-byte write goes through the
 * line at once and leaves the gear's answer in m_answer, which the next read turns into an 8-byte
 * reply. Replies a test has queued go out ahead of that answer. The handlers and the test's
 * accessors share one mutex.
 */
#include "sim/usb/capabilities/SimDaliMaster.h"

namespace {

// Status 143 with answer 0 becomes 00 8F 00 00 00 00 00 00.
std::vector<uint8_t> reply(uint8_t answer, uint32_t status) {
  std::vector<uint8_t> bytes(8, 0);
  bytes[0] = answer;
  for (int i = 0; i < 4; ++i) bytes[1 + i] = static_cast<uint8_t>(status >> (8 * i));
  return bytes;
}

}  // namespace

std::shared_ptr<SimDaliMaster> SimDaliMaster::install(SimFirmware& firmware) {
  // The handlers keep the personality alive as long as the firmware.
  auto master = std::make_shared<SimDaliMaster>();
  firmware.onBulk(0x02, [master](uint8_t, const uint8_t* data, uint32_t length) { return master->pOut(data, length); });
  firmware.onBulk(0x82, [master](uint8_t, const uint8_t*, uint32_t) { return master->pIn(); });
  return master;
}

std::shared_ptr<SimUsbDevice> SimDaliMaster::makeDevice(std::shared_ptr<SimDaliMaster>* master, uint16_t release,
                                                        const std::string& serial) {
  auto firmware = std::make_shared<SimFirmware>();
  *master = install(*firmware);
  return std::make_shared<SimUsbDevice>(0x6244, ProductId, release, "DALI Master", serial, firmware);
}

SimAnswer SimDaliMaster::pOut(const uint8_t* data, uint32_t length) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // Checked before the bytes are read as a frame; a raw packet leaves the pending answer as it
  // was.
  if (length != 2) {
    m_raw.emplace_back(data, data + length);
    return SimAnswer::ack();
  }
  // The data byte comes first on the wire, so the bytes 05 FE make the frame 0xFE05.
  const uint16_t frame = static_cast<uint16_t>(data[1] << 8 | data[0]);
  m_frames.push_back(frame);
  m_answer = m_line.transact(frame);
  return SimAnswer::ack();
}

SimAnswer SimDaliMaster::pIn() {
  std::lock_guard<std::mutex> lock(m_mutex);
  // Taken and cleared even when a queued reply goes out below, so the replaced answer cannot turn
  // up in a later read.
  const int answer = m_answer;
  m_answer = -1;
  if (!m_queued.empty()) {
    std::vector<uint8_t> bytes = std::move(m_queued.front());
    m_queued.pop_front();
    return SimAnswer::bytes(std::move(bytes));
  }
  if (answer < 0) return SimAnswer::bytes(reply(0, StatusNoAnswer));
  return SimAnswer::bytes(reply(static_cast<uint8_t>(answer), StatusAnswered));
}

void SimDaliMaster::addGear(uint32_t drawnRandom, uint8_t shortAddress) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_line.addGear(drawnRandom, shortAddress);
}

std::vector<SimDaliLine::Gear> SimDaliMaster::gear() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_line.gear();
}

std::vector<uint16_t> SimDaliMaster::frames() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_frames;
}

std::vector<std::vector<uint8_t>> SimDaliMaster::rawPackets() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_raw;
}

void SimDaliMaster::queueReply(uint8_t answer, uint32_t status) {
  // No lock here: queueRawReply takes the mutex, which is not recursive.
  queueRawReply(reply(answer, status));
}

void SimDaliMaster::queueRawReply(std::vector<uint8_t> bytes) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_queued.push_back(std::move(bytes));
}

void SimDaliMaster::holdNextReply(SimUsbDevice& device) {
  device.addFault(SimFault::endpoint(0x82).timeout());
}

void SimDaliMaster::unplugDuringNextReply(SimUsbDevice& device) {
  device.addFault(SimFault::endpoint(0x82).disconnect());
}

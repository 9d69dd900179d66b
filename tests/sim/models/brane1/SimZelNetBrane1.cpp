/*
 * Serves one simulated network device from two parts, a file store and a DMX side, behind a single
 * extension. The device first asks for the size of a session frame by its opcode and then hands
 * over the frame; both steps ask the file store first, so they pick the same part. Datagrams go
 * straight to the DMX side.
 */
#include "sim/models/brane1/SimZelNetBrane1.h"

SimZelNetFileModel::SimZelNetFileModel(SimZelNetDevice& device, int row)
    : m_device(device), m_files(device, storageModel(row)), m_dmx(device, row, FrameSize) {
  m_files.eraseAck = SimZelNetFiles::EraseAck::None;
  // Both sides made themselves the extension: this one serves them both.
  m_device.setExtension(this);
}

// Detaches before the members are destroyed, so the device no longer points here while the two
// parts go.
SimZelNetFileModel::~SimZelNetFileModel() {
  m_device.setExtension(nullptr);
}

SimZelNetFiles::Model SimZelNetFileModel::storageModel(int row) {
  SimZelNetFiles::Model model;
  model.row = row;
  model.frameSize = FrameSize;
  model.oneByteOpcode = true;
  model.acknowledged = false;
  return model;
}

SimZelNetDevice::Identity SimZelNetFileModel::identity(int row, uint32_t serial, uint16_t firmware,
                                                       uint32_t storageKiB) {
  SimZelNetDevice::Identity who;
  who.model = SimZelNetModel::ofRow(row);
  who.model.serial = serial;
  who.model.firmware = firmware;
  who.model.storageKiB = storageKiB;
  who.model.frameSize = FrameSize;
  who.model.aliveReplySize = AliveReplySize;
  who.model.wholeFrameRequests = true;
  who.model.compatibility = 1;
  who.model.sessionPort = 0;
  who.password = "pw";
  return who;
}

void SimZelNetFileModel::onDatagram(const std::vector<uint8_t>& datagram, uint32_t fromAddress, uint16_t fromPort) {
  m_dmx.onDatagram(datagram, fromAddress, fromPort);
}

size_t SimZelNetFileModel::sessionFrameSize(uint16_t opcode) const {
  // A size of 0 means the file store does not know the opcode, and the DMX side is asked instead.
  if (const size_t size = m_files.sessionFrameSize(opcode)) return size;
  return m_dmx.sessionFrameSize(opcode);
}

bool SimZelNetFileModel::onSessionFrame(const std::vector<uint8_t>& frame, std::vector<uint8_t>& reply) {
  // The opcode follows the eight-byte family word, so a frame needs at least 10 bytes.
  const uint16_t opcode = SimZelNetWire::readU16(frame.data() + 8);
  if (m_files.sessionFrameSize(opcode)) return m_files.onSessionFrame(frame, reply);
  return m_dmx.onSessionFrame(frame, reply);
}

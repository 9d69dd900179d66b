#include "sim/zelnet/ZelNetSimBrane1.h"

ZelNetSimFileModel::ZelNetSimFileModel(ZelNetSimDevice& device, int row)
    : m_device(device), m_files(device, storageModel(row)), m_dmx(device, row, FrameSize) {
  m_files.eraseAck = ZelNetSimFiles::EraseAck::None;
  // Both sides made themselves the extension: this one serves them both.
  m_device.setExtension(this);
}

ZelNetSimFileModel::~ZelNetSimFileModel() {
  m_device.setExtension(nullptr);
}

ZelNetSimFiles::Model ZelNetSimFileModel::storageModel(int row) {
  ZelNetSimFiles::Model model;
  model.row = row;
  model.frameSize = FrameSize;
  model.oneByteOpcode = true;
  model.acknowledged = false;
  return model;
}

ZelNetSimDevice::Identity ZelNetSimFileModel::identity(int row, uint32_t serial, uint16_t firmware,
                                                       uint32_t storageKiB) {
  ZelNetSimDevice::Identity who;
  who.model = TestNetModel::ofRow(row);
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

void ZelNetSimFileModel::onDatagram(const std::vector<uint8_t>& datagram, uint32_t fromAddress, uint16_t fromPort) {
  m_dmx.onDatagram(datagram, fromAddress, fromPort);
}

size_t ZelNetSimFileModel::sessionFrameSize(uint16_t opcode) const {
  if (const size_t size = m_files.sessionFrameSize(opcode)) return size;
  return m_dmx.sessionFrameSize(opcode);
}

bool ZelNetSimFileModel::onSessionFrame(const std::vector<uint8_t>& frame, std::vector<uint8_t>& reply) {
  const uint16_t opcode = ZelNetSimWire::readU16(frame.data() + 8);
  if (m_files.sessionFrameSize(opcode)) return m_files.onSessionFrame(frame, reply);
  return m_dmx.onSessionFrame(frame, reply);
}

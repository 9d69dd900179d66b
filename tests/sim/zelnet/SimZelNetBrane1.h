#pragma once

#include <cstdint>

#include "sim/zelnet/ZelNetSimDevice.h"
#include "sim/zelnet/ZelNetSimDmx.h"
#include "sim/zelnet/ZelNetSimFiles.h"

// The side of a simulated device that the older network models have: whole
// 1460-byte frames, the 51-byte alive reply, no mode echo, a file store
// spoken to with the old file protocol in its one-byte-opcode layout (no
// closing acknowledgement, no erase acknowledgement) and the DMX sink of
// ZelNetSimDmx (plain opcode-23 frames kept as they came). A restart
// (opcode 45) silences the session as on every simulated device.
// Final: it hands itself to the device while constructing, so nothing may
// be built on top of it.
class ZelNetSimFileModel final : public ZelNetSimDevice::Extension {
 public:
  static constexpr uint32_t FrameSize = 1460;
  static constexpr uint32_t AliveReplySize = 51;

  ZelNetSimFileModel(ZelNetSimDevice& device, int row);
  ~ZelNetSimFileModel() override;
  ZelNetSimFileModel(const ZelNetSimFileModel&) = delete;
  ZelNetSimFileModel& operator=(const ZelNetSimFileModel&) = delete;

  // The identity of a device of the row: its frames, its alive reply, its
  // serial number, firmware (decimal digits) and storage in KiB.
  static ZelNetSimDevice::Identity identity(int row, uint32_t serial, uint16_t firmware, uint32_t storageKiB);

  ZelNetSimFiles& files() { return m_files; }
  ZelNetSimDmx& dmx() { return m_dmx; }

  // Extension: datagrams to the DMX side; session frames to the side that
  // serves their opcode, the file store first.
  void onDatagram(const std::vector<uint8_t>& datagram, uint32_t fromAddress, uint16_t fromPort) override;
  size_t sessionFrameSize(uint16_t opcode) const override;
  bool onSessionFrame(const std::vector<uint8_t>& frame, std::vector<uint8_t>& reply) override;

 private:
  static ZelNetSimFiles::Model storageModel(int row);

  ZelNetSimDevice& m_device;
  ZelNetSimFiles m_files;
  ZelNetSimDmx m_dmx;
};

// The "Brane_U1" personality (family row 2): the Brane1A and Brane1B, told
// apart by the serial number of their record.
class ZelNetSimBrane1 {
 public:
  static constexpr int Row = 2;
  explicit ZelNetSimBrane1(ZelNetSimDevice& device) : m_side(device, Row) {}
  static ZelNetSimDevice::Identity identity(uint32_t serial, uint16_t firmware = 121, uint32_t storageKiB = 64) {
    return ZelNetSimFileModel::identity(Row, serial, firmware, storageKiB);
  }
  ZelNetSimFiles& files() { return m_side.files(); }
  ZelNetSimDmx& dmx() { return m_side.dmx(); }

 private:
  ZelNetSimFileModel m_side;
};

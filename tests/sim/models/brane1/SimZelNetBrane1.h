#pragma once

#include <cstdint>

#include "sim/zelnet/SimZelNetDevice.h"
#include "sim/zelnet/SimZelNetDmx.h"
#include "sim/zelnet/SimZelNetFiles.h"

// The side of a simulated device that the older network models have: whole
// 1460-byte frames, the 51-byte alive reply, no mode echo, a file store
// spoken to with the old file protocol in its one-byte-opcode layout (no
// closing acknowledgement, no erase acknowledgement) and the DMX sink of
// SimZelNetDmx (plain opcode-23 frames kept as they came). A restart
// (opcode 45) silences the session as on every simulated device.
// Final: it hands itself to the device while constructing, so nothing may
// be built on top of it.
class SimZelNetFileModel final : public SimZelNetDevice::Extension {
 public:
  static constexpr uint32_t FrameSize = 1460;
  static constexpr uint32_t AliveReplySize = 51;

  SimZelNetFileModel(SimZelNetDevice& device, int row);
  ~SimZelNetFileModel() override;
  SimZelNetFileModel(const SimZelNetFileModel&) = delete;
  SimZelNetFileModel& operator=(const SimZelNetFileModel&) = delete;

  // The identity of a device of the row: its frames, its alive reply, its
  // serial number, firmware (decimal digits) and storage in KiB.
  static SimZelNetDevice::Identity identity(int row, uint32_t serial, uint16_t firmware, uint32_t storageKiB);

  SimZelNetFiles& files() { return m_files; }
  SimZelNetDmx& dmx() { return m_dmx; }

  // Extension: datagrams to the DMX side; session frames to the side that
  // serves their opcode, the file store first.
  void onDatagram(const std::vector<uint8_t>& datagram, uint32_t fromAddress, uint16_t fromPort) override;
  size_t sessionFrameSize(uint16_t opcode) const override;
  bool onSessionFrame(const std::vector<uint8_t>& frame, std::vector<uint8_t>& reply) override;

 private:
  static SimZelNetFiles::Model storageModel(int row);

  SimZelNetDevice& m_device;
  SimZelNetFiles m_files;
  SimZelNetDmx m_dmx;
};

// The "Brane_U1" personality (family row 2): the Brane1A and Brane1B, told
// apart by the serial number of their record.
class SimZelNetBrane1 {
 public:
  static constexpr int Row = 2;
  explicit SimZelNetBrane1(SimZelNetDevice& device) : m_side(device, Row) {}
  static SimZelNetDevice::Identity identity(uint32_t serial, uint16_t firmware = 121, uint32_t storageKiB = 64) {
    return SimZelNetFileModel::identity(Row, serial, firmware, storageKiB);
  }
  SimZelNetFiles& files() { return m_side.files(); }
  SimZelNetDmx& dmx() { return m_side.dmx(); }

 private:
  SimZelNetFileModel m_side;
};

#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "sim/zelnet/SimZelNetDevice.h"

// The storage side of a simulated network device, added to a
// SimZelNetDevice:
//
// - a file store written and read with the old file protocol in the layout
//   the model uses: two-byte opcodes (560-byte frames; acknowledgements of 14
//   bytes) or one-byte opcodes (frames of the model's frame size with the
//   556-byte layout at their start; acknowledgements of 556 bytes). Data
//   blocks are always acknowledged; the closing frame only by a model that
//   acknowledges. A block sent again after a lost acknowledgement (the same
//   control as the block before) replaces that block. The file is stored
//   when its closing frame comes;
// - erase-file (29) and format (28) with the statuses a test sets;
// - the show erase (33): acknowledged by 10 bytes (the u16 opcode), 9 bytes
//   (the single byte) or not at all;
// - a disk image in a file, moved by the sector requests (116, 117, 113, 112,
//   111) with the disk status and the sector statuses a test sets.
class SimZelNetFiles : public SimZelNetDevice::Extension {
 public:
  enum class EraseAck { None, TenBytes, NineBytes };

  struct Model {
    int row = 3;
    uint32_t frameSize = 600;
    bool oneByteOpcode = false;
    // The closing frame of a file is acknowledged.
    bool acknowledged = true;
  };

  // A frame of a file write as it came: the block control and data length.
  struct Block {
    uint8_t control;
    uint16_t length;
  };

  SimZelNetFiles(SimZelNetDevice& device, Model model);
  ~SimZelNetFiles() override;
  SimZelNetFiles(const SimZelNetFiles&) = delete;
  SimZelNetFiles& operator=(const SimZelNetFiles&) = delete;

  // Files.
  void putFile(const std::string& name, std::vector<uint8_t> data);
  bool hasFile(const std::string& name);
  std::vector<uint8_t> file(const std::string& name);
  std::vector<Block> writtenBlocks();
  // The next acknowledgements of written frames are not sent.
  std::atomic<int> dropAcks{0};
  // Read replies: the data length field of the next one is this when not 0
  // (the data bytes stay as they are); endless sends full blocks with
  // control 1 for ever; wrongWord spoils the family word of every reply.
  std::atomic<uint16_t> forcedReadLength{0};
  std::atomic<bool> endlessRead{false};
  std::atomic<bool> wrongWord{false};
  // The statuses of the erase-file and format replies.
  std::atomic<uint32_t> eraseFileStatus{0};
  std::atomic<uint32_t> formatStatus{0};
  std::atomic<int> formats{0};

  // Show erase.
  std::atomic<EraseAck> eraseAck{EraseAck::TenBytes};
  std::atomic<int> showErases{0};
  // Universe direction commands (opcode 24) taken without an answer.
  std::atomic<int> directions{0};

  // Disk image: a file of sectorCount zero sectors made (or cut) at path.
  bool attachDisk(const std::string& path, uint32_t sectorCount);
  std::atomic<uint8_t> diskStatus{0};
  std::atomic<uint32_t> readStatus{0};
  std::atomic<uint32_t> writeStatus{0};
  // The command and value of the last ioctl.
  std::atomic<int> lastIoctlCommand{-1};
  std::atomic<uint32_t> lastIoctlValue{0};

  // Extension.
  void onDatagram(const std::vector<uint8_t>&, uint32_t, uint16_t) override {}
  size_t sessionFrameSize(uint16_t opcode) const override;
  bool onSessionFrame(const std::vector<uint8_t>& frame, std::vector<uint8_t>& reply) override;

 private:
  struct Layout {
    size_t frame, name, control, length, data;
  };
  const Layout& layout() const;
  std::string nameOf(const std::vector<uint8_t>& frame) const;
  std::vector<uint8_t> header(uint16_t opcode, const std::vector<uint8_t>& request, size_t size) const;
  void fileWrite(const std::vector<uint8_t>& frame, std::vector<uint8_t>& reply);
  void fileRead(const std::vector<uint8_t>& frame, std::vector<uint8_t>& reply);
  void sector(uint16_t opcode, const std::vector<uint8_t>& frame, std::vector<uint8_t>& reply);

  SimZelNetDevice& m_device;
  const Model m_model;
  std::mutex m_mutex;
  std::map<std::string, std::vector<uint8_t>> m_files;
  std::vector<Block> m_blocks;
  // The file being written: its name, bytes, and the length and control of
  // its last block.
  std::string m_writeName;
  std::vector<uint8_t> m_writeData;
  size_t m_lastBlockLength = 0;
  int m_lastControl = -1;
  // The file being read and where its next block starts.
  std::string m_readName;
  size_t m_readPosition = 0;
  int m_disk = -1;
  uint32_t m_sectorCount = 0;
};

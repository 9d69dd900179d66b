#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "sim/zelnet/SimZelNetDevice.h"

// The Tov1 personality ("Corvade_", family row 1) on a simulated network
// device: every session frame is 1022 bytes. It keeps the 62-byte settings
// block (opcode 11 answers it with opcode 12, opcode 10 replaces it without
// a reply), a show flash of a number of 264-byte pages written and read in
// 792-byte blocks (opcodes 30 and 31, answered with 32), takes the alive
// frame (opcode 0) without a reply and captures the opcode-20 DMX datagrams.
//
// An address change: a written block that carries another loopback address
// makes a twin device at that address (the same record, block, flash and
// captures) answer discovery and the reverse connection, as the real device
// does once it restarted there; the old one stays silent from then on.
class SimZelNetTov1 : public SimZelNetDevice::Extension {
 public:
  static constexpr size_t FrameSize = 1022;
  static constexpr size_t BlockSize = 62;
  static constexpr size_t ShowBlockSize = 792;
  static constexpr uint32_t SerialBase = 3604480;

  // A device at 127.0.0.<host> with the serial number (3604480 plus the
  // record's), firmware (decimal digits, 134 for 1.3.4) and flash pages.
  SimZelNetTov1(uint8_t host, uint32_t serial, uint16_t firmware, uint32_t pages, const std::string& password);
  ~SimZelNetTov1() override;

  SimZelNetDevice& device() { return *m_device; }
  // The twin at the new address, once there is one (else null).
  SimZelNetDevice* movedDevice();

  // The settings block (the serial number, the device's address and mask
  // filled in at first).
  std::array<uint8_t, BlockSize> block();
  void setBlock(const std::array<uint8_t, BlockSize>& block);
  uint16_t blockU16(size_t offset);
  void setBlockU16(size_t offset, uint16_t value);
  int blockWrites() const { return m_blockWrites.load(); }
  int blockReads() const { return m_blockReads.load(); }

  // The show flash, and the block count its first read reply reports (-1:
  // the blocks last written).
  std::vector<uint8_t> flash();
  std::atomic<int> reportedBlocks{-1};
  // The block counts of the written show frames, in order.
  std::vector<uint16_t> writtenBlockCounts();
  std::vector<uint8_t> writtenBlockIndexes();

  // The opcode-20 datagrams the device received.
  std::vector<std::vector<uint8_t>> dmxDatagrams();
  int aliveFrames() const { return m_alive.load(); }

  void onDatagram(const std::vector<uint8_t>& datagram, uint32_t fromAddress, uint16_t fromPort) override;
  size_t sessionFrameSize(uint16_t opcode) const override;
  bool onSessionFrame(const std::vector<uint8_t>& frame, std::vector<uint8_t>& reply) override;
  bool claimsOpcode(uint16_t opcode) const override;

 private:
  std::vector<uint8_t> replyFrame(const std::vector<uint8_t>& request) const;
  // Called with m_mutex held after a block write.
  void moveIfReaddressed();
  static SimZelNetDevice::Identity identity(uint32_t serial, uint16_t firmware, uint32_t pages,
                                            const std::string& password);

  const uint32_t m_serial;
  const uint16_t m_firmware;
  const uint32_t m_pages;
  const std::string m_password;
  std::unique_ptr<SimZelNetDevice> m_device;
  std::unique_ptr<SimZelNetDevice> m_moved;  // under m_mutex
  std::mutex m_mutex;
  std::array<uint8_t, BlockSize> m_block{};
  std::vector<uint8_t> m_flash;
  uint16_t m_storedBlocks = 0;
  std::vector<uint16_t> m_writtenCounts;
  std::vector<uint8_t> m_writtenIndexes;
  std::vector<std::vector<uint8_t>> m_dmx;
  std::atomic<int> m_blockWrites{0};
  std::atomic<int> m_blockReads{0};
  std::atomic<int> m_alive{0};
};

#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "sim/zelnet/SimZelNetDevice.h"

class SimZelNetFiles;

// The show memory and the firmware install of a simulated network device,
// added to a SimZelNetDevice (in front of another capability, such as its
// file store, whose frames it passes on):
//
// - a show memory of a chosen size, 0xFF at first, read (opcode 115, 28
//   bytes; 536-byte reply) and written (114, 540 bytes; 22-byte reply) in
//   blocks of at most 512 bytes, with replies of chosen statuses and read
//   lengths;
// - the firmware date (46, 42 bytes; 18-byte reply of a chosen opcode);
// - the install: after a restart for update (47) whose show memory holds a
//   valid staged image, or a restart (45) with the firmware file stored,
//   the device stays away (turns every session away) for awayMs of the
//   library clock, then comes back reporting newFirmware. A staged image is
//   valid with its marker, its lengths and its SHA-256 (computed with
//   OpenSSL) right; a file with its header lengths right.
class SimZelNetFlash : public SimZelNetDevice::Extension {
 public:
  struct Access {
    uint64_t offset;
    uint16_t length;
  };
  // The answer to one flash request: status, and for a read the length
  // field (-1: the length asked for).
  struct Reply {
    uint32_t status = 0;
    int length = -1;
  };

  SimZelNetFlash(SimZelNetDevice& device, int row, uint32_t memorySize, SimZelNetFiles* files = nullptr);
  ~SimZelNetFlash() override;
  SimZelNetFlash(const SimZelNetFlash&) = delete;
  SimZelNetFlash& operator=(const SimZelNetFlash&) = delete;

  // The show memory (its size stays).
  void setMemory(const std::vector<uint8_t>& bytes, uint64_t offset = 0);
  std::vector<uint8_t> memory();
  // The requests as they came.
  std::vector<Access> reads();
  std::vector<Access> writes();
  // The next replies of that kind, in order; after them, success.
  void queueReadReply(Reply reply);
  void queueWriteReply(Reply reply);

  std::atomic<uint64_t> firmwareDate{0};
  std::atomic<uint16_t> dateOpcode{46};

  // Install.
  std::string firmwareFileName = "KVR_Test_Firmware.bin";
  std::atomic<uint64_t> awayMs{0};
  std::atomic<uint16_t> newFirmware{0};
  std::atomic<int> installs{0};
  std::atomic<int> rejected{0};
  // The firmware file the device took last (from the staged image or the
  // file store).
  std::vector<uint8_t> installedFile();

  // Extension.
  void onDatagram(const std::vector<uint8_t>& datagram, uint32_t fromAddress, uint16_t fromPort) override;
  size_t sessionFrameSize(uint16_t opcode) const override;
  bool onSessionFrame(const std::vector<uint8_t>& frame, std::vector<uint8_t>& reply) override;
  void onRestart(uint16_t opcode) override;
  bool refusesSession() override;

  // The firmware file inside a staged image, empty when the image is not
  // valid.
  static std::vector<uint8_t> stagedFile(const std::vector<uint8_t>& memory);
  // Whether a firmware file's lengths add up.
  static bool isFirmwareFile(const std::vector<uint8_t>& file);

 private:
  std::vector<uint8_t> header(uint16_t opcode, const std::vector<uint8_t>& request, size_t size) const;
  void install(std::vector<uint8_t> file);

  SimZelNetDevice& m_device;
  const int m_row;
  SimZelNetFiles* const m_files;
  SimZelNetDevice::Extension* const m_next;
  std::mutex m_mutex;
  std::vector<uint8_t> m_memory;
  std::vector<Access> m_reads;
  std::vector<Access> m_writes;
  std::deque<Reply> m_readReplies;
  std::deque<Reply> m_writeReplies;
  std::vector<uint8_t> m_installed;
  std::atomic<uint64_t> m_awayUntil{0};
};

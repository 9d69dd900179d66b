#pragma once

#include <kavrone/runtime/KVR_Export.h>
#include <kavrone/storage/KVR_IoDiskInterface.h>

#include <cstdint>

class KVR_ZelNetDevice;

// The 512-byte sectors of a network device's storage for the host's FAT
// module, over the device's TCP session: status (116) and initialize (117)
// answer the disk status byte, ioctl (113) passes a command and a u32 and
// gives the device's u32 back, read (112) and write (111) move one sector a
// request. Every reply carries the family word, the opcode and the stamp of
// its request; one stamp serves all sectors of a call.
//
// Every call holds the device mutex for its whole run and is refused
// without a request when the device cannot be talked to: status and
// initialize then answer 3 (not initialised, no medium), the others 1. A
// sector the device fails records error 122 + its status, which is the
// result.
class KVR_API KVR_ZelNetIoDiskInterface : public KVR_IoDiskInterface {
 public:
  static constexpr uint32_t SessionTimeoutMs = 5000;
  static constexpr uint32_t StatusReplySize = 22;
  static constexpr uint32_t IoctlReplySize = 26;
  static constexpr uint32_t ReadReplySize = 534;
  static constexpr uint32_t WriteReplySize = 22;

  // The device is not owned; it outlives the file manager that owns this.
  explicit KVR_ZelNetIoDiskInterface(KVR_ZelNetDevice* device);
  ~KVR_ZelNetIoDiskInterface() override;

  KVR_DiskStatusFlags status() override;
  KVR_DiskStatusFlags initialize() override;
  // buffer: a uint32_t sent (0 without one) and given the device's answer.
  KVR_DiskResult ioctl(uint8_t command, void* buffer) override;
  uint32_t getSectorSize() override { return SectorBytes; }
  KVR_DiskResult writeSectors(const uint8_t* buffer, uint32_t sector, uint32_t count) override;
  KVR_DiskResult readSectors(uint8_t* buffer, uint32_t sector, uint32_t count) override;

  // A read reply taken apart: its status and sector bytes. False for a
  // reply of another size, family row, opcode or stamp.
  static bool parseReadReply(const uint8_t* reply, size_t size, int row, uint64_t stamp, uint32_t& status,
                             const uint8_t*& sector);

 private:
  KVR_DiskStatusFlags pStatusRequest(uint16_t opcode);

  KVR_ZelNetDevice* m_device;
};

#pragma once

#include <kavrone/runtime/KVR_Export.h>
#include <kavrone/storage/KVR_IoDiskInterface.h>

#include <cstdint>

class KVR_ZelUsbDevice;

// The 512-byte sectors of a USB device's storage card for the host's FAT
// module. On endpoint 0: 0x51 initialise and 0x52 status (one status byte
// each), 0x35 a control query (command in wValue, a u32 LE answer), 0x33
// write (an 8-byte header: first sector and count, u32 LE each; then the
// sectors' bytes with wValue 1); 0x34 read header (sector, 1) followed by
// the sector's 512 bytes on bulk endpoint 0x8B.
//
// A write's data stage has a 16-bit length, so a write of more than
// MaxSectorsPerWrite sectors goes as several header and data pairs.
//
// Every call holds the device mutex for its whole run and is refused when
// the device cannot be talked to (closed, or the bus's notification thread):
// initialize and status then answer 3 (not initialised, no medium), the
// others 1, without a transfer. After a failed ioctl, write or read the
// device is asked for its own error: a file-system code 123 to 141 gives 1 to
// 19, 142 (no card) gives 3, anything else (or no answer) 1.
class KVR_API KVR_ZelUsbIoDiskInterface : public KVR_IoDiskInterface {
 public:
  static constexpr uint8_t SectorEndpoint = 0x8B;
  static constexpr uint32_t MaxSectorsPerWrite = 127;

  // The device is not owned.
  explicit KVR_ZelUsbIoDiskInterface(KVR_ZelUsbDevice* device);
  ~KVR_ZelUsbIoDiskInterface() override;

  KVR_DiskStatusFlags initialize() override;
  KVR_DiskStatusFlags status() override;
  KVR_DiskResult ioctl(uint8_t command, void* buffer) override;
  uint32_t getSectorSize() override { return SectorBytes; }
  KVR_DiskResult writeSectors(const uint8_t* buffer, uint32_t sector, uint32_t count) override;
  KVR_DiskResult readSectors(uint8_t* buffer, uint32_t sector, uint32_t count) override;

 private:
  KVR_DiskStatusFlags pStatusRequest(uint8_t request);
  // After a failed transfer: the USB error handler, then the device's own
  // error as a sector result.
  KVR_DiskResult pFailure();

  KVR_ZelUsbDevice* m_device;
};

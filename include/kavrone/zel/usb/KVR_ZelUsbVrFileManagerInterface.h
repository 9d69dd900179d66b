#pragma once

#include <kavrone/facets/KVR_FileManagerInterface.h>
#include <kavrone/runtime/KVR_ErrorCode.h>
#include <kavrone/runtime/KVR_Export.h>

#include <cstdint>
#include <istream>
#include <string>
#include <vector>

class KVR_ZelUsbDevice;

// What a USB model that serves files reports about its storage card: the
// size in bytes that its parameters (the settings it reads with
// updateParameters) hold; 0 without a card.
class KVR_API KVR_UsbStorageSize {
 public:
  virtual ~KVR_UsbStorageSize() = default;
  virtual uint64_t getStorageMemorySize() const = 0;
};

// The file storage of the maker's USB devices whose firmware runs the file
// system on their card (interface type 16): the host names a file and
// streams its bytes over vendor requests on endpoint 0.
//
// Write: 0x03 open (wValue 0, the 32-byte zero-filled name), data frames of up
// to 512 bytes (wValue 1), close (wValue 0xFFFF, wIndex the CRC-16/CCITT-FALSE
// of the data, the name again). Read: 0x04 open (OUT, the name), then frames of
// up to 64 bytes (IN, wValue 1) until one is short or stalls. Erase: 0x18 with
// a 64-byte name. Format: 0x17 with one zero byte.
//
// Names hold at most 31 bytes (63 for erasing), so the field always ends with
// a zero; longer ones are refused with 24 before any transfer. The storage
// size comes from the device, which must be a KVR_UsbStorageSize; a size of 0
// (no card) fails writes, reads and erases with 56 before any transfer.
//
// A write or read holds the device mutex from open to end, so no file is left
// open between calls; progress listeners run on the calling thread meanwhile.
// A read never grows the data past the storage size: a device that keeps
// sending full frames fails the read with 11 and the data is left empty.
class KVR_API KVR_ZelUsbVrFileManagerInterface : public KVR_FileManagerInterface {
 public:
  static constexpr uint32_t NameField = 32;
  static constexpr uint32_t EraseNameField = 64;
  static constexpr uint32_t WriteFrameBytes = 512;
  static constexpr uint32_t ReadFrameBytes = 64;
  // Attempts of a write's open frame that the device stalls, and the pause
  // between them.
  static constexpr int OpenAttempts = 3;
  static constexpr uint32_t OpenRetryMs = 100;

  // The device is not owned.
  KVR_ZelUsbVrFileManagerInterface(bool eraseSupported, KVR_ZelUsbDevice* device);
  ~KVR_ZelUsbVrFileManagerInterface() override;

  // CRC-16/CCITT-FALSE (polynomial 0x1021, initial 0xFFFF, no reflection, no
  // final XOR), continued from crc.
  static uint16_t crc16(const uint8_t* data, size_t length, uint16_t crc = 0xFFFF);

  using KVR_FileManagerInterface::writeFile;
  // size only feeds the progress; what is sent is what the stream yields.
  bool writeFile(const std::string& name, std::istream& data, unsigned long long size) override;
  bool readFile(const std::string& name, std::vector<unsigned char>& data, bool reportProgress) override;
  bool formatMemory() override;
  // Refreshes the device's parameters first; 0 when that fails, and 0 with
  // 56 when the device reports no storage.
  uint64_t getMemorySize() override;
  bool eraseFile(const std::string& name) override;
  bool canFormatMemory() const override { return true; }
  // Not supported: 19 and 0.
  uint64_t getFreeBytesCount(bool* ok) override;
  bool isGetFreeBytesCountSupported() const override { return false; }

 private:
  // Records the device's own error (44 when it cannot be asked, the
  // transfer's when the device names none); returns the transfer's error.
  KVR_ErrorCode pReportDeviceError();
  bool pSendOpenFrame(const uint8_t* field);

  KVR_ZelUsbDevice* m_device;
};

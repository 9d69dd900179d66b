#pragma once

#include <kavrone/runtime/KVR_Export.h>
#include <kavrone/shows/KVR_CsaForCsaDevices.h>

#include <cstdint>
#include <vector>

class KVR_UsbTransfert;
class KVR_ZelUsbDevice;

// The computed stand-alone facet (interface type 5) of the maker's USB
// devices that keep their show as one binary image in a show memory the host
// reads and writes by byte address (request 0x15; the address's bits 0-15 in
// wValue, 16-31 in wIndex), the image starting at address 0. The show logic
// is KVR_CsaForCsaDevices'; this class moves the image and switches the
// device between host-driven DMX (I/O mode 2) and stand-alone play (mode 3).
//
// A model's facet class adds the model's limits (a KVR_CsaSpecification,
// such as KVR_CsaSpecificationTemplate) and, since KVR_CsaForCsaDevices is a
// virtual base, constructs it with the same device:
//   MyFacet(KVR_ZelUsbDevice* d) : KVR_Object("..."), KVR_CsaForCsaDevices(d), KVR_UsbCsaDevice(d) {}
// The device owns the facet; the facet never deletes the device.
//
// Threads: each operation that talks to the device is refused on the bus's
// completion thread (63) and on a closed device (12) before any transfer.
// readFlash, writeFlash, readBinaryShow, writeBinaryShow and the stand-alone
// switches hold the device mutex for their whole run, so progress listeners
// run on the calling thread with it held; readShowMemorySize,
// readBinaryShowPart and isInStandAloneMode do not take it.
class KVR_API KVR_UsbCsaDevice : public virtual KVR_CsaForCsaDevices {
 public:
  explicit KVR_UsbCsaDevice(KVR_ZelUsbDevice* device);
  ~KVR_UsbCsaDevice() override;

  // Writes the image from address 0 in 256-byte blocks, the last one padded
  // with zeros, telling the writing progress (block, blocks, "Writing
  // Flash"). A stalled block (44) restarts the whole write from block 0 after
  // 200 ms, three attempts in all; any other failure ends it at once. The
  // device's busy wait follows every attempt. Memory already written is not
  // restored.
  virtual bool writeFlash(uint32_t size, const uint8_t* data);
  // Reads size bytes from address 0 in 64-byte blocks and one shorter tail,
  // telling the reading progress (block, blocks, "Reading Flash").
  virtual bool readFlash(uint32_t size, uint8_t* data);

  // Only while the device drives DMX from the host (I/O mode 2): in any
  // other mode error 31 and nothing is sent.
  bool writeBinaryShow(const std::vector<unsigned char>& image) override;
  // One transfer of length bytes (at most 65535) at the low 32 bits of
  // offset; a short answer gives 18.
  bool readBinaryShowPart(uint64_t offset, uint8_t* buffer, uint32_t length) override;
  // The stored image, sized by its header: (byte 4 + 1) x 1024 bytes for
  // format 2; the u32 at byte 4 for format 3, which must fit both the show
  // memory and the model's show memory (else error 1 "Show seems
  // corrupted"). Another stored version gives 19.
  bool readBinaryShow(std::vector<unsigned char>& image) override;

  // The show memory size the device reports (request 0x20, wIndex 4); 0 when
  // it cannot be read.
  uint64_t readShowMemorySize() override;
  // Saves the universes' I/O modes and marks them not set (the device plays
  // its show on its own), then sets device mode 3. Already in stand-alone
  // mode, the modes saved before are kept.
  bool enterStandAloneMode() override;
  // Sets device mode 2 and gives the universes their saved I/O modes back.
  bool leaveStandAloneMode() override;
  // The device's stored mode is 3; asks nothing.
  bool isInStandAloneMode() override;

 protected:
  KVR_ZelUsbDevice* pUsbDevice() const { return m_usbDevice; }

 private:
  // One IN request of exactly length bytes on the retained pipe; no lock,
  // no error handler.
  bool pRead(uint8_t request, uint16_t wValue, uint16_t wIndex, uint8_t* data, uint32_t length);
  // One 256-byte OUT request at the address on the current pipe.
  bool pWriteBlock(uint32_t address, uint8_t* block);
  // The memory size, false when it cannot be read (the error handler ran).
  bool pReadMemorySize(uint64_t& size);
  // One attempt of writeFlash.
  bool pWriteAttempt(uint32_t size, const uint8_t* data);

  KVR_ZelUsbDevice* const m_usbDevice;
};

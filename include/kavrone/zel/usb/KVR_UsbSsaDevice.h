#pragma once

#include <kavrone/runtime/KVR_Export.h>
#include <kavrone/shows/KVR_SSAForFileManagerDevices.h>

class KVR_ZelUsbDevice;

// The sampled stand-alone facet of the maker's USB devices that keep their
// show as files on their own card. The show files go through the device's
// file manager (KVR_SSAForFileManagerDevices); this facet adds what only the
// device does: erasing the show (0x05, one zero byte), formatting the card
// (0x17 OUT, one zero byte) and reading the format's outcome (0x17 IN, a
// library error code u32 LE, 0 for success), and the switch between host
// driven (DMX I/O mode 2) and stand-alone (mode 3) operation.
//
// The device operations hold the device mutex for their whole run (the long
// time-outs, 28.8 s and 30 s, block every other user of the device as long)
// and are refused without a transfer when the device cannot be talked to;
// a failed request goes to the device's USB error handler.
class KVR_API KVR_UsbSsaDevice : public KVR_SSAForFileManagerDevices {
 public:
  // The device is not owned.
  explicit KVR_UsbSsaDevice(KVR_ZelUsbDevice* device);
  ~KVR_UsbSsaDevice() override;

  virtual bool formatShowMemory();
  // False with the device's code as the calling thread's error when the
  // last format failed (a code the library does not know reads as 1).
  virtual bool getFormatResult();

  // With a FAT file manager the show directory is emptied on the host side
  // first (its outcome aside); then the device erases its show.
  bool eraseShow() override;
  // Saves the universes' I/O modes and marks them not set, then mode 3.
  bool enterStandAloneMode() override;
  // Mode 2, then the saved universe modes back.
  bool leaveStandAloneMode() override;
  // The device's stored mode is 3; no transfer, no lock.
  bool isInStandAloneMode() override;

 private:
  // One zero byte OUT under the device mutex.
  bool pZeroByteRequest(uint8_t request, uint32_t timeoutMs);

  KVR_ZelUsbDevice* m_device;
};

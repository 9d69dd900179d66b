#pragma once

#include <kavrone/dmx/KVR_DmxUniverse.h>
#include <kavrone/runtime/KVR_Export.h>
#include <kavrone/runtime/KVR_Mutex.h>
#include <kavrone/zel/models/kelto5/KVR_ZelLegacyUsbDevice.h>
#include <kavrone/zel/models/kelto6/KVR_Kelto6Facts.h>

#include <cstdint>
#include <memory>
#include <string>


// Base of the second legacy USB generation (Kelto6A, Kelto6C): one DMX
// output on bulk OUT 0x02, no input, no I/O ports, no settings block, no
// bootloader. The serial number comes from bytes 32 to 35 (big endian) of
// the 64-byte information block of request 0x3F; the device-wide DMX mode
// is set with the base's request 0x06.
//
// Threads: every operation runs on the caller's thread under the device
// mutex; the generation has no thread of its own.
class KVR_API KVR_Kelto6 : public KVR_ZelLegacyUsbDevice {
 public:
  class KVR_Kelto6DmxUniverse;

  static constexpr uint8_t RequestInfoBlock = 0x3F;
  static constexpr uint8_t RequestShowRead = 0x23;
  // The block codes readInfoBlock knows.
  static constexpr uint32_t InfoBlockCode = 0x3FC0;
  static constexpr uint32_t ShowBlockCode = 0x2300;
  static constexpr uint32_t InfoBlockLength = 64;
  static constexpr uint32_t SerialOffsetInInfo = 32;

  ~KVR_Kelto6() override;

  // Model answers the generation shares: the line's compatible range, 0x115
  // the library's own version.
  uint32_t getMinFirmwareVersion() const override { return kvr_kelto6_facts::LineFirmware.min; }
  uint32_t getMaxFirmwareVersion() const override { return kvr_kelto6_facts::LineFirmware.max; }
  unsigned int pGetLibraryFirmareVersion(KVR_FirmwareChannel) const override { return 0x115; }
  // The serial number from the information block, once per opening; the
  // name and password records are empty.
  bool updateParameters(bool full) override;

  unsigned int getUniversesCount() override { return 1; }

  // Under the device mutex: block code 0x3FC0 reads request 0x3F, 0x2300
  // request 0x23 (wValue 0, wIndex 0, 1000 ms); any other code is false
  // (23) without a request. No error handler runs.
  bool readInfoBlock(uint32_t code, uint32_t length, uint8_t* buffer);

 protected:
  KVR_Kelto6(KVR_UsbTransfert* transfer, KVR_ZelUsbBus* bus);
};

// The generation's one output (universe 0, female): the frame's first slots
// zero-padded to the model's frame size in one blocking bulk OUT on 0x02,
// at most one frame per 25 ms (a faster one is skipped: true with 29).
// Only Output can be set; receiveDmx is not available (19).
class KVR_API KVR_Kelto6::KVR_Kelto6DmxUniverse : public KVR_LegacyDmxUniverse {
 public:
  ~KVR_Kelto6DmxUniverse() override;

  bool receiveDmx(KVR_DmxSecuredBuffer& frame) override;
  // Under the device mutex, in device mode 2 (else 24); 19 for a mode the
  // universe does not have.
  bool setIoMode(KVR_IoMode mode) override;
  int getPortGender() override { return 1; }
  bool isDmxTuningSupported() const override { return false; }

 protected:
  // The send steps: those of the generations (KVR_LegacyDmxUniverse), the
  // bulk OUT on 0x02, the packet zeroed once sent.
  bool pWriteDmx(const KVR_DmxSecuredBuffer& frame, unsigned int count) override;
  KVR_Kelto6DmxUniverse(KVR_Kelto6* owner, const KVR_DmxUniverseConfiguration& configuration, unsigned int frameSize);

 private:
  KVR_Kelto6* const m_owner;
};

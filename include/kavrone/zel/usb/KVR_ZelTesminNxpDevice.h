#pragma once

#include <kavrone/dmx/KVR_DmxUniverse.h>
#include <kavrone/runtime/KVR_Export.h>
#include <kavrone/zel/usb/KVR_UsbRtc.h>
#include <kavrone/zel/usb/KVR_ZelUsbDevice.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

class KVR_ZelCryptography;

// Base of the maker's first-generation USB interfaces built on an NXP
// microcontroller. A DMX frame goes out as nine 64-byte packets, each with
// its index, three fresh random bytes and its share of the slots, each
// enciphered on its own by the model's channel cipher; frames closer than
// 25 ms (library clock) to the previous one of the universe are dropped.
// The device restarts by passing through its bootloader and has the USB
// clock built in (interface type 8 answers the device itself); the models
// plug the settings and sunrise-and-sunset helpers into their own
// operations.
//
// The device base is virtual, so the model class (the most-derived one)
// constructs KVR_Object, KVR_ZelUsbDevice and KVR_ZelRtc (with itself as
// the owner), besides this class. The device base is declared first
// so that it exists before the clock facet is given a pointer to it.
//
// Threads: the universe operations and the sunrise-and-sunset requests run
// under the device mutex; the Kelto7 read lets go of it between slices of
// about one second. The settings helpers take no lock of their own.
class KVR_API KVR_ZelTesminNxpDevice : public virtual KVR_ZelUsbDevice, public KVR_UsbRtc {
 public:
  class KVR_ZelTesminNxpDmxUniverse;
  class KVR_Kelto7UsbDmxUniverse;

  ~KVR_ZelTesminNxpDevice() override;

  // The device's restart; a restart refused with 19 under the device mutex
  // is tried once more without it.
  virtual bool restart(bool closeOnRemoval, bool waitForReturn);

  // Open communication.
  bool canRestart() override;
  using KVR_ZelUsbDevice::getInterface;
  bool isInterfaceSupported(KVR_InterfaceType type) const override;
  KVR_Interface* getInterface(KVR_InterfaceType type) override;
  bool isBackEndVersionCheckSupported() override { return false; }
  // 2: overlapped, a frame whose predecessor is still pending is dropped; a
  // model may answer 0.
  uint32_t getDmxOutTransferMode() override { return 2; }
  // Every request 0x06 of the generation carries one zero byte.
  bool getDmxIoModeData(int32_t mode, const uint8_t** data, uint32_t* length) override;
  bool setDmxIoMode() override { return KVR_ZelDevice::setDmxIoMode(2); }
  using KVR_ZelDevice::setDmxIoMode;
  bool waitForPendingDmxOut(unsigned long long) override { return true; }
  // Through the bootloader: switch to it, ask it to leave again, and with
  // waitForReturn take the pipe of the device that comes back. 19 when the
  // USB descriptor's serial number was unreadable (the device could not be
  // recognised), 54 for a bootloader device without its facet.
  bool pRestart(bool closeOnRemoval, bool waitForReturn) override;

  // Settings block in 64-byte pieces of request 0x02 (wValue the piece), 10
  // ms apart; 15 without a pipe.
  bool readSettingsBlock(uint8_t* block, uint32_t length) override;
  // The block, zero-padded to 256 bytes, as four requests 0x02 at the byte
  // offsets 0, 64, 128 and 192; 15 without a pipe.
  bool writeSettingsBlock(const uint8_t* block, uint32_t length) override;
  // The guarded write of a model's copy of its settings block: refused with
  // 31 and nothing sent unless the copy carries the device's serial number
  // and identity word 1; identity word 2, the name and password records come
  // from the device object and the low half of word36 goes at offset 36
  // before the copy (taken by value, the caller's stays as it was) goes
  // through the raw write above.
  template <size_t N>
  requires(N == 96 || N == 104 || N == 112) bool writeSettingsBlock(std::array<uint8_t, N> block, uint64_t word36) {
    return pWriteOwnSettingsBlock(block.data(), static_cast<uint32_t>(N), word36);
  }
  // Name and password records that read as erased flash (first eight bytes
  // 0xFF) become zeros, and so does an erased identity word 2.
  void pClearErasedSettings();

  // Request 0x16: time zone (i32), 4 bytes padding, latitude and longitude
  // (f64), little-endian.
  bool getSunriseSunsetParam_SpecificVR(int32_t& timeZone, double& latitude, double& longitude);
  bool setSunriseSunsetParam_SpecificVR(const int32_t& timeZone, const double& latitude, const double& longitude);

 protected:
  KVR_ZelTesminNxpDevice(KVR_UsbTransfert* transfer, KVR_ZelUsbBus* bus);
  // Opens the device again after a network check closed it with state
  // reports off. The reports are on again either way; a reopening that fails
  // reaches the listeners as the move into the error state (false with the
  // open's error).
  bool pReopenAfterNetworkCheck();

 private:
  // The checks and the device's fields of the guarded write, on the
  // caller's private copy.
  bool pWriteOwnSettingsBlock(uint8_t* copy, uint32_t length, uint64_t word36);
};

// One DMX port of the generation: bulk OUT 0x02 + 3u and IN 0x82 + 3u for
// universe u.
class KVR_API KVR_ZelTesminNxpDevice::KVR_ZelTesminNxpDmxUniverse : public KVR_DmxUniverse {
 public:
  static constexpr unsigned int FrameSize = 512;
  static constexpr unsigned int PacketSize = 64;
  static constexpr unsigned int PacketCount = 9;

  // The owner seen as a cipher when the model class derives from one.
  KVR_ZelTesminNxpDmxUniverse(uint16_t index, KVR_ZelTesminNxpDevice* owner,
                              const KVR_DmxUniverseConfiguration* configuration);
  ~KVR_ZelTesminNxpDmxUniverse() override;

  // Errors: 29 a frame within 25 ms of the previous one (true, dropped) or a
  // predecessor still pending (false, dropped); 24 the device not in mode 2
  // or the port not in Output; 11 no frame buffer; 54 no random bytes or a
  // packet the cipher refused (nothing sent). Frames are counted from the
  // hand-over on (the send steps below).
  // Request 0x12 arms one frame, then a read of up to 1000 ms.
  bool receiveDmx(KVR_DmxSecuredBuffer& frame) override;
  bool isIoModeSupported(KVR_IoMode mode) const override;
  // Request 0x11 for Input and Output; 19 for a mode the port lacks.
  bool setIoMode(KVR_IoMode mode) override;
  int getPortGender() override { return -1; }
  unsigned int getFrameChannelsCount() override { return FrameSize; }
  virtual unsigned int getFrameSize() { return FrameSize; }
  // Enciphers in place with the owner's cipher, under the device mutex;
  // nothing without a cipher.
  virtual bool encryptDmxBuffer(uint8_t* buffer, uint32_t length);

  uint8_t getOutEndpoint() const { return static_cast<uint8_t>(0x02 + 3 * getUniverseNumber()); }
  uint8_t getInEndpoint() const { return static_cast<uint8_t>(0x82 + 3 * getUniverseNumber()); }

 protected:
  // The send steps: the bus check; pacing (counted as dropped); the path
  // (mode 2, Output, frame buffer, a transfer method (15), the mode 1
  // wait); a busy endpoint in the overlapped modes; the 9 enciphered
  // packets; the asynchronous or bulk write.
  bool pCanCarryDmx() override;
  bool pSkipForPacing() override;
  bool pCheckSendPath() override;
  bool pIsPreviousFramePending() override;
  bool pBuildDmx(const KVR_DmxSecuredBuffer& frame, unsigned int count) override;
  bool pWriteDmx(const KVR_DmxSecuredBuffer& frame, unsigned int count) override;
  // Whether frames go out asynchronously (a transfer mode other than 0 on a
  // transfer that has them).
  bool pSendsOverlapped();
  bool pEnsureFrameBuffer();
  // Device usable from this thread, in mode 2, the port in the mode given
  // (IoMode_NotSet: any).
  bool pCheckDmxPath(KVR_IoMode required);

  KVR_ZelTesminNxpDevice* const m_owner;
  KVR_ZelCryptography* const m_cipher;
  std::unique_ptr<uint8_t[]> m_frameBuffer;

 private:
  uint8_t m_packets[640] = {};
  // Clock time of the last frame that passed the 25 ms test; the first
  // frame has none to be too close to.
  bool m_paced = false;
  uint64_t m_lastFrameMs = 0;
};

// The Kelto7 port: reads a frame without arming it and without mode checks,
// waiting in slices of about one second with the device mutex free between
// them, until a frame comes or the device closes.
class KVR_API KVR_ZelTesminNxpDevice::KVR_Kelto7UsbDmxUniverse
    : public KVR_ZelTesminNxpDevice::KVR_ZelTesminNxpDmxUniverse {
 public:
  KVR_Kelto7UsbDmxUniverse(uint16_t index, KVR_ZelTesminNxpDevice* owner,
                           const KVR_DmxUniverseConfiguration* configuration);
  bool receiveDmx(KVR_DmxSecuredBuffer& frame) override;
};

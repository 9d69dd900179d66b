#pragma once

#include <kavrone/runtime/KVR_Export.h>
#include <kavrone/zel/usb/KVR_ZelUsbBootloaderDevice.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

// A bootloader that takes enciphered images only: before the image it gets
// the image's key block with request 0x22 (128 bytes for CIPHER_ALGO 0, 33
// for 1), then the image in 256-byte blocks, which it deciphers itself. The
// whole sequence gets three attempts; progress is reported at most about 200
// times an image. The images and key blocks are opaque bytes of the model
// class. Only 0 and 1 are instantiated.
//
// Threads: the write, production, overwrite, exit and identity operations
// hold the device mutex (recursive); an enciphered write blocks the calling
// thread for up to about 3 x (60 s + blocks x 6 s), and its progress
// callbacks run on that thread with the device mutex held.
template <int CIPHER_ALGO>
class KVR_API KVR_ZelUsbCipherBootloaderDevice : public KVR_ZelUsbBootloaderDevice {
  static_assert(CIPHER_ALGO == 0 || CIPHER_ALGO == 1, "cipher 0 or 1");

 public:
  // The length of the key block the device takes.
  static constexpr uint32_t KeyBlockLength = CIPHER_ALGO == 0 ? 128 : 33;

  ~KVR_ZelUsbCipherBootloaderDevice() override;

  // The channel's key block and image; 28 for a channel outside 0 to 2
  // before anything is sent.
  bool updateFirmware(KVR_FirmwareChannel channel) override;
  // Request 0x01 without data; refusals with 0, 18, 44 or 61 count as
  // success.
  bool exitBootloaderMode(bool closeOnRemoval) override;
  // Request 0x24, asked once per object after it succeeded.
  unsigned int getSerialNumber() override;
  // Request 0x23: four little-endian words.
  bool getHardwareUID(unsigned int uid[4]) override;
  // The key block and image of factory production, with block request 0x16.
  bool writeFlashProductionBuffer(const uint8_t* keyBlock, std::vector<uint8_t> image) override;
  // The image with the stable channel's key block.
  bool test_writeFirmwareFlashBuffer(const std::vector<unsigned char>& image) override;

  // The key block stored with the channel's image; 28 for another channel.
  virtual const uint8_t* getFirmwareHeader(KVR_FirmwareChannel channel) = 0;
  virtual uint32_t getCipherAlgo() const { return CIPHER_ALGO; }
  // Waits until the device is idle after a block; true at once here.
  virtual bool waitWhileBusy(uint32_t timeoutMs);
  // Waits until the device can take the image after its key block; true at
  // once here.
  virtual bool isUsbStackReady(uint32_t timeoutMs);
  // The blocks with the request, one attempt each, waitWhileBusy after
  // each; a refusal with 44 or 45 records the device's own error when it can
  // be read. With a title, progress (s, last) every step blocks.
  virtual bool pWriteFlashBlocks(uint8_t request, uint32_t size, const uint8_t* data, const std::string& title);

  // Key block, then image (request 0x16 for production, 0x10 otherwise),
  // three attempts.
  bool writeCrypedFlashBuffer(const uint8_t* keyBlock, uint32_t keyBlockLength, std::vector<uint8_t> image,
                              bool production, const std::string& title);

 protected:
  KVR_ZelUsbCipherBootloaderDevice(KVR_UsbTransfert* transfer, KVR_ZelUsbBus* bus);

  // A random key block, then zero blocks with request 0x16 over
  // max(8192, stable image size + 4096) bytes; three attempts.
  bool pOverwriteFirmware() override;
  // The cached serial, else request 0x24 while open and the device mutex is
  // free, without the error handling.
  unsigned int pSerialNumberForUid() override;

 private:
  // Request 0x24 into the cache; false when it failed.
  bool pReadSerialNumber();
  // Request 0x22, only while the communication is open (12 otherwise).
  bool pSendKeyBlock(const uint8_t* keyBlock, uint32_t length);
  // The error line of a failed attempt: the step, the error, the attempts
  // left.
  void pLogAttempt(const char* operation, const char* what, int attemptsLeft) const;

  std::atomic<bool> m_serialKnown{false};
  std::atomic<uint32_t> m_serial{0};
};

extern template class KVR_ZelUsbCipherBootloaderDevice<0>;
extern template class KVR_ZelUsbCipherBootloaderDevice<1>;

#pragma once

#include <kavrone/runtime/KVR_Export.h>
#include <kavrone/zel/usb/KVR_ZelUsbCipherBootloaderDevice.h>

#include <cstdint>

// A cipher bootloader that programs while the host waits, asking its state
// with request 0x26 (1 byte). CIPHER_ALGO 0: after each block a 100 ms
// pause; after the key block a poll until the state reads 1 (ready), or a
// read of no byte, which means ready once 10 s more have passed.
// CIPHER_ALGO 1: both waits poll, 1 ms apart, until the state reads 0
// (idle). A poll that goes on past the wait's time-out fails with 17; a
// failed read fails the wait.
template <int CIPHER_ALGO>
class KVR_API KVR_ZelUsbAsyncCipherBootloaderDevice : public KVR_ZelUsbCipherBootloaderDevice<CIPHER_ALGO> {
 public:
  ~KVR_ZelUsbAsyncCipherBootloaderDevice() override;

  bool waitWhileBusy(uint32_t timeoutMs) override;
  bool isUsbStackReady(uint32_t timeoutMs) override;

 protected:
  KVR_ZelUsbAsyncCipherBootloaderDevice(KVR_UsbTransfert* transfer, KVR_ZelUsbBus* bus);

 private:
  bool pPollReady(uint32_t timeoutMs);
  bool pPollIdle(uint32_t timeoutMs);
};

extern template class KVR_ZelUsbAsyncCipherBootloaderDevice<0>;
extern template class KVR_ZelUsbAsyncCipherBootloaderDevice<1>;

#pragma once

#include "crypto/KVR_ZelEccStreamCryptography.h"

class KVR_ZelUsbDevice;

// The ECDH stream cipher of the maker's USB devices, talking to the device
// over vendor request 0x21 on endpoint 0: wIndex 0 carries the 64-byte
// public keys (IN the device's, OUT the host's), wIndex 1 the crypto state
// (IN one byte) and the confirmation of a new key (OUT one byte 0). Each
// key is x then y, both 32-byte little-endian numbers.
//
// A base of the enciphered USB models: the model passes its own USB device
// part, which lives and dies with this object, and supplies its static key.
// The exchange and the state read hold the device mutex; the confirmation
// takes none, since the readiness wait calls it from process, which the DMX
// send reaches with the device mutex already held. Nothing here calls the
// USB error handler or closes the device: the model decides what a failed
// agreement means.
class KVR_UsbZelEccCryptography : public KVR_ZelEccStreamCryptography {
 public:
  explicit KVR_UsbZelEccCryptography(KVR_ZelUsbDevice* device);
  ~KVR_UsbZelEccCryptography() override;

  // Reads the device's key first, then sends the host's, then waits while
  // the device is busy. A short key answer gives 18 and nothing is sent; a
  // closed device gives false without a request or an error.
  bool exchangePublicKeys(const unsigned char* hostPublicKey, unsigned char* devicePublicKey) override;
  // 0 to 255; -1 with 12 when the communication is closed, 54 without a
  // pipe, and the pipe's error (18 for an empty answer) when the read fails.
  int getDeviceCryptoState() override;
  // Asks the device to move from state 3 to 4. The request's outcome is not
  // looked at (the next state read tells); the result is the busy wait's.
  bool askDeviceState3toState4();
  bool confirmDeviceKey() override { return askDeviceState3toState4(); }

 private:
  KVR_ZelUsbDevice* const m_device;
};

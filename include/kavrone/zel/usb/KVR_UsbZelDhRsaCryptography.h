#pragma once

#include <kavrone/runtime/KVR_Export.h>
#include <kavrone/zel/usb/KVR_ZelDhRsaCryptography.h>

#include <cstdint>

class KVR_ZelUsbDevice;

// The Diffie-Hellman channel cipher over the device's endpoint 0, vendor
// request 0x21, 1000 ms per transfer:
//   IN  wIndex 0, wValue 0, 1, ...  the device's value, 64 bytes a transfer
//   OUT wIndex 0                    the host's wrapped value, N bytes at once
//   IN  wIndex 1                    the crypto state, 1 byte
//   OUT wIndex 1                    one byte 0: from state 3 to state 4
//
// A base of the enciphered models: the model passes its own USB device
// part, which lives and dies with this object, and answers getPublicModulus.
// Every request holds the device mutex (the DMX send and the open already
// hold it; it is recursive).
template <int KEY_SIZE>
class KVR_API KVR_UsbZelDhRsaCryptography : public KVR_ZelDhRsaCryptography<KEY_SIZE> {
 public:
  explicit KVR_UsbZelDhRsaCryptography(KVR_ZelUsbDevice* owner);
  ~KVR_UsbZelDhRsaCryptography() override;

  // The device's value first, then the host's, then the owner's busy wait.
  bool exchangePublicValues(const unsigned char* hostValue, unsigned char* deviceValue) override;
  // -1 with 12 when the communication is closed, 54 without a pipe, the
  // pipe's error (18 for an empty answer) when the read fails.
  int32_t getDeviceCryptoState() override;
  // Logged and nothing sent when the communication is closed; a failed
  // request goes to the owner's USB error handler unless it was a short
  // transfer (18).
  void askDeviceState3toState4() override;

 private:
  KVR_ZelUsbDevice* const m_owner;
};

extern template class KVR_UsbZelDhRsaCryptography<512>;
extern template class KVR_UsbZelDhRsaCryptography<1024>;

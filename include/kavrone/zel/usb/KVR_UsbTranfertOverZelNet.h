#pragma once

#include <kavrone/runtime/KVR_Export.h>
#include <kavrone/zel/usb/KVR_UsbTransfert.h>

#include <cstdint>
#include <string>

class KVR_ZelNetTunnelSession;

// The pipe of a network device of the maker whose firmware also answers the
// USB vendor requests: each control transfer travels as one request of
// network opcode 124 (288 bytes) over the device's TCP connection and comes
// back as one reply (279 bytes). At most 256 data bytes travel per request in
// either direction; a longer transfer is refused with 23 and nothing is sent.
// Bulk and asynchronous transfers do not exist on this path: 19.
//
// Request (little-endian): 0 family word (8), 8 opcode (2), 10 stamp (8),
// 18 zero (6), 24 request type, 25 request, 26 wValue, 28 wIndex, 30 OUT data
// (256, zero-padded), 286 length (2). Reply: 0 family word (8), 8 opcode (2),
// 10 stamp (8), 18 status (4, 0 or a library error code), 22 IN data (256),
// 278 count (1).
//
// Threads: the exchange runs under the session's communication lock, so it
// never interleaves with other requests to the device; the transfer's own
// lock is not taken. The session must outlive the transfer.
class KVR_API KVR_UsbTranfertOverZelNet : public KVR_UsbTransfert {
 public:
  static constexpr uint16_t Opcode = 124;
  static constexpr uint32_t RequestSize = 288;
  static constexpr uint32_t ReplySize = 279;
  static constexpr uint32_t MaxDataLength = 256;

  explicit KVR_UsbTranfertOverZelNet(KVR_ZelNetTunnelSession* session);
  ~KVR_UsbTranfertOverZelNet() override;

  // Opens nothing: whether the session's communication is open.
  bool open() override { return isOpen(); }
  void close() override {}
  bool isOpen() const override;

  // One exchange. No connection: 12. A failed send or receive goes to the
  // session's handler with its error. A reply of another family, opcode or
  // stamp: 34, data untouched. A non-zero status becomes the error. On
  // success transferred gets the reply's count and, for a request from the
  // device, that many bytes (at most length) are copied into data.
  bool controlTransfer(uint8_t requestType, uint8_t request, uint16_t wValue, uint16_t wIndex, uint8_t* data,
                       uint32_t length, uint32_t* transferred, uint32_t timeoutMs) override;

  bool alternateTransfer(uint8_t endpoint, uint8_t* data, uint32_t length, uint32_t* transferred,
                         uint32_t timeoutMs) override;
  bool bulkTransfer(uint8_t endpoint, uint8_t* data, uint32_t length, uint32_t* transferred,
                    uint32_t timeoutMs) override;
  bool isAsynchronousTransferSupported() const override { return false; }
  bool isEndpointBusy(uint8_t endpoint) override;
  bool hasPendingTransfer(bool in, bool out) override;
  bool startAsynchronousTransfer(uint8_t endpoint, uint8_t* data, uint32_t length, uint32_t timeoutMs) override;
  bool abortTransfer(uint8_t endpoint) override;

  // No USB descriptor on this path: 0 and empty texts.
  uint32_t getProductId() const override { return 0; }
  uint32_t getVendorId() const override { return 0; }
  uint32_t getDeviceRelease() const override { return 0; }
  std::string getPath() const override { return std::string(); }
  std::string getUsbDescriptorProductName() override { return std::string(); }
  std::string getSerialNumber() override { return std::string(); }

 private:
  KVR_ZelNetTunnelSession* const m_session;
};

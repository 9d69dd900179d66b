#pragma once

#include <kavrone/dmx/dali/KVR_Dali.h>
#include <kavrone/runtime/KVR_Export.h>
#include <kavrone/zel/common/KVR_ModelRowNames.h>
#include <kavrone/zel/common/KVR_UsbModel.h>
#include <kavrone/zel/models/dali/KVR_DaliFacts.h>
#include <kavrone/zel/usb/KVR_ZelVarlowNxpDevice.h>

#include <atomic>
#include <cstdint>
#include <string>

// The maker's USB DALI master (product id 0x561, device type 47 "Dali
// Master"): a device of the second NXP generation that drives a DALI line
// instead of DMX. The host reaches it through its DALI facet (interface type
// 20, while the device is Open); the DMX, firmware-management and settings
// facets of the generation are hidden, and it keeps no settings block, no
// universe, no firmware image and no channel cipher. There is no bootloader
// class: product id 0x560 builds nothing.
//
// One DALI transaction is a 2-byte bulk OUT on endpoint 0x02 (data byte,
// address byte) and an 8-byte bulk IN on endpoint 0x82 (the answer byte, then
// a little-endian u32 status), back to back under the device mutex, so that
// nothing else reaches the master between a frame and its answer; the DALI
// layer's sequences hold the same mutex. Each transfer waits at most the
// transaction time-out; running out is a failed transfer (17) that the USB
// error handler turns into state 9, which frees the mutex, and the threads
// that waited for it then fail with 12. A transaction never retries.
class KVR_API KVR_ZelDaliMaster1A : public KVR_UsbModelRowNames<kvr_dali_facts::DaliMaster1A>,
                                     public KVR_UsbModel<KVR_ZelDaliMaster1A, KVR_ZelVarlowNxpDevice>,
                                     public KVR_Dali {
 public:
  static constexpr uint8_t OutEndpoint = 0x02;
  static constexpr uint8_t InEndpoint = 0x82;
  static constexpr uint32_t ReplySize = 8;
  static constexpr uint32_t DefaultTransactionTimeoutMs = 5000;
  static constexpr uint32_t MaxTransactionTimeoutMs = 60000;

  KVR_ZelDaliMaster1A(KVR_UsbTransfert* transfer, KVR_ZelUsbBus* bus);
  ~KVR_ZelDaliMaster1A() override;

  // The longest each transfer of a transaction (and of the two packet
  // operations) waits, in milliseconds: 1 to 60000, else error 23 and
  // nothing changed.
  bool setTransactionTimeout(uint32_t milliseconds);
  uint32_t getTransactionTimeout() const { return m_transactionTimeoutMs.load(); }

  // The DALI transaction. True for status 0 and 143 (no answer, reply 0);
  // false with 144 or 145 for those statuses, false with the last error left
  // as it was for any other; answer holds reply byte 0 whenever the reply
  // came. Errors before the reply: 12 not Open, 15 no pipe, 63 the wrong
  // thread, the transfer's error (the device closes for a disconnection or a
  // time-out), 14 when the bus freed the device meanwhile.
  bool sendFrame(uint16_t frame, uint8_t& answer) override;
  KVR_Mutex* getSequenceMutex() override { return static_cast<KVR_Mutex*>(static_cast<KVR_Device*>(this)); }

  // Raw packet operations of the master, used by nothing in the library:
  // the fixed 4-byte packet 0x99 0xFF 0x00 0x00 on endpoint 0x02, and one
  // 8-byte read on endpoint 0x82 whose bytes are dropped.
  virtual bool sendFixedPacket();
  virtual bool readReplyPacket();

  // USB identity, facets (3, 10 and 15 never; 20 exactly while Open, and
  // handed out whatever the state), ranges and picture: the row (Facts).
  bool waitWhileBusy() override { return true; }

  // Maker's device base: nothing of a model's own.
  const uint8_t* getFirmwareImage(KVR_FirmwareChannel) override { return nullptr; }
  const uint8_t* getFirmwareHeader(KVR_FirmwareChannel) override { return nullptr; }
  uint32_t getFirmwareImageSize(KVR_FirmwareChannel) override { return 0; }
  bool updateParameters(bool) override { return true; }

  // Settings: none.
  bool storeSettings(bool noRestart) override;
  using KVR_ZelSettingsInterface::storeSettings;
  bool restoreDefaultSettings(bool noRestart) override;
  void createSettingItems() override {}

  // Firmware management.
  std::string getUserFirmwareChannelName(KVR_FirmwareChannel) override { return std::string(); }
  unsigned int pGetLibraryFirmareVersion(KVR_FirmwareChannel) const override { return 0; }
  unsigned long long pGetLibraryFirmareDate(KVR_FirmwareChannel) const override { return 0; }
  bool pCanUpdatefirmware() const override { return true; }

  // DMX: no universe.
  KVR_DmxUniverse* pCreateDmxUniverse(unsigned int) override { return nullptr; }
  unsigned int getUniversesCount() override { return 0; }
  bool setUniverseTimings(unsigned int, const unsigned short*) override { return true; }

 private:
  // With the device mutex held: the device may be talked to now; 14 when the
  // bus freed it.
  bool pCheckTransaction(const KVR_Device::CallGuard& call);
  // One bulk transfer under the transaction time-out; a failure goes to the
  // USB error handler. Fewer than needed bytes moved (a frame the master did
  // not take whole, a reply too short for its status) fail with 18, though
  // the pipe is fine.
  bool pBulk(uint8_t endpoint, uint8_t* data, uint32_t length, uint32_t needed);

  std::atomic<uint32_t> m_transactionTimeoutMs{DefaultTransactionTimeoutMs};
};

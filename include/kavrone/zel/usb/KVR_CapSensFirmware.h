#pragma once

#include <kavrone/runtime/KVR_Export.h>
#include <kavrone/runtime/KVR_Mutex.h>
#include <kavrone/zel/usb/KVR_ZelUsbDevice.h>

#include <cstdint>
#include <string>
#include <vector>

// The touch-key controller firmware of a model that has such a controller:
// an image of ImageLength bytes, a security block of SecurityLength bytes
// and the image's checksum of ChecksumLength bytes, sent to the controller
// unchanged (KVR_ZelUsbDevice::pUpdateCapSensFirmware).
//
// The bytes are the maker's device code and do not ship with the library.
// They come from the firmware image registry under the holder's name,
// channel 0 (STABLE): the image, and as its key block the security block
// followed by the checksum. The host registers them
// (KVR_FirmwareImageRegistry::registerImageBytes) or puts them in the file
// <resources path>/firmware/<holder name>/STABLE.bin (version 0, date 0,
// block length 66). Constructing a holder records that metadata in the
// registry, so that the bytes can be registered from then on.
//
// A holder loads the bytes on first use and keeps them for its lifetime: a
// record it gave out stays valid as long as the holder lives. Thread-safe.
class KVR_API KVR_CapSensFirmwareHolder {
 public:
  static constexpr uint32_t ImageLength = 8192;
  static constexpr uint32_t SecurityLength = 64;
  static constexpr uint32_t ChecksumLength = 2;
  // The registry's key block: security block, then checksum.
  static constexpr uint32_t BlockLength = SecurityLength + ChecksumLength;

  virtual ~KVR_CapSensFirmwareHolder();
  KVR_CapSensFirmwareHolder(const KVR_CapSensFirmwareHolder&) = delete;
  KVR_CapSensFirmwareHolder& operator=(const KVR_CapSensFirmwareHolder&) = delete;

  const std::string& getHolderName() const { return m_holder; }
  // The record over the holder's bytes; all fields zero, with the
  // registry's error (which names the missing image or file), when they
  // cannot be loaded.
  KVR_ZelUsbDevice::CapSensFirmware getCapSensFirmwareRecord();

 protected:
  explicit KVR_CapSensFirmwareHolder(const char* holder);

 private:
  const std::string m_holder;
  KVR_Mutex m_mutex{KVR_Mutex::Mode0};
  // Set once, under m_mutex; the bytes never change after that.
  bool m_loaded = false;
  std::vector<uint8_t> m_image;
  std::vector<uint8_t> m_block;
};

// The touch-key firmware of the Brane3A USB model (0x481).
class KVR_API KVR_Brane3A_Capsens : public KVR_CapSensFirmwareHolder {
 public:
  static constexpr const char* HolderName = "KVR_Brane3A_Capsens";
  KVR_Brane3A_Capsens() : KVR_CapSensFirmwareHolder(HolderName) {}
  ~KVR_Brane3A_Capsens() override;
};

// The touch-key firmware of the Brane4A (0x571).
class KVR_API KVR_Brane4A_Capsens : public KVR_CapSensFirmwareHolder {
 public:
  static constexpr const char* HolderName = "KVR_Brane4A_Capsens";
  KVR_Brane4A_Capsens() : KVR_CapSensFirmwareHolder(HolderName) {}
  ~KVR_Brane4A_Capsens() override;
};

// The touch-key firmware of the Brane5A USB model (0x581).
class KVR_API KVR_Brane5A_Capsens : public KVR_CapSensFirmwareHolder {
 public:
  static constexpr const char* HolderName = "KVR_Brane5A_Capsens";
  KVR_Brane5A_Capsens() : KVR_CapSensFirmwareHolder(HolderName) {}
  ~KVR_Brane5A_Capsens() override;
};

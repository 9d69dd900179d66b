#pragma once

#include <kavrone/facets/KVR_FirmwareChannel.h>
#include <kavrone/facets/KVR_FirmwareManagementInterface.h>
#include <kavrone/runtime/KVR_Export.h>
#include <kavrone/runtime/values/KVR_WString.h>
#include <kavrone/zeldevice/KVR_ZelDevice.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class KVR_ZelNetDevice;

// The firmware facet (interface type 10) of the network models: the
// device's firmware date by its own query (opcode 46), version and
// compatibility as the device base keeps them. It updates nothing itself
// (error 19); KVR_ZelNetFileFirmware and KVR_ZelNetFlashFirmware do.
//
// A model derives from its network device and from one of the update
// classes; the facet and the device share one KVR_ZelDevice, one device
// mutex and one KVR_Object. The image bytes come from the model's image
// getters (KVR_FirmwareImageRegistry behind them): without them an update
// fails before anything is sent or backed up.
//
// Threads: every operation holds the device mutex for its whole run; an
// update spans the device's close into state 11 and its reopen. Progress
// callbacks run on the calling thread with the device mutex held.
class KVR_API KVR_ZelNetFirmware : public virtual KVR_FirmwareManagementInterface, public virtual KVR_ZelDevice {
 public:
  static constexpr uint16_t OpFirmwareDate = 46;
  static constexpr size_t DateRequestSize = 42;
  static constexpr size_t DateReplySize = 18;
  static constexpr size_t DateOffset = 10;
  // How long an update waits for the device to come back in normal mode,
  // and the pause after each reopen attempt.
  static constexpr uint64_t RestartTimeoutMs = 600000;
  static constexpr uint64_t ReopenPauseMs = 100;

  explicit KVR_ZelNetFirmware(KVR_ZelNetDevice* device);
  ~KVR_ZelNetFirmware() override;

  unsigned int getDeviceFirmwareVersion() override;
  // The opcode-46 query; 0 on any failure with the error set (34 for a reply
  // of another family word or opcode).
  unsigned long long getDeviceFirmwareDate() override;
  // Error 19 here.
  bool updateFirmware(KVR_FirmwareChannel channel) override;
  bool isDeviceFirmwareCompatible(bool& compatible) override;

  // The date of an opcode-46 reply of size bytes; false with 34 when it is
  // short or carries another family word or opcode.
  static bool parseFirmwareDateReply(const uint8_t* reply, size_t size, const uint8_t* familyWord, uint64_t& date);
  // "Waiting for device restart in normal mode.\nTimeout: M:S" for the
  // whole seconds of msLeft, no padding.
  static KVR_WString waitingText(uint64_t msLeft);

 protected:
  KVR_ZelNetDevice* pNetDevice() const { return m_netDevice; }
  // The image, its 128-byte header block and size of the channel, from the
  // model's getters; false with their error when any is missing.
  bool pFirmwareParts(KVR_FirmwareChannel channel, const uint8_t** image, const uint8_t** header, uint32_t* size);
  // Reopens the device after its restart: reports (value, 100 or 0) with the
  // waiting text each round, opens, sleeps 100 ms; false once the device
  // left state 11 or RestartTimeoutMs passed.
  bool pWaitForNormalMode(int value, int total);

 private:
  KVR_ZelNetDevice* const m_netDevice;
};

// The update by file: the firmware file is written into the device's storage
// through its file manager, the device restarts and installs it while it
// boots, and the file is erased once the device is back.
class KVR_API KVR_ZelNetFileFirmware : public KVR_ZelNetFirmware {
 public:
  // The file needs its size and this much room beside it.
  static constexpr uint64_t StorageMargin = 100;

  explicit KVR_ZelNetFileFirmware(KVR_ZelNetDevice* device);
  ~KVR_ZelNetFileFirmware() override;

  // The file's name in the device's storage, from the model.
  virtual std::string getFirmwareFileName() = 0;
  bool updateFirmware(KVR_FirmwareChannel channel) override;
};

// The update through the show memory: the firmware file wrapped into a staged
// image (0xFA marker, length, file, SHA-256) replaces the stored show, the
// device restarts for the update (opcode 47), and once it is back the show is
// written again.
class KVR_API KVR_ZelNetFlashFirmware : public KVR_ZelNetFirmware {
 public:
  // Marker, total length, and the SHA-256 after the firmware file.
  static constexpr uint32_t StagedExtraSize = 176;
  static constexpr uint64_t SettleMs = 500;

  explicit KVR_ZelNetFlashFirmware(KVR_ZelNetDevice* device);
  ~KVR_ZelNetFlashFirmware() override;

  bool updateFirmware(KVR_FirmwareChannel channel) override;

  // The staged image of an image of size bytes and its 128-byte header
  // block; false with 28 when the total does not fit 32 bits.
  static bool buildStagedImage(const uint8_t* header, const uint8_t* image, uint32_t size, std::vector<uint8_t>& out);
};

#pragma once

#include <kavrone/runtime/KVR_Export.h>
#include <kavrone/zel/common/KVR_FamilyVariant.h>
#include <kavrone/zel/common/KVR_ModelRowNames.h>
#include <kavrone/zel/common/KVR_NetModel.h>
#include <kavrone/zel/common/KVR_UsbModelPattern.h>
#include <kavrone/zel/common/KVR_ZelNetFileModel.h>
#include <kavrone/zel/models/kelto7/KVR_Kelto7B.h>
#include <kavrone/zel/models/kelto7/KVR_Kelto7NetFacts.h>
#include <kavrone/zel/net/KVR_ZelNetCryptDmxUniverse.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class KVR_Kelto7BCipher;

// The Kelto7B on the network (family row 4, "Kelto_7B", device type 14
// "KELTO7B"), built by the bus's discovery from a device record: three DMX
// universes that send and, from firmware 0x122, receive; sampled shows stored
// as files through the old file protocol. Its settings are the family's and
// live in the host only: the block is never read from the device, and store,
// restore, restart, IP configuration and firmware updates are refused (19).
//
// Every DMX frame is enciphered (opcode 25) with AES-256-CBC under the key
// and vector of the key data items AES_KEY and AES_IV of holder
// "KVR_Kelto7B", shared with the USB variant; a full open without them fails
// with 19. This is the device's protocol, and it is weak: every Kelto7B
// device has the same key, and every frame restarts the chaining from the
// same vector, so only the stamp and the random bytes each frame carries make
// equal frames differ. Treat the DMX stream as unprotected.
//
// Its identity, firmware range, frame size and facets are its row
// (kvr_kelto7_facts::Kelto7BNet), which KVR_NetModel answers; the serial
// range and the block size are the family's.
class KVR_API KVR_Kelto7BNet
    : public KVR_NetModelRowNames<kvr_kelto7_facts::Kelto7BNet>,
      public KVR_ZelNetHostSettings<
          KVR_FamilyVariant<KVR_Kelto7B,
                            KVR_NetModel<KVR_Kelto7BNet, KVR_ModelFirmware<KVR_Kelto7BNet, KVR_ZelNetFileModel>,
                                         KVR_NetModelFamilyAnswers::SerialsAndBlockSize>,
                            KVR_FamilyAnswers{.familyFirst = false, .reload = true, .peripherals = true}>> {
 public:
  class KVR_Kelto7B_DmxUniverse;

  static constexpr const char* KeyHolder = "KVR_Kelto7B";
  static constexpr uint32_t FirmwareVersion = Facts.firmware.max;
  // From this firmware the universes take DMX input.
  static constexpr uint32_t InputFirmware = 0x122;
  // From this firmware the device is asked about the back-end version.
  static constexpr uint32_t BackEndCheckFirmware = 0x130;
  static constexpr uint32_t Word32Offset = 32;
  static constexpr uint32_t MemorySizeOffset = 36;

  // From the discovery reply's sender, the mask of the network that reaches
  // it and the device record, which is applied whole.
  KVR_Kelto7BNet(const KVR_HostAddress& deviceAddress, const KVR_HostAddress& networkMask, KVR_ZelNetBus* bus,
                 const Record& record);
  ~KVR_Kelto7BNet() override;

  // Network device.
  // The device is not asked whether it is ready.
  bool pSubscribeUdpPort(uint64_t) override { return true; }

  // Maker's device base.
  bool isBackEndVersionCheckSupported() override { return getDeviceFirmwareVersion() >= BackEndCheckFirmware; }
  // The identity fields (bytes 0 to 31) into the device, the u32 at 32 into
  // the family's copy, the u32 at 36 as the storage size in bytes; the block
  // then counts as the device's. Nothing after byte 40 is read.
  bool setSettingsBlock(const uint8_t* block) override;
  // The block is not read from the device; store, restore and restart are
  // refused (19): KVR_ZelNetHostSettings.

  // Settings: the family's values, items and reload; no peripheral.

  // DMX: three enciphered universes; another index gives 24.
  KVR_DmxUniverse* pCreateDmxUniverse(unsigned int index) override;
  unsigned int getUniversesCount() override { return UniverseCount; }
  const KVR_DmxUniverseConfiguration* getUniverseConfiguration(unsigned int index) const override;
  KVR_ZelCryptography* getDmxCipher() override;

 protected:
  // The key set-up of every full open.
  bool pLoadDmxKey() override;

 private:
  std::unique_ptr<KVR_Kelto7BCipher> m_cipher;
};

// A DMX port of the Kelto7B on the network: 512 slots, every frame
// enciphered by the owner's cipher; input (modes 0 and 3) from firmware
// 0x122, output always, RDM never.
class KVR_API KVR_Kelto7BNet::KVR_Kelto7B_DmxUniverse : public KVR_ZelNetCryptDmxUniverse {
 public:
  KVR_Kelto7B_DmxUniverse(uint16_t index, KVR_Kelto7BNet* owner, KVR_ZelCryptography* cipher,
                          const KVR_DmxUniverseConfiguration* configuration);
  ~KVR_Kelto7B_DmxUniverse() override;

  bool isIoModeSupported(KVR_IoMode mode) const override;
  // The universe's own counters: the device is not asked.
  bool getFramesStatistics(unsigned long long& frames, unsigned long long& dropped, float& ratio) override;
  bool resetFramesStatistics() override { return KVR_DmxUniverse::pResetFramesStatistics(); }

 protected:
  bool pResetFramesStatistics() override { return KVR_DmxUniverse::pResetFramesStatistics(); }

 private:
  KVR_Kelto7BNet* const m_device;
};

#pragma once

#include <kavrone/dmx/KVR_DmxUniverseConfiguration.h>
#include <kavrone/runtime/KVR_Export.h>
#include <kavrone/runtime/values/KVR_Variant.h>
#include <kavrone/zel/usb/KVR_ZelVarlowNxpDevice.h>

#include <array>
#include <cstdint>

// What the one-universe, ECC-keyed models with the 90-byte settings block
// (Kelto9M, Kelto9S and the Pomel1A models) share: the value access of
// their two setting items, the default block, the busy wait and the
// universe whose frames go through the owner's channel cipher.

// The 90-byte settings block: the 32-byte header, four bytes the device
// keeps (32), the DMX timing records of universes 0 to 2 (36, four u16
// each), fields the device keeps (60 to 83), the start scene (84, u16: the
// index in the start-scene choices minus one, 0xFFFF for the first) and
// four more bytes the device keeps (86).
class KVR_API KVR_PomelSettings {
 public:
  static constexpr uint32_t BlockSize = 90;
  static constexpr uint32_t TimingsOffset = 36;
  static constexpr uint32_t TimingUniverses = 3;
  static constexpr uint32_t StartSceneOffset = 84;
  static constexpr const char* DefaultName = "DEFAULT";
  using Block = std::array<uint8_t, BlockSize>;

  // Serial number and identity words 0 (the default writer puts the
  // device's), name "DEFAULT", no password, the field defaults, the first
  // start-scene choice.
  static Block defaultBlock();

  // Id 0: the device name; id 28: the start-scene choice the block holds,
  // the first choice when it holds none of them. Another id, or no choices,
  // leaves value as it is.
  static void getValue(KVR_ZelVarlowNxpDevice& device, const Block& block, uint32_t id, KVR_Variant& value);
  // Id 0: setName with the value's text; id 28: the value's position among
  // the choices minus one (0xFFFE for a value that is none of them).
  // Another id stores nothing. The caller then marks the settings changed.
  static void setValue(KVR_ZelVarlowNxpDevice& device, Block& block, uint32_t id, const KVR_Variant& value);
  // Timing values 1 to 4 of universe index; false with 23 for an index
  // beyond the three records, 28 without values.
  static bool putTimings(Block& block, unsigned int index, const unsigned short* timings);

  // Polls the device's busy flag (request 0x26) every BusyPollMs of the
  // library clock until it reads 0: false at once while the communication
  // is closed, with 15 without a pipe, with the pipe's error when a read
  // fails, with 17 once the device stayed busy for BusyLimitMs.
  static constexpr uint32_t BusyLimitMs = 5000;
  static constexpr uint32_t BusyPollMs = 10;
  static bool waitWhileBusy(KVR_ZelUsbDevice& device);
};

// Who enciphers the frames of a universe: the owner's channel cipher.
class KVR_API KVR_FrameCipher {
 public:
  // In place, as the device deciphers it on receipt.
  virtual bool encipherFrame(uint8_t* buffer, uint32_t length) = 0;

 protected:
  ~KVR_FrameCipher() = default;
};

// The single universe of these models: number 0 on the bulk pair
// 0x02/0x82, 512-slot frames, the generation's fixed timing set (so the
// channel count stays as it is), each frame enciphered by the owner's
// cipher just before it goes out.
class KVR_API KVR_PomelDmxUniverseBase : public KVR_ZelVarlowNxpDevice::KVR_ZelVarlowNxpDmxUniverse {
 public:
  static constexpr uint8_t OutEndpoint = 0x02;
  static constexpr uint8_t InEndpoint = 0x82;
  static constexpr unsigned int FrameSize = 512;

  ~KVR_PomelDmxUniverseBase() override;

  unsigned int getFrameSize() override { return FrameSize; }
  bool encryptDmxBuffer(uint8_t* buffer, uint32_t length) override { return m_cipher->encipherFrame(buffer, length); }

 protected:
  // A frame is refused with 24 after a partial open: without the key
  // agreement there is no stream to encipher it with. Else it is sent as
  // the generation sends it.
  bool pPrepareDmx() override;
  // The universe keeps its own copy of the record; owner and cipher outlive it.
  KVR_PomelDmxUniverseBase(KVR_ZelVarlowNxpDevice* owner, KVR_FrameCipher* cipher,
                           const KVR_DmxUniverseConfiguration& configuration);

 private:
  KVR_ZelVarlowNxpDevice* const m_owner;
  KVR_FrameCipher* const m_cipher;
};

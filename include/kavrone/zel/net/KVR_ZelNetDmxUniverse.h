#pragma once

#include <kavrone/dmx/KVR_DmxUniverse.h>
#include <kavrone/runtime/KVR_Export.h>
#include <kavrone/zel/net/KVR_ZelNetConstant.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

class KVR_ZelNetDevice;

// One DMX port of a network device of the maker.
//
// Output: each frame leaves as one 528-byte opcode-23 datagram (family word,
// opcode, 0, universe at 12, slot count at 14, slots from 16), built in the
// universe's own buffer, so a send allocates nothing. Input: the device's
// opcode-21 datagrams, handed in by the owner through onDmxInDatagram, are
// stored (Input) or stored and given to the DMX-in callbacks (Event input).
// The port's direction changes with an opcode-24 command in the device's TCP
// frame buffer; the dropped-frame count adds the device's own counters
// (opcode 26).
//
// Every operation first needs the owner ready (its own error: 12 or 4; 63
// for setIoMode on the bus's receive thread, as a change may wait for the
// device's confirmation there) and in DMX I/O mode 2, where the device takes
// its DMX from the host (else 24). sendDmx and receiveDmx may run on the
// receive thread, so a DMX-in callback may send or read another universe.
// Everything runs under the owner device's mutex; the TCP socket is taken
// inside it, never the other way round. The DMX-in callbacks run on the
// bus's receive thread (on a pool worker when the device was busy as the
// datagram came) with that mutex held.
class KVR_API KVR_ZelNetDmxUniverse : public KVR_DmxUniverse, public KVR_ZelNetConstant {
 public:
  static constexpr size_t FrameSize = 528;
  static constexpr size_t SlotsOffset = 16;
  static constexpr unsigned int MaxSlots = 512;
  // The owner's DMX I/O mode in which the device takes DMX from the host.
  static constexpr int32_t HostDmxMode = 2;
  // The fields of the device's DMX information record (opcode 26) the
  // universes read: u32 frames lost, u64 frames received.
  static constexpr size_t InfoLostOffset = 8;
  static constexpr size_t InfoReceivedOffset = 12;

  // The owner must outlive the universe; the configuration too (kept by
  // pointer).
  KVR_ZelNetDmxUniverse(uint16_t universeNumber, KVR_ZelNetDevice* owner,
                        const KVR_DmxUniverseConfiguration* configuration);
  // The same with a copy of the configuration.
  KVR_ZelNetDmxUniverse(uint16_t universeNumber, KVR_ZelNetDevice* owner,
                        const KVR_DmxUniverseConfiguration& configuration);
  ~KVR_ZelNetDmxUniverse() override;

  // Input mode only (24 in Event input: those frames go to the callbacks).
  bool receiveDmx(KVR_DmxSecuredBuffer& frame) override;
  // A change between Input and Event input stays in the universe; any other
  // change sends the opcode-24 command first (no reply is read) and keeps
  // the mode when that fails. A mode outside -1 to 4 is refused with 28.
  bool setIoMode(KVR_IoMode mode) override;
  // Undetermined: the device does not tell.
  int getPortGender() override { return -1; }
  unsigned int getFrameChannelsCount() override { return MaxSlots; }
  // The universe's own count, plus the frames the device lost, plus the
  // frames sent that the device did not receive (when it received fewer).
  // The universe's own count alone when the device does not answer.
  unsigned long long getDroppedFramesCount() override;
  // The owner's serial number.
  uint32_t getRdmDeviceId() override;
  // The request through the owner's data-block path for this universe.
  bool sendRdmFrame(const std::vector<uint8_t>& frame) override;

  // An opcode-21 datagram from the device of at least 528 bytes; one for
  // another universe, another opcode, a shorter one, or one for a closed
  // device or one outside DMX mode 2 is ignored.
  void onDmxInDatagram(const uint8_t* data, size_t size);

  // The universe number and slots of an opcode-21 datagram; the count is the
  // smallest of its field, 512 and what the datagram holds, so nothing past
  // the datagram is read. False for another opcode (the whole u16 at 8) or
  // under 16 bytes.
  struct DmxInput {
    uint16_t universe = 0;
    const uint8_t* slots = nullptr;
    unsigned int count = 0;
  };
  static bool decodeDmxInput(const uint8_t* data, size_t size, DmxInput& out);

 protected:
  KVR_ZelNetDevice* getOwner() const { return m_owner; }
  // A destroyed owner (14), then the owner's readiness check (the receive
  // thread allowed), then DMX I/O mode 2 (else 24).
  bool pCanCarryDmx() override;
  bool pWriteDmx(const KVR_DmxSecuredBuffer& frame, unsigned int count) override;
  // Called by setIoMode, under the owner's mutex, before the opcode-24
  // command of a real direction change; false keeps the mode. Here: true.
  virtual bool pBeforeDirectionChange(KVR_IoMode requested, KVR_IoMode current);
  // Hands one datagram to the owner's UDP path.
  virtual bool pSendDatagram(const uint8_t* data, uint32_t length);
  // A failed UDP send: the shared failure rule with close error 14
  // (pCloseOwnerWhenUnreachable).
  void pHandleSendFailure();

 private:
  bool pSendDirection(uint16_t direction);
  bool pOwnerReady(bool allowBusThread);

  KVR_ZelNetDevice* const m_owner;
  // The last opcode-23 datagram built; under the owner's mutex.
  std::array<uint8_t, FrameSize> m_frame{};
};

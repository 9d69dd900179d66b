#pragma once

#include <kavrone/runtime/KVR_Export.h>
#include <kavrone/runtime/values/KVR_HostAddress.h>

#include <cstddef>
#include <cstdint>

class KVR_Device;

// What the ZelNet bus needs of a network device it lists: the device object
// itself, the address its datagrams come from, and the hand-over of the
// datagrams the bus routes to it (DMX input, zone records, the confirmation
// of a UDP port subscription). The network device base implements it.
class KVR_API KVR_ZelNetBusDevice {
 public:
  virtual ~KVR_ZelNetBusDevice() = default;

  virtual KVR_Device& zelNetDevice() = 0;
  // The device's current IPv4 address; the bus routes by it.
  virtual KVR_HostAddress getCurrentAddress() const = 0;
  // One datagram from the device's address (opcode byte 21, 37 or 48), on a
  // pool worker, or for opcode byte 21 on the bus's receive thread through
  // onDmxInputDatagram, with no lock of the bus held. The bytes are valid
  // for the call only; several threads may call it at once.
  virtual void onDatagram(const uint8_t* data, size_t size, const KVR_HostAddress& sender) = 0;
  // A DMX-input datagram (opcode byte 21) on the bus's receive thread,
  // which must not wait for the device: false, with nothing done, when the
  // device is busy on another thread, and the bus then hands the datagram to
  // onDatagram on a pool worker. Here: onDatagram at once, true.
  virtual bool onDmxInputDatagram(const uint8_t* data, size_t size, const KVR_HostAddress& sender) {
    onDatagram(data, size, sender);
    return true;
  }
};

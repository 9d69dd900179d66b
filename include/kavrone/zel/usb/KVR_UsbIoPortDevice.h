#pragma once

#include <kavrone/facets/KVR_IoPortInterface.h>
#include <kavrone/runtime/KVR_Export.h>

#include <array>
#include <cstdint>
#include <string>

class KVR_ZelUsbDevice;

// The I/O-port facet of the maker's USB devices that report their inputs as
// StateBytes bytes of request 8: the first StateBytes - 1 bytes are the
// ports (byte 0 the low bits), the last one the named functions. Every bit
// is active low. A read younger than the refresh period stands for the
// device, so that a burst of questions makes one request.
//
// The model names the functions and the ports it uses. No peripherals.
//
// Threads: refreshIoPorts holds the device mutex for the read; the state
// bytes are only touched under it.
template <uint32_t StateBytes>
class KVR_API KVR_UsbIoPortDevice : public KVR_IoPortInterface {
  static_assert(StateBytes >= 2 && StateBytes <= 6, "ports then one byte of functions");

 public:
  static constexpr uint8_t RequestPorts = 8;
  static constexpr uint32_t RequestTimeoutMs = 1000;

  KVR_UsbIoPortDevice(KVR_ZelUsbDevice* device, uint32_t refreshPeriodMs);
  ~KVR_UsbIoPortDevice() override;

  // Reads the state bytes unless the last read is younger than the refresh
  // period. False when the device may not be asked or the read failed (the
  // failure goes to the device's USB error handler).
  bool refreshIoPorts();
  // Whether the last refreshIoPorts asked the device.
  bool wasFreshRead() const { return m_freshRead; }

  // The inverted port bytes.
  bool getInputStates(uint32_t& states) override;
  // Bit index of the inverted function byte; false with 23 for an index
  // beyond the byte.
  bool getFunctionState(unsigned int index, bool& active) override;
  unsigned int getIoPeripheralCount() override { return 0; }
  std::string getIoPeripheralName(unsigned int) override { return std::string(); }
  uint32_t getIoPeripheralFirmwareVersion(unsigned int) override { return 0; }
  bool getIoPeripheralState(unsigned int, bool& present, uint32_t& value) override;

 protected:
  // Refreshes, then copies the state bytes under the device mutex, so that
  // the copy is one whole read. For models whose bytes are laid out
  // otherwise.
  bool readStateBytes(std::array<uint8_t, StateBytes>& state);

 private:
  KVR_ZelUsbDevice* const m_device;
  const uint32_t m_refreshPeriodMs;
  std::array<uint8_t, StateBytes> m_state{};
  bool m_everRead = false;
  bool m_freshRead = false;
  uint64_t m_lastReadMs = 0;
};

extern template class KVR_UsbIoPortDevice<2>;
extern template class KVR_UsbIoPortDevice<3>;
extern template class KVR_UsbIoPortDevice<4>;
extern template class KVR_UsbIoPortDevice<6>;

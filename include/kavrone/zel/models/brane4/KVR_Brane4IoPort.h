#pragma once

#include <kavrone/facets/KVR_IoPortInterface.h>
#include <kavrone/runtime/KVR_Export.h>

#include <array>
#include <cstdint>
#include <mutex>
#include <string>

class KVR_ZelUsbDevice;

// The six-byte I/O port of the maker's wall controllers (request 8): byte 0
// the port inputs, bytes 1 to 3 the 24 function bits (function i is bit
// i % 8 of byte 1 + i / 8), bytes 4 and 5 the version the Color-Wheel
// peripheral reports, low byte first. Every bit is active low. The wheel
// counts as present when one of its functions (12 to 23) is set. A read
// younger than 10 ms stands for the device.
//
// Threads: the device is asked under the device mutex; the state bytes are
// replaced and read under their own small lock, so no reader sees half a
// refresh.
class KVR_API KVR_Brane4IoPort : public KVR_IoPortInterface {
 public:
  static constexpr uint32_t StateBytes = 6;
  static constexpr unsigned int FunctionCount = 24;
  static constexpr unsigned int FirstWheelFunction = 12;
  static constexpr uint32_t WheelFirmwareVersion = 1529;
  static constexpr uint32_t RefreshPeriodMs = 10;
  static constexpr uint8_t RequestPorts = 8;
  static constexpr uint32_t RequestTimeoutMs = 1000;

  explicit KVR_Brane4IoPort(KVR_ZelUsbDevice* device);
  ~KVR_Brane4IoPort() override;

  // Reads the state bytes unless the last read is younger than the refresh
  // period. False when the device may not be asked or the read failed (the
  // failure goes to the device's USB error handler; the last bytes stay).
  bool refreshIoPorts();
  bool wasFreshRead() const { return m_freshRead; }

  // The inverted byte 0.
  bool getInputStates(uint32_t& states) override;
  uint32_t getInputMask() override { return 0xFF; }
  unsigned int getFunctionCount() override { return FunctionCount; }
  // Empty with 23 from 24 on.
  std::string getFunctionName(unsigned int index) override;
  // False with 23 from 24 on (nothing is asked).
  bool getFunctionState(unsigned int index, bool& active) override;
  unsigned int getIoPeripheralCount() override { return 1; }
  // Peripheral 0 is the "Color-Wheel"; another index gives 23.
  std::string getIoPeripheralName(unsigned int index) override;
  uint32_t getIoPeripheralFirmwareVersion(unsigned int index) override;
  // Present when a wheel function is set; value the version of bytes 4 and 5.
  bool getIoPeripheralState(unsigned int index, bool& present, uint32_t& value) override;

 private:
  std::array<uint8_t, StateBytes> snapshot() const;

  KVR_ZelUsbDevice* const m_device;
  mutable std::mutex m_stateLock;
  std::array<uint8_t, StateBytes> m_state{};
  bool m_everRead = false;
  bool m_freshRead = false;
  uint64_t m_lastReadMs = 0;
};

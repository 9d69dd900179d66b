#pragma once

#include <kavrone/dmx/KVR_DmxTuning.h>
#include <kavrone/runtime/KVR_Export.h>

#include <cstdint>

class KVR_ZelUsbDevice;

// The line timing of one universe of the maker's USB devices: every setting
// travels with vendor request 0x20 on endpoint 0 of the owner device, whose
// wIndex carries the universe index in its high byte and a parameter number
// in its low byte (0 to 3 the timings 1 to 4, 6 the channel count; 5 is the
// dropped-frame count the universe reads itself).
//
//   IN  wValue 0,         2 bytes: the setting, little-endian
//   OUT wValue = setting, one data byte 0 (first NXP generation) or none
//
// Every request runs under the owner device's mutex after the device agreed
// to it (pAskBusForDevice: 12 closed, 15 without a pipe, 63 on the
// completion thread), so tuning traffic falls between two DMX frames of the
// device. A failed request goes to the device's USB error handler and the
// cached setting stays as it was. A write without a data byte is followed by
// the device's busy wait; when that fails the device may hold the new
// setting while the cache keeps the old one.
//
// The device is not owned; the universe that owns the tuning lives no
// longer than its device.
class KVR_API KVR_DmxTuningUsb : public KVR_DmxTuning {
 public:
  ~KVR_DmxTuningUsb() override;

  KVR_ZelUsbDevice* getOwnerDevice() const { return m_device; }
  unsigned short getUniverseIndex() const { return m_universeIndex; }

  // Parameter numbers of request 0x20 (the low byte of wIndex).
  static constexpr uint8_t ParameterTiming1 = 0;
  static constexpr uint8_t ParameterChannelsCount = 6;

 protected:
  // How a setting is written.
  enum class WriteForm {
    // One data byte 0, no busy wait.
    WithDataByte,
    // No data stage, then the device's busy wait.
    ThenWaitWhileBusy,
  };

  // A null device is refused: every request then fails with 28.
  KVR_DmxTuningUsb(KVR_ZelUsbDevice* device, unsigned short universeIndex, bool canModifyChannelCount,
                   unsigned short channelsCount, WriteForm form);

  // One request of the owner device; false without a request when the
  // device refuses it (or the tuning is refused, 28).
  bool pReadParameter(uint8_t parameter, unsigned short& value);
  bool pWriteParameter(uint8_t parameter, unsigned short value);

  // A derived set that cannot work (a bad construction argument) refuses
  // every request with 28 from then on.
  void pRefuse() { m_refused = true; }

  bool pReadTiming1(unsigned short& setting) override;
  bool pReadTiming2(unsigned short& setting) override;
  bool pReadTiming3(unsigned short& setting) override;
  bool pReadTiming4(unsigned short& setting) override;
  bool pIsTimingReadable() override { return true; }
  bool pStoreTiming1(unsigned short setting) override;
  bool pStoreTiming2(unsigned short setting) override;
  bool pStoreTiming3(unsigned short setting) override;
  bool pStoreTiming4(unsigned short setting) override;

 private:
  KVR_ZelUsbDevice* const m_device;
  const unsigned short m_universeIndex;
  const WriteForm m_form;
  bool m_refused = false;
};

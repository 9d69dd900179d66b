#pragma once

#include <kavrone/runtime/KVR_ApiObject.h>
#include <kavrone/runtime/KVR_Export.h>
#include <kavrone/runtime/values/KVR_Endian.h>
#include <kavrone/runtime/values/KVR_XmlTools.h>
#include <kavrone/shows/KVR_ChannelSetting.h>

#include <cstdint>
#include <vector>

class KVR_Show;

// Byte form of the computed show image: version 2 or 3.
using KVR_CSA_ShowVersion = uint32_t;

// One step of a computed scene: a DMX value for every channel of the show, a
// fade time during which the channels move from the previous step's values to
// these, and a wait time during which they hold.
//
// Time is counted in ticks of 40 ms. The fade time is always a whole number of
// ticks below 65536 ticks; the wait time is kept in ms as given. A step lasts
// at least one tick. Positions are not checked: callers pass a position below
// getChannelsCount(). The XML element is written and read through the
// KVR_XmlTools interface.
class KVR_API KVR_CsaStep : public KVR_XmlTools, public KVR_ApiObject {
 public:
  // The step belongs to show for its whole life; the show gives the channels
  // count (read once, here), the channel settings and the 16-bit pairs.
  explicit KVR_CsaStep(const KVR_Show* show);
  KVR_CsaStep(const KVR_CsaStep&) = delete;
  KVR_CsaStep& operator=(const KVR_CsaStep&) = delete;
  ~KVR_CsaStep() override;

  // Milliseconds of one tick, and the longest time 16 bits of ticks hold.
  static unsigned getTimeGranularity() { return 40; }
  static unsigned getMaxTime() { return 2621400; }

  const KVR_Show* getShow() const { return m_show; }

  unsigned getChannelsCount() const { return static_cast<unsigned>(m_values.size()); }
  // New values are 0.
  void setChannelsCount(unsigned count) { m_values.resize(count, 0); }
  uint8_t getValue(unsigned i) const { return m_values[i]; }
  void setValue(unsigned i, uint8_t value) { m_values[i] = value; }
  uint8_t& operator[](unsigned i) { return m_values[i]; }
  uint8_t* getValues() { return m_values.data(); }
  const uint8_t* getValues() const { return m_values.data(); }
  // The values become the first min(count, getChannelsCount()) bytes of data,
  // and the step that many channels long.
  void setValues(const uint8_t* data, unsigned count);
  // Every channel of that type in the show takes the value.
  void setValueToChannelOfType(sslChannelType type, uint8_t value);

  unsigned getFadeTime() const { return m_fadeTime; }
  // Rounded down to ticks, modulo 65536 ticks.
  void setFadeTime(unsigned ms);
  uint16_t getFadeTick() const;
  void setFadeTick(uint16_t ticks);
  unsigned getWaitTime() const { return m_waitTime; }
  void setWaitTime(unsigned ms);
  // 1 when there is no fade and the wait is below one tick.
  uint16_t getWaitTick() const;
  void setWaitTick(uint16_t ticks);
  unsigned getDuration() const { return m_fadeTime + m_waitTime; }
  unsigned getDurationInTick() const { return static_cast<unsigned>(getFadeTick()) + getWaitTick(); }
  // Bytes of the step's image record: the values plus 4 (version 2) or 6
  // (version 3).
  unsigned getMemorySize(KVR_CSA_ShowVersion version) const;

  // Appends the image record of version 2 (ticks, 16-bit fields in order)
  // or 3 (ms in 24 bits, least significant byte first). False with error 122
  // when a time does not fit its field, 54 for another version.
  bool exportToByteArray(std::vector<uint8_t>& out, KVR_CSA_ShowVersion version, Endianness order) const;
  // Reads the record at index, the step keeping its values count, and moves
  // index past it. False with error 27 when the record does not fit in.
  bool loadFromByteArray(const std::vector<uint8_t>& in, KVR_CSA_ShowVersion version, Endianness order,
                         unsigned& index);

  // The step's own value of the channel.
  uint8_t getValueAtTick(unsigned channel, uint64_t tick) const;
  // The value tick ticks after the step starts, fading from previous (the
  // values of the step played before, one per channel). A channel without
  // the fade flag jumps at once; the LSB of a 16-bit pair carries the low
  // byte of the 16-bit fade.
  uint8_t getValueAtTick(unsigned channel, uint64_t tick, const uint8_t* previous) const;

 private:
  // Reached through the KVR_XmlTools interface.
  // The "step" element: attribute "type" = "CsaStep", children "fadeTime",
  // "waitTime", "fadeTick", "duration", "durationInTick", "waitTick" and
  // "dmxValues" (two lower-case hexadecimal digits per value).
  _xmlNode* toXmlNode() override;
  // Reads such an element. The times in ms are read when present, the tick
  // children only in their absence, so the step comes back as it was. False
  // (error 27), leaving the step as it was, for a value not of its form or
  // more values than the step has.
  bool fromXmlNode(_xmlNode* node) override;

  unsigned m_fadeTime = 0;
  unsigned m_waitTime = 40;
  const KVR_Show* m_show;
  std::vector<uint8_t> m_values;
};

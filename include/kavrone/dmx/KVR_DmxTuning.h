#pragma once

#include <kavrone/runtime/KVR_ApiObject.h>
#include <kavrone/runtime/KVR_Export.h>
#include <kavrone/runtime/values/KVR_WString.h>

#include <cstdint>

class KVR_DmxUniverse;

// The line timing of one DMX universe: four timing settings (1 the idle time
// between frames, 2 the break, 3 the mark after break, 4 the mark between
// slots) and the channel count. The settings are the device's own numbers;
// the derived set of each device generation reads and writes them and says
// how many microseconds a setting stands for.
//
// Settings are read from the device once and cached; every write goes
// through this object. The set has no lock: a host that tunes one universe
// from several threads serialises those calls.
class KVR_API KVR_DmxTuning : public KVR_ApiObject {
 public:
  ~KVR_DmxTuning() override;

  virtual bool getTiming1(unsigned short& setting);
  virtual unsigned int getTiming1Duration(unsigned short setting) = 0;
  virtual bool getTiming2(unsigned short& setting);
  virtual unsigned int getTiming2Duration(unsigned short setting) = 0;
  virtual bool getTiming3(unsigned short& setting);
  virtual unsigned int getTiming3Duration(unsigned short setting) = 0;
  virtual bool getTiming4(unsigned short& setting);
  virtual unsigned int getTiming4Duration(unsigned short setting) = 0;
  virtual bool getChannelsCount(unsigned short& count);
  // Frames per second the current settings give; 0 when a read fails.
  virtual float getFrameRate();
  // Writes the settings of preset 0 ("Fast"), 1 ("Standard (recommended)")
  // or 2 ("Slow"); 23 for any other.
  virtual bool loadPreset(unsigned int preset);
  // The preset the settings match, or 0xFFFFFFFF when none.
  virtual bool getActivePreset(unsigned int& preset);
  virtual bool canModifyChannelCount() { return m_canModifyChannelCount; }

  // The settings that make up a preset on this device; a preset of 3 or
  // more is refused with 23 and leaves the outputs untouched.
  bool getValuesIndexesOfPreset(unsigned int preset, unsigned short& timing1, unsigned short& timing2,
                                unsigned short& timing3, unsigned short& timing4);

  static KVR_WString getPresetName(unsigned int preset);
  static unsigned int getPresetsCount() { return 3; }

 protected:
  KVR_DmxTuning(bool canModifyChannelCount, unsigned short channelsCount);

  // Device reads of the derived sets.
  virtual bool pReadTiming1(unsigned short& setting) = 0;
  virtual bool pReadTiming2(unsigned short& setting) = 0;
  virtual bool pReadTiming3(unsigned short& setting) = 0;
  virtual bool pReadTiming4(unsigned short& setting) = 0;
  // The cached count here; a set whose device keeps the count reads it.
  virtual bool pReadChannelsCount(unsigned short& count);
  // Whether the device gives its timing settings back; no library code
  // depends on the answer.
  virtual bool pIsTimingReadable() = 0;
  // Cache a setting; derived sets write it to the device first.
  virtual bool pStoreTiming1(unsigned short setting);
  virtual bool pStoreTiming2(unsigned short setting);
  virtual bool pStoreTiming3(unsigned short setting);
  virtual bool pStoreTiming4(unsigned short setting);
  // Caches the count when it may change; otherwise true only for the count
  // already held.
  virtual bool pStoreChannelsCount(unsigned short count);

 private:
  friend class KVR_DmxUniverse;

  struct Cached {
    unsigned short value = 0;
    bool known = false;
  };
  bool pGet(Cached& cached, bool (KVR_DmxTuning::*read)(unsigned short&), unsigned short& setting);
  unsigned short pFirstReaching(unsigned int (KVR_DmxTuning::*duration)(unsigned short), unsigned int target);

  Cached m_timing[4];
  Cached m_channelsCount;
  bool m_canModifyChannelCount;
};

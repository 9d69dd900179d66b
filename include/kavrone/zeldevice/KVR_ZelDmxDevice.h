#pragma once

#include <kavrone/dmx/KVR_DmxIoInterface.h>
#include <kavrone/runtime/KVR_Export.h>
#include <kavrone/zeldevice/KVR_ZelDevice.h>

// Base of the maker's devices that carry DMX universes: the device base
// joined with the DMX input/output facet, which owns the universes and
// creates them on first use. It decides how the line timings chosen on the
// universes are made to last in the device.
//
// The model builds its universes (pCreateDmxUniverse), counts them, sets the
// device-wide mode it needs (setDmxIoMode through KVR_ZelDevice) and stores a
// universe's four timings in its settings mirror (setUniverseTimings).
class KVR_API KVR_ZelDmxDevice : public KVR_DmxIoInterface, public virtual KVR_ZelDevice {
 public:
  ~KVR_ZelDmxDevice() override;

  // Puts the timings of every universe that supports tuning into the
  // settings and writes them with storeSettings(false). Error 19 when no
  // universe supports tuning; a failing timing getter or a universe that
  // cannot be created stops it with nothing stored. Called by the host on
  // its own thread; takes no lock of its own.
  virtual bool saveDmxTunings();
  bool applyDmxTunings() override { return saveDmxTunings(); }
  // Stores universe index's timings 1 to 4 in the model's settings mirror
  // and marks the settings changed.
  virtual bool setUniverseTimings(unsigned int index, const unsigned short timings[4]) = 0;

 protected:
  KVR_ZelDmxDevice();
};

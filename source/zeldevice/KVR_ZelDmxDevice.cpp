#include "kavrone/zeldevice/KVR_ZelDmxDevice.h"

#include "kavrone/dmx/KVR_DmxTuning.h"
#include "kavrone/dmx/KVR_DmxUniverse.h"
#include "runtime/KVR_Fail.h"

KVR_ZelDmxDevice::KVR_ZelDmxDevice() = default;

KVR_ZelDmxDevice::~KVR_ZelDmxDevice() = default;

bool KVR_ZelDmxDevice::saveDmxTunings() {
  bool saved = false;
  // The count is asked again after each universe.
  for (unsigned int index = 0; index < getUniversesCount(); ++index) {
    KVR_DmxUniverse* universe = getDmxUniverse(index);
    // Skipping a universe that cannot be made would store the others and
    // report success while its timings were lost.
    if (!universe) return false;
    if (!universe->isDmxTuningSupported()) continue;
    KVR_DmxTuning* tuning = universe->getTuning();
    if (!tuning) return false;
    unsigned short timings[4] = {0, 0, 0, 0};
    if (!tuning->getTiming3(timings[2]) || !tuning->getTiming1(timings[0]) || !tuning->getTiming4(timings[3]) ||
        !tuning->getTiming2(timings[1])) {
      return false;
    }
    if (!setUniverseTimings(index, timings)) return false;
    saved = true;
  }
  if (!saved) return KVR_FAIL(KVR_Error_NotSupported, "No universe supports timing tuning");
  return storeSettings(false);
}

#pragma once

#include "kavrone/shows/KVR_SSAForFileManagerDevices.h"
#include "kavrone/zeldevice/KVR_ZelDmxDevice.h"

// What the in-memory Kelto7 variants add to their family: the sampled show
// facet over the device's file manager, three universes that are never
// built, and a stand-alone mode that is never entered.
class Kelto7MemoryFacets : public KVR_SSAForFileManagerDevices, public virtual KVR_ZelDmxDevice {
 public:
  KVR_DmxUniverse* pCreateDmxUniverse(unsigned int) override { return nullptr; }
  unsigned int getUniversesCount() override { return 3; }
  bool setDmxIoMode() override { return true; }
  using KVR_ZelDevice::setDmxIoMode;
  bool enterStandAloneMode() override { return true; }
  bool leaveStandAloneMode() override { return true; }
  bool isInStandAloneMode() override { return false; }

 protected:
  Kelto7MemoryFacets() : KVR_SSAForFileManagerDevices(this) {}
};

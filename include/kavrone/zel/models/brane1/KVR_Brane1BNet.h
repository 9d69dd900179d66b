#pragma once

#include <kavrone/runtime/KVR_Export.h>
#include <kavrone/zel/common/KVR_FamilyVariant.h>
#include <kavrone/zel/common/KVR_ModelRowNames.h>
#include <kavrone/zel/common/KVR_NetModel.h>
#include <kavrone/zel/common/KVR_UsbModelPattern.h>
#include <kavrone/zel/models/brane1/KVR_Brane1B.h>
#include <kavrone/zel/models/brane1/KVR_Brane1BUsb.h>
#include <kavrone/zel/models/brane1/KVR_Brane1Net.h>
#include <kavrone/zel/models/brane1/KVR_Brane1NetFacts.h>

#include <cstdint>
#include <string>
#include <vector>

// The Brane1B on the network (family row 2 with a serial number above
// 20000, device type 33 "BRANE1B"). Its settings live in the host only: the
// block is never read, and store, restore, restart, IP configuration and
// firmware updates are refused (19). Only firmware 0x121 is compatible.
class KVR_API KVR_Brane1BNet
    : public KVR_NetModelRowNames<kvr_brane1_facts::Brane1BNet>,
      public KVR_ZelNetHostSettings<
          KVR_Brane1NetVariant<KVR_Brane1BNet, KVR_Brane1B, KVR_FamilyAnswers{.familyFirst = false, .reload = true}>> {
 public:
  class KVR_Brane1B_DmxUniverse;


  KVR_Brane1BNet(const KVR_HostAddress& deviceAddress, const KVR_HostAddress& networkMask, KVR_ZelNetBus* bus,
                 const Record& record);
  ~KVR_Brane1BNet() override;

  // Maker's device base: the block is not read from the device; store,
  // restore and restart are refused (19): KVR_ZelNetHostSettings.

  // Settings: the family's values, items and reload.

  // DMX.
  KVR_DmxUniverse* pCreateDmxUniverse(unsigned int index) override;
  // Universe timings, the family's: timings 2 to 4 of universe 0 or 1 into
  // the block.
};

class KVR_API KVR_Brane1BNet::KVR_Brane1B_DmxUniverse : public KVR_Brane1NetDmxUniverse {
 public:
  KVR_Brane1B_DmxUniverse(uint16_t index, KVR_Brane1BNet* owner, const KVR_DmxUniverseConfiguration* configuration);
  ~KVR_Brane1B_DmxUniverse() override;
};

#pragma once

#include <kavrone/runtime/KVR_Export.h>
#include <kavrone/zel/common/KVR_FamilyVariant.h>
#include <kavrone/zel/common/KVR_ModelRowNames.h>
#include <kavrone/zel/common/KVR_NetModel.h>
#include <kavrone/zel/common/KVR_UsbModelPattern.h>
#include <kavrone/zel/models/brane1/KVR_Brane1A.h>
#include <kavrone/zel/models/brane1/KVR_Brane1AUsb.h>
#include <kavrone/zel/models/brane1/KVR_Brane1Net.h>
#include <kavrone/zel/models/brane1/KVR_Brane1NetFacts.h>

#include <cstdint>
#include <string>
#include <vector>

// The Brane1A on the network (family row 2 with a serial number from 1001 to
// 20000, device type 31 "BRANE1"). Its 96-byte settings block is written
// (opcode 10) and read (opcode 11) through the network base; store and
// restore are the family's; restart is the network base's (opcode 45).
// Firmware updates and IP configuration are refused (19). The compatible
// firmware range is the USB Brane1A's.
class KVR_API KVR_Brane1ANet
    : public KVR_NetModelRowNames<kvr_brane1_facts::Brane1ANet>,
      public KVR_Brane1NetVariant<KVR_Brane1ANet, KVR_Brane1A,
                                  KVR_FamilyAnswers{.familyFirst = false, .reload = true, .storeAndRestore = true}>,
      public KVR_Brane1A_Firmware {
 public:
  class KVR_Brane1A_DmxUniverse;

  static constexpr uint32_t MemorySizeOffset = 36;

  KVR_Brane1ANet(const KVR_HostAddress& deviceAddress, const KVR_HostAddress& networkMask, KVR_ZelNetBus* bus,
                 const Record& record);
  ~KVR_Brane1ANet() override;

  // Maker's device base.
  // The u32 at 36 as the storage size in bytes, then the family's.
  bool setSettingsBlock(const uint8_t* block) override;

  // Settings: the family's; the block over the network device's transfers.
  bool readSettingsBlock(uint8_t* block, uint32_t length) override {
    return KVR_ZelNetDevice::readSettingsBlock(block, length);
  }
  bool writeSettingsBlock(const uint8_t* block, uint32_t length) override {
    return KVR_ZelNetDevice::writeSettingsBlock(block, length);
  }
  using KVR_ZelDevice::writeSettingsBlock;

  // DMX.
  KVR_DmxUniverse* pCreateDmxUniverse(unsigned int index) override;
  // Universe timings, the family's: the block keeps no line timings, so
  // nothing is stored.
};

class KVR_API KVR_Brane1ANet::KVR_Brane1A_DmxUniverse : public KVR_Brane1NetDmxUniverse {
 public:
  KVR_Brane1A_DmxUniverse(uint16_t index, KVR_Brane1ANet* owner, const KVR_DmxUniverseConfiguration* configuration);
  ~KVR_Brane1A_DmxUniverse() override;
};

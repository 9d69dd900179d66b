#include "kavrone/zel/models/brane1/KVR_Brane1Net.h"

#include <new>

#include "kavrone/zel/common/KVR_FamilyBlock.h"
#include "kavrone/zel/models/brane1/KVR_Brane1ANet.h"
#include "kavrone/zel/models/brane1/KVR_Brane1BNet.h"
#include "kavrone/zel/net/KVR_ZelNetBus.h"
#include "runtime/KVR_Fail.h"

namespace {

// Both universes only send.
const KVR_DmxUniverseConfiguration UniverseRecords[KVR_Brane1Net::UniverseCount] = {{512, false, true, false},
                                                                                    {512, false, true, false}};

template <class Model>
KVR_ZelNetDevice* buildDiscovered(const KVR_ZelNetBus::DiscoveryEntry& entry, const KVR_HostAddress& mask,
                                  KVR_ZelNetBus* bus) {
  return new (std::nothrow) Model(entry.address, mask, bus, entry.record);
}

const bool g_registered = [] {
  KVR_ZelNetBus::registerNetModel(KVR_ZelNetBus::Brane1A, &buildDiscovered<KVR_Brane1ANet>, nullptr);
  KVR_ZelNetBus::registerNetModel(KVR_ZelNetBus::Brane1B, &buildDiscovered<KVR_Brane1BNet>, nullptr);
  return true;
}();

}  // namespace

KVR_Brane1Net::KVR_Brane1Net(const KVR_HostAddress& deviceAddress, const KVR_HostAddress& networkMask,
                             KVR_ZelNetBus* bus)
    : KVR_Object("KVR_Brane1Net"), KVR_ZelNetFileModel(deviceAddress, networkMask, bus) {}

KVR_Brane1Net::~KVR_Brane1Net() = default;

const KVR_DmxUniverseConfiguration* KVR_Brane1Net::getUniverseConfiguration(unsigned int index) const {
  return index < UniverseCount ? &UniverseRecords[index] : nullptr;
}

// The universes.

KVR_Brane1NetDmxUniverse::KVR_Brane1NetDmxUniverse(uint16_t index, KVR_Brane1Net* owner,
                                                   const KVR_DmxUniverseConfiguration* configuration)
    : KVR_Object("KVR_Brane1NetDmxUniverse"), KVR_ZelNetDmxUniverse(index, owner, configuration) {}

KVR_Brane1NetDmxUniverse::~KVR_Brane1NetDmxUniverse() = default;

bool KVR_Brane1NetDmxUniverse::isIoModeSupported(KVR_IoMode mode) const {
  if (mode == IoMode_Input || mode == IoMode_EventInput) return false;
  return KVR_ZelNetDmxUniverse::isIoModeSupported(mode);
}

bool KVR_Brane1NetDmxUniverse::receiveDmx(KVR_DmxSecuredBuffer&) {
  return KVR_FAIL(KVR_Error_UsageError, "");
}

// The Brane1A.

KVR_Brane1ANet::KVR_Brane1ANet(const KVR_HostAddress& deviceAddress, const KVR_HostAddress& networkMask,
                               KVR_ZelNetBus* bus, const Record& record)
    : KVR_Object("KVR_Brane1ANet"), KVR_FamilyVariant(deviceAddress, networkMask, bus) {
  pCopyRecordIdentity(record);
}

KVR_Brane1ANet::~KVR_Brane1ANet() {
  // The items point into this object: gone before it is.
  clearSettingItems();
  if (!isAboutToBeDestroyed()) pAboutToBeDestroyed();
}

bool KVR_Brane1ANet::setSettingsBlock(const uint8_t* block) {
  pSetMemorySize(KVR_FamilyBlock::getU32(block, MemorySizeOffset));
  return KVR_Brane1A::setSettingsBlock(block);
}

KVR_DmxUniverse* KVR_Brane1ANet::pCreateDmxUniverse(unsigned int index) {
  if (index >= KVR_Brane1Net::UniverseCount) {
    KVR_SET_ERROR(KVR_Error_UsageError, "");
    return nullptr;
  }
  return new (std::nothrow) KVR_Brane1A_DmxUniverse(static_cast<uint16_t>(index), this, &UniverseRecords[index]);
}

KVR_Brane1ANet::KVR_Brane1A_DmxUniverse::KVR_Brane1A_DmxUniverse(uint16_t index, KVR_Brane1ANet* owner,
                                                                 const KVR_DmxUniverseConfiguration* configuration)
    : KVR_Object("KVR_Brane1Net::KVR_Brane1DmxUniverse"), KVR_Brane1NetDmxUniverse(index, owner, configuration) {}

KVR_Brane1ANet::KVR_Brane1A_DmxUniverse::~KVR_Brane1A_DmxUniverse() = default;

// The Brane1B.

KVR_Brane1BNet::KVR_Brane1BNet(const KVR_HostAddress& deviceAddress, const KVR_HostAddress& networkMask,
                               KVR_ZelNetBus* bus, const Record& record)
    : KVR_Object("KVR_Brane1BNet"), KVR_ZelNetHostSettings(deviceAddress, networkMask, bus) {
  pCopyRecordIdentity(record);
}

KVR_Brane1BNet::~KVR_Brane1BNet() {
  clearSettingItems();
  if (!isAboutToBeDestroyed()) pAboutToBeDestroyed();
}

KVR_DmxUniverse* KVR_Brane1BNet::pCreateDmxUniverse(unsigned int index) {
  if (index >= KVR_Brane1Net::UniverseCount) {
    KVR_SET_ERROR(KVR_Error_UsageError, "");
    return nullptr;
  }
  return new (std::nothrow) KVR_Brane1B_DmxUniverse(static_cast<uint16_t>(index), this, &UniverseRecords[index]);
}

KVR_Brane1BNet::KVR_Brane1B_DmxUniverse::KVR_Brane1B_DmxUniverse(uint16_t index, KVR_Brane1BNet* owner,
                                                                 const KVR_DmxUniverseConfiguration* configuration)
    : KVR_Object("KVR_Brane1BNet::KVR_Brane1DmxUniverse"), KVR_Brane1NetDmxUniverse(index, owner, configuration) {}

KVR_Brane1BNet::KVR_Brane1B_DmxUniverse::~KVR_Brane1B_DmxUniverse() = default;

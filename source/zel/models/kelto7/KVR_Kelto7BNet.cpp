#include "kavrone/zel/models/kelto7/KVR_Kelto7BNet.h"

#include <cstring>
#include <new>

#include "kavrone/runtime/KVR_MutexLocker.h"
#include "kavrone/zel/net/KVR_ZelNetBus.h"
#include "runtime/KVR_Fail.h"
#include "zel/models/kelto7/KVR_Kelto7BCipher.h"

using block = KVR_FamilyBlock;

namespace {

// Every universe receives and sends 512 slots, without RDM.
const KVR_DmxUniverseConfiguration UniverseRecords[KVR_Kelto7BNet::UniverseCount] = {
    {512, true, true, false}, {512, true, true, false}, {512, true, true, false}};

KVR_ZelNetDevice* buildDiscovered(const KVR_ZelNetBus::DiscoveryEntry& entry, const KVR_HostAddress& mask,
                                  KVR_ZelNetBus* bus) {
  return new (std::nothrow) KVR_Kelto7BNet(entry.address, mask, bus, entry.record);
}

const bool g_registered = [] {
  KVR_ZelNetBus::registerNetModel(KVR_ZelNetBus::Kelto7B, &buildDiscovered, nullptr);
  return true;
}();

}  // namespace

KVR_Kelto7BNet::KVR_Kelto7BNet(const KVR_HostAddress& deviceAddress, const KVR_HostAddress& networkMask,
                               KVR_ZelNetBus* bus, const Record& record)
    : KVR_Object("KVR_Kelto7BNet"),
      KVR_ZelNetHostSettings(deviceAddress, networkMask, bus),
      m_cipher(std::make_unique<KVR_Kelto7BCipher>(KeyHolder)) {
  updateFromDeviceRecord(record);
}

KVR_Kelto7BNet::~KVR_Kelto7BNet() {
  // The items point into this object: gone before it is.
  clearSettingItems();
  if (!isAboutToBeDestroyed()) pAboutToBeDestroyed();
}

bool KVR_Kelto7BNet::setSettingsBlock(const uint8_t* bytes) {
  KVR_MutexLocker locker(static_cast<KVR_Mutex*>(static_cast<KVR_Device*>(this)));
  pTakeSettingsHeader(bytes);
  block::putU32(m_settingsBlock.data(), Word32Offset, block::getU32(bytes, Word32Offset));
  pSetMemorySize(block::getU32(bytes, MemorySizeOffset));
  pSetSettingsSynchronized(true);
  return true;
}

bool KVR_Kelto7BNet::pLoadDmxKey() {
  return m_cipher->load();
}

const KVR_DmxUniverseConfiguration* KVR_Kelto7BNet::getUniverseConfiguration(unsigned int index) const {
  return index < UniverseCount ? &UniverseRecords[index] : nullptr;
}

KVR_ZelCryptography* KVR_Kelto7BNet::getDmxCipher() {
  return m_cipher.get();
}

KVR_DmxUniverse* KVR_Kelto7BNet::pCreateDmxUniverse(unsigned int index) {
  if (index >= UniverseCount) {
    KVR_SET_ERROR(KVR_Error_UsageError, "");
    return nullptr;
  }
  return new (std::nothrow)
      KVR_Kelto7B_DmxUniverse(static_cast<uint16_t>(index), this, m_cipher.get(), &UniverseRecords[index]);
}

// The universes.

KVR_Kelto7BNet::KVR_Kelto7B_DmxUniverse::KVR_Kelto7B_DmxUniverse(uint16_t index, KVR_Kelto7BNet* owner,
                                                                 KVR_ZelCryptography* cipher,
                                                                 const KVR_DmxUniverseConfiguration* configuration)
    : KVR_Object("KVR_Kelto7BNet::KVR_Kelto7DmxUniverse"),
      KVR_ZelNetCryptDmxUniverse(index, owner, configuration, cipher),
      m_device(owner) {}

KVR_Kelto7BNet::KVR_Kelto7B_DmxUniverse::~KVR_Kelto7B_DmxUniverse() = default;

bool KVR_Kelto7BNet::KVR_Kelto7B_DmxUniverse::isIoModeSupported(KVR_IoMode mode) const {
  if ((mode == IoMode_Input || mode == IoMode_EventInput) && m_device->getDeviceFirmwareVersion() < InputFirmware) {
    return false;
  }
  return KVR_ZelNetCryptDmxUniverse::isIoModeSupported(mode);
}

bool KVR_Kelto7BNet::KVR_Kelto7B_DmxUniverse::getFramesStatistics(unsigned long long& frames,
                                                                  unsigned long long& dropped, float& ratio) {
  frames = getFramesCount();
  dropped = KVR_DmxUniverse::getDroppedFramesCount();
  ratio = pGetFrameRatio(frames, dropped);
  return true;
}

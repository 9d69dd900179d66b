#include "kavrone/zel/common/KVR_PomelShared.h"

#include <vector>

#include "kavrone/runtime/KVR_MutexLocker.h"
#include "kavrone/runtime/values/KVR_SettingUids.h"
#include "kavrone/zel/common/KVR_UsbModelPattern.h"
#include "runtime/KVR_Clock.h"
#include "runtime/KVR_CryptoWipe.h"
#include "runtime/KVR_Fail.h"
#include "zel/common/KVR_Block90.h"
#include "zel/common/KVR_Kelto8Block.h"
#include "zel/common/KVR_KeyDataEccCipher.h"

namespace {

constexpr uint32_t SUID_StartScene = 28;
constexpr uint8_t BusyIdle = 0;
constexpr uint32_t BusyReadTimeoutMs = 1000;

}  // namespace

KVR_PomelSettings::Block KVR_PomelSettings::defaultBlock() {
  static_assert(kvr_block90::Size == BlockSize && kvr_block90::StartSceneOffset == StartSceneOffset, "one layout");
  return kvr_block90::defaults(DefaultName);
}

void KVR_PomelSettings::getValue(KVR_ZelVarlowNxpDevice& device, const Block& block, uint32_t id, KVR_Variant& value) {
  if (id == SUID_Name) {
    value = KVR_Variant(device.getName());
  } else if (id == SUID_StartScene) {
    const std::vector<KVR_Variant> choices = device.getStartSceneChoices();
    if (choices.empty()) return;
    // The stored index minus one, so 0xFFFF (the first choice) lies outside.
    const uint32_t stored = uint32_t(block[StartSceneOffset]) | uint32_t(block[StartSceneOffset + 1]) << 8;
    const uint32_t index = stored + 1;
    value = index < choices.size() ? choices[index] : choices.front();
  }
}

void KVR_PomelSettings::setValue(KVR_ZelVarlowNxpDevice& device, Block& block, uint32_t id, const KVR_Variant& value) {
  if (id == SUID_Name) {
    device.setName(value.toString());
  } else if (id == SUID_StartScene) {
    const uint32_t index = KVR_Variant_indexOf(device.getStartSceneChoices(), value);
    kvr_kelto8_block::putLe(block.data() + StartSceneOffset, uint16_t(index - 1), 2);
  }
}

bool KVR_PomelSettings::putTimings(Block& block, unsigned int index, const unsigned short* timings) {
  if (index >= TimingUniverses) return KVR_FAIL(KVR_Error_OutOfBounds, "");
  if (!timings) return KVR_FAIL(KVR_Error_InvalidArgument, "");
  kvr_kelto8_block::putTimings(block.data(), index, timings);
  return true;
}

bool KVR_PomelSettings::waitWhileBusy(KVR_ZelUsbDevice& device) {
  KVR_MutexLocker locker(static_cast<KVR_Mutex*>(static_cast<KVR_Device*>(&device)));
  if (!device.isCommunicationOpen()) return false;
  const KVR_Clock& clock = KVR_Clock::current();
  const uint64_t start = clock.getElapsedMilliSeconds();
  for (;;) {
    KVR_UsbTransfert* transfer = device.getUsbTransfert();
    if (!transfer) return KVR_FAIL(KVR_Error_NoUsbTransferMethod, "");
    uint8_t state = 0xFF;
    uint32_t count = 0;
    if (!transfer->readVendorRequest(KVR_ZelUsbConstantes::RequestBusy, 0, 0, &state, 1, &count, BusyReadTimeoutMs)) {
      return false;
    }
    if (count == 1 && state == BusyIdle) return true;
    // A device that never reads idle must not hold its caller forever.
    if (clock.getElapsedMilliSeconds() - start >= BusyLimitMs) {
      return KVR_FAIL(KVR_Error_KvrTimeout, "The device stays busy");
    }
    clock.sleepMilliSeconds(BusyPollMs);
  }
}

KVR_PomelDmxUniverseBase::KVR_PomelDmxUniverseBase(KVR_ZelVarlowNxpDevice* owner, KVR_FrameCipher* cipher,
                                                   const KVR_DmxUniverseConfiguration& configuration)
    : KVR_Object("KVR_PomelDmxUniverse"),
      KVR_ZelVarlowNxpDmxUniverse(0, owner, configuration, OutEndpoint, InEndpoint, false),
      m_owner(owner),
      m_cipher(cipher) {}

KVR_PomelDmxUniverseBase::~KVR_PomelDmxUniverseBase() = default;

bool KVR_PomelDmxUniverseBase::pPrepareDmx() {
  if (m_owner->getDeviceState() == KVR_DeviceState_OpenPartial) {
    return KVR_FAIL(KVR_Error_UsageError, "[KVR_PomelDmxUniverse] No channel key after a partial open");
  }
  return true;
}

KVR_KeyDataEccCipher::KVR_KeyDataEccCipher(KVR_ZelUsbDevice* device, std::string holder)
    : KVR_Object("KVR_KeyDataEccCipher"), KVR_UsbZelEccCryptography(device), m_holder(std::move(holder)) {}

KVR_KeyDataEccCipher::~KVR_KeyDataEccCipher() {
  KVR_SecureWipe(m_staticKey.data(), m_staticKey.size());
}

bool KVR_KeyDataEccCipher::agree() {
  std::vector<uint8_t> key;
  if (!KVR_ModelKeyData::getInstance().loadItem(m_holder, KVR_ModelKeyData::EccDeviceKey,
                                                KVR_ModelKeyData::EccDeviceKeySize, key)) {
    return KVR_FAIL(KVR_Error_InternalError, "[" + m_holder + "] No valid device key");
  }
  std::copy(key.begin(), key.end(), m_staticKey.begin());
  KVR_SecureWipe(key.data(), key.size());
  return exchangeKeys();
}

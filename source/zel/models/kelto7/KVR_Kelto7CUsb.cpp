#include "kavrone/zel/models/kelto7/KVR_Kelto7CUsb.h"

#include <cstring>
#include <new>
#include <vector>

#include "kavrone/facets/KVR_ModelKeyData.h"
#include "kavrone/zel/usb/KVR_ZelUsbVrFileManagerInterface.h"
#include "runtime/KVR_CryptoWipe.h"
#include "runtime/KVR_Fail.h"
#include "zel/usb/KVR_UsbZelEccCryptography.h"

namespace {

constexpr uint8_t OutEndpoints[] = {0x02, 0x05, 0x08};
constexpr uint8_t InEndpoints[] = {0x82, 0x85, 0x88};
constexpr uint64_t BytesPerKiB = 1024;

// Every universe receives and sends 512 slots, without RDM.
const KVR_DmxUniverseConfiguration UniverseRecord{512, true, true, false};

const auto g_model = KVR_UsbModelRegistration::of<KVR_Kelto7CUsb>();
// Under the id the bootloader enumerates with (0x550), not the row's 0x530,
// which the model and the bootloader answer (KVR_Kelto7C_BL).
const KVR_UsbModelRegistration g_bootloader(KVR_Kelto7C_BL::ProductId, &KVR_BuildUsbModel<KVR_Kelto7C_BL>);

}  // namespace

// The key agreement over the device's pipe with the model's static key,
// loaded from the key data for each agreement.
class KVR_Kelto7CUsb::Cipher : public KVR_UsbZelEccCryptography {
 public:
  explicit Cipher(KVR_ZelUsbDevice* device) : KVR_Object("KVR_Kelto7CUsb::Cipher"), KVR_UsbZelEccCryptography(device) {}
  ~Cipher() override { KVR_SecureWipe(m_staticKey.data(), m_staticKey.size()); }

  // Loads the static key, then agrees on the stream key. False with 54 when
  // the key data holds no valid key.
  bool agree() {
    std::vector<uint8_t> key;
    if (!KVR_ModelKeyData::getInstance().loadItem(KeyHolder, KVR_ModelKeyData::EccDeviceKey,
                                                  KVR_ModelKeyData::EccDeviceKeySize, key)) {
      return KVR_FAIL(KVR_Error_InternalError, "[KVR_Kelto7CUsb] No valid device key");
    }
    std::copy(key.begin(), key.end(), m_staticKey.begin());
    KVR_SecureWipe(key.data(), key.size());
    return exchangeKeys();
  }
  const unsigned char* getDeviceStaticPublicKey() override { return m_staticKey.data(); }

 private:
  std::array<uint8_t, KVR_ModelKeyData::EccDeviceKeySize> m_staticKey{};
};

KVR_Kelto7CUsb::KVR_Kelto7CUsb(KVR_UsbTransfert* transfer, KVR_ZelUsbBus* bus)
    : KVR_Object("KVR_Kelto7CUsb"),
      KVR_ZelRtc(this),
      KVR_FamilyVariant(transfer, bus),
      KVR_UsbSsaDevice(this),
      KVR_UsbRtc(this),
      KVR_UsbNamedFunctionPort(this, IoRefreshPeriodMs),
      KVR_UsbEthernetInterface(this),
      m_cipher(std::make_unique<Cipher>(this)) {}

KVR_Kelto7CUsb::~KVR_Kelto7CUsb() {
  // The items point into this object: gone before it is.
  clearSettingItems();
  if (!isAboutToBeDestroyed()) pAboutToBeDestroyed();
}

bool KVR_Kelto7CUsb::initialize(bool full) {
  if (!updateParameters(full)) return false;
  if (!KVR_ZelVarlowNxpDevice::initialize(full)) return false;
  if (!full) return true;
  if (!setDmxIoMode()) return false;
  return m_cipher->agree();
}

KVR_FileManagerInterface* KVR_Kelto7CUsb::pCreateFileManager() {
  return new (std::nothrow) KVR_ZelUsbVrFileManagerInterface(true, this);
}

void KVR_Kelto7CUsb::setSettingsBlock(const uint8_t* block) {
  pTakeSettingsHeader(block);
  m_memorySize = KVR_FamilyBlock::getU32(block, StorageSizeOffset) * BytesPerKiB;
  std::memcpy(m_settingsBlock.data(), block, BlockSize);
  pSetSettingsSynchronized(true);
}

KVR_DmxUniverse* KVR_Kelto7CUsb::pCreateDmxUniverse(unsigned int index) {
  if (index >= UniverseCount) {
    KVR_SET_ERROR(KVR_Error_UsageError, "");
    return nullptr;
  }
  return new (std::nothrow) KVR_Kelto7DmxUniverse(static_cast<uint16_t>(index), this);
}

bool KVR_Kelto7CUsb::getFunctionState(unsigned int index, bool& active) {
  if (index < 8) return KVR_UsbIoPortDevice<2>::getFunctionState(index, active);
  return refreshIoPorts();
}

bool KVR_Kelto7CUsb::encipherFrame(uint8_t* buffer, uint32_t length) {
  return m_cipher->process(buffer, length);
}

// The universes.

KVR_Kelto7CUsb::KVR_Kelto7DmxUniverse::KVR_Kelto7DmxUniverse(uint16_t index, KVR_Kelto7CUsb* owner)
    : KVR_Object("KVR_Kelto7CUsb:KVR_Kelto7DmxUniverse"),
      KVR_ZelVarlowNxpDmxUniverse(index, owner, &UniverseRecord, OutEndpoints[index], InEndpoints[index], false),
      m_device(owner) {}

KVR_Kelto7CUsb::KVR_Kelto7DmxUniverse::~KVR_Kelto7DmxUniverse() = default;

// The bootloader.

KVR_Kelto7C_BL::KVR_Kelto7C_BL(KVR_UsbTransfert* transfer, KVR_ZelUsbBus* bus)
    : KVR_Object("KVR_Kelto7C_BL"), KVR_UsbBootloaderModel(transfer, bus) {}

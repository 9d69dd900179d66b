#include "kavrone/zel/models/brane1/KVR_Brane1Usb.h"

#include <algorithm>
#include <array>
#include <vector>

#include "crypto/KVR_ZelSimpleAesCryptography.h"
#include "kavrone/facets/KVR_ModelKeyData.h"
#include "kavrone/runtime/KVR_MutexLocker.h"
#include "kavrone/zel/common/KVR_FamilyBlock.h"
#include "kavrone/zel/common/KVR_FamilyConfFile.h"
#include "kavrone/zel/common/KVR_TesminSettings.h"
#include "kavrone/zel/common/KVR_UsbModel.h"
#include "kavrone/zel/models/brane1/KVR_Brane1Facts.h"
#include "kavrone/zel/usb/KVR_ZelUsbVrFileManagerInterface.h"
#include "runtime/KVR_CryptoWipe.h"
#include "runtime/KVR_Fail.h"

// The model's AES-256-CBC channel cipher; key and vector come from the key
// data at each full open. The key bytes are wiped once the key schedule is
// set; the vector is kept, every packet starts its chaining from it.
class KVR_Brane1Usb::Cipher : public KVR_ZelSimpleAesCryptography {
 public:
  explicit Cipher(const char* holder) : KVR_Object("KVR_Brane1Usb::Cipher"), m_holder(holder) {}
  ~Cipher() override {
    KVR_SecureWipe(m_key.data(), m_key.size());
    KVR_SecureWipe(m_iv.data(), m_iv.size());
  }

  // False with the key data's error (19 for a missing item) and no key left.
  bool loadFromKeyData() {
    KVR_ModelKeyData& keys = KVR_ModelKeyData::getInstance();
    std::vector<uint8_t> key;
    std::vector<uint8_t> iv;
    const bool found = keys.loadItem(m_holder, KVR_ModelKeyData::AesKey, KVR_ModelKeyData::AesKeySize, key) &&
                       keys.loadItem(m_holder, KVR_ModelKeyData::AesIv, KVR_ModelKeyData::AesIvSize, iv);
    bool loaded = false;
    if (found) {
      std::copy(key.begin(), key.end(), m_key.begin());
      std::copy(iv.begin(), iv.end(), m_iv.begin());
      loaded = loadKey();
      KVR_SecureWipe(m_key.data(), m_key.size());
    }
    KVR_SecureWipe(key.data(), key.size());
    KVR_SecureWipe(iv.data(), iv.size());
    return loaded;
  }
  const unsigned char* getKey() override { return m_key.data(); }
  const unsigned char* getInitVector() override { return m_iv.data(); }

 private:
  const std::string m_holder;
  std::array<uint8_t, KVR_ModelKeyData::AesKeySize> m_key{};
  std::array<uint8_t, KVR_ModelKeyData::AesIvSize> m_iv{};
};

KVR_Brane1Usb::KVR_Brane1Usb(KVR_UsbTransfert* transfer, KVR_ZelUsbBus* bus, const char* keyHolder)
    : KVR_Object("KVR_Brane1Usb"),
      KVR_ZelUsbDevice(transfer, bus),
      KVR_ZelRtc(this),
      KVR_ZelTesminNxpDevice(transfer, bus),
      KVR_UsbSsaDevice(this),
      KVR_UsbIoPortDevice<2>(this, IoRefreshPeriodMs),
      KVR_UsbEthernetInterface(this),
      m_cipher(std::make_unique<Cipher>(keyHolder)) {}

KVR_Brane1Usb::~KVR_Brane1Usb() = default;

bool KVR_Brane1Usb::isInterfaceSupported(KVR_InterfaceType type) const {
  return KVR_FacetLookup<KVR_Brane1Usb, KVR_ZelTesminNxpDevice>::supported(*this, kvr_brane1_facts::LineFacets, type);
}

KVR_Interface* KVR_Brane1Usb::getInterface(KVR_InterfaceType type) {
  return KVR_FacetLookup<KVR_Brane1Usb, KVR_ZelTesminNxpDevice>::get(*this, kvr_brane1_facts::LineFacets, type);
}

std::string KVR_Brane1Usb::getFunctionName(unsigned int) {
  KVR_SET_ERROR(KVR_Error_NotSupported, "The Brane1 has no port functions");
  return std::string();
}

bool KVR_Brane1Usb::getFunctionState(unsigned int, bool&) {
  return KVR_FAIL(KVR_Error_NotSupported, "The Brane1 has no port functions");
}

bool KVR_Brane1Usb::encipherFrame(uint8_t* buffer, uint32_t length) {
  return m_cipher->process(buffer, length);
}

KVR_FileManagerInterface* KVR_Brane1Usb::pCreateFileManager() {
  return new (std::nothrow) KVR_ZelUsbVrFileManagerInterface(true, this);
}

bool KVR_Brane1Usb::pInitializeModel(bool full) {
  if (!updateParameters(full)) return false;
  if (!KVR_ZelUsbDevice::initialize(full)) return false;
  if (!full) return true;
  return setDmxIoMode() && m_cipher->loadFromKeyData();
}

void KVR_Brane1Usb::pTakeWord36(const uint8_t* block) {
  m_word36 = static_cast<uint64_t>(block[Word36Offset]) | static_cast<uint64_t>(block[Word36Offset + 1]) << 8 |
             static_cast<uint64_t>(block[Word36Offset + 2]) << 16 |
             static_cast<uint64_t>(block[Word36Offset + 3]) << 24;
}

void KVR_Brane1Usb::pPutWord36(uint8_t* block) const {
  KVR_FamilyBlock::putU32(block, Word36Offset, static_cast<uint32_t>(m_word36));
}

bool KVR_Brane1Usb::pCheckBlockWasRead(const uint8_t* block) const {
  if (KVR_FamilyBlock::getU32(block, SerialOffset) != 0) return true;
  return KVR_FAIL(KVR_Error_OperationNotPermitted, "The settings were not read from the device yet");
}

bool KVR_Brane1Usb::pStoreFiles(KVR_FamilyConfFile& conf, KVR_TesminSettings& ir, bool& changed) {
  if (conf.isChanged()) {
    if (!conf.write(*this)) return false;
    changed = true;
  }
  return ir.applyIrConfiguration(changed);
}

// The universes.

KVR_Brane1Usb::KVR_Brane1DmxUniverse::KVR_Brane1DmxUniverse(uint16_t index, KVR_Brane1Usb* owner,
                                                            const KVR_DmxUniverseConfiguration* configuration)
    : KVR_Object("KVR_Brane1Usb::KVR_Brane1DmxUniverse"),
      KVR_ZelTesminNxpDmxUniverse(index, owner, configuration),
      m_device(owner) {}

KVR_Brane1Usb::KVR_Brane1DmxUniverse::~KVR_Brane1DmxUniverse() = default;

bool KVR_Brane1Usb::KVR_Brane1DmxUniverse::encryptDmxBuffer(uint8_t* buffer, uint32_t length) {
  KVR_MutexLocker locker(static_cast<KVR_Mutex*>(static_cast<KVR_Device*>(m_device)));
  return m_device->encipherFrame(buffer, length);
}

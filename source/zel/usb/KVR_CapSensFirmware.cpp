#include "kavrone/zel/usb/KVR_CapSensFirmware.h"

#include <set>

#include "kavrone/facets/KVR_FirmwareImageRegistry.h"
#include "kavrone/runtime/KVR_MutexLocker.h"
#include "runtime/KVR_Fail.h"

namespace {

// The touch-key images sit on the registry's first channel.
constexpr KVR_FirmwareChannel CapSensChannel = 0;

// Records the holder's metadata once per process: recording it again would
// keep the registered bytes (same sizes) but costs a registry round for
// every holder built.
void recordImageInfo(const std::string& holder) {
  static KVR_Mutex mutex(KVR_Mutex::Mode0);
  static std::set<std::string> recorded;
  KVR_MutexLocker locker(mutex);
  if (recorded.count(holder) != 0) return;
  KVR_FirmwareImageRegistry::ImageInfo info;
  info.imageSize = KVR_CapSensFirmwareHolder::ImageLength;
  info.blockSize = KVR_CapSensFirmwareHolder::BlockLength;
  if (KVR_FirmwareImageRegistry::getInstance().addImageInfo(holder, CapSensChannel, info)) recorded.insert(holder);
}

}  // namespace

KVR_CapSensFirmwareHolder::KVR_CapSensFirmwareHolder(const char* holder) : m_holder(holder) {
  recordImageInfo(m_holder);
}

KVR_CapSensFirmwareHolder::~KVR_CapSensFirmwareHolder() = default;

KVR_ZelUsbDevice::CapSensFirmware KVR_CapSensFirmwareHolder::getCapSensFirmwareRecord() {
  KVR_MutexLocker locker(m_mutex);
  if (!m_loaded) {
    KVR_FirmwareImageRegistry::Image loaded;
    if (!KVR_FirmwareImageRegistry::getInstance().loadImage(m_holder, CapSensChannel, loaded)) return {};
    // The registry checks the sizes against the metadata, which a host may
    // have replaced.
    if (loaded.image.size() != ImageLength || loaded.block.size() != BlockLength) {
      KVR_SET_ERROR(KVR_Error_InvalidArgument, "the touch-key firmware " + m_holder + " has the wrong size");
      return {};
    }
    m_image = std::move(loaded.image);
    m_block = std::move(loaded.block);
    m_loaded = true;
  }
  KVR_ZelUsbDevice::CapSensFirmware record;
  record.image = m_image.data();
  record.imageLength = ImageLength;
  record.security = m_block.data();
  record.securityLength = SecurityLength;
  record.checksum = m_block.data() + SecurityLength;
  record.checksumLength = ChecksumLength;
  return record;
}

KVR_Brane3A_Capsens::~KVR_Brane3A_Capsens() = default;
KVR_Brane4A_Capsens::~KVR_Brane4A_Capsens() = default;
KVR_Brane5A_Capsens::~KVR_Brane5A_Capsens() = default;

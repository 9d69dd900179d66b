#include "kavrone/facets/KVR_FirmwareImageRegistry.h"

#include <algorithm>

#include "kavrone/runtime/KVR_MutexLocker.h"
#include "kavrone/runtime/values/KVR_AssetFile.h"
#include "runtime/KVR_Fail.h"

namespace {

constexpr uint8_t Magic[4] = {'K', 'V', 'F', 'W'};

KVR_Mutex& pathMutex() {
  static KVR_Mutex mutex(KVR_Mutex::Mode0);
  return mutex;
}

std::string& resourcesPath() {
  static std::string path;
  return path;
}

bool isValidChannel(KVR_FirmwareChannel channel) {
  return channel >= 0 && channel < KVR_FirmwareChannelCount;
}

// Holder names become a folder name: nothing that could leave the firmware
// folder or be read as a path by the file system.
bool isValidHolder(const std::string& holder) {
  if (holder.empty()) return false;
  for (char c : holder) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    if (!ok) return false;
  }
  return true;
}

uint64_t readLittleEndian(const uint8_t* bytes, int count) {
  uint64_t value = 0;
  for (int i = count - 1; i >= 0; --i) value = (value << 8) | bytes[i];
  return value;
}

std::string imageName(const std::string& holder, KVR_FirmwareChannel channel) {
  return holder + " channel " + std::to_string(channel);
}

}  // namespace

std::string KVR_FirmwareChannelName(KVR_FirmwareChannel channel) {
  static const char* const names[KVR_FirmwareChannelCount] = {"STABLE", "BETA", "TESTING"};
  return isValidChannel(channel) ? names[channel] : "";
}

KVR_FirmwareImageRegistry::KVR_FirmwareImageRegistry() : KVR_Object("KVR_FirmwareImageRegistry") {}

KVR_FirmwareImageRegistry::~KVR_FirmwareImageRegistry() = default;

KVR_FirmwareImageRegistry& KVR_FirmwareImageRegistry::getInstance() {
  static KVR_FirmwareImageRegistry* registry = new KVR_FirmwareImageRegistry();
  return *registry;
}

void KVR_FirmwareImageRegistry::setResourcesPath(const std::string& folder) {
  KVR_MutexLocker locker(pathMutex());
  resourcesPath() = folder;
}

std::string KVR_FirmwareImageRegistry::getResourcesPath() {
  KVR_MutexLocker locker(pathMutex());
  return resourcesPath();
}

bool KVR_FirmwareImageRegistry::addImageInfo(const std::string& holder, KVR_FirmwareChannel channel,
                                             const ImageInfo& info) {
  if (!isValidHolder(holder) || !isValidChannel(channel)) {
    return KVR_FAIL(KVR_Error_InvalidArgument, "invalid firmware holder or channel: " + imageName(holder, channel));
  }
  KVR_MutexLocker locker(m_mutex);
  Entry& entry = m_entries[Key(holder, channel)];
  entry.info = info;
  if (entry.hasBytes && (entry.bytes.image.size() != info.imageSize || entry.bytes.block.size() != info.blockSize)) {
    entry.hasBytes = false;
    entry.bytes = Image();
  }
  return true;
}

bool KVR_FirmwareImageRegistry::getImageInfo(const std::string& holder, KVR_FirmwareChannel channel,
                                             ImageInfo& info) const {
  KVR_MutexLocker locker(m_mutex);
  auto it = m_entries.find(Key(holder, channel));
  if (it == m_entries.end()) {
    return KVR_FAIL(KVR_Error_InvalidArgument, "no firmware image known for " + imageName(holder, channel));
  }
  info = it->second.info;
  return true;
}

bool KVR_FirmwareImageRegistry::registerImageBytes(const std::string& holder, KVR_FirmwareChannel channel,
                                                   const std::vector<uint8_t>& image,
                                                   const std::vector<uint8_t>& block) {
  KVR_MutexLocker locker(m_mutex);
  auto it = m_entries.find(Key(holder, channel));
  if (it == m_entries.end()) {
    return KVR_FAIL(KVR_Error_InvalidArgument, "no firmware image known for " + imageName(holder, channel));
  }
  const ImageInfo& info = it->second.info;
  if (image.size() != info.imageSize || block.size() != info.blockSize) {
    setErrorD(KVR_Error_InvalidArgument,
              "firmware image " + imageName(holder, channel) + " takes " + std::to_string(info.imageSize) +
                  " image bytes and a " + std::to_string(info.blockSize) + "-byte block",
              true, __FILE__, __LINE__);
    return false;
  }
  it->second.bytes = Image{image, block};
  it->second.hasBytes = true;
  return true;
}

void KVR_FirmwareImageRegistry::unregisterImageBytes(const std::string& holder, KVR_FirmwareChannel channel) {
  KVR_MutexLocker locker(m_mutex);
  auto it = m_entries.find(Key(holder, channel));
  if (it == m_entries.end()) return;
  it->second.hasBytes = false;
  it->second.bytes = Image();
}

std::string KVR_FirmwareImageRegistry::getImageFilePath(const std::string& holder, KVR_FirmwareChannel channel) const {
  std::string folder = getResourcesPath();
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder + "firmware/" + holder + "/" + KVR_FirmwareChannelName(channel) + ".bin";
}

bool KVR_FirmwareImageRegistry::loadImage(const std::string& holder, KVR_FirmwareChannel channel, Image& image) const {
  ImageInfo info;
  {
    KVR_MutexLocker locker(m_mutex);
    auto it = m_entries.find(Key(holder, channel));
    if (it == m_entries.end()) {
      return KVR_FAIL(KVR_Error_InvalidArgument, "no firmware image known for " + imageName(holder, channel));
    }
    if (it->second.hasBytes) {
      image = it->second.bytes;
      return true;
    }
    info = it->second.info;
  }
  return pReadImageFile(getImageFilePath(holder, channel), info, image);
}

bool KVR_FirmwareImageRegistry::pReadImageFile(const std::string& path, const ImageInfo& info, Image& image) const {
  KVR_AssetFile file(path);
  if (!file.open()) {
    return KVR_FAIL(KVR_Error_FileNotFound, "missing firmware image file " + path);
  }
  uint64_t expected = uint64_t{HeaderSize} + info.imageSize + info.blockSize;
  uint32_t size = file.getSize();
  if (size != expected) {
    setErrorD(KVR_Error_InvalidArgument,
              "firmware image file " + path + " has " + std::to_string(size) + " bytes, " + std::to_string(expected) +
                  " expected",
              true, __FILE__, __LINE__);
    return false;
  }
  uint8_t header[HeaderSize];
  if (file.read(header, HeaderSize) != HeaderSize) {
    return KVR_FAIL(KVR_Error_InvalidArgument, "firmware image file " + path + " cannot be read");
  }
  bool matches = std::equal(header, header + 4, Magic) && readLittleEndian(header + 4, 2) == info.version &&
                 readLittleEndian(header + 6, 2) == info.blockSize && readLittleEndian(header + 8, 8) == info.date;
  if (!matches) {
    setErrorD(KVR_Error_InvalidArgument,
              "firmware image file " + path + " does not match the version, date or block of the library", true,
              __FILE__, __LINE__);
    return false;
  }
  Image read;
  read.image.resize(info.imageSize);
  read.block.resize(info.blockSize);
  uint8_t extra = 0;
  bool complete = file.read(read.image.data(), read.image.size()) == read.image.size() &&
                  file.read(read.block.data(), read.block.size()) == read.block.size() && file.read(&extra, 1) == 0;
  if (!complete) {
    return KVR_FAIL(KVR_Error_InvalidArgument, "firmware image file " + path + " changed while it was read");
  }
  image = std::move(read);
  return true;
}

void KVR_FirmwareImageRegistry::addEmbeddedVersions(
    KVR_DeviceTypeId type, const KVR_FirmwareManagementInterface::KVR_FirmwareVersionRecord& stable,
    const KVR_FirmwareManagementInterface::KVR_FirmwareVersionRecord& other) {
  KVR_MutexLocker locker(m_mutex);
  m_embedded[type] = {stable, other};
}

bool KVR_FirmwareImageRegistry::getEmbeddedVersions(
    KVR_DeviceTypeId type, KVR_FirmwareManagementInterface::KVR_FirmwareVersionRecord& stable,
    KVR_FirmwareManagementInterface::KVR_FirmwareVersionRecord& other) const {
  KVR_MutexLocker locker(m_mutex);
  auto it = m_embedded.find(type);
  if (it == m_embedded.end()) return false;
  stable = it->second.first;
  other = it->second.second;
  return true;
}

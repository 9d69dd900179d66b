#pragma once

#include <kavrone/core/KVR_Device.h>
#include <kavrone/facets/KVR_FirmwareChannel.h>
#include <kavrone/facets/KVR_FirmwareManagementInterface.h>
#include <kavrone/runtime/KVR_Export.h>
#include <kavrone/runtime/KVR_Mutex.h>
#include <kavrone/runtime/KVR_Object.h>

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

// The firmware images the library knows of, per holder (the model's firmware
// holder, for instance "KVR_Kelto10A_Firmware") and release channel.
//
// The library carries each image's metadata (version, date, image size and
// the length of the key block that a cipher bootloader takes before the
// image) and answers it without any file. The image bytes are the maker's
// data: they come either from bytes the host registers or from the file
//   <resources path>/firmware/<holder>/<CHANNEL>.bin
// (CHANNEL is "STABLE", "BETA" or "TESTING"), laid out as a 16-byte header,
// the image, then the key block. The header, little endian:
//   bytes 0-3   "KVFW"
//   bytes 4-5   the BCD version
//   bytes 6-7   the key-block length
//   bytes 8-15  the date, seconds since 1970
// A file is taken only when its header and its length match the metadata.
// Without an image an update cannot start: loadImage fails before anything
// reaches a device.
//
// Every operation may run on any thread.
class KVR_API KVR_FirmwareImageRegistry : public KVR_Object {
 public:
  struct ImageInfo {
    uint16_t version = 0;
    uint64_t date = 0;
    uint32_t imageSize = 0;
    // 0 for a plain bootloader, 128 or 33 for the cipher ones.
    uint32_t blockSize = 0;
    bool operator==(const ImageInfo&) const = default;
  };

  struct Image {
    std::vector<uint8_t> image;
    std::vector<uint8_t> block;
  };

  static constexpr uint32_t HeaderSize = 16;

  KVR_FirmwareImageRegistry();
  ~KVR_FirmwareImageRegistry() override;
  KVR_FirmwareImageRegistry(const KVR_FirmwareImageRegistry&) = delete;
  KVR_FirmwareImageRegistry& operator=(const KVR_FirmwareImageRegistry&) = delete;

  // The process-wide registry, built on first use.
  static KVR_FirmwareImageRegistry& getInstance();

  // The folder under which the image files are looked for (the host's
  // resource folder); empty means the working directory. Process-wide.
  static void setResourcesPath(const std::string& folder);
  static std::string getResourcesPath();

  // Records the metadata of one image, replacing earlier metadata (and
  // dropping registered bytes that no longer fit). A holder name is letters,
  // digits and "_" only; another name or channel is refused with error 28.
  bool addImageInfo(const std::string& holder, KVR_FirmwareChannel channel, const ImageInfo& info);
  // False with error 28 when no image of that holder and channel is known.
  bool getImageInfo(const std::string& holder, KVR_FirmwareChannel channel, ImageInfo& info) const;

  // Image bytes from the host for a known image; error 28 unless the image
  // and the block have the sizes of the metadata.
  bool registerImageBytes(const std::string& holder, KVR_FirmwareChannel channel, const std::vector<uint8_t>& image,
                          const std::vector<uint8_t>& block);
  void unregisterImageBytes(const std::string& holder, KVR_FirmwareChannel channel);

  // Where the image file of that holder and channel is looked for.
  std::string getImageFilePath(const std::string& holder, KVR_FirmwareChannel channel) const;
  // The image and its key block: the registered bytes, else the checked
  // file. Error 28 for an unknown image or a file that does not match its
  // metadata, error 33 for a missing file; the message names the file.
  bool loadImage(const std::string& holder, KVR_FirmwareChannel channel, Image& image) const;

  // The versions reported for a device type: its stable image and its other
  // image set.
  void addEmbeddedVersions(KVR_DeviceTypeId type,
                           const KVR_FirmwareManagementInterface::KVR_FirmwareVersionRecord& stable,
                           const KVR_FirmwareManagementInterface::KVR_FirmwareVersionRecord& other);
  // False when the type has none.
  bool getEmbeddedVersions(KVR_DeviceTypeId type, KVR_FirmwareManagementInterface::KVR_FirmwareVersionRecord& stable,
                           KVR_FirmwareManagementInterface::KVR_FirmwareVersionRecord& other) const;

 private:
  using Key = std::pair<std::string, KVR_FirmwareChannel>;
  struct Entry {
    ImageInfo info;
    bool hasBytes = false;
    Image bytes;
  };

  bool pReadImageFile(const std::string& path, const ImageInfo& info, Image& image) const;

  mutable KVR_Mutex m_mutex{KVR_Mutex::Mode0};
  std::map<Key, Entry> m_entries;
  std::map<KVR_DeviceTypeId, std::pair<KVR_FirmwareManagementInterface::KVR_FirmwareVersionRecord,
                                       KVR_FirmwareManagementInterface::KVR_FirmwareVersionRecord>>
      m_embedded;
};

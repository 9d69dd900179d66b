#pragma once

#include <kavrone/runtime/KVR_Export.h>
#include <kavrone/runtime/KVR_Mutex.h>
#include <kavrone/runtime/KVR_Object.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class KVR_AssetFile;

// The resource folder the host installs, and the resource files in it
// (device pictures, ready-made pictures of the device families), each
// verified once and then served item by item.
//
// A resource file (little endian): version 1 (32 bits), 0 (32 bits), the
// HMAC-SHA256 of every byte from offset 40 to the end (32 bytes), then a
// directory of 144-byte entries (name of up to 127 ASCII bytes, zero padded
// to 128; the item's offset and size from the start of the file at 128 and
// 136), ended by an empty name, and the items' bytes after it.
//
// The MAC is an integrity check against damaged or mismatched files, made
// with a key that is a build setting (KAVRONE_RESOURCE_HMAC_KEY) and the same
// in every copy of the library: it is not a protection against someone who
// means to change the files. Without a key every file is refused.
//
// Any thread may ask; one lock guards the folder and the open files, and is
// held while an item is read.
class KVR_API KVR_Ressources : public KVR_Object {
 public:
  // The process-wide instance, built on first use.
  static KVR_Ressources* getInstance();

  KVR_Ressources(const KVR_Ressources&) = delete;
  KVR_Ressources& operator=(const KVR_Ressources&) = delete;
  ~KVR_Ressources() override;

  // Stored as given: the host passes a folder ending with a separator.
  // Files opened before stay cached under their old full paths.
  void setResourcesPath(const std::string& folder);
  std::string getResourcesPath() const;

  // The item's bytes as text; empty when the file or the item cannot be had
  // (the error stays recorded).
  std::string getDeviceSvg(const std::string& fileName, const std::string& itemName);
  // The item's bytes. False when the file cannot be opened (the open's
  // error), fails its check (54), or has no such item (54 "ressource item
  // <name> cannot be found"); names are compared exactly.
  bool getItem(std::vector<uint8_t>& data, const std::string& fileName, const std::string& itemName);

 private:
  KVR_Ressources();
  // The cached verified file, or a newly opened one that passes its check;
  // null otherwise (a failed file is tried again on the next call).
  KVR_AssetFile* openResourceFile(const std::string& fileName);
  bool checkFile(KVR_AssetFile& file);
  bool findItem(std::vector<uint8_t>& data, KVR_AssetFile& file, const std::string& itemName);

  mutable KVR_Mutex m_mutex;
  std::string m_folder;
  std::map<std::string, std::unique_ptr<KVR_AssetFile>> m_files;
};

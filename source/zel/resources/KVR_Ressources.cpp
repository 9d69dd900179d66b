/*
 * Looks up named items in resource files and hands out their bytes. A lookup joins folder and file
 * name, takes the file from the cache or opens it and checks its MAC, then walks the directory to
 * the item. A file enters the cache only after its check, so later lookups do not repeat it. One
 * mutex guards the folder, the cache and the read position of the open files, and getItem holds it
 * from start to end.
 */
#include "kavrone/zel/resources/KVR_Ressources.h"

#include <algorithm>
#include <array>
#include <limits>

#include "crypto/KVR_HmacSha256.h"
#include "kavrone/runtime/KVR_MutexLocker.h"
#include "kavrone/runtime/values/KVR_AssetFile.h"
#include "kavrone/runtime/values/KVR_Endian.h"
#include "runtime/KVR_Fail.h"
#include "zel/resources/KVR_ResourceKey.h"

namespace {

constexpr uint32_t FileVersion = 1;
constexpr unsigned int HeaderSize = 8;
constexpr unsigned int MacSize = 32;
// Entries start at 8 + 32 = 40, which is also where the bytes covered by the MAC begin.
constexpr unsigned int DirectoryOffset = HeaderSize + MacSize;
constexpr unsigned int EntrySize = 144;
constexpr unsigned int EntryNameSize = 128;
constexpr unsigned int EntryOffset = 128;
constexpr unsigned int EntrySizeField = 136;
constexpr unsigned int ChunkSize = 1024;

uint32_t get32(const uint8_t* bytes) {
  return KVR_Endian_Uint32FromBytes(bytes[0], bytes[1], bytes[2], bytes[3], LittleEndian);
}

// Reads exactly count bytes; the file records the error of a short read.
bool readAll(KVR_AssetFile& file, void* buffer, size_t count) {
  return file.read(buffer, count) == count;
}

bool seekTo(KVR_AssetFile& file, uint32_t offset) {
  // seek is given a signed 32-bit offset; a larger value would turn negative in the cast.
  if (offset > uint32_t(std::numeric_limits<int32_t>::max())) {
    return KVR_FAIL(KVR_Error_InternalError, "resource offset out of range");
  }
  if (file.seek(int32_t(offset), 0)) return true;
  KVR_Object::KVR_LoadSystemError(true, KVR_LastSystemError);
  return false;
}

// Compares in time that does not depend on where the bytes differ.
bool sameBytes(const uint8_t* a, const uint8_t* b, size_t count) {
  uint8_t difference = 0;
  for (size_t i = 0; i < count; ++i) difference |= uint8_t(a[i] ^ b[i]);
  return difference == 0;
}

}  // namespace

KVR_Ressources::KVR_Ressources() : KVR_Object("KVR_Ressources"), m_mutex(KVR_Mutex::Mode0) {}

KVR_Ressources::~KVR_Ressources() = default;

KVR_Ressources* KVR_Ressources::getInstance() {
  static KVR_Ressources instance;
  return &instance;
}

void KVR_Ressources::setResourcesPath(const std::string& folder) {
  KVR_MutexLocker locker(m_mutex);
  m_folder = folder;
}

std::string KVR_Ressources::getResourcesPath() const {
  KVR_MutexLocker locker(m_mutex);
  return m_folder;
}

std::string KVR_Ressources::getDeviceSvg(const std::string& fileName, const std::string& itemName) {
  std::vector<uint8_t> data;
  // A failed lookup and an item of no bytes both give an empty string.
  if (!getItem(data, fileName, itemName)) return std::string();
  return std::string(data.begin(), data.end());
}

bool KVR_Ressources::getItem(std::vector<uint8_t>& data, const std::string& fileName, const std::string& itemName) {
  KVR_MutexLocker locker(m_mutex);
  KVR_AssetFile* file = openResourceFile(fileName);
  return file && findItem(data, *file, itemName);
}

KVR_AssetFile* KVR_Ressources::openResourceFile(const std::string& fileName) {
  const std::string path = m_folder + fileName;
  auto cached = m_files.find(path);
  if (cached != m_files.end()) return cached->second.get();
  std::unique_ptr<KVR_AssetFile> file(new (std::nothrow) KVR_AssetFile(path));
  if (!file) {
    KVR_SET_ERROR(KVR_Error_OutOfMemory, "");
    return nullptr;
  }
  if (!file->open() || !checkFile(*file)) return nullptr;
  // The pointer is taken before the move empties file. m_files owns the object from here on, and
  // the object stays in place when the map grows.
  KVR_AssetFile* opened = file.get();
  m_files.emplace(path, std::move(file));
  return opened;
}

bool KVR_Ressources::checkFile(KVR_AssetFile& file) {
  uint8_t header[HeaderSize];
  if (!seekTo(file, 0) || !readAll(file, header, sizeof header)) return false;
  // The MAC does not cover these 8 bytes, so both words must have their one accepted value.
  if (get32(header) != FileVersion || get32(header + 4) != 0) {
    return KVR_FAIL(KVR_Error_InternalError, "Ressouce File version is not good");
  }
  uint8_t stored[MacSize];
  if (!readAll(file, stored, sizeof stored)) return false;
  const std::vector<uint8_t>& key = KVR_ResourceKey::get();
  if (key.empty()) {
    return KVR_FAIL(KVR_Error_InternalError, "no resource file key in this build (KAVRONE_RESOURCE_HMAC_KEY)");
  }
  hmac_sha256_context context;
  hmac_sha256_init(&context, key.data(), unsigned(key.size()));
  // Exactly the bytes the file holds, so a good file leaves no error of a
  // read that ran into its end.
  const uint32_t fileSize = file.getSize();
  std::array<uint8_t, ChunkSize> chunk;
  bool complete = true;
  // Reading continues at byte 40, where the stored MAC ended. A file of 2600 bytes leaves 2560,
  // taken as 1024, 1024 and 512.
  for (uint32_t left = fileSize > DirectoryOffset ? fileSize - DirectoryOffset : 0; complete && left > 0;) {
    const size_t wanted = std::min<size_t>(left, chunk.size());
    complete = readAll(file, chunk.data(), wanted);
    sha256_update(&context, chunk.data(), unsigned(wanted));
    left -= uint32_t(wanted);
  }
  // The final step also wipes the key-derived pads.
  uint8_t computed[MacSize];
  hmac_sha256_final(&context, computed, MacSize);
  // A short read stops the loop but is refused only here, after the final step has run.
  if (!complete) return false;
  if (!sameBytes(computed, stored, MacSize)) return KVR_FAIL(KVR_Error_InternalError, "");
  return true;
}

bool KVR_Ressources::findItem(std::vector<uint8_t>& data, KVR_AssetFile& file, const std::string& itemName) {
  // A cached file's position is wherever the last lookup left it.
  if (!seekTo(file, DirectoryOffset)) return false;
  const uint64_t fileSize = file.getSize();
  uint8_t entry[EntrySize];
  for (;;) {
    if (!readAll(file, entry, sizeof entry)) return false;
    size_t length = 0;
    while (length < EntryNameSize && entry[length] != 0) ++length;
    if (length == 0) {
      return KVR_FAIL(KVR_Error_InternalError, "ressource item " + itemName + " cannot be found");
    }
    // Exactly length bytes are compared, so a name of all 128 bytes needs no zero at its end. The
    // first of two equal names wins.
    if (itemName.compare(0, std::string::npos, reinterpret_cast<const char*>(entry), length) != 0) continue;
    const uint32_t offset = get32(entry + EntryOffset);
    const uint32_t size = get32(entry + EntrySizeField);
    // The sum is 64-bit: 4294967290 + 10 would come out as 4 in 32 bits and pass. The check also
    // bounds the resize below by the file's size.
    if (uint64_t(offset) + size > fileSize) {
      return KVR_FAIL(KVR_Error_InternalError, "ressource item " + itemName + " lies past the end of the file");
    }
    if (!seekTo(file, offset)) return false;
    data.resize(size);
    return readAll(file, data.data(), size);
  }
}

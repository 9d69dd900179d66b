/*
 * Turns a disk's drive number into a path prefix and puts it before every name given to the FAT
 * calls. Mounting registers the address of the public volume member, so the object must stay in
 * place while the drive is in use. File calls return the first error they meet.
 */
#pragma once

#include <string>
#include <vector>

#include "kavrone/storage/KVR_IoDiskInterface.h"
#include "storage/fat/KVR_Fat.h"

// The FAT volume of one sector device: formats, registers and mounts its
// work area, and reads and writes whole files. Unregisters on destruction.
class FatTestVolume {
 public:
  // Drive number 2 gives the prefix "2:", so path("/A.TXT") yields "2:/A.TXT".
  explicit FatTestVolume(const KVR_IoDiskInterface& disk) : m_prefix(std::to_string(disk.getDriveNumber()) + ":") {}
  ~FatTestVolume() { KVR_Fat_Mount(nullptr, m_prefix.c_str(), 0); }
  // A copy would share the prefix, and its destructor would unregister the drive under the
  // original.
  FatTestVolume(const FatTestVolume&) = delete;
  FatTestVolume& operator=(const FatTestVolume&) = delete;

  KVR_FatResult format(uint8_t options, uint32_t clusterBytes = 0) {
    std::vector<uint8_t> work(32 * 512);
    return KVR_Fat_Mkfs(m_prefix.c_str(), options, clusterBytes, work.data(), uint32_t(work.size()));
  }
  KVR_FatResult mount() { return KVR_Fat_Mount(&volume, m_prefix.c_str(), 1); }

  // The path on this volume.
  std::string path(const std::string& rest) const { return m_prefix + rest; }
  const std::string& prefix() const { return m_prefix; }

  KVR_FatResult writeFile(const std::string& name, const std::string& data,
                          uint8_t mode = KVR_FatMode_Write | KVR_FatMode_CreateAlways) {
    KVR_FatFile file;
    KVR_FatResult res = KVR_Fat_Open(&file, path(name).c_str(), mode);
    if (res != KVR_FatResult_Ok) return res;
    uint32_t written = 0;
    res = KVR_Fat_Write(&file, data.data(), uint32_t(data.size()), &written);
    KVR_FatResult closed = KVR_Fat_Close(&file);
    // A write can succeed yet store fewer bytes, say 600 of 1000; that becomes Denied. The file is
    // already closed by then, and a write error wins over a close error.
    if (res == KVR_FatResult_Ok && written != data.size()) return KVR_FatResult_Denied;
    return res != KVR_FatResult_Ok ? res : closed;
  }

  KVR_FatResult readFile(const std::string& name, std::string& out) {
    KVR_FatFile file;
    KVR_FatResult res = KVR_Fat_Open(&file, path(name).c_str(), KVR_FatMode_Read);
    if (res != KVR_FatResult_Ok) return res;
    out.assign(file.size, '\0');
    uint32_t read = 0;
    res = KVR_Fat_Read(&file, out.data(), file.size, &read);
    // Cuts the buffer, sized from the file beforehand, to the bytes really read, so a short read
    // leaves no zero padding.
    out.resize(read);
    KVR_FatResult closed = KVR_Fat_Close(&file);
    return res != KVR_FatResult_Ok ? res : closed;
  }

  // The objects of a directory in directory order.
  KVR_FatResult list(const std::string& name, std::vector<KVR_FatFileInfo>& out) {
    out.clear();
    KVR_FatDir dir;
    KVR_FatResult res = KVR_Fat_OpenDir(&dir, path(name).c_str());
    if (res != KVR_FatResult_Ok) return res;
    for (;;) {
      KVR_FatFileInfo info;
      res = KVR_Fat_ReadDir(&dir, &info);
      // An empty name marks the end with Ok; an error also stops here, keeping the entries
      // gathered so far.
      if (res != KVR_FatResult_Ok || info.name[0] == 0) break;
      out.push_back(info);
    }
    KVR_Fat_CloseDir(&dir);
    return res;
  }

  std::vector<std::string> names(const std::string& name) {
    std::vector<KVR_FatFileInfo> infos;
    std::vector<std::string> out;
    // A failed listing gives an empty result, just like an empty directory; call list to tell them
    // apart.
    if (list(name, infos) == KVR_FatResult_Ok) {
      for (const auto& info : infos) out.emplace_back(info.name);
    }
    return out;
  }

  KVR_FatVolume volume;

 private:
  std::string m_prefix;
};

#pragma once

#include <kavrone/facets/KVR_FileManagerInterface.h>
#include <kavrone/runtime/KVR_Export.h>

#include <cstdint>
#include <istream>
#include <list>
#include <string>
#include <vector>

class KVR_IoDiskInterface;
class KVR_ZelDevice;
class KVR_ZelNetDevice;
class KVR_ZelUsbDevice;
struct KVR_ZelFatFsFileManagerInterface_Private;

// The file storage of the maker's devices whose memory card the host formats
// and reads: the FAT module runs on the host over the device's 512-byte
// sectors. Besides the file operations it offers a small shell (mount, ls, cd,
// mkdir, rmdir, existence tests) and the sector cache switches.
//
// Paths are appended unchanged to the volume prefix of the sector device
// ("0:", "1:"...): a path starting with '/' is absolute, any other relative to
// the volume's current directory; '/' and '\' both separate parts. Failures of
// the FAT module are recorded as error 122 + its result (123 to 141).
//
// Every file and shell operation holds the owner device's mutex for its
// whole run, so they are serialised with the device's other users of it.
class KVR_API KVR_ZelFatFsFileManagerInterface : public KVR_FileManagerInterface {
 public:
  // disk is owned from now on; its drive number fixes the volume prefix for
  // the whole life of this object. kind is Type_FatFs (USB devices) or
  // Type_FatFsSecondary (network devices).
  KVR_ZelFatFsFileManagerInterface(KVR_ZelDevice* owner, KVR_IoDiskInterface* disk, Type kind);
  // Over the sectors of a USB device (a KVR_ZelUsbIoDiskInterface of its
  // own), of kind Type_FatFs; the device is not owned.
  explicit KVR_ZelFatFsFileManagerInterface(KVR_ZelUsbDevice* owner);
  // Over the sectors of a network device (a KVR_ZelNetIoDiskInterface of
  // its own), of kind Type_FatFsSecondary; the device is not owned.
  explicit KVR_ZelFatFsFileManagerInterface(KVR_ZelNetDevice* owner);
  // Unregisters the volume's work area, then deletes the sector device.
  ~KVR_ZelFatFsFileManagerInterface() override;
  KVR_ZelFatFsFileManagerInterface(const KVR_ZelFatFsFileManagerInterface&) = delete;
  KVR_ZelFatFsFileManagerInterface& operator=(const KVR_ZelFatFsFileManagerInterface&) = delete;

  // Names of 32 characters or more are refused with error 24. A missing
  // directory on the way is created.
  using KVR_FileManagerInterface::writeFile;
  bool writeFile(const std::string& name, std::istream& data, unsigned long long size) override;
  bool readFile(const std::string& name, std::vector<unsigned char>& data, bool reportProgress) override;
  // One FAT32 volume in a partition, automatic cluster size.
  bool formatMemory() override;
  // The data area in whole KiB, in bytes; 0 when the volume cannot be mounted.
  uint64_t getMemorySize() override;
  bool eraseFile(const std::string& name) override;
  bool canFormatMemory() const override { return true; }
  uint64_t getFreeBytesCount(bool* ok) override;
  bool isGetFreeBytesCountSupported() const override { return true; }

  // False without an error of its own while the device is not ready; 142
  // when the device has no medium.
  bool mount();
  bool unmount();
  bool isMounted() const;

  // Appends path + "/" + name of each entry in directory order; recursive puts
  // a directory's own listing right after its entry.
  bool ls(const std::string& path, std::list<std::string>& out, bool recursive);
  bool cd(const std::string& path);
  // Creates every missing part; true only when the last part is new (130
  // when it already existed).
  bool mkdir(const std::string& path);
  // Also removes a file. A non-empty directory is refused with 129 unless
  // recursive; a missing one reports 127.
  bool rmdir(const std::string& path, bool recursive);
  // Nothing is recorded; the volume root answers false.
  bool exists(const std::string& path);
  bool isFile(const std::string& path);
  bool isDirectory(const std::string& path);

  void enableCache(bool on);
  void disableCache() { enableCache(false); }
  bool isCacheEnabled() const;

 private:
  friend struct KVR_ZelFatFsFileManagerInterface_Private;

  bool pMountIfNeeded();
  bool pReadyAndMounted();
  std::string pPath(const std::string& path) const;
  bool pFailed(uint32_t result) const;
  bool pRemoveTree(const std::string& path);

  KVR_ZelFatFsFileManagerInterface_Private* d;
};

// Mounts and walks FAT volumes made from the fuzzer's input, then changes
// them: every value read from the medium must be checked.
//
// The first input byte chooses the volume:
//   0, 1, 2: a FAT12, FAT16 or FAT32 volume we build once (directories, long
//            and short names, files of several sizes, deleted entries), with
//            the rest of the input as patches of 5 bytes each: a 32-bit
//            offset into the volume's system area and first clusters, and
//            the byte to put there;
//   3:       the rest of the input as the whole medium;
//   4:       a sparse medium: its sector count (32 bits, little endian, at
//            most MaxSparseSectors), then records of a sector index (32
//            bits, little endian) and the sector's 512 bytes; sectors no
//            record gives read as zeros. The seeds made by mkfs.fat are in
//            this form (tests/fuzz/corpus/make_fat_seeds.sh).

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "storage/fat/KVR_Fat.h"
#include "support/FakeSectorDevice.h"
#include "support/FatTestVolume.h"
#include "support/RamSectorDevice.h"
#include "support/SparseSectorDevice.h"

namespace {

// A medium over a shared image whose sectors are copied when first written.
class OverlaySectorDevice : public FakeSectorDevice {
 public:
  explicit OverlaySectorDevice(const std::vector<uint8_t>& base)
      : FakeSectorDevice(uint32_t(base.size() / SectorBytes)), m_base(base) {}

  void patch(size_t offset, uint8_t value) { writable(uint32_t(offset / SectorBytes))[offset % SectorBytes] = value; }

 protected:
  bool rawRead(uint32_t sector, uint8_t* out) override {
    auto it = m_overlay.find(sector);
    std::memcpy(out, it != m_overlay.end() ? it->second.data() : &m_base[size_t(sector) * SectorBytes], SectorBytes);
    return true;
  }
  bool rawWrite(uint32_t sector, const uint8_t* in) override {
    std::memcpy(writable(sector), in, SectorBytes);
    return true;
  }

 private:
  uint8_t* writable(uint32_t sector) {
    auto it = m_overlay.find(sector);
    if (it == m_overlay.end()) {
      const uint8_t* from = &m_base[size_t(sector) * SectorBytes];
      it = m_overlay.emplace(sector, std::vector<uint8_t>(from, from + SectorBytes)).first;
    }
    return it->second.data();
  }

  const std::vector<uint8_t>& m_base;
  std::map<uint32_t, std::vector<uint8_t>> m_overlay;
};

// A sparse medium filled from the input before it is mounted.
class LoadedSparseDevice : public SparseSectorDevice {
 public:
  using SparseSectorDevice::SparseSectorDevice;
  void load(uint32_t sector, const uint8_t* bytes) { rawWrite(sector, bytes); }
};

// 512 MiB: room for the smallest FAT32 volumes and more, while a volume
// whose free count must be counted over its whole table stays a fraction of
// a second.
constexpr uint32_t MaxSparseSectors = uint32_t(1) << 20;

struct Base {
  std::vector<uint8_t> image;
  size_t patchArea;  // bytes from the start that patches reach
};

Base build(uint32_t sectors, uint8_t options, uint32_t clusterBytes) {
  RamSectorDevice disk(sectors);
  Base base;
  {
    FatTestVolume fat(disk);
    fat.format(options | KVR_FatFormat_NoTable, clusterBytes);
    fat.mount();
    KVR_Fat_Mkdir(fat.path("/Show1").c_str());
    KVR_Fat_Mkdir(fat.path("/Show1/Scenes of the show").c_str());
    KVR_Fat_Mkdir(fat.path("/empty").c_str());
    fat.writeFile("/Show1/conf.ini", "[show]\n");
    // A few files of zero to several clusters: every lookup walks the
    // directory, so more files make each input slower for little more reach.
    for (int i = 0; i < 6; ++i) {
      fat.writeFile("/Show1/Scenes of the show/scene number " + std::to_string(i) + ".bin",
                    std::string(size_t(i) * 2900, char(i)));
    }
    fat.writeFile("/readme.txt", std::string(5000, 'r'));
    fat.writeFile("/gone.txt", "gone");
    KVR_Fat_Unlink(fat.path("/gone.txt").c_str());
    fat.writeFile("/" + std::string(200, 'L') + ".dat", "long");
    base.patchArea = (size_t(fat.volume.dataStart) + 64 * fat.volume.sectorsPerCluster) * 512;
  }
  base.image = disk.image();
  if (base.patchArea > base.image.size()) base.patchArea = base.image.size();
  return base;
}

const Base& baseImage(int kind) {
  static const Base bases[3] = {
      build(4096, KVR_FatFormat_Fat, 0),
      build(32768, KVR_FatFormat_Fat, 0),
      build(68000, KVR_FatFormat_Fat32, 512),
  };
  return bases[kind];
}

// Lists, reads and stats everything below path, within bounds of its own.
void walk(FatTestVolume& fat, const std::string& path, int depth, int& budget) {
  if (depth > 6 || budget <= 0) return;
  std::vector<KVR_FatFileInfo> infos;
  KVR_FatDir dir;
  if (KVR_Fat_OpenDir(&dir, fat.path(path).c_str()) != KVR_FatResult_Ok) return;
  for (int n = 0; n < 256; ++n) {  // a looping directory lists up to 65536 entries
    KVR_FatFileInfo info;
    if (KVR_Fat_ReadDir(&dir, &info) != KVR_FatResult_Ok || info.name[0] == 0) break;
    infos.push_back(info);
  }
  KVR_Fat_CloseDir(&dir);
  for (const KVR_FatFileInfo& info : infos) {
    if (--budget <= 0) return;
    const std::string child = path + "/" + info.name;
    KVR_FatFileInfo stat;
    KVR_Fat_Stat(fat.path(child).c_str(), &stat);
    if (info.attribute & KVR_FatAttr_Directory) {
      walk(fat, child, depth + 1, budget);
      continue;
    }
    KVR_FatFile file;
    if (KVR_Fat_Open(&file, fat.path(child).c_str(), KVR_FatMode_Read) != KVR_FatResult_Ok) continue;
    std::vector<uint8_t> buffer(4096);
    uint32_t read = 0;
    for (int chunks = 0; chunks < 64; ++chunks) {
      if (KVR_Fat_Read(&file, buffer.data(), uint32_t(buffer.size()), &read) != KVR_FatResult_Ok || read == 0) break;
    }
    KVR_Fat_Close(&file);
  }
}

// Changes the volume the way the device storage does.
void change(FatTestVolume& fat) {
  fat.writeFile("/Show1/new scene.bin", std::string(3000, 'n'));
  fat.writeFile("/readme.txt", std::string(700, 'a'), KVR_FatMode_Write | KVR_FatMode_OpenAppend);
  fat.writeFile("/readme.txt", "short");
  KVR_Fat_Mkdir(fat.path("/Show1/made").c_str());
  fat.writeFile("/Show1/made/x.txt", "x");
  KVR_Fat_Unlink(fat.path("/Show1/conf.ini").c_str());
  KVR_Fat_Unlink(fat.path("/empty").c_str());
  KVR_Fat_Chdir(fat.path("/Show1/Scenes of the show").c_str());
  fat.writeFile("relative.bin", std::string(1500, 'z'));
  KVR_Fat_Unlink(fat.path("scene number 3.bin").c_str());
  KVR_Fat_Chdir(fat.path("..").c_str());
  uint32_t free = 0;
  KVR_Fat_GetFree(fat.prefix().c_str(), &free, nullptr);
}

void exercise(FakeSectorDevice& disk) {
  FatTestVolume fat(disk);
  if (fat.mount() != KVR_FatResult_Ok) return;
  uint32_t free = 0;
  KVR_Fat_GetFree(fat.prefix().c_str(), &free, nullptr);
  int budget = 400;
  walk(fat, "", 0, budget);
  change(fat);
  if (fat.mount() != KVR_FatResult_Ok) return;
  budget = 400;
  walk(fat, "", 0, budget);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const int kind = data[0] % 5;
  if (kind == 4) {
    if (size < 5) return 0;
    uint32_t sectors;
    std::memcpy(&sectors, data + 1, 4);
    if (sectors == 0 || sectors > MaxSparseSectors) return 0;
    LoadedSparseDevice disk(sectors);
    for (size_t at = 5; at + 4 + KVR_IoDiskInterface::SectorBytes <= size; at += 4 + KVR_IoDiskInterface::SectorBytes) {
      uint32_t sector;
      std::memcpy(&sector, data + at, 4);
      if (sector < sectors) disk.load(sector, data + at + 4);
    }
    exercise(disk);
    return 0;
  }
  if (kind == 3) {
    if (size - 1 > (size_t(4) << 20)) return 0;
    std::vector<uint8_t> image(data + 1, data + size);
    RamSectorDevice disk(image);
    exercise(disk);
    return 0;
  }
  const Base& base = baseImage(kind);
  OverlaySectorDevice disk(base.image);
  for (size_t at = 1; at + 5 <= size; at += 5) {
    uint32_t offset;
    std::memcpy(&offset, data + at, 4);
    disk.patch(offset % base.patchArea, data[at + 4]);
  }
  exercise(disk);
  return 0;
}

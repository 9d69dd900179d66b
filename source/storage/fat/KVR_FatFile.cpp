// Files: open, read, write, sync and close.

#include <algorithm>
#include <cstring>

#include "storage/KVR_DiskIo.h"
#include "storage/fat/KVR_Fat.h"
#include "storage/fat/KVR_FatInternal.h"

using namespace kvrfat;

namespace {

constexpr uint8_t UserModes = 0x3F;
constexpr uint8_t SeekEnd = 0x20;

// Latches an error in the file: every later read and write answers it.
KVR_FatResult latch(KVR_FatFile* fp, KVR_FatResult res) {
  fp->error = uint8_t(res);
  return res;
}

// Positions a file opened for appending at its end, with its last partial
// sector in the buffer.
KVR_FatResult seekToEnd(KVR_FatFile* fp, KVR_FatVolume* fs) {
  fp->position = fp->size;
  uint32_t clusterBytes = uint32_t(fs->sectorsPerCluster) * SectorBytes;
  uint32_t cluster = fp->startCluster;
  uint32_t offset = fp->size;
  for (; offset > clusterBytes; offset -= clusterBytes) {
    cluster = getFatEntry(fs, cluster);
    if (cluster == AllOnes) return KVR_FatResult_DiskError;
    if (cluster <= 1) return KVR_FatResult_InternalError;
  }
  fp->cluster = cluster;
  if (offset % SectorBytes) {
    uint32_t sector = clusterToSector(fs, cluster);
    if (sector == 0) return KVR_FatResult_InternalError;
    fp->bufferSector = sector + offset / SectorBytes;
    if (KVR_DiskRead(fs->drive, fp->buffer, fp->bufferSector, 1) != KVR_DiskResult_Ok) {
      return KVR_FatResult_DiskError;
    }
  }
  return KVR_FatResult_Ok;
}

// Empties a file that is opened with create always: new time stamps, no
// clusters, size 0.
KVR_FatResult truncateEntry(KVR_FatVolume* fs, uint8_t* entry) {
  uint32_t cluster = loadCluster(fs, entry);
  // A chain that cannot be freed leaves the entry as it was.
  if (cluster != 0 && (cluster < 2 || cluster >= fs->fatEntries)) return KVR_FatResult_InternalError;
  store32(entry + EntryCreatedTime, KVR_GetFatTime());
  entry[EntryAttr] = KVR_FatAttr_Archive;
  storeCluster(fs, entry, 0);
  store32(entry + EntrySize, 0);
  fs->windowDirty = 1;
  if (cluster == 0) return KVR_FatResult_Ok;
  uint32_t entrySector = fs->windowSector;
  KVR_FatResult res = removeChain(fs, cluster, 0);
  if (res != KVR_FatResult_Ok) return res;
  res = moveWindow(fs, entrySector);
  fs->lastCluster = cluster - 1;  // reuse the freed space first
  return res;
}

// A stretch of whole sectors that a write sends to the device in one call:
// from a place in its first cluster on through the clusters that follow it
// directly on the volume.
struct Run {
  uint32_t first = 0;           // the first cluster, the file's current one
  uint32_t clusters = 1;        // clusters it covers, first..first + clusters - 1
  uint32_t sectors = 0;         // sectors it writes
  bool hasNext = false;         // whether next holds the answer of createChain after the run
  uint32_t next = 0;            // that answer: a cluster that does not follow on, 0, 1 or all ones
  uint32_t firstNew = AllOnes;  // index of the first cluster allocated for it (next counts as clusters)
  uint32_t hintBefore = 0;      // the allocation hint before its clusters were taken
};

// Takes the clusters of a run of up to sectors whole sectors from sector
// inCluster of the current cluster on. Each cluster comes from createChain,
// exactly as a write of one cluster at a time would take it at the same
// boundary, so the chain, the hint and the free count come out the same; the
// run stops at the first cluster that does not follow on, and that answer is
// kept for the boundary where the run ends.
Run planRun(KVR_FatVolume* fs, uint32_t cluster, uint32_t inCluster, uint32_t sectors) {
  const uint32_t perCluster = fs->sectorsPerCluster;
  Run run;
  run.first = cluster;
  run.sectors = std::min(sectors, perCluster - inCluster);
  run.hintBefore = fs->lastCluster;
  for (uint32_t last = cluster; run.sectors < sectors; ++run.clusters) {
    if (run.firstNew == AllOnes) {
      // At the end of the chain createChain allocates; from there on every
      // cluster of the run is a new one.
      uint32_t link = getFatEntry(fs, last);
      if (link >= fs->fatEntries && link != AllOnes) run.firstNew = run.clusters;
    }
    uint32_t next = createChain(fs, last);
    if (next != last + 1) {
      run.hasNext = true;
      run.next = next;
      break;
    }
    last = next;
    run.sectors += std::min(perCluster, sectors - run.sectors);
  }
  return run;
}

// Sectors of the run that lie in its cluster at index i.
uint32_t sectorsInCluster(const Run& run, uint32_t inCluster, uint32_t perCluster, uint32_t i) {
  uint32_t before = i == 0 ? 0 : perCluster - inCluster + (i - 1) * perCluster;
  uint32_t size = i == 0 ? perCluster - inCluster : perCluster;
  return std::min(size, run.sectors - before);
}

// After a failed run: the sectors that a write of one cluster at a time gets
// through before its first failing cluster, found again cluster by cluster.
// Gives back the clusters that such a write would not yet have taken, with
// the allocation hint it would have left, so that the chain ends at the
// failing cluster just as a write of one cluster at a time leaves it.
uint32_t recoverRun(KVR_FatVolume* fs, const Run& run, const uint8_t* in, uint32_t sector, uint32_t inCluster,
                    uint32_t* failing) {
  const uint32_t perCluster = fs->sectorsPerCluster;
  uint32_t done = 0, i = 0;
  if (run.clusters > 1) {
    for (; i < run.clusters; ++i) {
      uint32_t n = sectorsInCluster(run, inCluster, perCluster, i);
      if (KVR_DiskWriteData(fs->drive, in + size_t(done) * SectorBytes, sector + done, n) != KVR_DiskResult_Ok) break;
      done += n;
    }
  }
  *failing = i;
  if (i == run.clusters) return done;  // every cluster went through this time
  uint32_t undo = std::max(i + 1, run.firstNew);
  uint32_t extra = undo < run.clusters ? run.first + undo : (undo == run.clusters && run.hasNext ? run.next : 0);
  if (extra >= 2 && extra < fs->fatEntries) {
    // The run's own clusters follow on from first; the one after it, if any,
    // is next.
    removeChain(fs, extra, run.first + undo - 1);
  }
  fs->lastCluster = i >= run.firstNew ? run.first + i : run.hintBefore;
  return done;
}

// Sectors of a read run that lie in its cluster at index i, the run starting
// at sector inCluster of its first cluster.
uint32_t runSectorsInCluster(uint32_t sectors, uint32_t inCluster, uint32_t perCluster, uint32_t i) {
  uint32_t before = i == 0 ? 0 : perCluster - inCluster + (i - 1) * perCluster;
  uint32_t size = i == 0 ? perCluster - inCluster : perCluster;
  return std::min(size, sectors - before);
}

// After a failed read of a run of clusters: reads it again cluster by
// cluster, as a read of one cluster at a time goes, and answers the sectors
// that went through before the first cluster that failed, whose index goes
// to failing (clusters when every one went through this time).
uint32_t rereadRun(KVR_FatVolume* fs, uint8_t* out, uint32_t sector, uint32_t inCluster, uint32_t sectors,
                   uint32_t clusters, uint32_t* failing) {
  uint32_t done = 0, i = 0;
  if (clusters > 1) {
    for (; i < clusters; ++i) {
      uint32_t n = runSectorsInCluster(sectors, inCluster, fs->sectorsPerCluster, i);
      if (KVR_DiskReadData(fs->drive, out + size_t(done) * SectorBytes, sector + done, n) != KVR_DiskResult_Ok) break;
      done += n;
    }
  }
  *failing = i;
  return done;
}

KVR_FatResult flushBuffer(KVR_FatFile* fp, KVR_FatVolume* fs) {
  if (!(fp->mode & ModeBufferDirty)) return KVR_FatResult_Ok;
  if (KVR_DiskWriteData(fs->drive, fp->buffer, fp->bufferSector, 1) != KVR_DiskResult_Ok) {
    return KVR_FatResult_DiskError;
  }
  fp->mode &= uint8_t(~ModeBufferDirty);
  return KVR_FatResult_Ok;
}

}  // namespace

KVR_FatResult KVR_Fat_Open(KVR_FatFile* fp, const char* path, uint8_t mode) {
  if (!fp) return KVR_FatResult_InvalidObject;
  fp->volume = nullptr;
  mode &= UserModes;
  KVR_FatDir dj;
  KVR_FatResult res = findVolume(&path, &dj.volume, uint8_t(mode & ~KVR_FatMode_Read));
  if (res != KVR_FatResult_Ok) return res;
  KVR_FatVolume* fs = dj.volume;
  LongNameScope names(fs);

  res = followPath(&dj, path);
  if (res == KVR_FatResult_Ok && (dj.shortName[11] & NameStartDir)) res = KVR_FatResult_InvalidName;
  uint8_t* entry = dj.entry;
  if (mode & (KVR_FatMode_CreateAlways | KVR_FatMode_OpenAlways | KVR_FatMode_CreateNew)) {
    if (res != KVR_FatResult_Ok) {
      if (res == KVR_FatResult_NoFile) res = registerEntry(&dj);
      mode |= KVR_FatMode_CreateAlways;
      entry = dj.entry;
    } else if (entry[EntryAttr] & (KVR_FatAttr_ReadOnly | KVR_FatAttr_Directory)) {
      res = KVR_FatResult_Denied;
    } else if (mode & KVR_FatMode_CreateNew) {
      res = KVR_FatResult_Exist;
    }
    if (res == KVR_FatResult_Ok && (mode & KVR_FatMode_CreateAlways)) {
      res = truncateEntry(fs, entry);
      mode |= ModeEntryChanged;
    }
  } else if (res == KVR_FatResult_Ok) {
    if (entry[EntryAttr] & KVR_FatAttr_Directory) {
      res = KVR_FatResult_NoFile;
    } else if ((mode & KVR_FatMode_Write) && (entry[EntryAttr] & KVR_FatAttr_ReadOnly)) {
      res = KVR_FatResult_Denied;
    }
  }
  if (res != KVR_FatResult_Ok) return res;

  fp->entrySector = fs->windowSector;
  fp->entry = entry;
  fp->attribute = entry[EntryAttr];
  fp->startCluster = loadCluster(fs, entry);
  fp->size = load32(entry + EntrySize);
  fp->mountId = fs->mountId;
  fp->mode = mode;
  fp->error = 0;
  fp->position = 0;
  fp->cluster = 0;
  fp->bufferSector = 0;
  std::memset(fp->buffer, 0, SectorBytes);
  if ((mode & SeekEnd) && fp->size > 0) {
    res = seekToEnd(fp, fs);
    if (res != KVR_FatResult_Ok) return res;
  }
  fp->volume = fs;
  return KVR_FatResult_Ok;
}

KVR_FatResult KVR_Fat_Read(KVR_FatFile* fp, void* buffer, uint32_t bytes, uint32_t* read) {
  uint32_t done = 0;
  if (read) *read = 0;
  if (!fp) return KVR_FatResult_InvalidObject;
  KVR_FatVolume* fs = fp->volume;
  KVR_FatResult res = validateObject(fs, fp->mountId);
  if (res != KVR_FatResult_Ok) return res;
  if (fp->error) return fp->error;
  if (!(fp->mode & KVR_FatMode_Read)) return KVR_FatResult_Denied;
  uint32_t left = fp->position < fp->size ? fp->size - fp->position : 0;
  if (bytes > left) bytes = left;
  if (bytes && !buffer) return KVR_FatResult_InvalidObject;
  uint8_t* out = static_cast<uint8_t*>(buffer);
  const uint32_t perCluster = fs->sectorsPerCluster;

  // The FAT entry of the cluster where the last run stopped, read while
  // looking for the run's end.
  bool havePending = false;
  uint32_t pending = 0;

  for (uint32_t count; bytes; out += count, fp->position += count, done += count, bytes -= count) {
    if (fp->position % SectorBytes == 0) {
      uint32_t inCluster = (fp->position / SectorBytes) & (perCluster - 1);
      if (inCluster == 0) {
        uint32_t cluster;
        if (havePending) {
          cluster = pending;
          havePending = false;
        } else {
          cluster = fp->position == 0 ? fp->startCluster : getFatEntry(fs, fp->cluster);
        }
        if (cluster < 2) return latch(fp, KVR_FatResult_InternalError);
        if (cluster == AllOnes) return latch(fp, KVR_FatResult_DiskError);
        fp->cluster = cluster;
      }
      uint32_t sector = clusterToSector(fs, fp->cluster);
      if (sector == 0) return latch(fp, KVR_FatResult_InternalError);
      sector += inCluster;
      uint32_t wanted = bytes / SectorBytes;
      if (wanted) {
        // Whole sectors go straight into the caller's buffer, in one call for
        // as many clusters as follow each other on the volume. Each FAT entry
        // is read once, in the order a read of one cluster at a time reads
        // them; the one that ends the run serves the next cluster boundary.
        uint32_t sectors = std::min(wanted, perCluster - inCluster);
        uint32_t first = fp->cluster, last = first;
        while (sectors < wanted) {
          uint32_t next = getFatEntry(fs, last);
          if (next != last + 1 || next >= fs->fatEntries) {
            havePending = true;
            pending = next;
            break;
          }
          last = next;
          sectors += std::min(perCluster, wanted - sectors);
        }
        const uint32_t clusters = last - first + 1;
        if (KVR_DiskReadData(fs->drive, out, sector, sectors) != KVR_DiskResult_Ok) {
          uint32_t failing = clusters;
          uint32_t through = rereadRun(fs, out, sector, inCluster, sectors, clusters, &failing);
          if (failing < clusters) {
            fp->cluster = first + failing;
            fp->position += through * SectorBytes;
            if (read) *read = done + through * SectorBytes;
            return latch(fp, KVR_FatResult_DiskError);
          }
        }
        fp->cluster = last;
        if ((fp->mode & ModeBufferDirty) && fp->bufferSector - sector < sectors) {
          std::memcpy(out + (fp->bufferSector - sector) * SectorBytes, fp->buffer, SectorBytes);
        }
        count = sectors * SectorBytes;
        if (read) *read = done + count;
        continue;
      }
      if (fp->bufferSector != sector) {
        if (flushBuffer(fp, fs) != KVR_FatResult_Ok) return latch(fp, KVR_FatResult_DiskError);
        if (KVR_DiskRead(fs->drive, fp->buffer, sector, 1) != KVR_DiskResult_Ok) {
          return latch(fp, KVR_FatResult_DiskError);
        }
      }
      fp->bufferSector = sector;
    }
    count = SectorBytes - fp->position % SectorBytes;
    if (count > bytes) count = bytes;
    std::memcpy(out, fp->buffer + fp->position % SectorBytes, count);
    if (read) *read = done + count;
  }
  return KVR_FatResult_Ok;
}

KVR_FatResult KVR_Fat_Write(KVR_FatFile* fp, const void* buffer, uint32_t bytes, uint32_t* written) {
  uint32_t done = 0;
  if (written) *written = 0;
  if (!fp) return KVR_FatResult_InvalidObject;
  KVR_FatVolume* fs = fp->volume;
  KVR_FatResult res = validateObject(fs, fp->mountId);
  if (res != KVR_FatResult_Ok) return res;
  if (fp->error) return fp->error;
  if (!(fp->mode & KVR_FatMode_Write)) return KVR_FatResult_Denied;
  if (fp->position + bytes < fp->position) bytes = AllOnes - fp->position;
  if (bytes && !buffer) return KVR_FatResult_InvalidObject;
  const uint8_t* in = static_cast<const uint8_t*>(buffer);
  const uint32_t perCluster = fs->sectorsPerCluster;

  // The answer of createChain for the boundary where the last run stopped.
  bool havePending = false;
  uint32_t pending = 0;

  for (uint32_t count; bytes; in += count, fp->position += count, done += count, bytes -= count) {
    if (written) *written = done;
    if (fp->position % SectorBytes == 0) {
      uint32_t inCluster = (fp->position / SectorBytes) & (perCluster - 1);
      if (inCluster == 0) {
        uint32_t cluster;
        if (havePending) {
          cluster = pending;
          havePending = false;
        } else if (fp->position == 0) {
          cluster = fp->startCluster;
          if (cluster == 0) cluster = createChain(fs, 0);
        } else {
          cluster = createChain(fs, fp->cluster);
        }
        if (cluster == 0) break;  // the volume is full
        if (cluster == 1) return latch(fp, KVR_FatResult_InternalError);
        if (cluster == AllOnes) return latch(fp, KVR_FatResult_DiskError);
        fp->cluster = cluster;
        if (fp->startCluster == 0) fp->startCluster = cluster;
      }
      if (flushBuffer(fp, fs) != KVR_FatResult_Ok) return latch(fp, KVR_FatResult_DiskError);
      uint32_t sector = clusterToSector(fs, fp->cluster);
      if (sector == 0) return latch(fp, KVR_FatResult_InternalError);
      sector += inCluster;
      uint32_t sectors = bytes / SectorBytes;
      if (sectors) {
        // Whole sectors go straight from the caller's buffer, in one call for
        // as many clusters as follow each other on the volume.
        Run run = planRun(fs, fp->cluster, inCluster, sectors);
        bool failed = KVR_DiskWriteData(fs->drive, in, sector, run.sectors) != KVR_DiskResult_Ok;
        uint32_t through = run.sectors;
        uint32_t failing = run.clusters;
        if (failed) through = recoverRun(fs, run, in, sector, inCluster, &failing);
        if (fp->bufferSector - sector < through) {
          std::memcpy(fp->buffer, in + (fp->bufferSector - sector) * SectorBytes, SectorBytes);
          fp->mode &= uint8_t(~ModeBufferDirty);
        }
        if (failing < run.clusters) {
          fp->cluster = run.first + failing;
          fp->position += through * SectorBytes;
          if (written) *written = done + through * SectorBytes;
          return latch(fp, KVR_FatResult_DiskError);
        }
        fp->cluster = run.first + run.clusters - 1;
        havePending = run.hasNext;
        pending = run.next;
        count = run.sectors * SectorBytes;
        continue;
      }
      if (fp->bufferSector != sector && fp->position < fp->size) {
        if (KVR_DiskRead(fs->drive, fp->buffer, sector, 1) != KVR_DiskResult_Ok) {
          return latch(fp, KVR_FatResult_DiskError);
        }
      }
      fp->bufferSector = sector;
    }
    count = SectorBytes - fp->position % SectorBytes;
    if (count > bytes) count = bytes;
    std::memcpy(fp->buffer + fp->position % SectorBytes, in, count);
    fp->mode |= ModeBufferDirty;
  }
  if (written) *written = done;
  if (fp->position > fp->size) fp->size = fp->position;
  fp->mode |= ModeEntryChanged;
  return KVR_FatResult_Ok;
}

KVR_FatResult KVR_Fat_Sync(KVR_FatFile* fp) {
  if (!fp) return KVR_FatResult_InvalidObject;
  KVR_FatVolume* fs = fp->volume;
  KVR_FatResult res = validateObject(fs, fp->mountId);
  if (res != KVR_FatResult_Ok) return res;
  if (!(fp->mode & ModeEntryChanged)) return KVR_FatResult_Ok;
  if (flushBuffer(fp, fs) != KVR_FatResult_Ok) return KVR_FatResult_DiskError;
  res = moveWindow(fs, fp->entrySector);
  if (res != KVR_FatResult_Ok) return res;
  uint8_t* entry = fp->entry;
  entry[EntryAttr] |= KVR_FatAttr_Archive;
  storeCluster(fs, entry, fp->startCluster);
  store32(entry + EntrySize, fp->size);
  store32(entry + EntryModifiedTime, KVR_GetFatTime());
  store16(entry + EntryAccessDate, 0);
  fs->windowDirty = 1;
  res = syncVolume(fs);
  fp->mode &= uint8_t(~ModeEntryChanged);
  return res;
}

KVR_FatResult KVR_Fat_Close(KVR_FatFile* fp) {
  KVR_FatResult res = KVR_Fat_Sync(fp);
  if (res != KVR_FatResult_Ok) return res;
  fp->volume = nullptr;
  return KVR_FatResult_Ok;
}

#include "kavrone/storage/KVR_IoDiskInterface.h"

#include <cstring>
#include <memory>

#include "storage/KVR_IoDiskRegistry.h"

// The cached sectors live in slots that are made in blocks while the cache
// grows and reused after that: once the cache has reached its bound, a
// transfer allocates nothing. A slot is found by its sector number through an
// open-addressing index (linear probing, kept at most half full) and sits in a
// list ordered by last use whose oldest end leaves first when the bound is hit.
struct KVR_IoDiskInterface::Cache {
  static constexpr uint32_t None = 0xFFFFFFFFu;
  static constexpr uint32_t BlockSlots = 64;
  static constexpr size_t MinIndexSize = 16;

  struct Slot {
    uint32_t sector;
    uint32_t newer;  // towards the most recent; for a free slot, the next free one
    uint32_t older;
    uint8_t bytes[SectorBytes];
  };

  std::vector<std::unique_ptr<Slot[]>> blocks;
  uint32_t made = 0;  // slots made so far
  uint32_t used = 0;  // slots that hold a sector
  uint32_t newest = None;
  uint32_t oldest = None;
  uint32_t freeSlots = None;
  std::vector<uint32_t> index;  // slot numbers, None for an empty place
  uint32_t indexShift = 32;     // 32 - log2 of the index size

  Slot& slot(uint32_t n) { return blocks[n / BlockSlots][n % BlockSlots]; }
  uint32_t home(uint32_t sector) const { return uint32_t(sector * 2654435761u) >> indexShift; }
  uint32_t next(uint32_t p) const { return (p + 1) & uint32_t(index.size() - 1); }

  // The index place of the sector's slot, or None.
  uint32_t placeOf(uint32_t sector) {
    if (used == 0) return None;
    for (uint32_t p = home(sector);; p = next(p)) {
      if (index[p] == None) return None;
      if (slot(index[p]).sector == sector) return p;
    }
  }
  // The slot of the sector, or None.
  uint32_t find(uint32_t sector) {
    uint32_t p = placeOf(sector);
    return p == None ? None : index[p];
  }

  void unlink(uint32_t n) {
    Slot& s = slot(n);
    (s.newer != None ? slot(s.newer).older : newest) = s.older;
    (s.older != None ? slot(s.older).newer : oldest) = s.newer;
  }
  // Puts slot n at the newest or at the oldest end of the use list.
  void linkAt(uint32_t n, bool atNewest) {
    Slot& s = slot(n);
    uint32_t& end = atNewest ? newest : oldest;
    (atNewest ? s.older : s.newer) = end;
    (atNewest ? s.newer : s.older) = None;
    if (end != None) {
      (atNewest ? slot(end).newer : slot(end).older) = n;
    } else {
      (atNewest ? oldest : newest) = n;
    }
    end = n;
  }
  void touch(uint32_t n) {
    if (n == newest) return;
    unlink(n);
    linkAt(n, true);
  }

  void addToIndex(uint32_t n) {
    uint32_t p = home(slot(n).sector);
    while (index[p] != None) p = next(p);
    index[p] = n;
  }
  void reserveIndex(uint32_t slots) {
    if (size_t(slots) * 2 <= index.size()) return;
    size_t size = index.empty() ? MinIndexSize : index.size();
    while (size < size_t(slots) * 2) size *= 2;
    index.assign(size, None);
    indexShift = 32;
    for (size_t s = size; s > 1; s /= 2) --indexShift;
    for (uint32_t n = oldest; n != None; n = slot(n).newer) addToIndex(n);
  }
  // Empties index place p and moves back the slots that probed past it, so
  // that every search still reaches them.
  void removeFromIndex(uint32_t p) {
    index[p] = None;
    for (uint32_t q = next(p); index[q] != None; q = next(q)) {
      uint32_t h = home(slot(index[q]).sector);
      // The slot at q stays when its home lies cyclically in (p, q].
      if (p <= q ? (h > p && h <= q) : (h > p || h <= q)) continue;
      index[p] = index[q];
      index[q] = None;
      p = q;
    }
  }

  void drop(uint32_t p) {
    uint32_t n = index[p];
    removeFromIndex(p);
    unlink(n);
    slot(n).newer = freeSlots;
    freeSlots = n;
    --used;
  }
  void dropOldest() { drop(placeOf(slot(oldest).sector)); }
  void trim(uint32_t capacity) {
    while (used > capacity) dropOldest();
  }

  // A slot for a sector that is not cached, not yet in the use list: a free
  // one while the cache is below its bound, else the oldest one's.
  uint32_t take(uint32_t sector, uint32_t capacity) {
    if (used >= capacity) dropOldest();
    uint32_t n = freeSlots;
    if (n != None) {
      freeSlots = slot(n).newer;
    } else {
      if (made % BlockSlots == 0) blocks.push_back(std::make_unique<Slot[]>(BlockSlots));
      n = made++;
    }
    reserveIndex(used + 1);
    slot(n).sector = sector;
    addToIndex(n);
    ++used;
    return n;
  }

  void clear() {
    blocks.clear();
    index.clear();
    indexShift = 32;
    made = used = 0;
    newest = oldest = freeSlots = None;
  }
};

namespace {

// The request names sectors that all exist below 2^32.
bool validRange(const void* buffer, uint32_t sector, uint32_t count) {
  return buffer && count > 0 && uint64_t(sector) + count <= uint64_t(1) << 32;
}

}  // namespace

KVR_IoDiskInterface::KVR_IoDiskInterface() : KVR_Interface(KVR_InterfaceType_IoDisk), m_cache(new Cache) {
  m_driveNumber = KVR_IoDiskRegistry_register(this);
}

KVR_IoDiskInterface::~KVR_IoDiskInterface() {
  KVR_IoDiskRegistry_unregisterDisk(this);
  delete m_cache;
}

std::string KVR_IoDiskInterface::getInterfaceName() const {
  return "I/O Disk Interface";
}

void KVR_IoDiskInterface::clearCache() {
  m_cache->clear();
}

void KVR_IoDiskInterface::setCacheCapacity(uint32_t sectors) {
  m_capacity = sectors;
  m_cache->trim(m_capacity);
}

size_t KVR_IoDiskInterface::getCachedSectorCount() const {
  return m_cache->used;
}

bool KVR_IoDiskInterface::holdsAll(uint32_t sector, uint32_t count) const {
  if (count == 0 || count > m_cache->used || uint64_t(sector) + count > uint64_t(1) << 32) return false;
  for (uint32_t i = 0; i < count; ++i) {
    if (m_cache->find(sector + i) == Cache::None) return false;
  }
  return true;
}

void KVR_IoDiskInterface::copyOut(uint8_t* buffer, uint32_t sector, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t n = m_cache->find(sector + i);
    std::memcpy(buffer + size_t(i) * SectorBytes, m_cache->slot(n).bytes, SectorBytes);
    m_cache->touch(n);
  }
}

bool KVR_IoDiskInterface::sameAsCached(const uint8_t* buffer, uint32_t sector, uint32_t count) {
  bool same = true;
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t n = m_cache->find(sector + i);
    if (same) same = std::memcmp(buffer + size_t(i) * SectorBytes, m_cache->slot(n).bytes, SectorBytes) == 0;
    m_cache->touch(n);
  }
  return same;
}

std::vector<uint8_t> KVR_IoDiskInterface::lookupCache(uint32_t sector, uint32_t count) {
  std::vector<uint8_t> out;
  if (!holdsAll(sector, count)) return out;
  out.resize(size_t(count) * SectorBytes);
  copyOut(out.data(), sector, count);
  return out;
}

void KVR_IoDiskInterface::store(const uint8_t* buffer, uint32_t sector, uint32_t count, CachePlacement placement) {
  if (m_capacity == 0) return;
  const bool stream = placement == CachePlacement::Stream;
  // A long stream keeps only the copies that were cached already.
  const bool add = !stream || count < StreamBypassSectors;
  if (!add && count > m_cache->used) {
    // A long stream past fewer cached sectors: bring their copies up to date
    // by walking the cache instead of looking up every sector of the range.
    for (uint32_t n = m_cache->oldest; n != Cache::None; n = m_cache->slot(n).newer) {
      const uint32_t at = m_cache->slot(n).sector - sector;
      if (at < count) std::memcpy(m_cache->slot(n).bytes, buffer + size_t(at) * SectorBytes, SectorBytes);
    }
    return;
  }
  // Only the last capacity sectors of a long request can stay; a stream
  // still brings every cached copy of its range up to date.
  uint32_t skip = !stream && count > m_capacity ? count - m_capacity : 0;
  for (uint32_t i = skip; i < count; ++i) {
    const uint8_t* bytes = buffer + size_t(i) * SectorBytes;
    uint32_t n = m_cache->find(sector + i);
    if (n != Cache::None) {
      std::memcpy(m_cache->slot(n).bytes, bytes, SectorBytes);
      if (!stream) m_cache->touch(n);
      continue;
    }
    // Streamed data only takes room that is free: it never pushes anything out.
    if (!add || (stream && m_cache->used >= m_capacity)) continue;
    n = m_cache->take(sector + i, m_capacity);
    std::memcpy(m_cache->slot(n).bytes, bytes, SectorBytes);
    m_cache->linkAt(n, !stream);
  }
}

void KVR_IoDiskInterface::forget(uint32_t sector, uint32_t count) {
  if (count > m_cache->used) {
    // Fewer cached sectors than the range is long: look at each of them.
    for (uint32_t n = m_cache->oldest; n != Cache::None;) {
      uint32_t newer = m_cache->slot(n).newer;
      if (m_cache->slot(n).sector - sector < count) m_cache->drop(m_cache->placeOf(m_cache->slot(n).sector));
      n = newer;
    }
    return;
  }
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t p = m_cache->placeOf(sector + i);
    if (p != Cache::None) m_cache->drop(p);
  }
}

KVR_DiskResult KVR_IoDiskInterface::readSectorsCached(uint8_t* buffer, uint32_t sector, uint32_t count) {
  return readSectorsCached(buffer, sector, count, CachePlacement::Keep);
}

KVR_DiskResult KVR_IoDiskInterface::readSectorsCached(uint8_t* buffer, uint32_t sector, uint32_t count,
                                                      CachePlacement placement) {
  if (!validRange(buffer, sector, count)) return KVR_DiskResult_InvalidParameter;
  if (m_cacheEnabled) {
    ++m_statistics.readRequests;
    if (holdsAll(sector, count)) {
      ++m_statistics.readHits;
      copyOut(buffer, sector, count);
      return KVR_DiskResult_Ok;
    }
  }
  KVR_DiskResult result = readSectors(buffer, sector, count);
  if (result != KVR_DiskResult_Ok) return result;
  if (m_cacheEnabled) store(buffer, sector, count, placement);
  return result;
}

KVR_DiskResult KVR_IoDiskInterface::writeSectorsCached(const uint8_t* buffer, uint32_t sector, uint32_t count) {
  return writeSectorsCached(buffer, sector, count, CachePlacement::Keep);
}

KVR_DiskResult KVR_IoDiskInterface::writeSectorsCached(const uint8_t* buffer, uint32_t sector, uint32_t count,
                                                       CachePlacement placement) {
  if (!validRange(buffer, sector, count)) return KVR_DiskResult_InvalidParameter;
  if (m_cacheEnabled) {
    ++m_statistics.writeRequests;
    if (holdsAll(sector, count) && sameAsCached(buffer, sector, count)) {
      ++m_statistics.writesSkipped;
      return KVR_DiskResult_Ok;
    }
  }
  KVR_DiskResult result = writeSectors(buffer, sector, count);
  if (result != KVR_DiskResult_Ok || !m_cacheEnabled) {
    // A failed write may have reached part of the range, and a write made
    // while the cache is off changed what the device holds: either way the
    // cached copies of those sectors are no longer known to be right.
    forget(sector, count);
    return result;
  }
  store(buffer, sector, count, placement);
  return result;
}

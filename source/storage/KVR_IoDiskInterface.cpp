#include "kavrone/storage/KVR_IoDiskInterface.h"

#include <cstring>
#include <list>
#include <map>

#include "storage/KVR_IoDiskRegistry.h"

// Sector number to its bytes, with the sectors ordered by last use (front is
// the most recent) so that the oldest one leaves first when the bound is hit.
struct KVR_IoDiskInterface::Cache {
  struct Entry {
    std::vector<uint8_t> bytes;
    std::list<uint32_t>::iterator age;
  };
  std::map<uint32_t, Entry> sectors;
  std::list<uint32_t> ages;

  void touch(Entry& entry) { ages.splice(ages.begin(), ages, entry.age); }
  void erase(std::map<uint32_t, Entry>::iterator it) {
    ages.erase(it->second.age);
    sectors.erase(it);
  }
  void trim(size_t capacity) {
    while (sectors.size() > capacity) erase(sectors.find(ages.back()));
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
  m_cache->sectors.clear();
  m_cache->ages.clear();
}

void KVR_IoDiskInterface::setCacheCapacity(uint32_t sectors) {
  m_capacity = sectors;
  m_cache->trim(m_capacity);
}

size_t KVR_IoDiskInterface::getCachedSectorCount() const {
  return m_cache->sectors.size();
}

std::vector<uint8_t> KVR_IoDiskInterface::lookupCache(uint32_t sector, uint32_t count) {
  std::vector<uint8_t> out;
  if (count == 0 || count > m_cache->sectors.size() || uint64_t(sector) + count > uint64_t(1) << 32) return out;
  std::vector<Cache::Entry*> found;
  found.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    auto it = m_cache->sectors.find(sector + i);
    if (it == m_cache->sectors.end()) return out;
    found.push_back(&it->second);
  }
  out.reserve(size_t(count) * SectorBytes);
  for (Cache::Entry* entry : found) {
    out.insert(out.end(), entry->bytes.begin(), entry->bytes.end());
    m_cache->touch(*entry);
  }
  return out;
}

void KVR_IoDiskInterface::store(const uint8_t* buffer, uint32_t sector, uint32_t count) {
  if (m_capacity == 0) return;
  // Only the last capacity sectors of a long request can stay.
  uint32_t skip = count > m_capacity ? count - m_capacity : 0;
  for (uint32_t i = skip; i < count; ++i) {
    const uint8_t* bytes = buffer + size_t(i) * SectorBytes;
    auto it = m_cache->sectors.find(sector + i);
    if (it != m_cache->sectors.end()) {
      std::memcpy(it->second.bytes.data(), bytes, SectorBytes);
      m_cache->touch(it->second);
      continue;
    }
    m_cache->ages.push_front(sector + i);
    Cache::Entry entry{std::vector<uint8_t>(bytes, bytes + SectorBytes), m_cache->ages.begin()};
    m_cache->sectors.emplace(sector + i, std::move(entry));
  }
  m_cache->trim(m_capacity);
}

void KVR_IoDiskInterface::forget(uint32_t sector, uint32_t count) {
  auto it = m_cache->sectors.lower_bound(sector);
  while (it != m_cache->sectors.end() && it->first - sector < count) {
    auto next = std::next(it);
    m_cache->erase(it);
    it = next;
  }
}

KVR_DiskResult KVR_IoDiskInterface::readSectorsCached(uint8_t* buffer, uint32_t sector, uint32_t count) {
  if (!validRange(buffer, sector, count)) return KVR_DiskResult_InvalidParameter;
  if (m_cacheEnabled) {
    ++m_statistics.readRequests;
    std::vector<uint8_t> cached = lookupCache(sector, count);
    if (!cached.empty()) {
      ++m_statistics.readHits;
      std::memcpy(buffer, cached.data(), cached.size());
      return KVR_DiskResult_Ok;
    }
  }
  KVR_DiskResult result = readSectors(buffer, sector, count);
  if (result != KVR_DiskResult_Ok) return result;
  if (m_cacheEnabled) store(buffer, sector, count);
  return result;
}

KVR_DiskResult KVR_IoDiskInterface::writeSectorsCached(const uint8_t* buffer, uint32_t sector, uint32_t count) {
  if (!validRange(buffer, sector, count)) return KVR_DiskResult_InvalidParameter;
  if (m_cacheEnabled) {
    ++m_statistics.writeRequests;
    std::vector<uint8_t> cached = lookupCache(sector, count);
    if (cached.size() == size_t(count) * SectorBytes && std::memcmp(cached.data(), buffer, cached.size()) == 0) {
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
  store(buffer, sector, count);
  return result;
}

#include <gtest/gtest.h>

#include <list>
#include <map>
#include <memory>
#include <random>
#include <vector>

#include "kavrone/runtime/KVR_Object.h"
#include "kavrone/storage/KVR_IoDiskInterface.h"
#include "storage/KVR_DiskIo.h"
#include "storage/KVR_IoDiskRegistry.h"
#include "support/RamSectorDevice.h"

namespace {

std::vector<uint8_t> pattern(uint32_t sectors, uint8_t seed) {
  std::vector<uint8_t> bytes(size_t(sectors) * 512);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(seed + i * 7);
  return bytes;
}

TEST(KVR_IoDiskRegistry, HandsOutTheLowestFreeNumberAndFreesItWithTheDevice) {
  auto first = std::make_unique<RamSectorDevice>(8);
  RamSectorDevice second(8);
  EXPECT_EQ(first->getDriveNumber(), 0u);
  EXPECT_EQ(second.getDriveNumber(), 1u);
  EXPECT_EQ(KVR_IoDiskRegistry_find(1), &second);
  EXPECT_EQ(KVR_IoDiskRegistry_register(&second), 1u);  // already registered: its own number
  first.reset();
  EXPECT_EQ(KVR_IoDiskRegistry_find(0), nullptr);
  RamSectorDevice third(8);
  EXPECT_EQ(third.getDriveNumber(), 0u);
  EXPECT_EQ(third.getInterfaceType(), KVR_InterfaceType_IoDisk);
  EXPECT_EQ(third.getInterfaceName(), "I/O Disk Interface");
}

TEST(KVR_IoDiskRegistry, RefusesMoreDrivesThanTheFatModuleCanName) {
  std::vector<std::unique_ptr<RamSectorDevice>> disks;
  for (int i = 0; i < 255; ++i) disks.push_back(std::make_unique<RamSectorDevice>(1));
  EXPECT_EQ(disks.back()->getDriveNumber(), 254u);
  KVR_Object::setErrorD(0, "", false, "", 0);
  RamSectorDevice extra(1);
  EXPECT_EQ(extra.getDriveNumber(), KVR_IoDiskInterface::NoDrive);
  EXPECT_EQ(KVR_Object::getLastError(), 133);
  // An unnumbered device is never reached and leaves the others alone.
  EXPECT_EQ(KVR_DiskStatus(uint8_t(255)), KVR_DiskStatus_NotInitialised | KVR_DiskStatus_NoMedium);
  disks[17].reset();
  RamSectorDevice late(1);
  EXPECT_EQ(late.getDriveNumber(), 17u);
  EXPECT_TRUE(KVR_IoDiskRegistry_unregister(17));
  EXPECT_FALSE(KVR_IoDiskRegistry_unregister(17));
}

TEST(KVR_IoDiskInterface, ReadGoesToTheDeviceWholeUnlessEverySectorIsCached) {
  RamSectorDevice disk(32);
  uint8_t buffer[3 * 512];
  ASSERT_EQ(disk.readSectorsCached(buffer, 10, 2), KVR_DiskResult_Ok);
  EXPECT_EQ(disk.sectorsRead, 2u);
  ASSERT_EQ(disk.readSectorsCached(buffer, 10, 3), KVR_DiskResult_Ok);
  EXPECT_EQ(disk.readCalls, 2u);
  EXPECT_EQ(disk.sectorsRead, 5u);  // 10 to 12 again, whole
  ASSERT_EQ(disk.readSectorsCached(buffer, 10, 3), KVR_DiskResult_Ok);
  EXPECT_EQ(disk.readCalls, 2u);
  EXPECT_EQ(disk.lookupCache(10, 3).size(), 3u * 512);
  EXPECT_TRUE(disk.lookupCache(12, 2).empty());
}

TEST(KVR_IoDiskInterface, IdenticalWriteNeverReachesTheDevice) {
  RamSectorDevice disk(16);
  std::vector<uint8_t> data = pattern(2, 1);
  ASSERT_EQ(disk.writeSectorsCached(data.data(), 4, 2), KVR_DiskResult_Ok);
  ASSERT_EQ(disk.writeSectorsCached(data.data(), 4, 2), KVR_DiskResult_Ok);
  ASSERT_EQ(disk.writeSectorsCached(data.data(), 4, 1), KVR_DiskResult_Ok);
  EXPECT_EQ(disk.writeCalls, 1u);
  data[700] ^= 1;
  ASSERT_EQ(disk.writeSectorsCached(data.data(), 4, 2), KVR_DiskResult_Ok);
  EXPECT_EQ(disk.writeCalls, 2u);
  EXPECT_EQ(disk.lookupCache(4, 2), data);
  EXPECT_EQ(disk.image()[4 * 512 + 700], data[700]);
  // A range of which one sector is not cached is written whole.
  std::vector<uint8_t> three = pattern(3, 9);
  std::copy(data.begin(), data.end(), three.begin());
  ASSERT_EQ(disk.writeSectorsCached(three.data(), 4, 3), KVR_DiskResult_Ok);
  EXPECT_EQ(disk.writeCalls, 3u);
}

TEST(KVR_IoDiskInterface, CacheSwitchedOffNeverServesWhatTheDeviceNoLongerHolds) {
  RamSectorDevice disk(16);
  std::vector<uint8_t> a = pattern(1, 1), b = pattern(1, 2);
  uint8_t buffer[512];
  ASSERT_EQ(disk.writeSectorsCached(a.data(), 1, 1), KVR_DiskResult_Ok);
  ASSERT_EQ(disk.writeSectorsCached(a.data(), 2, 1), KVR_DiskResult_Ok);
  disk.setCacheEnabled(false);
  disk.resetCounters();
  ASSERT_EQ(disk.readSectorsCached(buffer, 1, 1), KVR_DiskResult_Ok);
  ASSERT_EQ(disk.readSectorsCached(buffer, 3, 1), KVR_DiskResult_Ok);
  ASSERT_EQ(disk.writeSectorsCached(a.data(), 1, 1), KVR_DiskResult_Ok);
  ASSERT_EQ(disk.writeSectorsCached(b.data(), 2, 1), KVR_DiskResult_Ok);
  EXPECT_EQ(disk.readCalls, 2u);
  EXPECT_EQ(disk.writeCalls, 2u);
  EXPECT_TRUE(disk.lookupCache(3, 1).empty());  // not filled while off

  disk.setCacheEnabled(true);
  disk.resetCounters();
  ASSERT_EQ(disk.readSectorsCached(buffer, 2, 1), KVR_DiskResult_Ok);
  EXPECT_EQ(disk.readCalls, 1u);  // written while off: dropped, read again
  EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 512), b);
  ASSERT_EQ(disk.writeSectorsCached(a.data(), 2, 1), KVR_DiskResult_Ok);
  EXPECT_EQ(disk.writeCalls, 1u);
  EXPECT_EQ(disk.image()[2 * 512], a[0]);
}

TEST(KVR_IoDiskInterface, FailedTransfersLeaveNoStaleSectorBehind) {
  RamSectorDevice disk(16);
  std::vector<uint8_t> old = pattern(2, 1), fresh = pattern(2, 5);
  uint8_t buffer[512];
  ASSERT_EQ(disk.writeSectorsCached(old.data(), 5, 2), KVR_DiskResult_Ok);
  disk.failingWrites.insert(6);
  EXPECT_EQ(disk.writeSectorsCached(fresh.data(), 5, 2), KVR_DiskResult_Error);  // sector 5 got through
  disk.failingWrites.clear();
  // Writing the old bytes back must reach the device.
  ASSERT_EQ(disk.writeSectorsCached(old.data(), 5, 2), KVR_DiskResult_Ok);
  EXPECT_EQ(std::vector<uint8_t>(disk.sector(5), disk.sector(7)), old);

  disk.failingReads.insert(9);
  EXPECT_EQ(disk.readSectorsCached(buffer, 9, 1), KVR_DiskResult_Error);
  EXPECT_TRUE(disk.lookupCache(9, 1).empty());
}

TEST(KVR_IoDiskInterface, CacheIsBoundedAndDropsTheLeastRecentlyUsed) {
  RamSectorDevice disk(64);
  disk.setCacheCapacity(4);
  uint8_t buffer[8 * 512];
  for (uint32_t s = 0; s < 4; ++s) ASSERT_EQ(disk.readSectorsCached(buffer, s, 1), KVR_DiskResult_Ok);
  ASSERT_EQ(disk.readSectorsCached(buffer, 0, 1), KVR_DiskResult_Ok);  // 0 is now the most recent
  ASSERT_EQ(disk.readSectorsCached(buffer, 20, 1), KVR_DiskResult_Ok);
  EXPECT_EQ(disk.getCachedSectorCount(), 4u);
  EXPECT_FALSE(disk.lookupCache(0, 1).empty());
  EXPECT_TRUE(disk.lookupCache(1, 1).empty());
  // A request longer than the bound keeps its last sectors.
  ASSERT_EQ(disk.readSectorsCached(buffer, 30, 8), KVR_DiskResult_Ok);
  EXPECT_EQ(disk.getCachedSectorCount(), 4u);
  EXPECT_FALSE(disk.lookupCache(34, 4).empty());
  disk.setCacheCapacity(1);
  EXPECT_EQ(disk.getCachedSectorCount(), 1u);
  // The skip rule holds within the bound.
  std::vector<uint8_t> data = pattern(1, 3);
  disk.resetCounters();
  ASSERT_EQ(disk.writeSectorsCached(data.data(), 50, 1), KVR_DiskResult_Ok);
  ASSERT_EQ(disk.writeSectorsCached(data.data(), 50, 1), KVR_DiskResult_Ok);
  EXPECT_EQ(disk.writeCalls, 1u);
  auto stats = disk.getCacheStatistics();
  EXPECT_EQ(stats.writesSkipped, 1u);
  EXPECT_EQ(stats.readHits, 1u);
}

using Placement = KVR_IoDiskInterface::CachePlacement;

TEST(KVR_IoDiskInterface, StreamedDataNeverPushesOutTheSectorsInUse) {
  RamSectorDevice disk(8192);
  disk.setCacheCapacity(8);
  uint8_t buffer[4 * 512];
  for (uint32_t s = 0; s < 4; ++s) ASSERT_EQ(disk.readSectorsCached(buffer, s, 1), KVR_DiskResult_Ok);
  // Short streams take the free room as the oldest sectors, long ones add
  // nothing, and neither pushes anything out.
  const std::vector<uint8_t> data = pattern(KVR_IoDiskInterface::StreamBypassSectors, 3);
  for (uint32_t i = 0; i < 40; ++i) {
    const uint32_t count = i % 2 ? 3 : KVR_IoDiskInterface::StreamBypassSectors;
    ASSERT_EQ(disk.writeSectorsCached(data.data(), 100 + i * 100, count, Placement::Stream), KVR_DiskResult_Ok);
  }
  EXPECT_EQ(disk.getCachedSectorCount(), 8u);
  EXPECT_EQ(disk.lookupCache(200, 3), std::vector<uint8_t>(data.begin(), data.begin() + 3 * 512));
  EXPECT_FALSE(disk.lookupCache(400, 1).empty());
  EXPECT_TRUE(disk.lookupCache(401, 1).empty());
  EXPECT_TRUE(disk.lookupCache(100, 1).empty());
  disk.resetCounters();
  ASSERT_EQ(disk.readSectorsCached(buffer, 0, 4), KVR_DiskResult_Ok);
  EXPECT_EQ(disk.readCalls, 0u);
  // Sectors read later push the streamed ones out first.
  for (uint32_t s = 10; s < 14; ++s) ASSERT_EQ(disk.readSectorsCached(buffer, s, 1), KVR_DiskResult_Ok);
  EXPECT_TRUE(disk.lookupCache(200, 3).empty());
  EXPECT_FALSE(disk.lookupCache(0, 4).empty());
}

TEST(KVR_IoDiskInterface, StreamedDataKeepsTheCachedCopiesOfItsRangeRight) {
  RamSectorDevice disk(256);
  uint8_t buffer[512];
  ASSERT_EQ(disk.readSectorsCached(buffer, 10, 1), KVR_DiskResult_Ok);
  ASSERT_EQ(disk.readSectorsCached(buffer, 99, 1), KVR_DiskResult_Ok);
  const std::vector<uint8_t> data = pattern(100, 7);
  ASSERT_EQ(disk.writeSectorsCached(data.data(), 0, 100, Placement::Stream), KVR_DiskResult_Ok);
  EXPECT_EQ(disk.getCachedSectorCount(), 2u);  // a long stream adds nothing
  EXPECT_EQ(disk.lookupCache(10, 1), std::vector<uint8_t>(data.begin() + 10 * 512, data.begin() + 11 * 512));
  EXPECT_EQ(disk.lookupCache(99, 1), std::vector<uint8_t>(data.end() - 512, data.end()));
  // A bound below the stream's length still updates every copy.
  disk.setCacheCapacity(2);
  const std::vector<uint8_t> again = pattern(100, 8);
  ASSERT_EQ(disk.writeSectorsCached(again.data(), 0, 40, Placement::Stream), KVR_DiskResult_Ok);
  EXPECT_EQ(disk.lookupCache(10, 1), std::vector<uint8_t>(again.begin() + 10 * 512, again.begin() + 11 * 512));
  EXPECT_EQ(std::vector<uint8_t>(disk.sector(10), disk.sector(11)), disk.lookupCache(10, 1));
}

// The cache against a plain model of a bounded least-recently-used map, over
// a long fixed series of random transfers, bounds and faults.
TEST(KVR_IoDiskInterface, CacheBehavesLikeABoundedLeastRecentlyUsedMap) {
  struct Model {
    uint32_t capacity = KVR_IoDiskInterface::DefaultCacheCapacity;
    std::list<uint32_t> ages;  // front: most recent
    std::map<uint32_t, std::vector<uint8_t>> bytes;
    bool holdsAll(uint32_t s, uint32_t n) const {
      for (uint32_t i = 0; i < n; ++i) {
        if (!bytes.count(s + i)) return false;
      }
      return true;
    }
    void touch(uint32_t s) {
      ages.remove(s);
      ages.push_front(s);
    }
    void drop(uint32_t s) {
      ages.remove(s);
      bytes.erase(s);
    }
    void trim() {
      while (bytes.size() > capacity) drop(ages.back());
    }
    void put(const uint8_t* in, uint32_t s, uint32_t n, Placement placement) {
      const bool stream = placement == Placement::Stream;
      for (uint32_t i = 0; i < n; ++i) {
        std::vector<uint8_t> sector(in + i * 512, in + (i + 1) * 512);
        if (bytes.count(s + i)) {
          bytes[s + i] = sector;
          if (!stream) touch(s + i);
        } else if (!stream && capacity > 0) {
          if (bytes.size() >= capacity) drop(ages.back());
          bytes[s + i] = sector;
          ages.push_front(s + i);
        } else if (stream && n < KVR_IoDiskInterface::StreamBypassSectors && bytes.size() < capacity) {
          bytes[s + i] = sector;
          ages.push_back(s + i);
        }
      }
    }
  } model;

  RamSectorDevice disk(600);
  std::mt19937 random(2024);
  auto pick = [&](uint32_t below) { return uint32_t(random() % below); };
  std::vector<uint8_t> buffer(80 * 512);
  for (int step = 0; step < 6000; ++step) {
    SCOPED_TRACE(step);
    const uint32_t kind = pick(100);
    const uint32_t count = kind % 10 == 0 ? 1 + pick(80) : 1 + pick(4);
    const uint32_t sector = pick(600 - count);
    if (kind < 40) {
      const bool hit = model.holdsAll(sector, count);
      const uint64_t calls = disk.readCalls;
      ASSERT_EQ(disk.readSectorsCached(buffer.data(), sector, count), KVR_DiskResult_Ok);
      ASSERT_EQ(disk.readCalls - calls, hit ? 0u : 1u);
      if (hit) {
        for (uint32_t i = 0; i < count; ++i) model.touch(sector + i);
      } else {
        model.put(buffer.data(), sector, count, Placement::Keep);
        model.trim();
      }
    } else if (kind < 90) {
      for (uint8_t& b : buffer) b = uint8_t(pick(3));  // often the same bytes again
      const Placement placement = kind < 65 ? Placement::Keep : Placement::Stream;
      if (model.holdsAll(sector, count)) {
        for (uint32_t i = 0; i < count; ++i) model.touch(sector + i);
      }
      const bool fails = pick(20) == 0;
      if (fails) disk.failingWrites.insert(sector + count - 1);
      ASSERT_EQ(disk.writeSectorsCached(buffer.data(), sector, count, placement),
                fails ? KVR_DiskResult_Error : KVR_DiskResult_Ok);
      disk.failingWrites.clear();
      if (fails) {
        for (uint32_t i = 0; i < count; ++i) model.drop(sector + i);
      } else {
        model.put(buffer.data(), sector, count, placement);
      }
    } else if (kind < 98) {
      model.capacity = kind < 94 ? 1 + pick(64) : KVR_IoDiskInterface::DefaultCacheCapacity;
      disk.setCacheCapacity(model.capacity);
      model.trim();
    } else {
      disk.clearCache();
      model.ages.clear();
      model.bytes.clear();
    }
    ASSERT_EQ(disk.getCachedSectorCount(), model.bytes.size());
    const uint32_t probe = pick(600);
    const std::vector<uint8_t> cached = disk.lookupCache(probe, 1);
    ASSERT_EQ(cached, model.bytes.count(probe) ? model.bytes[probe] : std::vector<uint8_t>());
    if (!cached.empty()) {
      model.touch(probe);
      ASSERT_EQ(cached, std::vector<uint8_t>(disk.sector(probe), disk.sector(probe + 1)));
    }
  }
}

TEST(KVR_IoDiskInterface, MediumChangeEmptiesTheCache) {
  RamSectorDevice disk(16);
  uint8_t buffer[512];
  const uint8_t drive = uint8_t(disk.getDriveNumber());
  auto refill = [&] {
    ASSERT_EQ(KVR_DiskRead(drive, buffer, 3, 1), KVR_DiskResult_Ok);
    ASSERT_EQ(disk.getCachedSectorCount(), 1u);
  };
  refill();
  EXPECT_EQ(KVR_DiskStatus(drive), 0);
  EXPECT_EQ(disk.getCachedSectorCount(), 1u);  // a ready medium keeps it
  disk.statusFlags = KVR_DiskStatus_NoMedium;
  EXPECT_EQ(KVR_DiskStatus(drive), KVR_DiskStatus_NoMedium);
  EXPECT_EQ(disk.getCachedSectorCount(), 0u);
  disk.statusFlags = 0;
  refill();
  disk.statusFlags = KVR_DiskStatus_NotInitialised;
  EXPECT_EQ(KVR_DiskStatus(drive), KVR_DiskStatus_NotInitialised);
  EXPECT_EQ(disk.getCachedSectorCount(), 0u);
  disk.statusFlags = 0;
  refill();
  EXPECT_EQ(KVR_DiskInitialize(drive), 0);
  EXPECT_EQ(disk.getCachedSectorCount(), 0u);
}

TEST(KVR_DiskIo, SectorCallsWithoutADeviceOrWithBadRequests) {
  uint8_t buffer[512];
  const uint8_t none = 200;
  EXPECT_EQ(KVR_DiskStatus(none), 3);
  EXPECT_EQ(KVR_DiskInitialize(none), 3);
  EXPECT_EQ(KVR_DiskIoctl(none, KVR_DiskCommand_Sync, nullptr), KVR_DiskResult_NotReady);
  EXPECT_EQ(KVR_DiskRead(none, buffer, 0, 1), KVR_DiskResult_NotReady);
  EXPECT_EQ(KVR_DiskWrite(none, buffer, 0, 1), KVR_DiskResult_NotReady);
  EXPECT_EQ(KVR_DiskRead(none, buffer, 0, 0), KVR_DiskResult_InvalidParameter);
  EXPECT_EQ(KVR_DiskWrite(none, buffer, 0, 0), KVR_DiskResult_InvalidParameter);

  RamSectorDevice disk(4);
  const uint8_t drive = uint8_t(disk.getDriveNumber());
  EXPECT_EQ(KVR_DiskRead(drive, buffer, 0xFFFFFFFF, 2), KVR_DiskResult_InvalidParameter);
  EXPECT_EQ(KVR_DiskRead(drive, nullptr, 0, 1), KVR_DiskResult_InvalidParameter);
  EXPECT_EQ(KVR_DiskRead(drive, buffer, 4, 1), KVR_DiskResult_InvalidParameter);  // the device's own refusal
  uint32_t count = 0;
  EXPECT_EQ(KVR_DiskIoctl(drive, KVR_DiskCommand_SectorCount, &count), KVR_DiskResult_Ok);
  EXPECT_EQ(count, 4u);
}

TEST(KVR_DiskIo, FatTimeStampPacksTheLocalTime) {
  EXPECT_EQ(KVR_FatTimeOf(2026, 12, 20, 1, 4, 18), 0x5D940889u);
  EXPECT_EQ(KVR_FatTimeOf(1980, 1, 1, 0, 0, 1), 0x00210000u);
  EXPECT_EQ(KVR_FatTimeOf(1970, 6, 1, 12, 0, 0), KVR_FatTimeOf(1980, 1, 1, 0, 0, 0));
  EXPECT_EQ(KVR_FatTimeOf(2200, 1, 1, 0, 0, 0), KVR_FatTimeOf(2107, 12, 31, 23, 59, 58));
}

}  // namespace

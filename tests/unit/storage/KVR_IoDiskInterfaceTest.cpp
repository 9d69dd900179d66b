#include <gtest/gtest.h>

#include <memory>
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

#pragma once

#include <chrono>
#include <cstdint>
#include <cstring>
#include <set>
#include <thread>
#include <vector>

#include "kavrone/storage/KVR_IoDiskInterface.h"

// Base of the sector devices of the tests: registered like any device
// storage, with a medium state, injected faults, latency and call counters.
// Subclasses hold the sectors (rawRead/rawWrite of one sector, false on failure;
// rawReadRun/rawWriteRun of several when they can move them at once).
class FakeSectorDevice : public KVR_IoDiskInterface {
 public:
  explicit FakeSectorDevice(uint32_t sectors) : m_sectors(sectors) {}

  // Medium state: the flags status() reports. initialize() clears "not
  // initialised" unless initialisation is set to fail.
  KVR_DiskStatusFlags statusFlags = 0;
  bool initializeFails = false;
  uint32_t eraseBlock = 1;
  bool sectorCountFails = false;
  bool syncFails = false;

  // Faults: a read or write whose range holds one of these sectors fails
  // there; a write moves the sectors before it first, like a transfer cut
  // off halfway.
  std::set<uint32_t> failingReads;
  std::set<uint32_t> failingWrites;
  // Delay of every transfer, and of every sector it moves.
  std::chrono::microseconds latencyPerCall{0};
  std::chrono::microseconds latencyPerSector{0};

  // Counters.
  uint64_t readCalls = 0;
  uint64_t writeCalls = 0;
  uint64_t sectorsRead = 0;
  uint64_t sectorsWritten = 0;
  uint64_t syncCalls = 0;
  uint64_t initializeCalls = 0;
  bool recordWrites = false;
  std::vector<uint32_t> writtenSectors;  // with recordWrites: every sector written, in order

  uint32_t sectorCount() const { return m_sectors; }
  void resetCounters() {
    readCalls = writeCalls = sectorsRead = sectorsWritten = syncCalls = initializeCalls = 0;
    writtenSectors.clear();
  }

  KVR_DiskStatusFlags status() override { return statusFlags; }

  KVR_DiskStatusFlags initialize() override {
    ++initializeCalls;
    if (!initializeFails && !(statusFlags & KVR_DiskStatus_NoMedium)) statusFlags &= ~KVR_DiskStatus_NotInitialised;
    return statusFlags;
  }

  KVR_DiskResult ioctl(uint8_t command, void* buffer) override {
    switch (command) {
      case KVR_DiskCommand_Sync:
        ++syncCalls;
        return syncFails ? KVR_DiskResult_Error : KVR_DiskResult_Ok;
      case KVR_DiskCommand_SectorCount:
        if (sectorCountFails) return KVR_DiskResult_Error;
        *static_cast<uint32_t*>(buffer) = m_sectors;
        return KVR_DiskResult_Ok;
      case KVR_DiskCommand_EraseBlockSize:
        *static_cast<uint32_t*>(buffer) = eraseBlock;
        return KVR_DiskResult_Ok;
      default:
        return KVR_DiskResult_InvalidParameter;
    }
  }

  uint32_t getSectorSize() override { return SectorBytes; }

  KVR_DiskResult readSectors(uint8_t* buffer, uint32_t sector, uint32_t count) override {
    ++readCalls;
    delay(count);
    if (KVR_DiskResult refused = check(sector, count)) return refused;
    const uint32_t good = beforeFault(failingReads, sector, count);
    if (good > 0 && !rawReadRun(sector, good, buffer)) return KVR_DiskResult_Error;
    sectorsRead += good;
    return good == count ? KVR_DiskResult_Ok : KVR_DiskResult_Error;
  }

  KVR_DiskResult writeSectors(const uint8_t* buffer, uint32_t sector, uint32_t count) override {
    ++writeCalls;
    delay(count);
    if (KVR_DiskResult refused = check(sector, count)) return refused;
    if (statusFlags & KVR_DiskStatus_WriteProtected) return KVR_DiskResult_WriteProtected;
    const uint32_t good = beforeFault(failingWrites, sector, count);
    if (good > 0 && !rawWriteRun(sector, good, buffer)) return KVR_DiskResult_Error;
    sectorsWritten += good;
    for (uint32_t i = 0; recordWrites && i < good; ++i) writtenSectors.push_back(sector + i);
    return good == count ? KVR_DiskResult_Ok : KVR_DiskResult_Error;
  }

 protected:
  virtual bool rawRead(uint32_t sector, uint8_t* out) = 0;
  virtual bool rawWrite(uint32_t sector, const uint8_t* in) = 0;
  // count consecutive sectors; one at a time unless a subclass moves them at once.
  virtual bool rawReadRun(uint32_t sector, uint32_t count, uint8_t* out) {
    for (uint32_t i = 0; i < count; ++i) {
      if (!rawRead(sector + i, out + size_t(i) * SectorBytes)) return false;
    }
    return true;
  }
  virtual bool rawWriteRun(uint32_t sector, uint32_t count, const uint8_t* in) {
    for (uint32_t i = 0; i < count; ++i) {
      if (!rawWrite(sector + i, in + size_t(i) * SectorBytes)) return false;
    }
    return true;
  }

 private:
  KVR_DiskResult check(uint32_t sector, uint32_t count) const {
    if (statusFlags & (KVR_DiskStatus_NotInitialised | KVR_DiskStatus_NoMedium)) return KVR_DiskResult_NotReady;
    if (uint64_t(sector) + count > m_sectors) return KVR_DiskResult_InvalidParameter;
    return KVR_DiskResult_Ok;
  }
  // The sectors of the range before its first faulty one.
  static uint32_t beforeFault(const std::set<uint32_t>& faults, uint32_t sector, uint32_t count) {
    auto it = faults.lower_bound(sector);
    return it != faults.end() && *it - sector < count ? *it - sector : count;
  }
  // Short delays spin: a sleep would last far longer than asked.
  void delay(uint32_t count) const {
    auto total = latencyPerCall + latencyPerSector * count;
    if (total.count() <= 0) return;
    if (total >= std::chrono::milliseconds(1)) {
      std::this_thread::sleep_for(total);
      return;
    }
    auto until = std::chrono::steady_clock::now() + total;
    while (std::chrono::steady_clock::now() < until) {
    }
  }

  uint32_t m_sectors;
};

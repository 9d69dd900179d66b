/*
 * Runs four threads, each of which formats, mounts and fills volumes on RAM devices of its own, so
 * that only the module's global state is shared between them. Failures are counted in one atomic,
 * which the main thread checks after joining.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "storage/fat/KVR_Fat.h"
#include "support/FatTestVolume.h"
#include "support/RamSectorDevice.h"

namespace {

// One thread per volume is the rule; the drive registry, the volume table
// and the mount counter are shared by all of them.
TEST(KVR_FatConcurrencyTest, VolumesOfDifferentThreadsDoNotDisturbEachOther) {
  std::atomic<int> failures{0};
  auto work = [&failures](int seed) {
    for (int round = 0; round < 4; ++round) {
      RamSectorDevice disk(2048);
      FatTestVolume fat(disk);
      if (fat.format(KVR_FatFormat_Fat | KVR_FatFormat_NoTable) != KVR_FatResult_Ok || fat.mount() != 0) {
        ++failures;
        continue;
      }
      for (int i = 0; i < 12; ++i) {
        const std::string name = "/file " + std::to_string(seed) + "-" + std::to_string(i) + ".txt";
        // Lengths and fill letters differ by thread, so bytes from another volume would show. Seed
        // 2 with i 3 gives 302 times 'c', seed 0 with i 0 an empty file.
        const std::string data(size_t(100 * i + seed), char('a' + seed));
        std::string back;
        if (fat.writeFile(name, data) != KVR_FatResult_Ok || fat.readFile(name, back) != KVR_FatResult_Ok ||
            back != data) {
          ++failures;
        }
      }
      if (fat.names("/").size() != 12) ++failures;
    }
  };
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) threads.emplace_back(work, t);
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
}

}  // namespace

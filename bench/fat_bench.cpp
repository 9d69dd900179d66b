// Writing a 256 MiB file through the FAT module into an image file, next to
// mcopy (run as a process) writing the same bytes into a copy of the same
// freshly formatted image. The two alternate, each pair starting with the
// other one, and the median of the pairs' speed ratios is printed with the
// heap allocations and sector transfers of the module's write per MiB.
//
// KVR_FAT_BENCH_LATENCY_US sets the latency of every sector transfer of the
// module's image device (default 10 us); KVR_FAT_BENCH_RUNS the number of
// pairs (default 5).

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <new>
#include <string>
#include <vector>

#include "../tests/support/FatTestVolume.h"
#include "../tests/support/FileSectorDevice.h"
#include "AllocationCounter.h"
#include "storage/fat/KVR_Fat.h"

namespace {

constexpr uint32_t FileMiB = 256;
constexpr uint32_t ImageSectors = 320u * 2048;  // 320 MiB
constexpr uint32_t Chunk = 64 * 1024;

struct Summary {
  bool done = false;
  double ratio = 0, oursMiBs = 0, theirsMiBs = 0, allocationsPerMiB = 0;
  int runs = 0;
};
Summary summary;

std::string workDir() {
  static std::string dir = [] {
    char pattern[] = "/tmp/kvr-fat-bench-XXXXXX";
    return std::string(mkdtemp(pattern) ? pattern : "/tmp");
  }();
  return dir;
}

const std::vector<char>& pattern() {
  static std::vector<char> bytes = [] {
    std::vector<char> b(Chunk);
    uint32_t x = 12345;
    for (char& c : b) {
      x = x * 1103515245 + 12345;
      c = char(x >> 16);
    }
    return b;
  }();
  return bytes;
}

long envNumber(const char* name, long fallback) {
  const char* text = getenv(name);
  return text ? atol(text) : fallback;
}

std::chrono::microseconds latency() {
  return std::chrono::microseconds(envNumber("KVR_FAT_BENCH_LATENCY_US", 10));
}

double seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  size_t n = values.size();
  return n == 0 ? 0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// A formatted image (FAT32 in a partition at sector 63), the start of every run.
std::string formattedImage() {
  const std::string path = workDir() + "/formatted.img";
  if (access(path.c_str(), F_OK) != 0) {
    FileSectorDevice disk(path, ImageSectors);
    FatTestVolume fat(disk);
    fat.format(KVR_FatFormat_Fat32);
  }
  return path;
}

bool freshImage(const std::string& image) {
  unlink(image.c_str());
  return std::system(("cp --sparse=always " + formattedImage() + " " + image).c_str()) == 0;
}

struct OurRun {
  bool ok = false;
  double writeMiBs = 0, readMiBs = 0;
  double allocationsPerMiB = 0, writeCallsPerMiB = 0, readCallsPerMiB = 0;
};

OurRun writeOurs(const std::string& image) {
  OurRun run;
  if (!freshImage(image)) return run;
  FileSectorDevice disk(image);
  disk.latencyPerCall = latency();
  FatTestVolume fat(disk);
  if (fat.mount() != KVR_FatResult_Ok) return run;
  disk.resetCounters();
  const uint64_t allocationsBefore = benchalloc::total();
  auto start = std::chrono::steady_clock::now();
  KVR_FatFile file;
  if (KVR_Fat_Open(&file, fat.path("/big.bin").c_str(), KVR_FatMode_Write | KVR_FatMode_CreateAlways) !=
      KVR_FatResult_Ok) {
    return run;
  }
  for (uint32_t done = 0; done < FileMiB * 1024 * 1024; done += Chunk) {
    uint32_t written = 0;
    if (KVR_Fat_Write(&file, pattern().data(), Chunk, &written) != KVR_FatResult_Ok || written != Chunk) return run;
  }
  if (KVR_Fat_Close(&file) != KVR_FatResult_Ok) return run;
  run.writeMiBs = FileMiB / seconds(start);
  run.allocationsPerMiB = double(benchalloc::total() - allocationsBefore) / FileMiB;
  run.writeCallsPerMiB = double(disk.readCalls + disk.writeCalls) / FileMiB;

  disk.resetCounters();
  std::vector<char> buffer(Chunk);
  start = std::chrono::steady_clock::now();
  if (KVR_Fat_Open(&file, fat.path("/big.bin").c_str(), KVR_FatMode_Read) != KVR_FatResult_Ok) return run;
  for (uint32_t read = Chunk; read == Chunk;) KVR_Fat_Read(&file, buffer.data(), Chunk, &read);
  KVR_Fat_Close(&file);
  run.readMiBs = FileMiB / seconds(start);
  run.readCallsPerMiB = double(disk.readCalls + disk.writeCalls) / FileMiB;
  run.ok = true;
  return run;
}

// mcopy's speed, 0 when it failed.
double writeTheirs(const std::string& image, const std::string& source) {
  if (!freshImage(image)) return 0;
  auto start = std::chrono::steady_clock::now();
  int rc = std::system(("MTOOLS_SKIP_CHECK=1 mcopy -i " + image + "@@32256 " + source + " ::/big.bin").c_str());
  return rc == 0 ? FileMiB / seconds(start) : 0;
}

void BM_FatWriteVsMcopy(benchmark::State& state) {
  if (std::system("command -v mcopy >/dev/null 2>&1") != 0) {
    state.SkipWithError("mcopy is not installed (mtools)");
    return;
  }
  const std::string source = workDir() + "/source.bin";
  {
    std::ofstream out(source, std::ios::binary);
    for (uint32_t done = 0; done < FileMiB * 1024 * 1024; done += Chunk) out.write(pattern().data(), Chunk);
  }
  const int runs = int(std::max(1L, envNumber("KVR_FAT_BENCH_RUNS", 5)));
  for (auto _ : state) {
    std::vector<double> ratios, oursMiBs, theirsMiBs, allocs, writeCalls, readMiBs, readCalls;
    for (int i = 0; i < runs; ++i) {
      OurRun ours;
      double theirs = 0;
      if (i % 2 == 0) {
        ours = writeOurs(workDir() + "/ours.img");
        theirs = writeTheirs(workDir() + "/theirs.img", source);
      } else {
        theirs = writeTheirs(workDir() + "/theirs.img", source);
        ours = writeOurs(workDir() + "/ours.img");
      }
      if (!ours.ok || theirs == 0) {
        state.SkipWithError(ours.ok ? "mcopy failed" : "the module's write failed");
        return;
      }
      ratios.push_back(ours.writeMiBs / theirs);
      oursMiBs.push_back(ours.writeMiBs);
      theirsMiBs.push_back(theirs);
      allocs.push_back(ours.allocationsPerMiB);
      writeCalls.push_back(ours.writeCallsPerMiB);
      readMiBs.push_back(ours.readMiBs);
      readCalls.push_back(ours.readCallsPerMiB);
    }
    summary = Summary{true, median(ratios), median(oursMiBs), median(theirsMiBs), median(allocs), runs};
    state.counters["ratio_median"] = summary.ratio;
    state.counters["write_MiB/s"] = summary.oursMiBs;
    state.counters["mcopy_MiB/s"] = summary.theirsMiBs;
    state.counters["allocs/MiB"] = summary.allocationsPerMiB;
    state.counters["write_calls/MiB"] = median(writeCalls);
    state.counters["read_MiB/s"] = median(readMiBs);
    state.counters["read_calls/MiB"] = median(readCalls);
    state.counters["latency_us"] = double(latency().count());
  }
}

BENCHMARK(BM_FatWriteVsMcopy)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (summary.done) {
    std::printf(
        "FAT module / mcopy, write speed, median of %d alternating pairs: %.2f (%.1f vs %.1f MiB/s, %lld us per "
        "sector transfer for ours); %.2f heap allocations per MiB written\n",
        summary.runs, summary.ratio, summary.oursMiBs, summary.theirsMiBs, static_cast<long long>(latency().count()),
        summary.allocationsPerMiB);
  }
  std::system(("rm -rf " + workDir()).c_str());
  return 0;
}

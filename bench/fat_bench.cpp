// Writing and reading a 256 MiB file through the FAT module over an image
// file whose every sector transfer takes an injected latency, next to mcopy
// writing the same file into the same freshly formatted image.
//
// KVR_FAT_BENCH_LATENCY_US sets the latency per transfer (default 10 us).

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "../tests/support/FatTestVolume.h"
#include "../tests/support/FileSectorDevice.h"
#include "storage/fat/KVR_Fat.h"

namespace {

constexpr uint32_t FileMiB = 256;
constexpr uint32_t ImageSectors = 320u * 2048;  // 320 MiB
constexpr uint32_t Chunk = 64 * 1024;

struct Run {
  double writeMiBs = 0;
  bool done = false;
};
Run ours, theirs;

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

long rssKiB() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return 0;
}

std::chrono::microseconds latency() {
  const char* text = getenv("KVR_FAT_BENCH_LATENCY_US");
  return std::chrono::microseconds(text ? atol(text) : 10);
}

double seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// A formatted image (FAT32 in a partition at sector 63), kept for mcopy.
std::string formattedImage() {
  const std::string path = workDir() + "/formatted.img";
  if (access(path.c_str(), F_OK) != 0) {
    FileSectorDevice disk(path, ImageSectors);
    FatTestVolume fat(disk);
    fat.format(KVR_FatFormat_Fat32);
  }
  return path;
}

void BM_FatWriteRead(benchmark::State& state) {
  const std::string image = workDir() + "/ours.img";
  for (auto _ : state) {
    unlink(image.c_str());
    if (std::system(("cp --sparse=always " + formattedImage() + " " + image).c_str()) != 0) {
      state.SkipWithError("cannot copy the image");
      return;
    }
    FileSectorDevice disk(image);
    disk.latencyPerCall = latency();
    FatTestVolume fat(disk);
    if (fat.mount() != KVR_FatResult_Ok) {
      state.SkipWithError("cannot mount the image");
      return;
    }
    disk.resetCounters();
    KVR_FatFile file;
    KVR_Fat_Open(&file, fat.path("/big.bin").c_str(), KVR_FatMode_Write | KVR_FatMode_CreateAlways);
    auto start = std::chrono::steady_clock::now();
    for (uint32_t done = 0; done < FileMiB * 1024 * 1024; done += Chunk) {
      uint32_t written = 0;
      if (KVR_Fat_Write(&file, pattern().data(), Chunk, &written) != KVR_FatResult_Ok || written != Chunk) {
        state.SkipWithError("write failed");
        return;
      }
    }
    KVR_Fat_Close(&file);
    const double writeSeconds = seconds(start);
    const uint64_t writeCalls = disk.readCalls + disk.writeCalls;
    const auto stats = disk.getCacheStatistics();
    const double cacheKiB = double(disk.getCachedSectorCount()) * 512 / 1024;
    const long rss = rssKiB();

    disk.resetCounters();
    KVR_Fat_Open(&file, fat.path("/big.bin").c_str(), KVR_FatMode_Read);
    std::vector<char> buffer(Chunk);
    start = std::chrono::steady_clock::now();
    for (uint32_t read = Chunk; read == Chunk;) KVR_Fat_Read(&file, buffer.data(), Chunk, &read);
    KVR_Fat_Close(&file);
    const double readSeconds = seconds(start);

    ours = Run{FileMiB / writeSeconds, true};
    state.counters["write_MiB/s"] = FileMiB / writeSeconds;
    state.counters["read_MiB/s"] = FileMiB / readSeconds;
    state.counters["write_calls/MiB"] = double(writeCalls) / FileMiB;
    state.counters["read_calls/MiB"] = double(disk.readCalls + disk.writeCalls) / FileMiB;
    state.counters["cache_hit_%"] =
        stats.readRequests ? 100.0 * double(stats.readHits) / double(stats.readRequests) : 0.0;
    state.counters["cache_KiB"] = cacheKiB;
    state.counters["rss_MiB"] = double(rss) / 1024;
    state.counters["latency_us"] = double(latency().count());
  }
}

void BM_McopyWrite(benchmark::State& state) {
  if (std::system("command -v mcopy >/dev/null 2>&1") != 0) {
    state.SkipWithError("mcopy is not installed (mtools)");
    return;
  }
  const std::string source = workDir() + "/source.bin";
  const std::string image = workDir() + "/theirs.img";
  {
    std::ofstream out(source, std::ios::binary);
    for (uint32_t done = 0; done < FileMiB * 1024 * 1024; done += Chunk) out.write(pattern().data(), Chunk);
  }
  for (auto _ : state) {
    unlink(image.c_str());
    if (std::system(("cp --sparse=always " + formattedImage() + " " + image).c_str()) != 0) {
      state.SkipWithError("cannot copy the image");
      return;
    }
    auto start = std::chrono::steady_clock::now();
    int rc = std::system(("MTOOLS_SKIP_CHECK=1 mcopy -i " + image + "@@32256 " + source + " ::/big.bin").c_str());
    const double writeSeconds = seconds(start);
    if (rc != 0) {
      state.SkipWithError("mcopy failed");
      return;
    }
    theirs = Run{FileMiB / writeSeconds, true};
    state.counters["write_MiB/s"] = FileMiB / writeSeconds;
  }
}

BENCHMARK(BM_FatWriteRead)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_McopyWrite)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (ours.done && theirs.done) {
    std::printf("FAT module / mcopy, write speed: %.2f (%.1f vs %.1f MiB/s, %lld us per sector transfer for ours)\n",
                ours.writeMiBs / theirs.writeMiBs, ours.writeMiBs, theirs.writeMiBs,
                static_cast<long long>(latency().count()));
  }
  std::system(("rm -rf " + workDir()).c_str());
  return 0;
}

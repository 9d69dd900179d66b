// Writing and reading a 48 MiB file on a FAT32 image, next to mtools doing
// the same in the same run:
// - the file manager (KVR_ZelFatFsFileManagerInterface, what a host calls):
//   writeFile from a file stream, as a host hands over a file on disk, and
//   readFile into the vector of the last read (a host reading files again
//   and again keeps it), and into a new vector, whose 48 MiB of new memory
//   the kernel hands over at its first touch (4 KiB pages cost about as much
//   as mtype's whole read; the file manager asks for huge pages);
// - the FAT module alone beside it: KVR_Fat_Write and KVR_Fat_Read of 64 KiB
//   chunks;
// - mcopy writing the same source file into a copy of the same freshly
//   formatted image, and mtype reading the written file back (to /dev/null).
// Every round runs the three writers (each on a fresh image) and readers,
// ours before theirs in even rounds and after them in odd ones; the median of
// the rounds' speed ratios is printed for each row, with the range seen, the
// heap allocations and sector transfers of ours per MiB. The volumes are
// mounted before the clock starts; the mtools runs include their start-up.
// What the file manager reads back is checked against the source.
//
// KVR_FAT_BENCH_LATENCY_US sets the latency of every sector transfer of our
// image device (default 10 us); KVR_FAT_BENCH_RUNS the number of rounds
// (default 7); KVR_FAT_BENCH_MIB the file size (default 48).

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "../tests/support/FatTestVolume.h"
#include "../tests/support/FileSectorDevice.h"
#include "AllocationCounter.h"
#include "BenchMachine.h"
#include "kavrone/storage/KVR_ZelFatFsFileManagerInterface.h"
#include "storage/fat/KVR_Fat.h"

namespace {

constexpr uint32_t ImageSectors = 320u * 2048;  // 320 MiB
constexpr uint32_t Chunk = 64 * 1024;

long envNumber(const char* name, long fallback) {
  const char* text = getenv(name);
  return text ? atol(text) : fallback;
}

uint32_t fileMiB() {
  return uint32_t(std::clamp(envNumber("KVR_FAT_BENCH_MIB", 48), 1L, 256L));
}
uint32_t fileBytes() {
  return fileMiB() * 1024 * 1024;
}

std::chrono::microseconds latency() {
  return std::chrono::microseconds(envNumber("KVR_FAT_BENCH_LATENCY_US", 10));
}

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

double seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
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

// One timed transfer of ours: speed, heap allocations and sector transfers
// per MiB; speed 0 when it failed.
struct Measure {
  double MiBs = 0, allocationsPerMiB = 0, callsPerMiB = 0;
};

template <typename Work>
Measure measure(FileSectorDevice& disk, Work work) {
  disk.resetCounters();
  const uint64_t allocationsBefore = benchalloc::total();
  const auto start = std::chrono::steady_clock::now();
  if (!work()) return {};
  Measure m;
  m.MiBs = fileMiB() / seconds(start);
  m.allocationsPerMiB = double(benchalloc::total() - allocationsBefore) / fileMiB();
  m.callsPerMiB = double(disk.readCalls + disk.writeCalls) / fileMiB();
  return m;
}

struct Pair {
  Measure write, read, readNew;
};

Pair runModule(const std::string& image) {
  Pair run;
  if (!freshImage(image)) return run;
  FileSectorDevice disk(image);
  disk.latencyPerCall = latency();
  FatTestVolume fat(disk);
  if (fat.mount() != KVR_FatResult_Ok) return run;
  KVR_FatFile file;
  run.write = measure(disk, [&] {
    if (KVR_Fat_Open(&file, fat.path("/big.bin").c_str(), KVR_FatMode_Write | KVR_FatMode_CreateAlways) !=
        KVR_FatResult_Ok) {
      return false;
    }
    for (uint32_t done = 0; done < fileBytes(); done += Chunk) {
      uint32_t written = 0;
      if (KVR_Fat_Write(&file, pattern().data(), Chunk, &written) != KVR_FatResult_Ok || written != Chunk) {
        return false;
      }
    }
    return KVR_Fat_Close(&file) == KVR_FatResult_Ok;
  });
  std::vector<char> buffer(Chunk);
  run.read = measure(disk, [&] {
    if (KVR_Fat_Open(&file, fat.path("/big.bin").c_str(), KVR_FatMode_Read) != KVR_FatResult_Ok) return false;
    uint32_t total = 0;
    for (uint32_t read = Chunk; read == Chunk; total += read) {
      if (KVR_Fat_Read(&file, buffer.data(), Chunk, &read) != KVR_FatResult_Ok) return false;
    }
    return KVR_Fat_Close(&file) == KVR_FatResult_Ok && total == fileBytes();
  });
  return run;
}

bool sameAsSource(const std::vector<unsigned char>& data) {
  if (data.size() != fileBytes()) return false;
  for (uint32_t at = 0; at < fileBytes(); at += Chunk) {
    if (std::memcmp(data.data() + at, pattern().data(), Chunk) != 0) return false;
  }
  return true;
}

Pair runFileManager(const std::string& image, const std::string& source) {
  Pair run;
  if (!freshImage(image)) return run;
  // The file manager owns its sector device.
  auto* disk = new FileSectorDevice(image);
  disk->latencyPerCall = latency();
  KVR_ZelFatFsFileManagerInterface files(nullptr, disk, KVR_FileManagerInterface::Type_FatFs);
  if (!files.mount()) return run;
  run.write = measure(*disk, [&] {
    std::ifstream in(source, std::ios::binary);
    return in && files.writeFile("/big.bin", in, fileBytes());
  });
  static std::vector<unsigned char> kept(fileBytes(), 1);
  run.read = measure(*disk, [&] { return files.readFile("/big.bin", kept, false); });
  if (!sameAsSource(kept)) run.read = {};
  std::vector<unsigned char> data;
  run.readNew = measure(*disk, [&] { return files.readFile("/big.bin", data, false); });
  if (!sameAsSource(data)) run.readNew = {};
  return run;
}

// mcopy's and mtype's speeds, 0 when they failed.
Pair runMtools(const std::string& image, const std::string& source) {
  Pair run;
  if (!freshImage(image)) return run;
  const std::string volume = "MTOOLS_SKIP_CHECK=1 ", at = " -i " + image + "@@32256 ";
  auto start = std::chrono::steady_clock::now();
  if (std::system((volume + "mcopy" + at + source + " ::/big.bin").c_str()) != 0) return run;
  run.write.MiBs = fileMiB() / seconds(start);
  start = std::chrono::steady_clock::now();
  if (std::system((volume + "mtype" + at + "::/big.bin >/dev/null").c_str()) != 0) return run;
  run.read.MiBs = fileMiB() / seconds(start);
  return run;
}

struct Row {
  explicit Row(const char* rowName) : name(rowName) {}
  const char* name;
  std::vector<double> ratios, ours, theirs, allocations, calls;
  void add(const Measure& m, double theirsMiBs) {
    ratios.push_back(m.MiBs / theirsMiBs);
    ours.push_back(m.MiBs);
    theirs.push_back(theirsMiBs);
    allocations.push_back(m.allocationsPerMiB);
    calls.push_back(m.callsPerMiB);
  }
};
std::vector<Row> rows;

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  size_t n = values.size();
  return n == 0 ? 0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void BM_FatVsMtools(benchmark::State& state) {
  if (std::system("command -v mcopy >/dev/null 2>&1 && command -v mtype >/dev/null 2>&1") != 0) {
    state.SkipWithError("mcopy or mtype is not installed (mtools)");
    return;
  }
  const std::string source = workDir() + "/source.bin";
  {
    std::ofstream out(source, std::ios::binary);
    for (uint32_t done = 0; done < fileBytes(); done += Chunk) out.write(pattern().data(), Chunk);
  }
  const int runs = int(std::max(1L, envNumber("KVR_FAT_BENCH_RUNS", 7)));
  for (auto _ : state) {
    rows = {Row("file manager writeFile / mcopy"), Row("file manager readFile / mtype"),
            Row("  into a new vector / mtype"), Row("FAT module write / mcopy"), Row("FAT module read / mtype")};
    for (int i = 0; i < runs; ++i) {
      Pair files, module, theirs;
      if (i % 2 == 1) theirs = runMtools(workDir() + "/theirs.img", source);
      files = runFileManager(workDir() + "/files.img", source);
      module = runModule(workDir() + "/module.img");
      if (i % 2 == 0) theirs = runMtools(workDir() + "/theirs.img", source);
      if (theirs.write.MiBs == 0 || theirs.read.MiBs == 0) {
        state.SkipWithError("mcopy or mtype failed");
        return;
      }
      if (files.write.MiBs == 0 || files.read.MiBs == 0 || files.readNew.MiBs == 0 || module.write.MiBs == 0 ||
          module.read.MiBs == 0) {
        state.SkipWithError("a write or read of ours failed, or read back other bytes");
        return;
      }
      rows[0].add(files.write, theirs.write.MiBs);
      rows[1].add(files.read, theirs.read.MiBs);
      rows[2].add(files.readNew, theirs.read.MiBs);
      rows[3].add(module.write, theirs.write.MiBs);
      rows[4].add(module.read, theirs.read.MiBs);
    }
    state.counters["fm_write_ratio"] = median(rows[0].ratios);
    state.counters["fm_read_ratio"] = median(rows[1].ratios);
    state.counters["fm_read_new_ratio"] = median(rows[2].ratios);
    state.counters["fat_write_ratio"] = median(rows[3].ratios);
    state.counters["fat_read_ratio"] = median(rows[4].ratios);
    state.counters["latency_us"] = double(latency().count());
  }
}

BENCHMARK(BM_FatVsMtools)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  const std::string machine = benchmachine::describe();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (!rows.empty() && !rows[0].ratios.empty()) {
    std::printf("Ran on %s; %u MiB file, %lld us per sector transfer of ours, median of %zu alternating rounds:\n",
                machine.c_str(), fileMiB(), static_cast<long long>(latency().count()), rows[0].ratios.size());
    for (const Row& row : rows) {
      std::printf("  %-31s %.2f (range %.2f-%.2f; %.1f vs %.1f MiB/s; %.2f allocations, %.1f sector transfers per MiB)\n",
                  row.name, median(row.ratios), *std::min_element(row.ratios.begin(), row.ratios.end()),
                  *std::max_element(row.ratios.begin(), row.ratios.end()), median(row.ours), median(row.theirs),
                  median(row.allocations), median(row.calls));
    }
  }
  std::system(("rm -rf " + workDir()).c_str());
  return 0;
}

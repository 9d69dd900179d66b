// The USB storage facets through the USB device simulator: a 1 MB file read
// by the device-served file manager (16,384 requests of 64 bytes) and sector
// reads (a header and a 512-byte bulk read each), with the device answering
// at once or 1 ms later.
#include <benchmark/benchmark.h>

#ifdef KAVRONE_BENCH_WITH_USB_SIM

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "kavrone/zel/usb/KVR_ZelUsbIoDiskInterface.h"
#include "sim/usb/SimFileStore.h"
#include "sim/usb/SimFileStoreModel.h"
#include "sim/usb/SimSectorDisk.h"

namespace {

constexpr size_t FileBytes = 1 << 20;
constexpr uint32_t SectorsPerRead = 64;

void BM_UsbFileRead1MB(benchmark::State& state) {
  const auto latencyMs = static_cast<uint32_t>(state.range(0));
  SimFileStoreRig rig;
  SimFileStore store;
  if (!rig.build(false)) return state.SkipWithError("no simulated device");
  rig.sim->withFirmware([&](SimFirmware& firmware) { store.install(firmware); });
  if (!rig.open()) return state.SkipWithError("the device did not open");
  rig.model->memorySize = 2 * FileBytes;
  store.putFile("big.bin", std::vector<uint8_t>(FileBytes, 0x5A));
  if (latencyMs) rig.sim->addFault(SimFault::requestIn(0x04).latency(latencyMs).always());
  std::vector<unsigned char> data;
  for (auto _ : state) {
    if (!rig.model->fileManagerInterface()->readFile("big.bin", data, false) || data.size() != FileBytes) {
      return state.SkipWithError("the read failed");
    }
    rig.sim->log().clear();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(FileBytes));
  state.counters["requests_per_read"] = FileBytes / KVR_ZelUsbVrFileManagerInterface::ReadFrameBytes + 1;
  rig.destroy();
}
BENCHMARK(BM_UsbFileRead1MB)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_UsbFileRead1MB)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_UsbSectorReads(benchmark::State& state) {
  const auto latencyMs = static_cast<uint32_t>(state.range(0));
  const std::string image = "/tmp/usb-storage-bench-" + std::to_string(getpid()) + ".img";
  {
    SimFileStoreRig rig;
    SimSectorDisk disk(image, 8192);
    if (!rig.build(false)) return state.SkipWithError("no simulated device");
    rig.sim->withFirmware([&](SimFirmware& firmware) { disk.install(firmware); });
    if (!rig.open()) return state.SkipWithError("the device did not open");
    if (latencyMs)
      rig.sim->addFault(SimFault::endpoint(KVR_ZelUsbIoDiskInterface::SectorEndpoint).latency(latencyMs).always());
    KVR_ZelUsbIoDiskInterface sectors(rig.model);
    std::vector<uint8_t> buffer(SectorsPerRead * KVR_IoDiskInterface::SectorBytes);
    uint32_t first = 0;
    for (auto _ : state) {
      if (sectors.readSectors(buffer.data(), first, SectorsPerRead) != KVR_DiskResult_Ok) {
        return state.SkipWithError("the read failed");
      }
      first = (first + SectorsPerRead) % 8192;
      rig.sim->log().clear();
    }
    state.counters["sectors_per_second"] =
        benchmark::Counter(double(state.iterations()) * SectorsPerRead, benchmark::Counter::kIsRate);
    rig.destroy();
  }
  std::remove(image.c_str());
}
BENCHMARK(BM_UsbSectorReads)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

#endif  // KAVRONE_BENCH_WITH_USB_SIM

BENCHMARK_MAIN();

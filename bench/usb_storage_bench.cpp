// The USB storage facets through the USB device simulator: a 1 MB file read
// by the device-served file manager (16,384 requests of 64 bytes) and sector
// reads (a header and a 512-byte bulk read each), with the device answering
// at once or 1 ms later; and a 512-slot frame of the first NXP generation
// (nine packets, nine cipher calls, one 576-byte bulk write) with the
// device answering at once.
#include <benchmark/benchmark.h>

#ifdef KAVRONE_BENCH_WITH_USB_SIM

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "kavrone/zel/usb/KVR_ZelUsbIoDiskInterface.h"
#include "sim/usb/capabilities/SimFileStore.h"
#include "sim/usb/capabilities/SimSectorDisk.h"
#include "sim/usb/models/SimFileStoreModel.h"
#include "sim/usb/models/SimTesminModels.h"
#include "support/ManualClock.h"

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

// The library clock moves 25 ms before each frame, so none is dropped for
// coming too early; the write is the blocking one, and the device takes the
// frames without keeping them.
void BM_TesminSendDmx(benchmark::State& state) {
  ManualClock clock;
  SimUsbHost host;
  SimTesminFirmware made = simTesminFirmware(0x12A);
  made.firmware->onBulk(0x02, [](uint8_t, const uint8_t*, uint32_t) { return SimAnswer::ack(); });
  auto sim =
      std::make_shared<SimUsbDevice>(0x6244, SimTesminModel::ProductId, 0x0210, "Sim Tesmin", "00012a", made.firmware);
  host.plug(sim);
  SimUsbTransfert* pipe = host.waitIdle() ? host.createTransfert(sim->path()) : nullptr;
  if (!pipe) return state.SkipWithError("no simulated device");
  auto model = std::make_unique<SimTesminModel>(pipe, nullptr);
  pipe->releaseReference();
  model->transferMode = 0;
  KVR_DmxUniverse* universe = nullptr;
  if (model->open(true) && model->setDmxIoMode()) universe = model->getDmxUniverse(0);
  if (!universe || !universe->setIoMode(KVR_DmxUniverse::IoMode_Output)) {
    return state.SkipWithError("the device did not open");
  }
  KVR_DmxSecuredBuffer frame(512);
  for (unsigned int i = 0; i < 512; ++i) frame.setValue(i, static_cast<uint8_t>(i));
  for (auto _ : state) {
    clock.advanceMilliSeconds(25);
    if (!universe->sendDmx(frame)) return state.SkipWithError("the frame was not sent");
    sim->log().clear();
    model->cipherCalls.clear();
  }
  state.counters["dropped"] = static_cast<double>(universe->getDroppedFramesCount());
  model->close(KVR_DeviceState_Closed, KVR_Error_NoError);
  model.reset();
  host.unplug(sim);
  host.waitIdle();
}
BENCHMARK(BM_TesminSendDmx)->Unit(benchmark::kNanosecond)->UseRealTime();

}  // namespace

#endif  // KAVRONE_BENCH_WITH_USB_SIM

BENCHMARK_MAIN();

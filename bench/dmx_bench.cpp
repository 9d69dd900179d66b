// The DMX path: a send through a universe whose transport discards the
// packet, the sender's sendAll over many devices against the same raw sends
// (with the allocations each round makes once the patch is built), DMX-in
// delivery to 1 to 4 listeners, and recording the last error from 8 threads.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "AllocationCounter.h"
#include "BenchMachine.h"
#include "kavrone/core/KVR_Device.h"
#include "kavrone/dmx/KVR_DmxSender.h"
#include "kavrone/dmx/KVR_DmxUniverse.h"
#include "kavrone/runtime/KVR_MutexLocker.h"

namespace {

// The last line of each case: the benchmark library calls a case more than
// once while it settles its iteration count.
std::map<size_t, std::string> g_summary;

class NullDevice : public KVR_Device {
 public:
  NullDevice() : KVR_Object("NullDevice") {}
  KVR_DeviceTypeId getDeviceTypeId() const override { return 0; }
  KVR_BusType getOwnerBusType() const override { return KVR_BusType_ZelUsb; }
  bool pIsCommunicationOpen() const override { return isOpen(); }
  std::string getConnectionName() const override { return "NULL"; }
  std::string pGetUID() const override { return "0"; }
};

// Does what a transport does up to the wire: the device mutex, the state and
// mode checks, the copy into its packet and the count.
class NullUniverse : public KVR_DmxUniverse {
 public:
  explicit NullUniverse(KVR_Device* device)
      : KVR_Object("NullUniverse"),
        KVR_DmxUniverse(KVR_DmxUniverseConfiguration(512, true, true, false), device, 0, false) {
    setIoMode(IoMode_Output);
  }
  bool sendDmx(const KVR_DmxSecuredBuffer& frame) override {
    KVR_Device* device = getOwnerDevice();
    KVR_MutexLocker locker(static_cast<KVR_Mutex*>(device));
    if (!device->isOpen()) {
      setErrorD(12, "", true, __FILE__, __LINE__);
      return false;
    }
    if (getIoMode() != IoMode_Output) {
      setErrorD(KVR_Error_UsageError, "", true, __FILE__, __LINE__);
      return false;
    }
    unsigned int count = std::min(frame.getSize(), getChannelsCount());
    frame.copyTo(m_packet, count);
    ++m_framesCount;
    benchmark::DoNotOptimize(m_packet);
    return true;
  }
  int getPortGender() override { return -1; }
  unsigned int getFrameChannelsCount() override { return 512; }
  void receive(const unsigned char* bytes, unsigned int count) { dmxReceived(getOwnerDevice(), 0, 0, bytes, count); }

 private:
  unsigned char m_packet[512] = {};
};

class LocalSender : public KVR_DmxSender {
 public:
  LocalSender() : KVR_Object("LocalSender") {}
};

void BM_SendDmx(benchmark::State& state) {
  NullDevice device;
  device.open(true);
  NullUniverse universe(&device);
  KVR_DmxSecuredBuffer frame = KVR_DmxSecuredBuffer::random(512);
  for (auto _ : state) benchmark::DoNotOptimize(universe.sendDmx(frame));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SendDmx);

// N raw sends, one after the other on the calling thread: the cost a round
// of the sender is measured against.
void sendRaw(const std::vector<std::unique_ptr<NullUniverse>>& universes, const KVR_DmxSecuredBuffer& frame) {
  for (const auto& universe : universes) benchmark::DoNotOptimize(universe->sendDmx(frame));
}

// The process's processor time, all threads together, in nanoseconds.
double processCpuNs() {
  return static_cast<double>(std::clock()) * 1e9 / CLOCKS_PER_SEC;
}

// Nanoseconds of one round of raw sends, timed here in the same run: elapsed
// time and processor time.
struct RoundCost {
  double ns = 0;
  double cpuNs = 0;
};

RoundCost rawRoundCost(const std::vector<std::unique_ptr<NullUniverse>>& universes) {
  const KVR_DmxSecuredBuffer frame = KVR_DmxSecuredBuffer::random(512);
  sendRaw(universes, frame);
  uint64_t rounds = 0;
  const double cpuStart = processCpuNs();
  const auto start = std::chrono::steady_clock::now();
  std::chrono::nanoseconds used{0};
  while (used < std::chrono::milliseconds(300)) {
    for (int i = 0; i < 64; ++i) sendRaw(universes, frame);
    rounds += 64;
    used = std::chrono::steady_clock::now() - start;
  }
  return {static_cast<double>(used.count()) / static_cast<double>(rounds),
          (processCpuNs() - cpuStart) / static_cast<double>(rounds)};
}

// One round of sendAll over N universes (4 per device), each sending to a
// universe that costs what a raw send costs. Each iteration waits for the
// round before it and queues the next, so its time is what a host feels:
// the time from one frame to the next. "ratio" sets it against the raw sends
// of the same N universes on one thread, "cpu_ratio" sets the processor time
// of all threads per round against theirs; "round_overhead_us" and
// "round_cpu_overhead_us" are what a round costs beyond the raw sends, in
// elapsed and in processor time (the round's fixed cost: waking a worker,
// handing over the frames, the end of the round). The allocations are
// counted per round on the calling thread and on the other threads (the
// pool's workers).
void BM_SendAll(benchmark::State& state) {
  const int devices = static_cast<int>(state.range(0));
  const int universesPerDevice = 4;
  std::vector<std::unique_ptr<NullDevice>> owned;
  std::vector<std::unique_ptr<NullUniverse>> universes;
  LocalSender sender;
  sender.setOutputUniversesCount(devices * universesPerDevice);
  for (int d = 0; d < devices; ++d) {
    owned.push_back(std::make_unique<NullDevice>());
    owned.back()->open(true);
    for (int u = 0; u < universesPerDevice; ++u) {
      universes.push_back(std::make_unique<NullUniverse>(owned.back().get()));
      sender.patchUniverse(d * universesPerDevice + u, owned.back().get(), universes.back().get());
    }
  }
  const RoundCost raw = rawRoundCost(universes);
  if (!sender.buildPatch()) state.SkipWithError("buildPatch failed");
  // Two rounds outside the counts: the library's first use of a thread
  // (its error store entry, its thread-local state) is not a per-frame cost.
  for (int i = 0; i < 2; ++i) sender.sendAll(false, true);
  sender.stop();

  const uint64_t callerBefore = benchalloc::onThisThread();
  const uint64_t allBefore = benchalloc::total();
  const double cpuStart = processCpuNs();
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    if (!sender.sendAll(false, true)) state.SkipWithError("sendAll failed");
  }
  sender.stop();
  const auto used = std::chrono::steady_clock::now() - start;
  const double cpuNs = processCpuNs() - cpuStart;
  const double rounds = static_cast<double>(state.iterations());
  const double callerAllocations = static_cast<double>(benchalloc::onThisThread() - callerBefore);
  const double allAllocations = static_cast<double>(benchalloc::total() - allBefore);
  const double roundNs = static_cast<double>(std::chrono::nanoseconds(used).count()) / rounds;
  state.counters["universes"] = static_cast<double>(universes.size());
  state.counters["raw_ns"] = raw.ns;
  state.counters["ratio"] = roundNs / raw.ns;
  state.counters["cpu_ratio"] = cpuNs / rounds / raw.cpuNs;
  const double overheadUs = (roundNs - raw.ns) / 1000.0;
  const double cpuOverheadUs = (cpuNs / rounds - raw.cpuNs) / 1000.0;
  state.counters["round_overhead_us"] = overheadUs;
  state.counters["round_cpu_overhead_us"] = cpuOverheadUs;
  char line[256];
  std::snprintf(line, sizeof line,
                "KVR_DmxSender::sendAll, %zu universes on a transport that discards: ratio to the raw sends %.3f "
                "(processor time %.3f), round overhead %.1f us elapsed, %.1f us processor time (target <= 10 us)",
                universes.size(), roundNs / raw.ns, cpuNs / rounds / raw.cpuNs, overheadUs, cpuOverheadUs);
  g_summary[universes.size()] = line;
  state.counters["allocs/round caller"] = callerAllocations / rounds;
  state.counters["allocs/round others"] = (allAllocations - callerAllocations) / rounds;
  state.SetItemsProcessed(state.iterations() * devices * universesPerDevice);
}
BENCHMARK(BM_SendAll)->Arg(1)->Arg(8)->Arg(64)->UseRealTime();

class TouchListener : public KVR_DmxInEvent::DmxInEventCallBack {
 public:
  void onDmxIn(KVR_Device*, unsigned int, unsigned int, const KVR_DmxSecuredBuffer& frame) override {
    benchmark::DoNotOptimize(frame.getValue(0));
  }
};

// From the transport's hand-over to the return of the last listener; the
// delivery is synchronous on the delivering thread.
void BM_DmxInDelivery(benchmark::State& state) {
  NullDevice device;
  NullUniverse universe(&device);
  std::vector<TouchListener> listeners(static_cast<size_t>(state.range(0)));
  for (TouchListener& listener : listeners) universe.addDmxInCallBack(&listener);
  unsigned char bytes[512] = {1, 2, 3};
  for (auto _ : state) universe.receive(bytes, 512);
  for (TouchListener& listener : listeners) universe.removeDmxInCallBack(&listener);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DmxInDelivery)->DenseRange(1, 4);

void BM_SetErrorD(benchmark::State& state) {
  for (auto _ : state) KVR_Object::setErrorD(KVR_Error_TryAgain, "", true, __FILE__, __LINE__);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SetErrorD)->Threads(8)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  const std::string machine = benchmachine::describe();
  if (!benchmachine::runBenchmarks(argc, argv)) return 1;
  std::printf("\nSummary:\n  ran on: %s\n", machine.c_str());
  for (const auto& entry : g_summary) std::printf("  %s\n", entry.second.c_str());
  return 0;
}

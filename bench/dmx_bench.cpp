// The DMX path: a send through a universe whose transport discards the
// packet, the sender's sendAll over many devices (with the allocations it
// makes once the patch is built), DMX-in delivery to 1 to 4 listeners, and
// recording the last error from 8 threads.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <thread>
#include <vector>

#include "kavrone/core/KVR_Device.h"
#include "kavrone/dmx/KVR_DmxSender.h"
#include "kavrone/dmx/KVR_DmxUniverse.h"
#include "kavrone/runtime/KVR_MutexLocker.h"

namespace {

std::atomic<uint64_t> g_allocations{0};
thread_local uint64_t t_allocations = 0;

}  // namespace

// Counting replacements of the global allocation functions. GCC takes the
// free() below for a mismatch with the replaced operator new; it is not.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
  ++g_allocations;
  ++t_allocations;
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}
#pragma GCC diagnostic pop

namespace {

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

// One round of sendAll over every device. The previous round is waited for
// outside the timing; the allocations are those of the sendAll call that
// queued the round, on the calling thread.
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
  if (!sender.buildPatch()) state.SkipWithError("buildPatch failed");
  auto framesSent = [&] {
    unsigned long long sum = 0;
    for (const auto& universe : universes) sum += universe->getFramesCount();
    return sum;
  };
  unsigned long long expected = 0;
  uint64_t allocations = 0;
  for (auto _ : state) {
    state.PauseTiming();
    while (framesSent() < expected) std::this_thread::yield();
    state.ResumeTiming();
    // The last job may still be finishing its bookkeeping: retry until the
    // sender takes the round.
    for (;;) {
      uint64_t before = t_allocations;
      if (sender.sendAll(false, false)) {
        allocations += t_allocations - before;
        break;
      }
    }
    expected += static_cast<unsigned long long>(devices) * universesPerDevice;
  }
  sender.buildPatch();
  state.counters["allocs/call"] = static_cast<double>(allocations) / static_cast<double>(state.iterations());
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

BENCHMARK_MAIN();

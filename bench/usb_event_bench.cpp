// The USB event thread over the scripted backend: how long a start takes to
// come back as a completion callback while 1 to 10 transfers are pending on
// the bus (p50 and p99), set against a bare condition-variable round trip
// to another thread; and the largest gap between completions while devices
// arrive and each arrival is opened off the event thread, set against the
// largest gap without arrivals.
#include <benchmark/benchmark.h>

#ifdef KAVRONE_WITH_LIBUSB

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/linux/usb/KVR_LibUsbEvents.h"
#include "platform/linux/usb/KVR_LibUsbTransfert.h"
#include "support/FakeUsbBackend.h"

namespace {

using Clock = std::chrono::steady_clock;

double microSeconds(Clock::duration d) {
  return std::chrono::duration<double, std::micro>(d).count();
}

double percentile(std::vector<double> values, double fraction) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  size_t at = std::min(values.size() - 1, static_cast<size_t>(fraction * static_cast<double>(values.size())));
  return values[at];
}

// Wakes the waiting thread once per completion.
class CompletionSignal : public KVR_UsbTransfert::AsynchronousTransferCallback {
 public:
  void onAsynchronousTransferDone(uint8_t, KVR_ErrorCode, uint32_t) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_done;
    m_at = Clock::now();
    m_wake.notify_all();
  }
  // The time of the completion that brings the count to at least count.
  Clock::time_point waitFor(uint64_t count) {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_wake.wait(lock, [this, count] { return m_done >= count; });
    return m_at;
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_wake;
  uint64_t m_done = 0;
  Clock::time_point m_at;
};

// One bus with its event thread and an open pipe to one device.
struct Bus {
  Bus() {
    events.start();
    device = backend.addDevice(0x6244, 0x0481, 0x0102);
    pipe = new KVR_LibUsbTransfert(backend, &events, device->info);
    pipe->addAsynchronousTransferCallback(&signal);
    pipe->open();
  }
  ~Bus() {
    backend.completeAll();
    backend.waitIdle();
    pipe->removeAsynchronousTransferCallback(&signal);
    pipe->releaseReference();
    events.stop();
  }

  FakeUsbBackend backend;
  KVR_LibUsbEvents events{backend};
  std::shared_ptr<FakeUsbDevice> device;
  KVR_LibUsbTransfert* pipe = nullptr;
  CompletionSignal signal;
  uint8_t buffer[64] = {};
};

// The baseline: a wake of another thread that wakes this one back.
double roundTripMicroSeconds(int rounds) {
  std::mutex mutex;
  std::condition_variable wake;
  int sent = 0;
  int answered = 0;
  std::thread peer([&] {
    std::unique_lock<std::mutex> lock(mutex);
    for (int i = 1; i <= rounds; ++i) {
      wake.wait(lock, [&] { return sent >= i; });
      answered = i;
      wake.notify_all();
    }
  });
  std::vector<double> samples;
  for (int i = 1; i <= rounds; ++i) {
    auto start = Clock::now();
    std::unique_lock<std::mutex> lock(mutex);
    sent = i;
    wake.notify_all();
    wake.wait(lock, [&] { return answered >= i; });
    samples.push_back(microSeconds(Clock::now() - start));
  }
  peer.join();
  return percentile(samples, 0.5);
}

void BM_SubmitToCompletion(benchmark::State& state) {
  const int pending = static_cast<int>(state.range(0));
  const double baselineUs = roundTripMicroSeconds(2000);
  Bus bus;
  // pending - 1 transfers stay in flight; each round adds one and the
  // oldest completes.
  for (int i = 1; i < pending; ++i) bus.pipe->startAsynchronousTransfer(0x81, bus.buffer, 8, 1000);
  std::vector<double> samples;
  uint64_t done = 0;
  for (auto _ : state) {
    auto start = Clock::now();
    if (!bus.pipe->startAsynchronousTransfer(0x02, bus.buffer, 8, 1000)) {
      state.SkipWithError("start refused");
      break;
    }
    bus.backend.completeOldest();
    Clock::time_point completed = bus.signal.waitFor(++done);
    samples.push_back(microSeconds(completed - start));
  }
  const double p50 = percentile(samples, 0.5);
  state.counters["p50_us"] = p50;
  state.counters["p99_us"] = percentile(samples, 0.99);
  state.counters["round_trip_p50_us"] = baselineUs;
  state.counters["p50_ratio_to_round_trip"] = baselineUs > 0 ? p50 / baselineUs : 0;
}
BENCHMARK(BM_SubmitToCompletion)->DenseRange(1, 10)->UseRealTime();

// What the bus's hot-plug listener does: it only queues the arrival; a
// worker, standing for the library pool, opens the device and reads its
// identity.
class ArrivalQueue : public KVR_UsbHotplugListener {
 public:
  ArrivalQueue(FakeUsbBackend& backend, KVR_LibUsbEvents& events) : m_backend(backend), m_events(events) {
    m_worker = std::thread([this] { work(); });
  }
  ~ArrivalQueue() {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_stop = true;
    }
    m_wake.notify_all();
    m_worker.join();
  }
  void onUsbDeviceHotplug(const KVR_UsbDeviceInfo& info, bool arrived) override {
    if (!arrived) return;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_queue.push_back(info);
    m_wake.notify_all();
  }
  int opened() const { return m_opened.load(); }

 private:
  void work() {
    std::unique_lock<std::mutex> lock(m_mutex);
    while (true) {
      m_wake.wait(lock, [this] { return m_stop || !m_queue.empty(); });
      if (m_stop) return;
      KVR_UsbDeviceInfo info = m_queue.front();
      m_queue.pop_front();
      lock.unlock();
      auto* arrival = new KVR_LibUsbTransfert(m_backend, &m_events, info);
      if (arrival->openAndReadIdentity()) ++m_opened;
      arrival->releaseReference();
      lock.lock();
    }
  }

  FakeUsbBackend& m_backend;
  KVR_LibUsbEvents& m_events;
  std::mutex m_mutex;
  std::condition_variable m_wake;
  std::deque<KVR_UsbDeviceInfo> m_queue;
  bool m_stop = false;
  std::atomic<int> m_opened{0};
  std::thread m_worker;
};

// The largest gap between completions of a continuous stream over rounds.
double largestGapMicroSeconds(Bus& bus, int rounds, uint64_t& done) {
  double largest = 0;
  Clock::time_point previous = Clock::now();
  for (int i = 0; i < rounds; ++i) {
    bus.pipe->startAsynchronousTransfer(0x02, bus.buffer, 8, 1000);
    bus.backend.completeOldest();
    Clock::time_point at = bus.signal.waitFor(++done);
    largest = std::max(largest, microSeconds(at - previous));
    previous = at;
  }
  return largest;
}

void BM_CompletionGapDuringArrivals(benchmark::State& state) {
  Bus bus;
  uint64_t done = 0;
  const double quietGapUs = largestGapMicroSeconds(bus, 2000, done);
  ArrivalQueue arrivals(bus.backend, bus.events);
  bus.events.registerHotplug(0x6244, &arrivals);
  double largest = 0;
  uint8_t address = 20;
  for (auto _ : state) {
    auto arrived = bus.backend.addDevice(0x6244, 0x0481, 0x0102, 1, {2}, address++);
    bus.backend.raiseHotplug(arrived, true);
    largest = std::max(largest, largestGapMicroSeconds(bus, 50, done));
  }
  bus.events.deregisterHotplug();
  state.counters["largest_gap_us"] = largest;
  state.counters["quiet_largest_gap_us"] = quietGapUs;
  state.counters["gap_ratio_to_quiet"] = quietGapUs > 0 ? largest / quietGapUs : 0;
  state.counters["target_gap_us"] = 5000;
  state.counters["arrivals_opened"] = arrivals.opened();
}
BENCHMARK(BM_CompletionGapDuringArrivals)->Iterations(100)->UseRealTime();

}  // namespace

#endif  // KAVRONE_WITH_LIBUSB

BENCHMARK_MAIN();

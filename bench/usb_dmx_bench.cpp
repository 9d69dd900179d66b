// The second generation's DMX output:
//  - BM_SendDmx: ns per sendDmx by transfer mode (0 blocking, 1 waiting for
//    the pending writes, 2 dropping on a busy endpoint) and with or without a
//    pass over the frame standing in for a cipher, over a pipe that
//    completes every transfer at once on a thread of its own and allocates
//    nothing; allocs_per_frame_after_first counts the sending thread's
//    allocations after the first frame (0 expected); the frames dropped on
//    a busy endpoint are counted apart (dropped) and ns_per_frame_sent is
//    the run's time over the frames that left (frames_sent);
//  - BM_LibUsbPipe: the same sends in mode 2 through the libusb transport
//    (its pipe and event thread) over a backend that completes every
//    transfer at once and allocates nothing: allocations per frame on every
//    thread of the process (0 expected), drops counted apart;
//  - BM_Fleet: 1-3 universes x 1-8 devices of the USB device simulator (one
//    simulated host each) at 0, 1 and 23 ms of device latency, in transfer
//    mode 2: frames/s, drops and submit-to-completion p50/p99;
//    BM_FleetSender the same rounds through KVR_DmxSender::sendAll.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "AllocationCounter.h"
#include "kavrone/dmx/KVR_DmxSender.h"
#include "kavrone/runtime/KVR_MutexLocker.h"
#ifdef KAVRONE_BENCH_WITH_LIBUSB_PIPE
#include "platform/linux/usb/KVR_LibUsbEvents.h"
#include "platform/linux/usb/KVR_LibUsbTransfert.h"
#endif
#include "sim/usb/SimUsbHost.h"
#include "sim/usb/SimUsbTransfert.h"
#include "sim/usb/models/SimNxpModels.h"

namespace {

using Clock = std::chrono::steady_clock;

double percentile(std::vector<double> values, double fraction) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  size_t at = std::min(values.size() - 1, static_cast<size_t>(fraction * static_cast<double>(values.size())));
  return values[at];
}

// A pipe whose transfers finish at once: blocking ones return, overlapped
// ones complete in order on the pipe's own completion thread. Nothing is
// allocated per transfer.
class InstantPipe : public KVR_UsbTransfert {
 public:
  InstantPipe() : KVR_Object("InstantPipe") {
    m_thread = std::thread([this] { run(); });
  }
  ~InstantPipe() override {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_stopping = true;
    }
    m_wake.notify_all();
    m_thread.join();
  }

  bool open() override { return true; }
  void close() override {}
  bool isOpen() const override { return true; }
  bool controlTransfer(uint8_t, uint8_t, uint16_t, uint16_t, uint8_t*, uint32_t length, uint32_t* transferred,
                       uint32_t) override {
    if (transferred) *transferred = length;
    return true;
  }
  bool alternateTransfer(uint8_t, uint8_t*, uint32_t, uint32_t*, uint32_t) override { return false; }
  bool bulkTransfer(uint8_t, uint8_t*, uint32_t length, uint32_t* transferred, uint32_t) override {
    if (transferred) *transferred = length;
    return true;
  }
  bool isAsynchronousTransferSupported() const override { return true; }
  bool isEndpointBusy(uint8_t endpoint) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_busy[endpoint & 0x0F] > 0;
  }
  bool hasPendingTransfer(bool, bool out) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    return out && m_count > 0;
  }
  bool startAsynchronousTransfer(uint8_t endpoint, uint8_t*, uint32_t length, uint32_t) override {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      if (m_count == Capacity) return false;
      m_ring[(m_first + m_count) % Capacity] = {endpoint, length};
      ++m_count;
      ++m_busy[endpoint & 0x0F];
    }
    m_wake.notify_all();
    return true;
  }
  bool abortTransfer(uint8_t) override { return true; }
  uint32_t getProductId() const override { return simnxp::Wide.productId; }
  uint32_t getVendorId() const override { return 0x6244; }
  uint32_t getDeviceRelease() const override { return 0x0210; }
  std::string getPath() const override { return "INSTANT"; }
  std::string getUsbDescriptorProductName() override { return "Instant"; }
  std::string getSerialNumber() override { return "00001000"; }

 private:
  static constexpr size_t Capacity = 64;
  struct Write {
    uint8_t endpoint;
    uint32_t length;
  };

  void run() {
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
      m_wake.wait(lock, [this] { return m_count > 0 || m_stopping; });
      if (m_count == 0) return;
      Write done = m_ring[m_first];
      m_first = (m_first + 1) % Capacity;
      --m_count;
      --m_busy[done.endpoint & 0x0F];
      lock.unlock();
      notifyAsynchronousTransferDone(done.endpoint, KVR_Error_NoError, done.length);
      lock.lock();
    }
  }

  std::mutex m_mutex;
  std::condition_variable m_wake;
  Write m_ring[Capacity] = {};
  size_t m_first = 0;
  size_t m_count = 0;
  uint32_t m_busy[16] = {};
  bool m_stopping = false;
  std::thread m_thread;
};

// Submit-to-completion times of one pipe's writes: the bench notes each
// submit (and withdraws it when the frame was refused), the completion
// thread its end.
class CompletionTimes : public KVR_UsbTransfert::AsynchronousTransferCallback {
 public:
  void submitted(uint8_t endpoint) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_started[endpoint & 0x0F].push_back(Clock::now());
  }
  void withdrawn(uint8_t endpoint) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_started[endpoint & 0x0F].empty()) m_started[endpoint & 0x0F].pop_back();
  }
  void onAsynchronousTransferDone(uint8_t endpoint, KVR_ErrorCode, uint32_t) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::deque<Clock::time_point>& started = m_started[endpoint & 0x0F];
    if (started.empty()) return;
    m_samples.push_back(std::chrono::duration<double, std::micro>(Clock::now() - started.front()).count());
    started.pop_front();
  }
  std::vector<double> take() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_samples;
  }

 private:
  std::mutex m_mutex;
  std::deque<Clock::time_point> m_started[16];
  std::vector<double> m_samples;
};

// A universe's output with its submits timed.
class TimedOutput : public KVR_DmxOut {
 public:
  TimedOutput(KVR_DmxUniverse* universe, uint8_t endpoint, CompletionTimes& times)
      : m_universe(universe), m_endpoint(endpoint), m_times(times) {}
  bool sendDmx(const KVR_DmxSecuredBuffer& frame) override {
    m_times.submitted(m_endpoint);
    const bool sent = m_universe->sendDmx(frame);
    if (!sent) m_times.withdrawn(m_endpoint);
    return sent;
  }

 private:
  KVR_DmxUniverse* m_universe;
  uint8_t m_endpoint;
  CompletionTimes& m_times;
};

// One simulated device of the three-universe test model on a simulated
// host of its own, open, in DMX mode, its universes in Output; the sink
// keeps no frames.
struct Rig {
  Rig(uint32_t serial, uint32_t transferMode, uint32_t latencyMs) {
    SimNxpFirmware made = simNxpFirmware(serial, {3, true, true});
    for (unsigned int u = 0; u < 3; ++u) {
      made.firmware->onBulk(SimDmxCapability::outEndpoint(u),
                            [](uint8_t, const uint8_t*, uint32_t) { return SimAnswer::ack(); });
    }
    char text[16];
    std::snprintf(text, sizeof text, "%08X", static_cast<unsigned int>(serial));
    sim = std::make_shared<SimUsbDevice>(0x6244, simnxp::Wide.productId, 0x0210, "Bench", text, made.firmware);
    for (unsigned int u = 0; latencyMs > 0 && u < 3; ++u) {
      sim->addFault(SimFault::endpoint(SimDmxCapability::outEndpoint(u)).latency(latencyMs).always());
    }
    host.plug(sim);
    host.waitIdle();
    pipe = host.createTransfert(sim->path());
    pipe->addAsynchronousTransferCallback(&times);
    model = new SimNxpModel(simnxp::Wide, pipe, nullptr);
    model->transferMode = transferMode;
    ok = model->open(true) && model->setDmxIoMode();
    for (unsigned int u = 0; ok && u < 3; ++u) {
      universes.push_back(model->getDmxUniverse(u));
      ok = universes.back() && universes.back()->setIoMode(KVR_DmxUniverse::IoMode_Output);
      outputs.push_back(std::make_unique<TimedOutput>(universes.back(), SimDmxCapability::outEndpoint(u), times));
    }
  }
  ~Rig() {
    model->waitForPendingDmxOut(60000);
    model->close(KVR_DeviceState_Closed, KVR_Error_NoError);
    host.waitIdle();
    delete model;
    pipe->removeAsynchronousTransferCallback(&times);
    pipe->releaseReference();
    host.waitIdle();
  }
  unsigned long long dropped() {
    unsigned long long total = 0;
    for (KVR_DmxUniverse* universe : universes) total += universe->getDroppedFramesCount();
    return total;
  }

  SimUsbHost host;
  std::shared_ptr<SimUsbDevice> sim;
  SimUsbTransfert* pipe = nullptr;
  SimNxpModel* model = nullptr;
  std::vector<KVR_DmxUniverse*> universes;
  std::vector<std::unique_ptr<TimedOutput>> outputs;
  CompletionTimes times;
  bool ok = false;
};

// A byte-wise pass over the frame in place of a cipher's: the cost of one
// pass over the frame buffer. Not a cipher.
void keystreamPass(uint8_t* buffer, uint32_t length) {
  uint8_t state = 0x5B;
  for (uint32_t i = 0; i < length; ++i) {
    state = static_cast<uint8_t>(state * 29 + 17);
    buffer[i] ^= state;
  }
}

void BM_SendDmx(benchmark::State& state) {
  const uint32_t mode = static_cast<uint32_t>(state.range(0));
  Rig rig(0x1000, mode, 0);
  if (!rig.ok) {
    state.SkipWithError("the simulated device does not open");
    return;
  }
  if (state.range(1) != 0) rig.model->framePass = &keystreamPass;
  // Opened over the simulator, the device then writes to a pipe that
  // completes at once and allocates nothing.
  InstantPipe* instant = new InstantPipe;
  {
    KVR_MutexLocker locker(static_cast<KVR_Mutex*>(rig.model));
    rig.model->pSetUsbTransfert(instant);
  }
  KVR_DmxUniverse* universe = rig.universes[0];
  KVR_DmxSecuredBuffer frame(512);
  universe->sendDmx(frame);
  const uint64_t before = benchalloc::onThisThread();
  const unsigned long long droppedBefore = universe->getDroppedFramesCount();
  uint64_t refused = 0;
  const Clock::time_point start = Clock::now();
  for (auto _ : state) {
    if (!universe->sendDmx(frame)) ++refused;
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  const double frames = static_cast<double>(state.iterations());
  // A frame dropped on a busy endpoint (mode 2) is refused at once without
  // a transfer: the frames that left are counted, and timed, apart from it.
  const double left = frames - static_cast<double>(refused);
  state.counters["allocs_per_frame_after_first"] = static_cast<double>(benchalloc::onThisThread() - before) / frames;
  state.counters["dropped"] = static_cast<double>(universe->getDroppedFramesCount() - droppedBefore);
  state.counters["frames_sent"] = left;
  state.counters["ns_per_frame_sent"] = left > 0 ? seconds * 1e9 / left : 0;
  rig.model->waitForPendingDmxOut(60000);
  {
    KVR_MutexLocker locker(static_cast<KVR_Mutex*>(rig.model));
    rig.model->pSetUsbTransfert(rig.pipe);
  }
  instant->releaseReference();
}
BENCHMARK(BM_SendDmx)->ArgsProduct({{0, 1, 2}, {0, 1}})->ArgNames({"mode", "cipher"});

#ifdef KAVRONE_BENCH_WITH_LIBUSB_PIPE
// A USB stack whose one device takes every request and completes each
// asynchronous transfer at once, on the thread that handles the events, in
// submit order. It allocates nothing per transfer: the requests in flight
// wait in a fixed ring.
class InstantBackend : public KVR_UsbBackend {
 public:
  int listDevices(std::vector<KVR_UsbDeviceInfo>&) override { return KVR_UsbResult_Success; }
  int open(const std::shared_ptr<void>&, void** handle) override {
    *handle = this;
    return KVR_UsbResult_Success;
  }
  int setAutoDetachKernelDriver(void*, bool) override { return KVR_UsbResult_Success; }
  int claimInterface(void*, int) override { return KVR_UsbResult_Success; }
  int releaseInterface(void*, int) override { return KVR_UsbResult_Success; }
  void close(void*) override {}
  int resetDevice(void*) override { return KVR_UsbResult_Success; }
  int controlTransfer(void*, uint8_t, uint8_t, uint16_t, uint16_t, uint8_t*, uint16_t length, uint32_t) override {
    return length;
  }
  int bulkTransfer(void*, uint8_t, uint8_t*, int length, int* transferred, uint32_t) override {
    *transferred = length;
    return KVR_UsbResult_Success;
  }
  int getStringDescriptor(void*, uint8_t, uint16_t, uint8_t*, int) override { return KVR_UsbResult_NotFound; }
  int submitAsynchronous(KVR_UsbAsynchronousRequest* request) override {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      if (m_count == Capacity) return KVR_UsbResult_Busy;
      request->backendRecord = request;
      m_ring[(m_first + m_count) % Capacity] = request;
      ++m_count;
    }
    m_wake.notify_all();
    return KVR_UsbResult_Success;
  }
  int cancelAsynchronous(KVR_UsbAsynchronousRequest*) override { return KVR_UsbResult_NotFound; }
  void releaseAsynchronous(KVR_UsbAsynchronousRequest* request) override { request->backendRecord = nullptr; }
  int handleEvents() override {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_wake.wait(lock, [this] { return m_count > 0 || m_interrupted; });
    m_interrupted = false;
    while (m_count > 0) {
      KVR_UsbAsynchronousRequest* done = m_ring[m_first];
      m_first = (m_first + 1) % Capacity;
      --m_count;
      lock.unlock();
      done->status = KVR_UsbTransferStatus_Completed;
      done->transferred = done->length;
      done->callback(done);
      lock.lock();
    }
    return KVR_UsbResult_Success;
  }
  void interruptEvents() override {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_interrupted = true;
    }
    m_wake.notify_all();
  }
  bool hasHotplug() const override { return false; }
  int registerHotplug(uint16_t, KVR_UsbHotplugListener*, int*) override { return KVR_UsbResult_NotSupported; }
  void deregisterHotplug(int) override {}

 private:
  static constexpr size_t Capacity = 64;
  std::mutex m_mutex;
  std::condition_variable m_wake;
  KVR_UsbAsynchronousRequest* m_ring[Capacity] = {};
  size_t m_first = 0;
  size_t m_count = 0;
  bool m_interrupted = false;
};

void BM_LibUsbPipe(benchmark::State& state) {
  Rig rig(0x1100, 2, 0);
  if (!rig.ok) {
    state.SkipWithError("the simulated device does not open");
    return;
  }
  InstantBackend backend;
  auto* events = new KVR_LibUsbEvents(backend);
  KVR_UsbDeviceInfo info;
  info.device = std::shared_ptr<void>(&backend, [](void*) {});
  info.descriptor[0] = 18;
  info.descriptor[1] = 1;  // a device descriptor
  info.busNumber = 1;
  info.portNumbers = {1};
  auto* pipe = new KVR_LibUsbTransfert(backend, events, info);
  if (!events->start() || !pipe->open()) {
    state.SkipWithError("the libusb pipe does not open over the instant backend");
    pipe->releaseReference();
    delete events;
    return;
  }
  {
    KVR_MutexLocker locker(static_cast<KVR_Mutex*>(rig.model));
    rig.model->pSetUsbTransfert(pipe);
  }
  KVR_DmxUniverse* universe = rig.universes[0];
  KVR_DmxSecuredBuffer frame(512);
  // The pipe keeps the records of finished transfers: the first frames make
  // them.
  for (int i = 0; i < 64; ++i) universe->sendDmx(frame);
  rig.model->waitForPendingDmxOut(60000);
  const uint64_t before = benchalloc::total();
  const unsigned long long droppedBefore = universe->getDroppedFramesCount();
  for (auto _ : state) universe->sendDmx(frame);
  rig.model->waitForPendingDmxOut(60000);
  const double frames = static_cast<double>(state.iterations());
  state.counters["allocs_per_frame_every_thread"] = static_cast<double>(benchalloc::total() - before) / frames;
  state.counters["dropped"] = static_cast<double>(universe->getDroppedFramesCount() - droppedBefore);
  {
    KVR_MutexLocker locker(static_cast<KVR_Mutex*>(rig.model));
    rig.model->pSetUsbTransfert(rig.pipe);
  }
  pipe->close();
  pipe->releaseReference();
  events->stop();
  delete events;
}
BENCHMARK(BM_LibUsbPipe);
#endif

void runFleet(benchmark::State& state, bool throughSender) {
  const unsigned int universes = static_cast<unsigned int>(state.range(0));
  const unsigned int devices = static_cast<unsigned int>(state.range(1));
  const uint32_t latencyMs = static_cast<uint32_t>(state.range(2));
  std::vector<std::unique_ptr<Rig>> rigs;
  for (unsigned int d = 0; d < devices; ++d) {
    rigs.push_back(std::make_unique<Rig>(0x2000 + d, 2, latencyMs));
    if (!rigs.back()->ok) {
      state.SkipWithError("a simulated device does not open");
      return;
    }
  }
  KVR_DmxSender& sender = KVR_DmxSender::getInstance();
  if (throughSender) {
    sender.setOutputUniversesCount(universes * devices);
    for (unsigned int d = 0; d < devices; ++d) {
      for (unsigned int u = 0; u < universes; ++u) {
        sender.patchUniverse(d * universes + u, rigs[d]->model, rigs[d]->outputs[u].get());
      }
    }
    sender.buildPatch();
  }
  KVR_DmxSecuredBuffer frame(512);
  uint64_t sent = 0;
  for (auto _ : state) {
    if (throughSender) {
      sender.sendAll(false, true);
    } else {
      for (unsigned int d = 0; d < devices; ++d) {
        for (unsigned int u = 0; u < universes; ++u) rigs[d]->outputs[u]->sendDmx(frame);
      }
    }
    sent += universes * devices;
    // The simulator's traffic log would grow with every frame.
    for (auto& rig : rigs) rig->sim->log().clear();
  }
  if (throughSender) {
    sender.sendAll(false, true);
    for (auto& rig : rigs) sender.removeDevice(rig->model);
  }
  std::vector<double> samples;
  unsigned long long dropped = 0;
  for (auto& rig : rigs) {
    rig->model->waitForPendingDmxOut(60000);
    dropped += rig->dropped();
    std::vector<double> own = rig->times.take();
    samples.insert(samples.end(), own.begin(), own.end());
  }
  // Frames that left, the dropped ones aside.
  state.counters["frames_per_s"] =
      benchmark::Counter(static_cast<double>(sent - std::min<uint64_t>(sent, dropped)), benchmark::Counter::kIsRate);
  state.counters["dropped"] = static_cast<double>(dropped);
  state.counters["p50_us"] = percentile(samples, 0.5);
  state.counters["p99_us"] = percentile(samples, 0.99);
}

void BM_Fleet(benchmark::State& state) {
  runFleet(state, false);
}
void BM_FleetSender(benchmark::State& state) {
  runFleet(state, true);
}
BENCHMARK(BM_Fleet)
    ->ArgsProduct({{1, 2, 3}, {1, 2, 4, 8}, {0, 1, 23}})
    ->ArgNames({"universes", "devices", "latency_ms"})
    ->UseRealTime();
BENCHMARK(BM_FleetSender)
    ->ArgsProduct({{1, 2, 3}, {1, 2, 4, 8}, {0, 1, 23}})
    ->ArgNames({"universes", "devices", "latency_ms"})
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

// The network devices' DMX paths against the tests' ZelNet device simulator
// on loopback (each simulated device on its own 127.0.0.N):
//  - BM_SendDmx: ns per sendDmx, plain (opcode 23) and enciphered (opcode
//    25, the key agreed and confirmed, so no request per frame), with the
//    p99 of single sends and allocs_per_frame_after_first, the sending
//    thread's allocations after the first frame (0 expected);
//  - BM_FleetSender: 1-16 devices x 2 universes, rounds through
//    KVR_DmxSender::sendAll paced at 44 Hz: round p50/p99 and the frames
//    the simulators did not receive;
//  - BM_Process544: the channel cipher's process over one 544-byte frame
//    body;
//  - BM_OpenToFirstEncipheredFrame: ms from open to the first enciphered
//    frame at the device (open, DMX mode, key agreement, frame);
//  - BM_InputLatency: opcode-21 arrival-to-callback p50/p99 (simulator
//    send to the universe's DMX-in callback);
//  - BM_InputRate: bursts of opcode-21 frames at a given rate into a bus
//    socket with a 163,840-byte receive buffer: the frames lost at each
//    rate (the highest rate without loss is the last with lost = 0);
//  - BM_InputVersusRaw: 1, 16 and 128 listed devices; a sender process
//    (its socket on the first device's address) sends opcode-21 frames at
//    25,000 a second, alternately to the bus (to a DMX-in callback of the
//    first device's universe) and to a raw recvfrom loop of this process
//    doing the same checks (length, family word, opcode, sender's device in
//    an address table, universe, copy of the slots); 7 pairs. It prints the
//    median ratio of this process's processor time per datagram, library to
//    raw, the allocations per datagram of the library runs and the machine
//    it ran on.
// Without the tests it is built empty.
#include <benchmark/benchmark.h>

#ifdef KAVRONE_BENCH_WITH_ZELNET_SIM

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "AllocationCounter.h"
#include "kavrone/dmx/KVR_DmxSender.h"
#include "kavrone/net/KVR_UdpSocket.h"
#include "unit/zel/net/ZelNetDmxFixture.h"

namespace {

using Clock = std::chrono::steady_clock;
using U = KVR_DmxUniverse;

double percentile(std::vector<double> values, double fraction) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const size_t at = std::min(values.size() - 1, static_cast<size_t>(fraction * static_cast<double>(values.size())));
  return values[at];
}

double microsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

// One bus on loopback (its own pool, networks and ports) with simulated
// devices, each opened in DMX I/O mode 2 with two ports. The devices use
// the library's real clock.
class Rig {
 public:
  Rig(unsigned int devices, bool enciphered) : m_context(4) {
    m_settings.busPort = 0;
    m_settings.serverPorts = {0};
    m_settings.aliveRebroadcast = false;
    m_seam = std::make_unique<KVR_ScopedSeam<KVR_ZelNetSettings>>(&m_settings);
    bus = std::make_unique<ZelNetTestBus>();
    KVR_BusFactory::attachContext(*bus, m_context);
    SimZelNetDevice::Identity who;
    who.model = SimZelNetModel::ofRow(3);
    who.model.compatibility = 1;
    who.password = "pw";
    uint16_t port = 0;
    for (unsigned int d = 0; d < devices; ++d) {
      // The first simulator picks a free port; the others, each on its own
      // address, take the same one, which the bus sends to.
      sims.push_back(std::make_unique<SimZelNetDevice>(static_cast<uint8_t>(80 + d), port, who));
      port = sims.back()->port();
      m_settings.devicePort = port;
      dmx.push_back(std::make_unique<SimZelNetDmx>(*sims.back(), 3, 600));
      dmx.back()->setKeepFrames(false);
      auto* device =
          new DmxTestNetDevice(KVR_HostAddress(sims.back()->address()), bus.get(), *dmx.back(), kConfig, enciphered);
      if (!bus->listDevice(device)) return;
      models.push_back(device);
      if (!device->open(true) || !device->setDmxIoMode(2)) return;
      if (enciphered) {
        if (!device->exchangeKeys()) return;
        dmx.back()->setStates({4});
      }
      for (unsigned int u = 0; u < 2; ++u) {
        auto* universe = dynamic_cast<KVR_ZelNetDmxUniverse*>(device->getDmxUniverse(u));
        if (!universe) return;
        universe->KVR_DmxUniverse::setIoMode(U::IoMode_Output);
      }
    }
    ok = true;
  }
  ~Rig() {
    // The bus frees its devices before the simulators go.
    bus.reset();
    m_seam.reset();
  }
  KVR_ZelNetDmxUniverse* universe(unsigned int device, unsigned int index) {
    return dynamic_cast<KVR_ZelNetDmxUniverse*>(models[device]->getDmxUniverse(index));
  }

  bool ok = false;
  std::vector<std::unique_ptr<SimZelNetDevice>> sims;
  std::vector<std::unique_ptr<SimZelNetDmx>> dmx;
  std::vector<DmxTestNetDevice*> models;  // freed by the bus
  std::unique_ptr<ZelNetTestBus> bus;

 private:
  static inline const KVR_DmxUniverseConfiguration kConfig{512, true, true, false};
  KVR_ZelNetSettings m_settings;
  ZelNetTestContext m_context;
  std::unique_ptr<KVR_ScopedSeam<KVR_ZelNetSettings>> m_seam;
};

void BM_SendDmx(benchmark::State& state) {
  const bool enciphered = state.range(0) != 0;
  Rig rig(1, enciphered);
  if (!rig.ok) {
    state.SkipWithError("the simulated device does not open");
    return;
  }
  KVR_ZelNetDmxUniverse* port = rig.universe(0, 0);
  KVR_DmxSecuredBuffer frame(512);
  if (!port->sendDmx(frame)) {
    state.SkipWithError("the first frame does not leave");
    return;
  }
  std::vector<double> samples;
  samples.reserve(static_cast<size_t>(state.max_iterations));
  const uint64_t allocationsBefore = benchalloc::onThisThread();
  uint64_t sent = 0;
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    benchmark::DoNotOptimize(port->sendDmx(frame));
    if (samples.size() < samples.capacity()) samples.push_back(microsSince(start) * 1000.0);
    ++sent;
  }
  const uint64_t allocations = benchalloc::onThisThread() - allocationsBefore;
  state.counters["allocs_per_frame_after_first"] = sent ? static_cast<double>(allocations) / sent : 0;
  state.counters["p99_ns"] = percentile(samples, 0.99);
}
BENCHMARK(BM_SendDmx)->Arg(0)->Arg(1)->ArgName("enciphered")->Iterations(20000);

void BM_FleetSender(benchmark::State& state) {
  const auto devices = static_cast<unsigned int>(state.range(0));
  Rig rig(devices, false);
  if (!rig.ok) {
    state.SkipWithError("a simulated device does not open");
    return;
  }
  KVR_DmxSender& sender = KVR_DmxSender::getInstance();
  sender.setOutputUniversesCount(devices * 2);
  for (unsigned int d = 0; d < devices; ++d) {
    for (unsigned int u = 0; u < 2; ++u) sender.patchUniverse(d * 2 + u, rig.models[d], rig.universe(d, u));
  }
  sender.buildPatch();
  const auto period = std::chrono::microseconds(1000000 / 44);
  Clock::time_point next = Clock::now();
  std::vector<double> rounds;
  uint64_t sent = 0;
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    sender.sendAll(false, true);
    rounds.push_back(microsSince(start));
    sent += 2;
    next += period;
    std::this_thread::sleep_until(next);
  }
  for (DmxTestNetDevice* model : rig.models) sender.removeDevice(model);
  size_t arrived = 0;
  for (unsigned int d = 0; d < devices; ++d) {
    for (uint16_t u = 0; u < 2; ++u) {
      rig.dmx[d]->waitForArrived(u, sent / 2, 1000);
      arrived += rig.dmx[d]->arrived(u);
    }
  }
  state.counters["round_p50_us"] = percentile(rounds, 0.5);
  state.counters["round_p99_us"] = percentile(rounds, 0.99);
  state.counters["lost"] = static_cast<double>(sent * devices - std::min<size_t>(sent * devices, arrived));
}
BENCHMARK(BM_FleetSender)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Arg(16)->ArgName("devices")->Iterations(88);

void BM_Process544(benchmark::State& state) {
  Rig rig(1, true);
  if (!rig.ok) {
    state.SkipWithError("the simulated device does not open");
    return;
  }
  std::vector<unsigned char> body(544, 0x5A);
  for (auto _ : state) {
    benchmark::DoNotOptimize(rig.models[0]->process(body.data(), static_cast<unsigned int>(body.size())));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 544);
}
BENCHMARK(BM_Process544);

void BM_OpenToFirstEncipheredFrame(benchmark::State& state) {
  Rig rig(1, true);
  if (!rig.ok) {
    state.SkipWithError("the simulated device does not open");
    return;
  }
  DmxTestNetDevice* device = rig.models[0];
  KVR_DmxSecuredBuffer frame(512);
  std::vector<double> samples;
  for (auto _ : state) {
    state.PauseTiming();
    device->close(KVR_DeviceState_Closed, KVR_Error_NoError);
    rig.dmx[0]->setStates({1});
    const size_t before = rig.dmx[0]->arrived(0);
    state.ResumeTiming();
    const Clock::time_point start = Clock::now();
    bool done = device->open(true) && device->setDmxIoMode(2) && device->exchangeKeys();
    rig.dmx[0]->setStates({4});
    KVR_ZelNetDmxUniverse* port = rig.universe(0, 0);
    port->KVR_DmxUniverse::setIoMode(U::IoMode_Output);
    done = done && port->sendDmx(frame) && rig.dmx[0]->waitForArrived(0, before + 1);
    if (!done) {
      state.SkipWithError("the first enciphered frame did not arrive");
      return;
    }
    samples.push_back(microsSince(start) / 1000.0);
  }
  state.counters["p50_ms"] = percentile(samples, 0.5);
}
BENCHMARK(BM_OpenToFirstEncipheredFrame)->Iterations(5)->Unit(benchmark::kMillisecond);

// The arrival time of each numbered input frame at the callback.
class ArrivalRecorder : public KVR_DmxInEvent::DmxInEventCallBack {
 public:
  explicit ArrivalRecorder(size_t count) : m_arrivals(count) {}
  void onDmxIn(KVR_Device*, unsigned int, unsigned int, const KVR_DmxSecuredBuffer& frame) override {
    if (frame.getSize() < 2) return;
    const size_t number = static_cast<size_t>(frame.getValue(0)) << 8 | frame.getValue(1);
    if (number < m_arrivals.size()) m_arrivals[number] = Clock::now();
    m_count.fetch_add(1);
  }
  size_t count() const { return m_count.load(); }
  Clock::time_point at(size_t number) const { return m_arrivals[number]; }

 private:
  std::vector<Clock::time_point> m_arrivals;
  std::atomic<size_t> m_count{0};
};

// The device's universe 0 in Event input, subscribed for its input.
KVR_ZelNetDmxUniverse* inputPort(Rig& rig) {
  DmxTestNetDevice* device = rig.models[0];
  if (!device->pSubscribeUdpPort(2000)) return nullptr;
  KVR_ZelNetDmxUniverse* port = rig.universe(0, 0);
  port->KVR_DmxUniverse::setIoMode(U::IoMode_EventInput);
  return port;
}

bool waitForCount(const ArrivalRecorder& recorder, size_t count) {
  const Clock::time_point limit = Clock::now() + std::chrono::seconds(2);
  while (recorder.count() < count && Clock::now() < limit) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return recorder.count() >= count;
}

void BM_InputLatency(benchmark::State& state) {
  Rig rig(1, false);
  KVR_ZelNetDmxUniverse* port = rig.ok ? inputPort(rig) : nullptr;
  if (!port) {
    state.SkipWithError("the simulated device does not open or subscribe");
    return;
  }
  constexpr size_t kFrames = 2000;
  ArrivalRecorder recorder(kFrames);
  port->addDmxInCallBack(&recorder);
  std::vector<double> samples;
  for (auto _ : state) {
    for (size_t n = 0; n < kFrames; ++n) {
      const Clock::time_point sentAt = Clock::now();
      rig.dmx[0]->sendInput(0, {static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)}, 512);
      // One frame in flight at a time: the time is the path's, not a queue's.
      if (!waitForCount(recorder, n + 1)) break;
      samples.push_back(std::chrono::duration<double, std::micro>(recorder.at(n) - sentAt).count());
    }
  }
  port->removeDmxInCallBack(&recorder);
  state.counters["p50_us"] = percentile(samples, 0.5);
  state.counters["p99_us"] = percentile(samples, 0.99);
}
BENCHMARK(BM_InputLatency)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_InputRate(benchmark::State& state) {
  const auto rate = static_cast<double>(state.range(0));
  Rig rig(1, false);
  KVR_ZelNetDmxUniverse* port = rig.ok ? inputPort(rig) : nullptr;
  KVR_UdpSocket* socket = rig.ok ? rig.bus->getSocket() : nullptr;
  if (!port || !socket || !socket->setReceiveBufferSize(163840)) {
    state.SkipWithError("the simulated device does not open or subscribe");
    return;
  }
  constexpr size_t kFrames = 4000;
  ArrivalRecorder recorder(kFrames);
  port->addDmxInCallBack(&recorder);
  const auto step = std::chrono::duration<double>(1.0 / rate);
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    for (size_t n = 0; n < kFrames; ++n) {
      std::this_thread::sleep_until(start + std::chrono::duration_cast<Clock::duration>(step * static_cast<double>(n)));
      rig.dmx[0]->sendInput(0, {static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)}, 512);
    }
    waitForCount(recorder, kFrames);
  }
  port->removeDmxInCallBack(&recorder);
  state.counters["lost"] = static_cast<double>(kFrames - std::min(kFrames, recorder.count()));
}
BENCHMARK(BM_InputRate)
    ->Arg(1000)
    ->Arg(5000)
    ->Arg(20000)
    ->Arg(50000)
    ->Arg(100000)
    ->ArgName("frames_per_s")
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

double processSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

constexpr size_t kCompared = 20000;
constexpr int kComparePairs = 7;
constexpr int kBurst = 25;  // every millisecond: 25,000 a second

// The sender, in a child process so that its work is not this process's:
// kCompared frames from fromAddress to port, in bursts of kBurst a
// millisecond. Everything it sends is made before the fork.
pid_t startSender(uint32_t fromAddress, uint16_t port, const std::vector<uint8_t>& frame) {
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in from{};
  from.sin_family = AF_INET;
  from.sin_addr.s_addr = htonl(fromAddress);
  bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(0x7F000001);
  to.sin_port = htons(port);
  const pid_t child = fork();
  if (child == 0) {
    timespec next{};
    clock_gettime(CLOCK_MONOTONIC, &next);
    for (size_t sent = 0; sent < kCompared;) {
      for (int i = 0; i < kBurst && sent < kCompared; ++i, ++sent) {
        sendto(fd, frame.data(), frame.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
      }
      next.tv_nsec += 1000000;
      if (next.tv_nsec >= 1000000000) {
        next.tv_nsec -= 1000000000;
        ++next.tv_sec;
      }
      clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
    }
    _exit(0);
  }
  close(fd);
  return child;
}

struct InputCost {
  double cpuPerDatagram = 0;
  size_t received = 0;
  double allocationsPerDatagram = 0;
};

// One run: the sender's frames until count() reaches them all (or 5 s after
// the sender ended), timed by this process's processor time.
template <class Count>
InputCost inputRun(uint32_t fromAddress, uint16_t port, const std::vector<uint8_t>& frame, Count count) {
  const size_t before = count();
  const uint64_t allocations = benchalloc::total();
  const double cpu = processSeconds();
  const pid_t child = startSender(fromAddress, port, frame);
  int status = 0;
  waitpid(child, &status, 0);
  const Clock::time_point limit = Clock::now() + std::chrono::seconds(5);
  while (count() - before < kCompared && Clock::now() < limit)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  InputCost cost;
  cost.received = count() - before;
  cost.allocationsPerDatagram =
      cost.received ? static_cast<double>(benchalloc::total() - allocations) / static_cast<double>(cost.received) : 0;
  cost.cpuPerDatagram = cost.received ? (processSeconds() - cpu) / static_cast<double>(cost.received) : 0;
  return cost;
}

// The raw loop: the same socket work and checks, on a socket of its own.
class RawInputLoop {
 public:
  RawInputLoop(const std::vector<uint32_t>& devices, const uint8_t* familyWord) : m_fd(socket(AF_INET, SOCK_DGRAM, 0)) {
    std::copy_n(familyWord, 8, m_word.begin());
    for (size_t d = 0; d < devices.size(); ++d) m_devices.emplace(devices[d], d);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(0x7F000001);
    bind(m_fd, reinterpret_cast<sockaddr*>(&local), sizeof local);
    const int buffer = 163840;
    setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
    timeval timeout{0, 100000};
    setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    socklen_t length = sizeof local;
    getsockname(m_fd, reinterpret_cast<sockaddr*>(&local), &length);
    m_port = ntohs(local.sin_port);
    m_thread = std::thread([this] { loop(); });
  }
  ~RawInputLoop() {
    m_stop = true;
    m_thread.join();
    close(m_fd);
  }
  uint16_t port() const { return m_port; }
  size_t count() const { return m_count.load(); }

 private:
  void loop() {
    std::array<uint8_t, 1022> data{};
    std::array<uint8_t, 512> frame{};
    while (!m_stop) {
      sockaddr_in from{};
      socklen_t size = sizeof from;
      const ssize_t got =
          recvfrom(m_fd, data.data(), data.size(), MSG_TRUNC, reinterpret_cast<sockaddr*>(&from), &size);
      if (got < 10 || static_cast<size_t>(got) > data.size()) continue;
      if (std::memcmp(data.data(), m_word.data(), 8) != 0 || data[8] != 21 || got < 528) continue;
      if (m_devices.find(ntohl(from.sin_addr.s_addr)) == m_devices.end()) continue;
      if ((data[12] | data[13] << 8) != 0) continue;
      const size_t slots = std::min<size_t>(data[14] | data[15] << 8, 512);
      std::memcpy(frame.data(), data.data() + 16, slots);
      benchmark::DoNotOptimize(frame.data());
      m_count.fetch_add(1);
    }
  }

  int m_fd;
  uint16_t m_port = 0;
  std::array<uint8_t, 8> m_word{};
  std::unordered_map<uint32_t, size_t> m_devices;
  std::atomic<bool> m_stop{false};
  std::atomic<size_t> m_count{0};
  std::thread m_thread;
};

std::string machine() {
  utsname name{};
  uname(&name);
  std::string model = "unknown processor";
  std::ifstream info("/proc/cpuinfo");
  for (std::string line; std::getline(info, line);) {
    if (line.rfind("model name", 0) == 0) {
      model = line.substr(line.find(':') + 2);
      break;
    }
  }
  return model + ", " + std::to_string(std::thread::hardware_concurrency()) + " processors, " + name.sysname + " " +
         name.release;
}

void BM_InputVersusRaw(benchmark::State& state) {
  const auto devices = static_cast<unsigned int>(state.range(0));
  Rig rig(devices, false);
  KVR_ZelNetDmxUniverse* port = rig.ok ? inputPort(rig) : nullptr;
  KVR_UdpSocket* socket = rig.ok ? rig.bus->getSocket() : nullptr;
  if (!port || !socket) {
    state.SkipWithError("the simulated devices do not open or subscribe");
    return;
  }
  ArrivalRecorder recorder(1);
  port->addDmxInCallBack(&recorder);
  std::vector<uint32_t> addresses;
  for (const auto& sim : rig.sims) addresses.push_back(sim->address());
  std::vector<uint8_t> frame(528, 0);
  std::copy_n(KVR_ZelNetConstant::familyWord(3), 8, frame.begin());
  frame[8] = 21;
  frame[14] = 0x00;
  frame[15] = 0x02;  // 512 slots
  // The bus's own port and sender: the first device.
  const uint16_t busPort = rig.bus->getPort();
  RawInputLoop raw(addresses, KVR_ZelNetConstant::familyWord(3));
  for (auto _ : state) {
    std::vector<double> ratios;
    std::vector<double> allocations;
    size_t lost = 0;
    for (int pair = 0; pair < kComparePairs; ++pair) {
      const InputCost r = inputRun(addresses[0], raw.port(), frame, [&] { return raw.count(); });
      const InputCost l = inputRun(addresses[0], busPort, frame, [&] { return recorder.count(); });
      lost += 2 * kCompared - r.received - l.received;
      if (r.received && l.received) ratios.push_back(l.cpuPerDatagram / r.cpuPerDatagram);
      allocations.push_back(l.allocationsPerDatagram);
    }
    const double ratio = median(ratios);
    state.counters["median_cpu_ratio"] = ratio;
    state.counters["allocs_per_datagram"] = median(allocations);
    state.counters["lost"] = static_cast<double>(lost);
    std::printf(
        "ZelNet DMX input, %u devices: median CPU ratio to a raw recvfrom loop %.2f (target <= 2), allocations "
        "per datagram %.3f (target 0), %zu lost; on %s\n",
        devices, ratio, median(allocations), lost, machine().c_str());
  }
  port->removeDmxInCallBack(&recorder);
}
BENCHMARK(BM_InputVersusRaw)
    ->Arg(1)
    ->Arg(16)
    ->Arg(128)
    ->ArgName("devices")
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

#endif

BENCHMARK_MAIN();

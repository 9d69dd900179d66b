// Art-Net output at show rates: 64, 512 and 2,048 universes refreshed at
// 44 Hz through remote-node universes (four ports a node) to a sink on
// 127.0.0.2, next to a raw sendto loop of the same 530-byte packets in the
// same run. Each case runs 44 frames (one second of show); it reports
// packets/s, CPU per packet and the sink's loss, and the CPU ratio to the
// raw loop.
//
// Art-Net input: ArtDmx datagrams from a loopback sender into a remote
// node's DMX-in callback, next to a raw recvfrom loop on the same datagrams
// in the same run; both report datagrams/s and the library's rate as a
// ratio to the raw loop's. The sender keeps at most a window of datagrams
// in flight, so neither side loses any.
//
// Art-Net input across a bus of 1, 16 and 128 virtual nodes with four input
// ports each (automatic port creation off): the loopback sender cycles
// through all their universes; the case reports the frames the callbacks
// got per second and the heap allocations per datagram, counted by the
// replaced global operator new over the whole run (every thread).
//
// Frame copies after recvfrom, by the path (not measured at run time): the
// socket copies the datagram into the
// bus's receive buffer (KVR_UdpSocket::receiveFrom); the bus parses it once
// and hands the nodes a view of the slots inside it; the universe copies
// those slots once into its stored frame and hands the callbacks that
// stored frame itself. So two, one of them the library's own.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "AllocationCounter.h"
#include "artnet/KVR_ArtNetPackets.h"
#include "kavrone/artnet/KVR_ArtNetDevice.h"
#include "kavrone/artnet/KVR_VirtualArtNetDevice.h"
#include "kavrone/dmx/KVR_DmxSecuredBuffer.h"
#include "kavrone/net/KVR_UdpSocket.h"

namespace P = KVR_ArtNetPackets;

namespace {

constexpr int kFrames = 44;
constexpr auto kFramePeriod = std::chrono::microseconds(1000000 / 44);
const KVR_HostAddress kSink(127, 0, 0, 2);

// A bus that takes the benchmark's nodes as discovery adds its own. It goes as the
// library lets a bus go, told first: its receive thread has stopped before
// the bus's own parts are destroyed.
class NodeListBus : public KVR_ArtNetBus {
 public:
  NodeListBus() : KVR_Object("KVR_ArtNetBus") {}
  ~NodeListBus() override { pAboutToBeDestroyed(); }
  using KVR_ArtNetBus::pAddDevice;
};

double processCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Counts the ArtDmx datagrams that arrive; its thread ends with it.
class Sink {
 public:
  Sink() {
    m_socket.bind(0, kSink, false);
    m_socket.setTimeout(50);
    m_socket.setReceiveBufferSize(8 << 20);
    m_thread = std::thread([this] {
      std::vector<uint8_t> data;
      KVR_HostAddress from;
      while (!m_stop)
        if (m_socket.receiveFrom(data, from) && P::opCode(data.data(), data.size()) == P::OpDmx) ++m_count;
    });
  }
  ~Sink() {
    m_stop = true;
    m_thread.join();
  }
  unsigned short port() { return m_socket.getLocalPort(); }
  uint64_t count() const { return m_count.load(); }
  // Waits until the count stops growing (at most 1 s).
  uint64_t settle() {
    uint64_t last = count();
    for (int i = 0; i < 20; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      if (count() == last) break;
      last = count();
    }
    return count();
  }

 private:
  KVR_UdpSocket m_socket;
  std::atomic<bool> m_stop{false};
  std::atomic<uint64_t> m_count{0};
  std::thread m_thread;
};

// One show second of frames; send(universe) sends one packet.
template <class Send>
void runShow(benchmark::State& state, Sink& sink, int universes, Send send, double* cpuPerPacket) {
  for (auto _ : state) {
    const uint64_t before = sink.count();
    const double cpu = processCpuSeconds();
    auto next = std::chrono::steady_clock::now();
    for (int frame = 0; frame < kFrames; ++frame) {
      for (int u = 0; u < universes; ++u) send(u, frame);
      next += kFramePeriod;
      std::this_thread::sleep_until(next);
    }
    const double used = processCpuSeconds() - cpu;
    const double sent = static_cast<double>(universes) * kFrames;
    const double received = static_cast<double>(sink.settle() - before);
    *cpuPerPacket = used / sent;
    state.counters["packets_per_s"] = benchmark::Counter(sent, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["cpu_ns_per_packet"] = used / sent * 1e9;
    state.counters["loss_percent"] = 100.0 * (sent - received) / sent;
  }
}

double g_rawCpuPerPacket[3] = {0, 0, 0};

int caseIndex(int universes) {
  return universes == 64 ? 0 : universes == 512 ? 1 : 2;
}

void BM_RawSendto(benchmark::State& state) {
  const int universes = static_cast<int>(state.range(0));
  Sink sink;
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(sink.port());
  to.sin_addr.s_addr = htonl(kSink.toIPv4Address());
  uint8_t slots[512] = {};
  runShow(
      state, sink, universes,
      [&](int u, int frame) {
        slots[0] = static_cast<uint8_t>(frame);
        const auto packet = P::buildDmx(1, 1, static_cast<uint16_t>(u), slots, sizeof slots);
        sendto(fd, packet.data(), packet.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
      },
      &g_rawCpuPerPacket[caseIndex(universes)]);
  close(fd);
}

void BM_LibraryUniverses(benchmark::State& state) {
  const int universes = static_cast<int>(state.range(0));
  Sink sink;
  NodeListBus bus;
  bus.setPort(0);
  bus.setPeerPort(sink.port());
  std::vector<KVR_DmxUniverse*> targets;
  for (int n = 0; n < universes / 4; ++n) {
    P::PollReplyFields f;
    f.ipAddress = kSink.toIPv4Address();
    f.netSwitch = static_cast<uint8_t>(n >> 4);
    f.subSwitch = static_cast<uint8_t>(n & 15);
    f.ports = {{0x80, 0, 0}, {0x80, 1, 1}, {0x80, 2, 2}, {0x80, 3, 3}};
    f.mac = {0x02, 0, 0, 0, static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)};
    auto* node = new KVR_ArtNetDevice(&bus, P::buildPollReply(f), kSink, KVR_HostAddress(255, 0, 0, 0));
    bus.pAddDevice(node);
    node->open(true);
    for (unsigned int p = 0; p < 4; ++p) targets.push_back(node->getDmxUniverse(p));
  }
  KVR_DmxSecuredBuffer frame(512);
  double cpuPerPacket = 0;
  runShow(
      state, sink, universes,
      [&](int u, int f) {
        frame.setValue(0, static_cast<unsigned int>(f) & 0xFF);
        targets[static_cast<size_t>(u)]->sendDmx(frame);
      },
      &cpuPerPacket);
  const double raw = g_rawCpuPerPacket[caseIndex(universes)];
  if (raw > 0) state.counters["cpu_ratio_to_raw_sendto"] = cpuPerPacket / raw;
}

constexpr int kReceived = 20000;
constexpr int kWindow = 64;
double g_rawReceiveRate = 0;

// Sends kReceived ArtDmx from 127.0.0.2 to port, for the port addresses 0
// to universes - 1 in turn, never more than kWindow ahead of what the
// receiver counted.
void sendArtDmx(unsigned short port, const std::atomic<int>& received, int universes = 1) {
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in from{};
  from.sin_family = AF_INET;
  from.sin_addr.s_addr = htonl(kSink.toIPv4Address());
  bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = htonl(0x7F000001);
  uint8_t slots[512] = {};
  for (int i = 0; i < kReceived; ++i) {
    while (i - received.load() >= kWindow) std::this_thread::yield();
    slots[0] = static_cast<uint8_t>(i);
    const auto packet = P::buildDmx(1, 1, static_cast<uint16_t>(i % universes), slots, sizeof slots);
    sendto(fd, packet.data(), packet.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  }
  close(fd);
}

void BM_RawRecvfrom(benchmark::State& state) {
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = htonl(0x7F000001);
  bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local);
  socklen_t length = sizeof local;
  getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length);
  for (auto _ : state) {
    std::atomic<int> received{0};
    const auto start = std::chrono::steady_clock::now();
    std::thread sender([&] { sendArtDmx(ntohs(local.sin_port), received); });
    uint8_t buffer[1024];
    while (received.load() < kReceived) {
      sockaddr_in sender_address{};
      socklen_t size = sizeof sender_address;
      const ssize_t got = recvfrom(fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&sender_address), &size);
      if (got > 0) received.fetch_add(1);
    }
    sender.join();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    g_rawReceiveRate = kReceived / seconds;
    state.counters["datagrams_per_s"] = g_rawReceiveRate;
  }
  close(fd);
}

class CountingCallback : public KVR_DmxInEvent::DmxInEventCallBack {
 public:
  void onDmxIn(KVR_Device*, unsigned int, unsigned int, const KVR_DmxSecuredBuffer&) override { received.fetch_add(1); }
  std::atomic<int> received{0};
};

void BM_LibraryReceive(benchmark::State& state) {
  NodeListBus bus;
  bus.setPort(0);
  if (!bus.getSocket()) {
    state.SkipWithError("no socket");
    return;
  }
  P::PollReplyFields f;
  f.ipAddress = kSink.toIPv4Address();
  f.ports = {{0x40, 0, 0}};
  f.mac = {0x02, 0, 0, 0, 0, 1};
  auto* node = new KVR_ArtNetDevice(&bus, P::buildPollReply(f), kSink, KVR_HostAddress(255, 0, 0, 0));
  bus.pAddDevice(node);
  node->open(true);
  KVR_DmxUniverse* universe = node->getDmxUniverse(0);
  universe->setIoMode(KVR_DmxUniverse::IoMode_EventInput);
  for (auto _ : state) {
    CountingCallback callback;
    universe->addDmxInCallBack(&callback);
    const auto start = std::chrono::steady_clock::now();
    std::thread sender([&] { sendArtDmx(bus.getPort(), callback.received); });
    sender.join();
    while (callback.received.load() < kReceived) std::this_thread::yield();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    universe->removeDmxInCallBack(&callback);
    const double rate = kReceived / seconds;
    state.counters["datagrams_per_s"] = rate;
    if (g_rawReceiveRate > 0) state.counters["rate_ratio_to_raw_recvfrom"] = rate / g_rawReceiveRate;
  }
}

void BM_LibraryReceiveNodes(benchmark::State& state) {
  const int nodeCount = static_cast<int>(state.range(0));
  constexpr int kPorts = 4;
  NodeListBus bus;
  bus.setPort(0);
  if (!bus.getSocket()) {
    state.SkipWithError("no socket");
    return;
  }
  CountingCallback callback;
  // The nodes stay with the process: the bus destroys only the remote nodes
  // it lists.
  std::vector<KVR_VirtualArtNetDevice*> nodes;
  for (int n = 0; n < nodeCount; ++n) {
    auto* node = new KVR_VirtualArtNetDevice(&bus, KVR_HostAddress(127, 0, 0, 1), KVR_HostAddress(255, 0, 0, 0), false);
    node->setAutomaticPortCreation(false);
    for (int p = 0; p < kPorts; ++p) node->addNewPort(0, true, static_cast<uint16_t>(n * kPorts + p), false, 0);
    bus.pAddDevice(node);
    node->open(true);
    for (int p = 0; p < kPorts; ++p) node->getDmxUniverse(static_cast<unsigned int>(p))->addDmxInCallBack(&callback);
    nodes.push_back(node);
  }
  for (auto _ : state) {
    callback.received = 0;
    std::atomic<bool> go{false};
    std::thread sender([&] {
      while (!go.load()) std::this_thread::yield();
      sendArtDmx(bus.getPort(), callback.received, nodeCount * kPorts);
    });
    // Counted from here: the sender thread exists and allocates nothing more.
    const uint64_t allocations = benchalloc::total();
    const auto start = std::chrono::steady_clock::now();
    go = true;
    while (callback.received.load() < kReceived) std::this_thread::yield();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const uint64_t used = benchalloc::total() - allocations;
    sender.join();
    state.counters["datagrams_per_s"] = kReceived / seconds;
    state.counters["allocations_per_datagram"] = static_cast<double>(used) / kReceived;
  }
  for (KVR_VirtualArtNetDevice* node : nodes) {
    for (int p = 0; p < kPorts; ++p) node->getDmxUniverse(static_cast<unsigned int>(p))->removeDmxInCallBack(&callback);
  }
}

}  // namespace

BENCHMARK(BM_LibraryReceiveNodes)
    ->Arg(1)
    ->Arg(16)
    ->Arg(128)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawRecvfrom)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibraryReceive)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawSendto)->Arg(64)->Arg(512)->Arg(2048)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibraryUniverses)
    ->Arg(64)
    ->Arg(512)
    ->Arg(2048)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();

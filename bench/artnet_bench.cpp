// Art-Net output and input at show rates, each next to the plain system call
// doing the same work, with the peer in another process so that only this
// side's work is counted.
//
// Output: remote-node universes (four ports a node; 64 universes are 16
// nodes, 128 are 32) send 530-byte ArtDmx to
// a sink process on 127.0.0.2 that counts what arrives, next to a raw
// sendto loop that builds the same packet on the stack. The sink polls its
// socket, so no sender pays for waking it. A run is 11 frames
// of every universe at 44 Hz; raw and library runs alternate, 15 pairs, and
// the case reports the median of the pairs' ratios. `sendDmx` is timed by
// the sending thread's processor time (CLOCK_THREAD_CPUTIME_ID);
// `KVR_DmxSender::sendAll` spreads the sends over its pool, so it is timed
// by this process's processor time (the sink is not in it) against the raw
// loop's. Allocations are counted per frame and universe on every thread,
// after buildPatch.
//
// Input: a sender process sends ArtDmx to the bus (sendmmsg, never more than
// a window of datagrams ahead of what the receiver counted, so nothing is
// lost) and the receiving thread's processor time between the first and the
// last datagram is read on that thread. The single-node case alternates a
// remote node's DMX-in callback with a raw recvfrom loop, 15 pairs, and
// reports the median ratio of the raw loop's processor time per datagram to
// the library's: the share of the raw loop's loss-free rate the library
// reaches. The node cases hand the universes of 1, 16 and 128 virtual nodes
// with four input ports each (automatic port creation off, and on for 1 and
// 16 nodes: a node making ports takes every ArtDmx of its network and makes
// its own port for it even when another node has that universe) and report
// datagrams/s, processor time per datagram and allocations per datagram
// (after a warm-up pass, the median of three runs). The loss cases offer the
// single node a fixed rate (50,000, 100,000 and 200,000 datagrams/s, paced,
// whatever is received) and report the median share lost by the raw loop and
// by the library, 5 alternating pairs.
//
// The summary gives each case's medians and what the benchmark ran on.
//
// Processors: the output cases send from one processor of those the
// benchmark may use and the sink runs on another. On a virtual machine the processors may sit
// on different dies of the host, and what a datagram costs in the kernel
// depends on which two processors the sender and the peer share it
// between; left to the scheduler, the raw and the library runs landed on
// different pairs and their ratio swung between 0.8 and 3 from one process
// to the next. Pinned, both runs send from the same processor to the same
// peer, and the pool's workers do their sends there too.
//
// Frame copies on input: recvfrom writes the datagram into the bus's receive
// buffer; the bus parses it in place and hands the nodes a view of the slots;
// the universe copies them once into its stored frame (a virtual node's
// merger keeps the sender's frame and its output first).
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "AllocationCounter.h"
#include "BenchMachine.h"
#include "artnet/KVR_ArtNetPackets.h"
#include "kavrone/artnet/KVR_ArtNetDevice.h"
#include "kavrone/artnet/KVR_VirtualArtNetDevice.h"
#include "kavrone/dmx/KVR_DmxSecuredBuffer.h"
#include "kavrone/dmx/KVR_DmxSender.h"
#include "kavrone/net/KVR_UdpSocket.h"

namespace P = KVR_ArtNetPackets;

namespace {

constexpr int kPairs = 15;
constexpr int kFrames = 11;
constexpr auto kFramePeriod = std::chrono::microseconds(1000000 / 44);
constexpr uint32_t kSinkAddress = 0x7F000002;  // 127.0.0.2
constexpr uint32_t kLoopbackAddress = 0x7F000001;
constexpr int kReceived = 20000;
constexpr int kWindow = 64;
constexpr int kPortsPerNode = 4;

std::vector<std::string> g_summary;

void summarize(const std::string& line) {
  g_summary.push_back(line);
}

double seconds(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

sockaddr_in ipv4(uint32_t address, uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(address);
  a.sin_port = htons(port);
  return a;
}

// The processors this process may use, in order.
std::vector<int> allowedProcessors() {
  std::vector<int> cpus;
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return cpus;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
    if (CPU_ISSET(cpu, &set)) cpus.push_back(cpu);
  return cpus;
}

void pinTo(int cpu) {
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  sched_setaffinity(0, sizeof set, &set);
}

// Where the output cases and their sink run: two different processors
// where there are two (-1: not pinned).
struct Placement {
  int sink = -1;
  int sender = -1;
};

const Placement& placement() {
  static const Placement p = [] {
    Placement chosen;
    const std::vector<int> cpus = allowedProcessors();
    if (cpus.size() >= 2) {
      chosen.sink = cpus[0];
      chosen.sender = cpus[1];
    }
    return chosen;
  }();
  return p;
}

// An output case pins its thread before it makes the library's objects, so
// the threads they start (the sender's pool) stay on the same processor.
void pinOutputCase() {
  if (placement().sender >= 0) pinTo(placement().sender);
}

// One page shared with a child process, mapped before the fork.
struct Shared {
  std::atomic<uint64_t> count{0};  // datagrams the receiving side counted
  std::atomic<int> go{0};          // the sender child starts sending
  std::atomic<int> stop{0};
  std::atomic<int> port{0};  // the sink child's port, once bound
  // The processor the child runs on, -1 for any.
  int cpu = -1;
  // The sender child's job.
  int destinationPort = 0;
  int universes = 1;
  int datagrams = 0;
  // Datagrams per second the sender offers, paced, with no window; 0: the
  // windowed sender.
  int rate = 0;
  std::atomic<int> finished{0};  // the sender child has sent them all
};
static_assert(std::atomic<uint64_t>::is_always_lock_free);

// A child process running body on the shared page; stopped and reaped with
// the object. The child uses system calls only, so forking this (threaded)
// process is safe.
class Child {
 public:
  template <class Body>
  explicit Child(Body body, const Shared& setup = Shared()) {
    void* page = mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (page == MAP_FAILED) std::abort();
    m_shared = new (page) Shared();
    m_shared->destinationPort = setup.destinationPort;
    m_shared->universes = setup.universes;
    m_shared->datagrams = setup.datagrams;
    m_shared->rate = setup.rate;
    m_shared->cpu = setup.cpu;
    std::fflush(nullptr);
    m_pid = fork();
    if (m_pid == 0) {
      if (m_shared->cpu >= 0) pinTo(m_shared->cpu);
      body(*m_shared);
      _exit(0);
    }
  }
  ~Child() {
    m_shared->stop = 1;
    if (m_pid > 0) waitpid(m_pid, nullptr, 0);
    munmap(m_shared, sizeof(Shared));
  }
  Shared& shared() { return *m_shared; }

 private:
  Shared* m_shared = nullptr;
  pid_t m_pid = -1;
};

bool isArtDmx(const uint8_t* data, ssize_t size) {
  return size >= 10 && data[8] == (P::OpDmx & 0xFF) && data[9] == (P::OpDmx >> 8);
}

// The sink: counts the ArtDmx that arrive on 127.0.0.2.
void sinkBody(Shared& shared) {
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in local = ipv4(kSinkAddress, 0);
  bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local);
  const int buffer = 8 << 20;
  setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
  socklen_t length = sizeof local;
  getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length);
  shared.port = ntohs(local.sin_port);
  uint8_t data[1024];
  // The sink polls and never sleeps in recv. A sleeping receiver is woken by
  // the sender's sendto, and that wake-up is charged to the sender's
  // processor time: the slower of two senders finds the sink asleep more
  // often and pays more in the kernel for the same datagrams, which would
  // count against the library what is the sink's doing.
  while (!shared.stop.load()) {
    const ssize_t got = recv(fd, data, sizeof data, MSG_DONTWAIT);
    if (got < 0) {
      if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) break;
      continue;
    }
    if (isArtDmx(data, got)) shared.count.fetch_add(1);
  }
  close(fd);
}

// The sender: shared.datagrams ArtDmx from 127.0.0.2 for the port addresses
// 0 to universes - 1 in turn, at most kWindow ahead of shared.count.
void senderBody(Shared& shared) {
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in from = ipv4(kSinkAddress, 0);
  bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from);
  sockaddr_in to = ipv4(kLoopbackAddress, static_cast<uint16_t>(shared.destinationPort));
  constexpr int kBatch = 16;
  std::array<std::array<uint8_t, P::DmxSize>, kBatch> packets{};
  std::array<iovec, kBatch> parts{};
  std::array<mmsghdr, kBatch> messages{};
  uint8_t slots[512] = {};
  while (!shared.go.load() && !shared.stop.load()) sched_yield();
  int sent = 0;
  const double start = seconds(CLOCK_MONOTONIC);
  while (sent < shared.datagrams && !shared.stop.load()) {
    int batch = 0;
    if (shared.rate > 0) {
      // Paced: as many as the rate allows by now, whatever was received.
      const int due = static_cast<int>((seconds(CLOCK_MONOTONIC) - start) * shared.rate);
      batch = std::min({kBatch, due - sent, shared.datagrams - sent});
    } else {
      const int ahead = sent - static_cast<int>(shared.count.load());
      batch = std::min({kBatch, kWindow - ahead, shared.datagrams - sent});
    }
    if (batch <= 0) {
      sched_yield();
      continue;
    }
    for (int i = 0; i < batch; ++i) {
      const int n = sent + i;
      slots[0] = static_cast<uint8_t>(n);
      packets[i] = P::buildDmx(1, 1, static_cast<uint16_t>(n % shared.universes), slots, sizeof slots);
      parts[i] = iovec{packets[i].data(), packets[i].size()};
      messages[i] = mmsghdr{};
      messages[i].msg_hdr.msg_name = &to;
      messages[i].msg_hdr.msg_namelen = sizeof to;
      messages[i].msg_hdr.msg_iov = &parts[i];
      messages[i].msg_hdr.msg_iovlen = 1;
    }
    const int done = sendmmsg(fd, messages.data(), static_cast<unsigned int>(batch), 0);
    if (done > 0) sent += done;
  }
  shared.finished = 1;
  close(fd);
}

// The sink process, made once and shared by the output cases.
Shared& sink() {
  static Child child(sinkBody, []() -> const Shared& {
    static Shared setup;
    setup.cpu = placement().sink;
    return setup;
  }());
  while (child.shared().port.load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return child.shared();
}

// Waits until the sink's count stops growing (at most 1 s).
uint64_t settledSinkCount() {
  uint64_t last = sink().count.load();
  for (int i = 0; i < 20; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (sink().count.load() == last) break;
    last = sink().count.load();
  }
  return last;
}

// A bus that takes the benchmark's nodes as discovery adds its own. It goes
// as the library lets a bus go, told first: its receive thread has stopped
// before the bus's own parts are destroyed.
class NodeListBus : public KVR_ArtNetBus {
 public:
  NodeListBus() : KVR_Object("KVR_ArtNetBus") {}
  ~NodeListBus() override { pAboutToBeDestroyed(); }
  using KVR_ArtNetBus::pAddDevice;
};

class LocalSender : public KVR_DmxSender {
 public:
  LocalSender() : KVR_Object("LocalSender") {}
};

// What one run of frames cost.
struct RunCost {
  double cpu = 0;            // seconds, by the run's clock
  uint64_t allocations = 0;  // every thread
  uint64_t callerAllocations = 0;
  uint64_t sent = 0;
};

// kFrames frames at 44 Hz; frame(f) sends one frame of every universe. The
// clock runs over the whole run, the pauses included: work that frame(f)
// hands to other threads is done within its frame period.
template <class Frame>
RunCost runFrames(clockid_t clock, Frame frame, uint64_t packetsPerFrame) {
  RunCost cost;
  const uint64_t allocations = benchalloc::total();
  const uint64_t caller = benchalloc::onThisThread();
  auto next = std::chrono::steady_clock::now();
  const double start = seconds(clock);
  for (int f = 0; f < kFrames; ++f) {
    frame(f);
    next += kFramePeriod;
    std::this_thread::sleep_until(next);
  }
  cost.cpu = seconds(clock) - start;
  cost.allocations = benchalloc::total() - allocations;
  cost.callerAllocations = benchalloc::onThisThread() - caller;
  cost.sent = packetsPerFrame * kFrames;
  return cost;
}

// Remote nodes at the sink with four output ports each, and their universes.
struct OutputShow {
  explicit OutputShow(int universes) {
    bus.setPort(0);
    bus.setPeerPort(static_cast<unsigned short>(sink().port.load()));
    for (int n = 0; n < universes / kPortsPerNode; ++n) {
      P::PollReplyFields f;
      f.ipAddress = kSinkAddress;
      f.netSwitch = static_cast<uint8_t>(n >> 4);
      f.subSwitch = static_cast<uint8_t>(n & 15);
      f.ports = {{0x80, 0, 0}, {0x80, 1, 1}, {0x80, 2, 2}, {0x80, 3, 3}};
      f.mac = {0x02, 0, 0, 0, static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)};
      auto* node = new KVR_ArtNetDevice(&bus, P::buildPollReply(f), KVR_HostAddress(kSinkAddress),
                                        KVR_HostAddress(255, 0, 0, 0));
      bus.pAddDevice(node);
      node->open(true);
      nodes.push_back(node);
      for (unsigned int p = 0; p < kPortsPerNode; ++p) targets.push_back(node->getDmxUniverse(p));
    }
  }
  NodeListBus bus;
  std::vector<KVR_ArtNetDevice*> nodes;
  std::vector<KVR_DmxUniverse*> targets;
};

// The raw reference: the same packets built on the stack, one sendto each.
class RawSender {
 public:
  explicit RawSender(int universes) : m_universes(universes), m_fd(socket(AF_INET, SOCK_DGRAM, 0)) {
    m_to = ipv4(kSinkAddress, static_cast<uint16_t>(sink().port.load()));
  }
  ~RawSender() { close(m_fd); }
  void frame(int f) {
    uint8_t slots[512] = {};
    slots[0] = static_cast<uint8_t>(f);
    for (int u = 0; u < m_universes; ++u) {
      const auto packet = P::buildDmx(static_cast<uint8_t>(f + 1), static_cast<uint8_t>(u % 4 + 1),
                                      static_cast<uint16_t>(u), slots, sizeof slots);
      sendto(m_fd, packet.data(), packet.size(), 0, reinterpret_cast<const sockaddr*>(&m_to), sizeof m_to);
    }
  }

 private:
  int m_universes;
  int m_fd;
  sockaddr_in m_to{};
};

// Alternates raw and library runs, kPairs pairs, and reports the medians.
template <class RawRun, class LibraryRun>
void comparePairs(benchmark::State& state, const std::string& name, double target, int universes, RawRun raw,
                  LibraryRun library) {
  std::vector<double> ratios;
  std::vector<double> rawNs;
  std::vector<double> libraryNs;
  uint64_t allocations = 0;
  uint64_t callerAllocations = 0;
  uint64_t sent = 0;
  const uint64_t sinkBefore = settledSinkCount();
  for (int pair = 0; pair < kPairs; ++pair) {
    const RunCost r = raw();
    const RunCost l = library();
    rawNs.push_back(r.cpu / static_cast<double>(r.sent) * 1e9);
    libraryNs.push_back(l.cpu / static_cast<double>(l.sent) * 1e9);
    ratios.push_back(l.cpu / r.cpu);
    allocations += l.allocations;
    callerAllocations += l.callerAllocations;
    sent += r.sent + l.sent;
  }
  const double received = static_cast<double>(settledSinkCount() - sinkBefore);
  const double frames = static_cast<double>(kPairs) * kFrames * universes;
  const double ratio = median(ratios);
  state.counters["raw_cpu_ns_per_packet"] = median(rawNs);
  state.counters["lib_cpu_ns_per_packet"] = median(libraryNs);
  state.counters["median_cpu_ratio"] = ratio;
  state.counters["allocs_per_frame_all_threads"] = static_cast<double>(allocations) / frames;
  state.counters["allocs_per_frame_caller"] = static_cast<double>(callerAllocations) / frames;
  state.counters["sink_loss_percent"] = 100.0 * (static_cast<double>(sent) - received) / static_cast<double>(sent);
  // What a frame of every universe costs beyond the raw loop's (negative:
  // less than the raw loop).
  const double roundUs = (median(libraryNs) - median(rawNs)) * universes / 1000.0;
  char line[320];
  std::snprintf(line, sizeof line,
                "%s, %d universes: median CPU ratio to raw sendto %.3f (target <= %.2f), library minus raw per frame "
                "%.1f us, allocations per frame %.3f (target 0)",
                name.c_str(), universes, ratio, target, roundUs, static_cast<double>(allocations) / frames);
  summarize(line);
}

void BM_SendDmx(benchmark::State& state) {
  pinOutputCase();
  const int universes = static_cast<int>(state.range(0));
  OutputShow show(universes);
  RawSender raw(universes);
  KVR_DmxSecuredBuffer frame(512);
  const auto send = [&](int f) {
    frame.setValue(0, static_cast<unsigned int>(f) & 0xFF);
    for (KVR_DmxUniverse* universe : show.targets) universe->sendDmx(frame);
  };
  send(0);  // the first send of a thread makes its per-thread state
  for (auto _ : state) {
    comparePairs(
        state, "sendDmx", 1.10, universes,
        [&] {
          return runFrames(
              CLOCK_THREAD_CPUTIME_ID, [&](int f) { raw.frame(f); }, universes);
        },
        [&] { return runFrames(CLOCK_THREAD_CPUTIME_ID, send, universes); });
  }
}

void BM_SendAll(benchmark::State& state) {
  pinOutputCase();
  const int universes = static_cast<int>(state.range(0));
  OutputShow show(universes);
  RawSender raw(universes);
  LocalSender sender;
  sender.setOutputUniversesCount(static_cast<unsigned int>(universes));
  for (int u = 0; u < universes; ++u) sender.patchUniverse(u, show.nodes[u / kPortsPerNode], show.targets[u]);
  if (!sender.buildPatch()) {
    state.SkipWithError("buildPatch failed");
    return;
  }
  const auto round = [&](int f) {
    for (int u = 0; u < universes; ++u) sender.getDmxBuffer(u).setValue(0, static_cast<unsigned int>(f) & 0xFF);
    sender.sendAll(false, true);
  };
  // Two rounds outside the counts: the first use of each pool thread makes
  // its per-thread state.
  for (int i = 0; i < 2; ++i) {
    round(i);
    std::this_thread::sleep_for(kFramePeriod);
  }
  for (auto _ : state) {
    comparePairs(
        state, "KVR_DmxSender::sendAll", universes <= 64 ? 1.15 : 0.80, universes,
        [&] {
          return runFrames(
              CLOCK_PROCESS_CPUTIME_ID, [&](int f) { raw.frame(f); }, universes);
        },
        [&] {
          // The last round has ended a frame period after it was queued;
          // the run's processor time counts the pool's work too.
          return runFrames(CLOCK_PROCESS_CPUTIME_ID, round, universes);
        });
  }
  sender.stop();
}

// The receiving thread's processor time and the wall time between the first
// and the last of kReceived datagrams; the counter is the shared page's.
struct ReceiveClock {
  void count(std::atomic<uint64_t>& counter) {
    const uint64_t n = counter.fetch_add(1) + 1;
    if (n == 1) {
      cpuStart = seconds(CLOCK_THREAD_CPUTIME_ID);
      wallStart = seconds(CLOCK_MONOTONIC);
    } else if (n == kReceived) {
      cpu = seconds(CLOCK_THREAD_CPUTIME_ID) - cpuStart;
      wall = seconds(CLOCK_MONOTONIC) - wallStart;
      done = true;
    }
  }
  double cpuStart = 0;
  double wallStart = 0;
  double cpu = 0;
  double wall = 0;
  std::atomic<bool> done{false};
};

class CountingCallback : public KVR_DmxInEvent::DmxInEventCallBack {
 public:
  void onDmxIn(KVR_Device*, unsigned int, unsigned int, const KVR_DmxSecuredBuffer&) override {
    if (std::atomic<uint64_t>* at = counter.load()) clock.count(*at);
  }
  std::atomic<std::atomic<uint64_t>*> counter{nullptr};
  ReceiveClock clock;
};

struct ReceiveCost {
  double cpuPerDatagram = 0;
  double rate = 0;
  double allocationsPerDatagram = 0;
  bool complete = false;
};

// One run of kReceived datagrams from a sender process to port; wait
// returns once the receiving side counted them all.
template <class Arm, class Done>
ReceiveCost receiveRun(unsigned short port, int universes, Arm arm, Done done, ReceiveClock& clock) {
  Shared setup;
  setup.destinationPort = port;
  setup.universes = universes;
  setup.datagrams = kReceived;
  Child sender(senderBody, setup);
  arm(sender.shared().count);
  const uint64_t allocations = benchalloc::total();
  sender.shared().go = 1;
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!clock.done.load() && std::chrono::steady_clock::now() < limit)
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  ReceiveCost cost;
  cost.complete = clock.done.load();
  cost.allocationsPerDatagram = static_cast<double>(benchalloc::total() - allocations) / kReceived;
  done();
  if (cost.complete) {
    cost.cpuPerDatagram = clock.cpu / (kReceived - 1);
    cost.rate = (kReceived - 1) / clock.wall;
  }
  return cost;
}

// The raw loop: a thread receiving on a socket of its own. run(port, arm,
// done, clock) drives one run of a sender process against it.
template <class Run>
auto withRawReceiver(Run run) {
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in local = ipv4(kLoopbackAddress, 0);
  bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local);
  const int buffer = static_cast<int>(KVR_ArtNetBus::SocketBufferSize);
  setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
  timeval timeout{0, 100000};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  socklen_t length = sizeof local;
  getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length);
  ReceiveClock clock;
  std::atomic<bool> stop{false};
  std::thread receiver;
  const auto result = run(
      ntohs(local.sin_port),
      [&](std::atomic<uint64_t>& counter) {
        receiver = std::thread([&, counter = &counter] {
          uint8_t data[1024];
          while (!stop.load()) {
            sockaddr_in from{};
            socklen_t size = sizeof from;
            const ssize_t got = recvfrom(fd, data, sizeof data, 0, reinterpret_cast<sockaddr*>(&from), &size);
            if (got > 0) clock.count(*counter);
          }
        });
      },
      [&] {
        stop = true;
        receiver.join();
      },
      clock);
  close(fd);
  return result;
}

ReceiveCost rawReceiveRun() {
  return withRawReceiver([](unsigned short port, auto arm, auto done, ReceiveClock& clock) {
    return receiveRun(port, 1, arm, done, clock);
  });
}

// Loss at a fixed offered rate: kOffered datagrams paced at rate per second,
// whatever the receiver keeps up with; the percentage of them the receiving
// side did not count once the sender has finished and the count settled.
constexpr int kOffered = 40000;

template <class Arm, class Done>
double lossRun(unsigned short port, int rate, Arm arm, Done done) {
  Shared setup;
  setup.destinationPort = port;
  setup.universes = 1;
  setup.datagrams = kOffered;
  setup.rate = rate;
  Child sender(senderBody, setup);
  std::atomic<uint64_t>& counter = sender.shared().count;
  arm(counter);
  sender.shared().go = 1;
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!sender.shared().finished.load() && std::chrono::steady_clock::now() < limit)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  uint64_t last = counter.load();
  for (int i = 0; i < 20; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (counter.load() == last) break;
    last = counter.load();
  }
  done();
  return 100.0 * static_cast<double>(kOffered - static_cast<int64_t>(last)) / kOffered;
}

// A bus with one remote node whose one input universe calls the DMX-in
// callbacks.
struct OneNodeInput {
  OneNodeInput() {
    bus.setPort(0);
    if (!bus.getSocket()) return;
    P::PollReplyFields f;
    f.ipAddress = kSinkAddress;
    f.ports = {{0x40, 0, 0}};
    f.mac = {0x02, 0, 0, 0, 0, 1};
    auto* node =
        new KVR_ArtNetDevice(&bus, P::buildPollReply(f), KVR_HostAddress(kSinkAddress), KVR_HostAddress(255, 0, 0, 0));
    bus.pAddDevice(node);
    node->open(true);
    universe = node->getDmxUniverse(0);
    universe->setIoMode(KVR_DmxUniverse::IoMode_EventInput);
  }
  NodeListBus bus;
  KVR_DmxUniverse* universe = nullptr;
};

void BM_ReceiveOneNode(benchmark::State& state) {
  OneNodeInput input;
  if (!input.universe) {
    state.SkipWithError("no socket");
    return;
  }
  KVR_DmxUniverse* universe = input.universe;
  const auto libraryRun = [&] {
    CountingCallback callback;
    universe->addDmxInCallBack(&callback);
    const ReceiveCost cost = receiveRun(
        input.bus.getPort(), 1, [&](std::atomic<uint64_t>& counter) { callback.counter = &counter; },
        [&] { universe->removeDmxInCallBack(&callback); }, callback.clock);
    return cost;
  };
  for (auto _ : state) {
    std::vector<double> ratios;
    std::vector<double> rawRates;
    std::vector<double> libraryRates;
    std::vector<double> allocations;
    bool complete = true;
    for (int pair = 0; pair < kPairs; ++pair) {
      const ReceiveCost raw = rawReceiveRun();
      const ReceiveCost library = libraryRun();
      complete = complete && raw.complete && library.complete;
      if (!raw.complete || !library.complete) continue;
      ratios.push_back(raw.cpuPerDatagram / library.cpuPerDatagram);
      rawRates.push_back(raw.rate);
      libraryRates.push_back(library.rate);
      allocations.push_back(library.allocationsPerDatagram);
    }
    if (!complete) state.SkipWithError("datagrams were lost");
    const double ratio = median(ratios);
    state.counters["raw_datagrams_per_s"] = median(rawRates);
    state.counters["lib_datagrams_per_s"] = median(libraryRates);
    state.counters["median_capacity_ratio"] = ratio;
    state.counters["allocs_per_datagram"] = median(allocations);
    char line[256];
    std::snprintf(line, sizeof line,
                  "receive, one node: median share of the raw recvfrom loop's loss-free rate %.3f (target >= 0.85), "
                  "allocations per datagram %.3f (target 0)",
                  ratio, median(allocations));
    summarize(line);
  }
}

// The one-node receive at fixed offered rates: raw and library runs
// alternate, 5 pairs, and the case reports the median loss of each.
void BM_ReceiveLoss(benchmark::State& state) {
  const int rate = static_cast<int>(state.range(0));
  OneNodeInput input;
  if (!input.universe) {
    state.SkipWithError("no socket");
    return;
  }
  KVR_DmxUniverse* universe = input.universe;
  for (auto _ : state) {
    std::vector<double> rawLoss;
    std::vector<double> libraryLoss;
    for (int pair = 0; pair < 5; ++pair) {
      rawLoss.push_back(withRawReceiver([&](unsigned short port, auto arm, auto done, ReceiveClock&) {
        return lossRun(port, rate, arm, done);
      }));
      CountingCallback callback;
      universe->addDmxInCallBack(&callback);
      libraryLoss.push_back(lossRun(
          input.bus.getPort(), rate, [&](std::atomic<uint64_t>& counter) { callback.counter = &counter; },
          [&] { universe->removeDmxInCallBack(&callback); }));
    }
    state.counters["raw_loss_percent"] = median(rawLoss);
    state.counters["lib_loss_percent"] = median(libraryLoss);
    char line[256];
    std::snprintf(line, sizeof line,
                  "receive, one node, %d datagrams/s offered: median loss raw recvfrom loop %.2f%%, library %.2f%%",
                  rate, median(rawLoss), median(libraryLoss));
    summarize(line);
  }
}

void BM_ReceiveNodes(benchmark::State& state) {
  const int nodeCount = static_cast<int>(state.range(0));
  const bool automatic = state.range(1) != 0;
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
    node->setAutomaticPortCreation(automatic);
    for (int p = 0; p < kPortsPerNode; ++p)
      node->addNewPort(0, true, static_cast<uint16_t>(n * kPortsPerNode + p), false, 0);
    bus.pAddDevice(node);
    node->open(true);
    for (int p = 0; p < kPortsPerNode; ++p)
      node->getDmxUniverse(static_cast<unsigned int>(p))->addDmxInCallBack(&callback);
    nodes.push_back(node);
  }
  const int universes = nodeCount * kPortsPerNode;
  // With automatic ports, the warm-up pass lets every node make its ports
  // for the others' universes; the datagrams counted are those the
  // universes' owners deliver, once each.
  const auto run = [&] {
    callback.clock.done = false;
    return receiveRun(
        bus.getPort(), universes, [&](std::atomic<uint64_t>& counter) { callback.counter = &counter; },
        [&] { callback.counter = nullptr; }, callback.clock);
  };
  // The first frame of each universe makes its stored frames and its
  // merger entry: a warm-up pass, then the median of three runs.
  run();
  for (auto _ : state) {
    std::vector<ReceiveCost> runs;
    for (int i = 0; i < 3; ++i) runs.push_back(run());
    if (!std::all_of(runs.begin(), runs.end(), [](const ReceiveCost& c) { return c.complete; }))
      state.SkipWithError("datagrams were lost");
    std::sort(runs.begin(), runs.end(), [](const ReceiveCost& a, const ReceiveCost& b) { return a.rate < b.rate; });
    const ReceiveCost cost = runs[1];
    state.counters["datagrams_per_s"] = cost.rate;
    state.counters["cpu_ns_per_datagram"] = cost.cpuPerDatagram * 1e9;
    state.counters["capacity_datagrams_per_s"] = cost.cpuPerDatagram > 0 ? 1 / cost.cpuPerDatagram : 0;
    state.counters["allocs_per_datagram"] = cost.allocationsPerDatagram;
    char line[256];
    std::snprintf(line, sizeof line,
                  "receive, %d nodes, %d universes, automatic ports %s: %.0f datagrams/s loss-free (receive thread "
                  "alone: %.0f/s), allocations per datagram %.3f%s",
                  nodeCount, universes, automatic ? "on" : "off", cost.rate,
                  cost.cpuPerDatagram > 0 ? 1 / cost.cpuPerDatagram : 0, cost.allocationsPerDatagram,
                  nodeCount == 128 && !automatic ? " (target >= 90000/s, 0 allocations)" : "");
    summarize(line);
  }
  for (KVR_VirtualArtNetDevice* node : nodes) {
    for (int p = 0; p < kPortsPerNode; ++p)
      node->getDmxUniverse(static_cast<unsigned int>(p))->removeDmxInCallBack(&callback);
  }
}

}  // namespace

BENCHMARK(BM_ReceiveOneNode)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReceiveLoss)
    ->Arg(50000)
    ->Arg(100000)
    ->Arg(200000)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReceiveNodes)
    ->Args({1, 0})
    ->Args({16, 0})
    ->Args({128, 0})
    ->Args({1, 1})
    ->Args({16, 1})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SendDmx)->Arg(64)->Arg(128)->Arg(512)->Arg(2048)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SendAll)->Arg(64)->Arg(512)->Arg(2048)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  const std::string machine = benchmachine::describe();
  if (!benchmachine::runBenchmarks(argc, argv)) return 1;
  std::printf("\nSummary (medians of alternating pairs where a ratio is given):\n");
  std::printf("  ran on: %s\n", machine.c_str());
  const Placement& where = placement();
  if (where.sender >= 0)
    std::printf("  output cases: sending on processor %d, sink on %d\n", where.sender, where.sink);
  else
    std::printf("  output cases: not pinned (one processor allowed)\n");
  for (const std::string& line : g_summary) std::printf("  %s\n", line.c_str());
  return 0;
}

// A host sequence (an Art-Net node added, opened, sending, an enumeration,
// the node removed, the library destroyed) run once for every allocation it
// makes, with that one allocation failing: whichever call or library thread
// meets the failure, nothing may escape a library call, abort the process
// or hang it, and destroyInstance must return.
//
// This program replaces the global operator new, so it is a program of its
// own. Each run is a child process: an abort or a hang there is seen, and
// named by its allocation, from here.
#include <execinfo.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <list>
#include <map>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "artnet/KVR_ArtNetBroadcastTarget.h"
#include "kavrone/kavrone.h"
#include "support/FakeNetworks.h"
#include "support/HostDoubles.h"

namespace {

// Counted while armed; the allocation whose number is the target fails.
std::atomic<bool> g_armed{false};
std::atomic<uint64_t> g_count{0};
std::atomic<uint64_t> g_target{0};
std::atomic<bool> g_injected{false};

// Where the failed allocation was asked for, shown when the run fails.
void* g_trace[64];
std::atomic<int> g_traceDepth{0};

void* allocate(std::size_t size, std::size_t alignment, bool nothrow) {
  if (g_armed.load(std::memory_order_relaxed) &&
      g_count.fetch_add(1, std::memory_order_relaxed) + 1 == g_target.load(std::memory_order_relaxed)) {
    g_injected = true;
    g_traceDepth = backtrace(g_trace, 64);
    if (nothrow) return nullptr;
    throw std::bad_alloc();
  }
  if (size == 0) size = 1;
  void* block = nullptr;
  if (alignment <= alignof(std::max_align_t)) {
    block = std::malloc(size);
  } else {
    block = std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
  }
  if (!block && !nothrow) throw std::bad_alloc();
  return block;
}

}  // namespace

void* operator new(std::size_t size) {
  return allocate(size, 0, false);
}
void* operator new[](std::size_t size) {
  return allocate(size, 0, false);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return allocate(size, 0, true);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return allocate(size, 0, true);
}
void* operator new(std::size_t size, std::align_val_t alignment) {
  return allocate(size, static_cast<std::size_t>(alignment), false);
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
  return allocate(size, static_cast<std::size_t>(alignment), false);
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return allocate(size, static_cast<std::size_t>(alignment), true);
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return allocate(size, static_cast<std::size_t>(alignment), true);
}
void operator delete(void* block) noexcept {
  std::free(block);
}
void operator delete[](void* block) noexcept {
  std::free(block);
}
void operator delete(void* block, std::size_t) noexcept {
  std::free(block);
}
void operator delete[](void* block, std::size_t) noexcept {
  std::free(block);
}
void operator delete(void* block, std::align_val_t) noexcept {
  std::free(block);
}
void operator delete[](void* block, std::align_val_t) noexcept {
  std::free(block);
}
void operator delete(void* block, std::size_t, std::align_val_t) noexcept {
  std::free(block);
}
void operator delete[](void* block, std::size_t, std::align_val_t) noexcept {
  std::free(block);
}
void operator delete(void* block, const std::nothrow_t&) noexcept {
  std::free(block);
}
void operator delete[](void* block, const std::nothrow_t&) noexcept {
  std::free(block);
}
void operator delete(void* block, std::align_val_t, const std::nothrow_t&) noexcept {
  std::free(block);
}
void operator delete[](void* block, std::align_val_t, const std::nothrow_t&) noexcept {
  std::free(block);
}

namespace {

// How a child ended, by its exit status.
enum Outcome : int { Injected = 0, NotReached = 3, Escaped = 4, Hung = 5 };

// A child that has not finished by then hangs. A run takes a fraction of a
// second; the bound leaves room for a loaded machine.
constexpr unsigned int kHangSeconds = 15;

// Only what a signal handler may call: no allocation, no stream.
void say(const char* text) {
  if (write(STDERR_FILENO, text, std::strlen(text)) < 0) {
  }
}

void showFailedAllocation() {
  char digits[24];
  char* at = digits + sizeof digits;
  *--at = '\0';
  uint64_t target = g_target.load();
  do {
    *--at = static_cast<char>('0' + target % 10);
    target /= 10;
  } while (target != 0);
  say("allocation ");
  say(at);
  say(" failed here:\n");
  backtrace_symbols_fd(g_trace, g_traceDepth.load(), STDERR_FILENO);
}

// In the child: an abort, a crash or the hang alarm first shows where the
// allocation failed.
void onFatalSignal(int signal) {
  g_armed = false;
  say("the run got ");
  say(sigdescr_np(signal));
  say("\n");
  showFailedAllocation();
  if (signal == SIGALRM) _exit(Hung);
  ::signal(signal, SIG_DFL);
  raise(signal);
}

void watchThisRun() {
  void* warmUp[1];
  backtrace(warmUp, 1);  // loads the unwinder before any allocation can fail
  for (int fatal : {SIGABRT, SIGSEGV, SIGBUS, SIGALRM}) signal(fatal, onFatalSignal);
  alarm(kHangSeconds);
}

// Art-Net only, with its own node listed at once.
class ArtNetHost : public HostProfile {
 public:
  ArtNetHost() : HostProfile({KVR_BusType_ArtNet}, true) {}
  bool updateDeviceListOnManualChange(KVR_BusType type) const override { return type == KVR_BusType_ArtNet; }
};

// A step of the sequence; what escapes it is reported by the step's name
// (with write(2): the failure may be the stream's own).
template <class Step>
void run(const char* name, Step step) {
  try {
    step();
  } catch (...) {
    g_armed = false;
    say("an exception escaped ");
    say(name);
    say("\n");
    showFailedAllocation();
    _exit(Escaped);
  }
}

// The host: its own controller node on the loopback adapter, whose output
// the bus sends to itself (so the node's input and the bus's own polls come
// back through the receive thread).
int hostSequence(uint64_t target, int countPipe) {
  FakeNetworks networks;
  networks.set({FakeNetworks::ethernet("eth0", 0x7F000001, 0xFF000000)});
  KVR_ArtNetBroadcastTarget loopback;
  loopback.addresses = {KVR_HostAddress(127, 0, 0, 1)};
  KVR_ArtNetBroadcastTarget::set(loopback);
  KVR_Kavrone& library = KVR_Kavrone::getInstance();
  library.setSoftware(1, "allocation failures", new ArtNetHost);
  const std::list<const KVR_Network*> used = library.getNetworksManager().getUsedNetworks(true);
  if (used.size() != 1) return 1;
  const KVR_Network& adapter = *used.front();
  const std::string shortName = "Desk";
  const std::string longName = "Desk on loopback";
  KVR_DmxSecuredBuffer frame(512);
  frame.setValue(0, 7);

  g_target = target;
  g_count = 0;
  g_armed = true;
  KVR_ArtNetBusConfiguration* configuration = nullptr;
  KVR_Device* node = nullptr;
  run("enableBus", [&] { library.enableBus(KVR_BusType_ArtNet); });
  run("getBusConfiguration", [&] { configuration = library.getBusConfiguration<KVR_BusType_ArtNet>(); });
  if (auto* bus = dynamic_cast<KVR_ArtNetBus*>(configuration)) {
    run("getSocket", [&] {
      bus->setPort(0);
      if (bus->getSocket()) bus->setPeerPort(bus->getPort());
    });
    configuration->setEnumerationDelayTime(20);
    run("addController", [&] { node = configuration->addController(adapter, shortName, longName, 0, 0, true); });
  }
  if (node) {
    run("open", [&] { node->open(true); });
    run("sendDmx", [&] {
      auto* dmx = node->getInterface<KVR_InterfaceType_DmxIo>();
      KVR_DmxUniverse* universe = dmx ? dmx->getDmxUniverse(0) : nullptr;
      if (universe && universe->setIoMode(KVR_DmxUniverse::IoMode_Output)) universe->sendDmx(frame);
    });
  }
  run("enumerate", [&] { library.enumerate(false, false, false); });
  if (node) {
    run("close", [&] { node->close(KVR_DeviceState_Closed, 0); });
    run("removeVirtualDevice", [&] { configuration->removeVirtualDevice(node); });
  }
  run("destroyInstance", [&] { KVR_Kavrone::destroyInstance(); });
  g_armed = false;
  const uint64_t count = g_count.load();
  if (countPipe >= 0 && write(countPipe, &count, sizeof count) != static_cast<ssize_t>(sizeof count)) return 1;
  return g_injected ? Injected : NotReached;
}

struct Child {
  pid_t pid = -1;
  uint64_t target = 0;
  std::chrono::steady_clock::time_point started;
  bool killed = false;
};

std::string describe(int status) {
  if (WIFSIGNALED(status)) return std::string("killed by signal ") + strsignal(WTERMSIG(status));
  if (WIFEXITED(status) && WEXITSTATUS(status) == Escaped) return "an exception escaped a library call";
  if (WIFEXITED(status) && WEXITSTATUS(status) == Hung) return "the run hangs";
  return "exit status " + std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1);
}

pid_t spawn(uint64_t target, int countPipe) {
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    watchThisRun();
    _exit(hostSequence(target, countPipe));
  }
  return pid;
}

}  // namespace

TEST(AllocationFailureTest, EveryFailedAllocationOfAHostSequenceIsSurvived) {
  // KVR_FAILED_ALLOCATION=N runs the sequence with allocation N failing in
  // this process, for a debugger.
  if (const char* one = std::getenv("KVR_FAILED_ALLOCATION")) {
    EXPECT_EQ(hostSequence(std::strtoull(one, nullptr, 10), -1), Injected);
    return;
  }
  // The sequence's allocations, counted on a run where none fails.
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const pid_t calibration = spawn(UINT64_MAX, fds[1]);
  ASSERT_GT(calibration, 0);
  close(fds[1]);
  int status = 0;
  ASSERT_EQ(waitpid(calibration, &status, 0), calibration);
  uint64_t total = 0;
  const bool counted = read(fds[0], &total, sizeof total) == static_cast<ssize_t>(sizeof total);
  close(fds[0]);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == NotReached) << describe(status);
  ASSERT_TRUE(counted);
  ASSERT_GT(total, 100u);

  // The library's threads make a run's count vary a little: a few more
  // targets than the calibration counted, until runs stop reaching theirs.
  const unsigned int parallel = std::max(2u, std::min(6u, std::thread::hardware_concurrency() / 2));
  // A child stops itself at its hang alarm; one that cannot is killed.
  const auto killAfter = std::chrono::seconds(kHangSeconds + 10);
  std::map<pid_t, Child> running;
  std::vector<std::string> failures;
  uint64_t next = 1;
  uint64_t lastReached = 0;
  bool stop = false;
  while (!running.empty() || !stop) {
    while (!stop && running.size() < parallel) {
      const pid_t pid = spawn(next, -1);
      ASSERT_GT(pid, 0);
      running[pid] = Child{pid, next, std::chrono::steady_clock::now()};
      ++next;
      stop = next > total + total / 10 + 20 && next > lastReached + 20;
    }
    const pid_t ended = waitpid(-1, &status, WNOHANG);
    if (ended <= 0) {
      for (auto& [pid, child] : running) {
        if (!child.killed && std::chrono::steady_clock::now() - child.started > killAfter) {
          kill(pid, SIGKILL);
          child.killed = true;
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      continue;
    }
    auto found = running.find(ended);
    if (found == running.end()) continue;
    const Child child = found->second;
    running.erase(found);
    if (WIFEXITED(status) && WEXITSTATUS(status) == Injected) {
      lastReached = std::max(lastReached, child.target);
    } else if (child.killed) {
      failures.push_back("allocation " + std::to_string(child.target) + ": the run hangs (killed)");
    } else if (!(WIFEXITED(status) && WEXITSTATUS(status) == NotReached)) {
      failures.push_back("allocation " + std::to_string(child.target) + ": " + describe(status));
    }
  }
  EXPECT_GT(lastReached, total / 2);
  EXPECT_TRUE(failures.empty()) << failures.size() << " of " << lastReached
                                << " failed allocations were not survived:\n"
                                << [&] {
                                     std::string all;
                                     for (const std::string& f : failures) all += f + "\n";
                                     return all;
                                   }();
}

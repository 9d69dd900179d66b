// The network devices' storage paths against the tests' ZelNet device
// simulator on loopback (each simulated device on its own 127.0.0.N), with
// the simulator answering each request of the measured opcode after 0, 5 or
// 20 ms:
//  - BM_OldFileWrite: KiB/s of a file write through the old file protocol,
//    in the two-byte layout (a Brane3ANet at firmware 200, 512-byte blocks)
//    and the one-byte layout (a Kelto7BNet, whole 1460-byte frames);
//  - BM_Sectors: KiB/s of sectors written or read through the raw disk
//    interface, one 512-byte sector a request, alternated in pairs with a
//    raw baseline doing the same socket work in the same run: a plain
//    loopback TCP client sending requests of the sector frames' sizes (535
//    bytes to write, 23 to read) to a plain peer that answers each with the
//    reply's size (22, 534 bytes) after the same delay; ratio_median is the
//    median of the pairs' library time over raw time;
//  - BM_PollThreadCpu: the CPU time of the device's poll thread while a
//    two-byte file write holds the session, read from
//    /proc/self/task/<tid>/stat (utime + stime, in clock ticks) and, where
//    the kernel keeps it, /proc/self/task/<tid>/schedstat (ns on the CPU);
//    next to it the writing thread's own CPU time.
// Without the tests it is built empty.
#include <benchmark/benchmark.h>

#ifdef KAVRONE_BENCH_WITH_ZELNET_SIM

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "kavrone/facets/KVR_ModelKeyData.h"
#include "kavrone/zel/net/KVR_ZelNetIoDiskInterface.h"
#include "unit/zel/net/ZelNetSsaFixture.h"

namespace {

using Clock = std::chrono::steady_clock;
using C = KVR_ZelNetConstant;
using Fault = SimZelNetDevice::Fault;
using FaultKind = SimZelNetDevice::FaultKind;
using Bytes = std::vector<uint8_t>;

constexpr const char* kLoginPrefix = "test-login-key1";
constexpr const char* kFileName = "bench.bin";
constexpr uint32_t kDiskSectors = 1024;

Bytes pattern(size_t size) {
  Bytes bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + i / 512);
  return bytes;
}

// Bytes moved per run: enough to time at no delay, few enough that the
// delayed runs stay short.
size_t transferBytes(uint64_t delayMs) {
  if (delayMs == 0) return 256 * 1024;
  return delayMs < 10 ? 32 * 1024 : 16 * 1024;
}

// One bus on loopback (its own pool, networks and ports) and one simulated
// sampled-show device with its storage side, reached by a manual reference
// and opened with its record applied and its file manager made for its
// firmware. The device uses the library's real clock.
class Rig {
 public:
  Rig(uint8_t host, SsaModel model, uint16_t firmware) : m_context(2) {
    m_settings.busPort = 0;
    m_settings.serverPorts = {0};
    m_settings.aliveRebroadcast = false;
    m_seam = std::make_unique<KVR_ScopedSeam<KVR_ZelNetSettings>>(&m_settings);
    const std::string prefix = kLoginPrefix;
    if (!KVR_ModelKeyData::getInstance().registerItem(KVR_ZelNetDevice::LoginKeyHolder,
                                                      KVR_ModelKeyData::ZelNetLoginKeyPrefix,
                                                      std::vector<uint8_t>(prefix.begin(), prefix.end()))) {
      return;
    }
    m_keyRegistered = true;
    bus = std::make_unique<ZelNetTestBus>();
    KVR_BusFactory::attachContext(*bus, m_context);

    const SsaRow& row = ssaRow(model);
    SimZelNetDevice::Identity who;
    who.model = SimZelNetModel::ofRow(row.row);
    who.model.compatibility = 1;
    who.model.frameSize = row.frameSize;
    who.model.firmware = firmware;
    who.model.storageKiB = 4096;
    who.password = "pw";
    who.loginKeyPrefix = kLoginPrefix;
    sim = std::make_unique<SimZelNetDevice>(host, 0, who);
    const bool brane3A = model == SsaModel::Brane3ANet;
    SimZelNetFiles::Model storage;
    storage.row = row.row;
    storage.frameSize = row.frameSize;
    storage.oneByteOpcode = !brane3A || firmware < 200;
    storage.acknowledged = brane3A && firmware >= 99;
    files = std::make_unique<SimZelNetFiles>(*sim, storage);
    if (!sim->isUp()) return;

    KVR_ZelNetManualDeviceReference reference;
    reference.address = KVR_HostAddress(sim->address());
    reference.port = sim->sessionPort();
    reference.name = "admin";
    auto* made = new TestSsaDevice(reference, bus.get(), model);
    made->setCredential("pw");
    if (!bus->listDevice(made)) return;
    device = made;
    if (!device->open(true)) return;
    device->applyDeviceRecord(sim->record());
    ok = device->remakeFileManager();
  }
  ~Rig() {
    // The bus frees its device before the simulator goes.
    bus.reset();
    files.reset();
    sim.reset();
    if (m_keyRegistered) {
      KVR_ModelKeyData::getInstance().unregisterItem(KVR_ZelNetDevice::LoginKeyHolder,
                                                     KVR_ModelKeyData::ZelNetLoginKeyPrefix);
    }
    m_seam.reset();
    if (!m_image.empty()) ::unlink(m_image.c_str());
  }
  Rig(const Rig&) = delete;
  Rig& operator=(const Rig&) = delete;

  KVR_ZelNetOldFileManagerInterface* fileManager() {
    return dynamic_cast<KVR_ZelNetOldFileManagerInterface*>(device->fileManagerInterface());
  }
  bool attachDisk() {
    m_image = "/tmp/kvr-bench-netdisk-" + std::to_string(::getpid());
    return files->attachDisk(m_image, kDiskSectors);
  }
  // Every answer to requests of the opcode comes delayMs late.
  void delay(uint16_t opcode, uint64_t delayMs) {
    if (delayMs == 0) return;
    Fault fault;
    fault.kind = FaultKind::Delay;
    fault.delayMs = delayMs;
    sim->setFault(opcode, fault);
  }

  bool ok = false;
  std::unique_ptr<SimZelNetDevice> sim;
  std::unique_ptr<SimZelNetFiles> files;
  TestSsaDevice* device = nullptr;  // freed by the bus
  std::unique_ptr<ZelNetTestBus> bus;

 private:
  KVR_ZelNetSettings m_settings;
  ZelNetTestContext m_context;
  std::unique_ptr<KVR_ScopedSeam<KVR_ZelNetSettings>> m_seam;
  bool m_keyRegistered = false;
  std::string m_image;
};

// The opcode the simulator keys a file-write frame by: in the one-byte
// layout the name's first byte follows the opcode byte.
uint16_t fileWriteKey(bool oneByte) {
  return oneByte ? static_cast<uint16_t>(C::OpFileBlockWrite | (static_cast<uint8_t>(kFileName[0]) << 8))
                 : static_cast<uint16_t>(C::OpFileBlockWrite);
}

bool writeFile(Rig& rig, const Bytes& data) {
  std::istringstream stream(std::string(data.begin(), data.end()));
  return rig.fileManager()->writeFile(kFileName, stream, data.size());
}

void setRate(benchmark::State& state, size_t bytes, double seconds) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
  state.counters["KiB_per_s"] = seconds > 0 ? static_cast<double>(state.iterations() * bytes) / 1024.0 / seconds : 0;
}

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// range(0): 0 for the two-byte layout, 1 for the one-byte; range(1): the
// reply delay in ms.
void BM_OldFileWrite(benchmark::State& state) {
  const bool oneByte = state.range(0) != 0;
  const auto delayMs = static_cast<uint64_t>(state.range(1));
  Rig rig(static_cast<uint8_t>(120 + state.range(0)), oneByte ? SsaModel::Kelto7BNet : SsaModel::Brane3ANet,
          oneByte ? 105 : 200);
  if (!rig.ok || !rig.fileManager() || rig.fileManager()->isOneByteOpcode() != oneByte) {
    state.SkipWithError("the simulated device does not open with the layout's file manager");
    return;
  }
  rig.delay(fileWriteKey(oneByte), delayMs);
  const Bytes data = pattern(transferBytes(delayMs));
  double seconds = 0;
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    if (!writeFile(rig, data)) {
      state.SkipWithError("the file write failed");
      return;
    }
    seconds += secondsSince(start);
  }
  setRate(state, data.size(), seconds);
}
BENCHMARK(BM_OldFileWrite)
    ->ArgsProduct({{0, 1}, {0, 5, 20}})
    ->ArgNames({"one_byte", "delay_ms"})
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// A plain request/reply peer on loopback TCP: it reads requests of one size
// and answers each, after the delay, with a reply of another size. The
// client side sends each request and reads its whole reply, as a sector
// exchange does, with the same socket options (TCP_NODELAY) as the library.
class RawExchange {
 public:
  RawExchange(size_t requestBytes, size_t replyBytes, uint64_t delayMs)
      : m_request(requestBytes), m_reply(replyBytes), m_delayMs(delayMs) {
    m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(m_listener, 1) != 0 ||
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      return;
    }
    m_peer = std::thread([this] { serve(); });
    m_client = ::socket(AF_INET, SOCK_STREAM, 0);
    noDelay(m_client);
    m_ok = m_client >= 0 && ::connect(m_client, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~RawExchange() {
    if (m_client >= 0) ::close(m_client);
    if (m_listener >= 0) ::shutdown(m_listener, SHUT_RDWR);
    if (m_peer.joinable()) m_peer.join();
    if (m_listener >= 0) ::close(m_listener);
  }
  RawExchange(const RawExchange&) = delete;
  RawExchange& operator=(const RawExchange&) = delete;

  bool ok() const { return m_ok; }
  // count exchanges; false when the peer went away.
  bool run(uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
      m_request[0] = static_cast<uint8_t>(i);
      if (!sendAll(m_client, m_request) || !receiveAll(m_client, m_reply)) return false;
    }
    return true;
  }

 private:
  static void noDelay(int socket) {
    int on = 1;
    ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  }
  static bool sendAll(int socket, const Bytes& bytes) {
    for (size_t sent = 0; sent < bytes.size();) {
      const ssize_t n = ::send(socket, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return false;
      sent += static_cast<size_t>(n);
    }
    return true;
  }
  static bool receiveAll(int socket, Bytes& bytes) {
    for (size_t got = 0; got < bytes.size();) {
      const ssize_t n = ::recv(socket, bytes.data() + got, bytes.size() - got, 0);
      if (n <= 0) return false;
      got += static_cast<size_t>(n);
    }
    return true;
  }
  void serve() {
    const int accepted = ::accept(m_listener, nullptr, nullptr);
    if (accepted < 0) return;
    noDelay(accepted);
    Bytes request(m_request.size());
    Bytes reply(m_reply.size());
    while (receiveAll(accepted, request)) {
      if (m_delayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(m_delayMs));
      if (!sendAll(accepted, reply)) break;
    }
    ::close(accepted);
  }

  Bytes m_request;
  Bytes m_reply;
  uint64_t m_delayMs;
  int m_listener = -1;
  int m_client = -1;
  std::thread m_peer;
  bool m_ok = false;
};

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const size_t middle = values.size() / 2;
  return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// range(0): 1 to write, 0 to read; range(1): the reply delay in ms. Each
// iteration is a pair: the raw baseline, then the library, the same number
// of sectors at the same delay.
void BM_Sectors(benchmark::State& state) {
  const bool writing = state.range(0) != 0;
  const auto delayMs = static_cast<uint64_t>(state.range(1));
  Rig rig(static_cast<uint8_t>(122 + state.range(0)), SsaModel::Brane3ANet, 200);
  if (!rig.ok || !rig.attachDisk()) {
    state.SkipWithError("the simulated device does not open with a disk");
    return;
  }
  KVR_ZelNetIoDiskInterface disk(rig.device);
  const size_t bytes = transferBytes(delayMs);
  const auto count = static_cast<uint32_t>(bytes / KVR_ZelNetIoDiskInterface::SectorBytes);
  Bytes buffer = pattern(bytes);
  // The sectors read hold data, written before the delay applies.
  if (!writing && disk.writeSectors(buffer.data(), 0, count) != KVR_DiskResult_Ok) {
    state.SkipWithError("the sectors to read could not be written");
    return;
  }
  rig.delay(writing ? C::OpSectorWrite : C::OpSectorRead, delayMs);
  // The sector frames' sizes: a write request carries the header, the
  // sector, its number and count; a read reply the header, a status and the
  // sector.
  RawExchange raw(writing ? 535 : 23, writing ? 22 : 534, delayMs);
  if (!raw.ok()) {
    state.SkipWithError("the raw baseline does not connect");
    return;
  }
  double seconds = 0;
  double rawSeconds = 0;
  std::vector<double> ratios;
  for (auto _ : state) {
    Clock::time_point start = Clock::now();
    if (!raw.run(count)) {
      state.SkipWithError("the raw baseline failed");
      return;
    }
    const double rawRun = secondsSince(start);
    start = Clock::now();
    const KVR_DiskResult result =
        writing ? disk.writeSectors(buffer.data(), 0, count) : disk.readSectors(buffer.data(), 0, count);
    if (result != KVR_DiskResult_Ok) {
      state.SkipWithError("the sector transfer failed");
      return;
    }
    const double run = secondsSince(start);
    seconds += run;
    rawSeconds += rawRun;
    ratios.push_back(rawRun > 0 ? run / rawRun : 0);
  }
  setRate(state, bytes, seconds);
  state.counters["raw_KiB_per_s"] =
      rawSeconds > 0 ? static_cast<double>(state.iterations() * bytes) / 1024.0 / rawSeconds : 0;
  state.counters["ratio_median"] = median(ratios);
}
BENCHMARK(BM_Sectors)
    ->ArgsProduct({{1, 0}, {0, 5, 20}})
    ->ArgNames({"write", "delay_ms"})
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The id of this process's thread whose name starts with the prefix; 0 when
// there is none.
pid_t threadNamed(const std::string& prefix) {
  pid_t found = 0;
  DIR* tasks = ::opendir("/proc/self/task");
  if (!tasks) return 0;
  while (const dirent* entry = ::readdir(tasks)) {
    if (entry->d_name[0] == '.') continue;
    std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
    std::string name;
    if (std::getline(comm, name) && name.rfind(prefix, 0) == 0) {
      found = static_cast<pid_t>(std::stol(entry->d_name));
      break;
    }
  }
  ::closedir(tasks);
  return found;
}

// A thread's utime + stime in clock ticks from its stat line (fields 14 and
// 15, counted after the parenthesised name, which may hold spaces).
long long statTicks(pid_t tid) {
  std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return -1;
  const size_t close = line.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream fields(line.substr(close + 2));
  std::string field;
  long long utime = 0;
  long long stime = 0;
  // After the name: state is field 3, utime field 14, stime field 15.
  for (int number = 3; number <= 15 && fields >> field; ++number) {
    if (number == 14) utime = std::stoll(field);
    if (number == 15) stime = std::stoll(field);
  }
  return utime + stime;
}

// A thread's ns on the CPU from its schedstat line; -1 where the kernel
// keeps none.
long long schedstatNs(pid_t tid) {
  std::ifstream schedstat("/proc/self/task/" + std::to_string(tid) + "/schedstat");
  long long ns = -1;
  if (!(schedstat >> ns)) return -1;
  return ns;
}

double callerCpuMs() {
  timespec now{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6;
}

// range(0): the file block reply delay in ms.
void BM_PollThreadCpu(benchmark::State& state) {
  const auto delayMs = static_cast<uint64_t>(state.range(0));
  Rig rig(124, SsaModel::Brane3ANet, 200);
  const pid_t poll = rig.ok ? threadNamed("ZNP:") : 0;
  if (!poll) {
    state.SkipWithError("the simulated device does not open or has no poll thread");
    return;
  }
  rig.delay(fileWriteKey(false), delayMs);
  const Bytes data = pattern(transferBytes(delayMs));
  const double msPerTick = 1000.0 / static_cast<double>(::sysconf(_SC_CLK_TCK));
  double wallMs = 0;
  double pollStatMs = 0;
  double pollSchedMs = 0;
  double callerMs = 0;
  bool schedstat = true;
  for (auto _ : state) {
    const long long ticksBefore = statTicks(poll);
    const long long nsBefore = schedstatNs(poll);
    const double callerBefore = callerCpuMs();
    const Clock::time_point start = Clock::now();
    if (!writeFile(rig, data)) {
      state.SkipWithError("the file write failed");
      return;
    }
    wallMs += secondsSince(start) * 1000.0;
    callerMs += callerCpuMs() - callerBefore;
    pollStatMs += static_cast<double>(statTicks(poll) - ticksBefore) * msPerTick;
    const long long nsAfter = schedstatNs(poll);
    schedstat = schedstat && nsBefore >= 0 && nsAfter >= 0;
    if (schedstat) pollSchedMs += static_cast<double>(nsAfter - nsBefore) / 1e6;
  }
  const auto runs = static_cast<double>(state.iterations());
  state.counters["wall_ms"] = wallMs / runs;
  state.counters["poll_cpu_ms_stat"] = pollStatMs / runs;
  state.counters["poll_cpu_ms_schedstat"] = schedstat ? pollSchedMs / runs : -1;
  state.counters["caller_cpu_ms"] = callerMs / runs;
  state.counters["poll_cpu_pct_of_wall"] = wallMs > 0 ? 100.0 * (schedstat ? pollSchedMs : pollStatMs) / wallMs : 0;
}
BENCHMARK(BM_PollThreadCpu)
    ->Arg(0)
    ->Arg(5)
    ->Arg(20)
    ->ArgName("delay_ms")
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

#endif

BENCHMARK_MAIN();

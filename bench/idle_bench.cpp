// What an idle library allocates: the library made, its software set (so
// the InterCom link runs), every bus this build has enabled and enumerated
// once (so the buses' receive and alive threads run), then the process's
// heap allocations counted over a few seconds of real time while the
// library's own threads wait (the InterCom link's read time-outs, the
// buses' receive loops, the pools). 0 expected.
//
// Not a Google Benchmark program: the quantity is a count over a span of
// time, printed with the span and the threads the library had.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <string>
#include <thread>
#include <unistd.h>

#include "AllocationCounter.h"
#include "kavrone/kavrone.h"

namespace {

// A host of every bus, offline, that lets the library free it.
class IdleHost : public KVR_SoftwareProfile {
 public:
  bool enumerateUsedDevice() const override { return false; }
  bool enumerateCloseAllDevices() const override { return false; }
  bool getBusSupport(KVR_BusType) const override { return true; }
  bool shouldBeDeletedByKVR() const override { return true; }
  bool updateDeviceListOnManualChange(KVR_BusType) const override { return true; }
  bool isInInternetOfflineMode() const override { return true; }
};

int threadCount() {
  int count = 0;
  if (DIR* tasks = opendir("/proc/self/task")) {
    while (dirent* entry = readdir(tasks)) {
      if (entry->d_name[0] != '.') ++count;
    }
    closedir(tasks);
  }
  return count;
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 5;
  // The InterCom link on a port of this process's own: the other library
  // instances of the machine would otherwise talk to it, and that is work,
  // not idleness.
  KVR_InterCom::setPort(static_cast<unsigned short>(40000 + getpid() % 20000));
  KVR_Kavrone& library = KVR_Kavrone::getInstance();
  library.setSoftware(1, "idle_bench", new IdleHost);
  const KVR_BusType buses[] = {KVR_BusType_ZelUsb, KVR_BusType_ZelUsbSecondary, KVR_BusType_ZelNet,
                               KVR_BusType_ArtNet};
  std::string enabled;
  for (KVR_BusType bus : buses) {
    if (library.isBusEnabled(bus)) enabled += (enabled.empty() ? "" : ",") + std::to_string(bus);
  }
  library.enumerate(false, false, false);
  // Whatever the start-up sets going (first time-outs, first emissions)
  // settles before the count starts.
  std::this_thread::sleep_for(std::chrono::seconds(2));
  const int threads = threadCount();
  const uint64_t before = benchalloc::total();
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  const uint64_t allocations = benchalloc::total() - before;
  std::printf("idle library: buses %s enabled, %d threads in the process, %d s of real time\n", enabled.c_str(),
              threads, seconds);
  std::printf("allocations while idle: %llu (%.1f per second; 0 expected)\n",
              static_cast<unsigned long long>(allocations), static_cast<double>(allocations) / seconds);
  KVR_Kavrone::destroyInstance();
  return allocations == 0 ? 0 : 1;
}

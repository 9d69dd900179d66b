#pragma once

// What a benchmark ran on, for its summary: the processor model, the
// processors the process may use of those the machine has, the kernel and
// the load when it started (other programs on the machine make the figures
// noisier).
#include <benchmark/benchmark.h>
#include <sched.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

namespace benchmachine {

inline std::string describe() {
  std::string model = "unknown processor";
  std::ifstream cpuinfo("/proc/cpuinfo");
  for (std::string line; std::getline(cpuinfo, line);) {
    if (line.rfind("model name", 0) == 0) {
      const size_t colon = line.find(':');
      if (colon != std::string::npos) model = line.substr(colon + 2);
      break;
    }
  }
  cpu_set_t set;
  CPU_ZERO(&set);
  const int allowed = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : -1;
  utsname system{};
  uname(&system);
  std::string load = "?";
  std::ifstream loadavg("/proc/loadavg");
  if (loadavg) {
    std::string one, five;
    loadavg >> one >> five;
    load = one + " / " + five;
  }
  char line[512];
  std::snprintf(line, sizeof line, "%s, %d of %ld processors allowed, %s %s, load average (1 / 5 min) at start %s",
                model.c_str(), allowed, sysconf(_SC_NPROCESSORS_ONLN), system.sysname, system.release, load.c_str());
  return line;
}

// Runs the benchmarks the command line picks; false on an argument it does
// not know.
inline bool runBenchmarks(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return false;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return true;
}

}  // namespace benchmachine

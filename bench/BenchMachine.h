#pragma once

// One line on what a benchmark ran on: the processor, the number of CPUs, the
// kernel and the load at the start, so that a ratio can be read against the
// machine and how busy it was.

#include <sys/utsname.h>
#include <unistd.h>

#include <fstream>
#include <string>

namespace benchmachine {

inline std::string describe() {
  std::string cpu = "unknown processor";
  std::ifstream info("/proc/cpuinfo");
  for (std::string line; std::getline(info, line);) {
    if (line.rfind("model name", 0) == 0 && line.find(':') != std::string::npos) {
      cpu = line.substr(line.find(':') + 2);
      break;
    }
  }
  struct utsname name {};
  std::string kernel = uname(&name) == 0 ? std::string(name.sysname) + " " + name.release : "unknown kernel";
  std::string load;
  std::ifstream("/proc/loadavg") >> load;
  return cpu + ", " + std::to_string(sysconf(_SC_NPROCESSORS_ONLN)) + " CPUs, " + kernel + ", load " +
         (load.empty() ? "unknown" : load);
}

}  // namespace benchmachine

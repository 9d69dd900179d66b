#include "support/OladNamespaces.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "interop/InteropProcess.h"

namespace {

std::atomic<int> g_counter{0};

bool onPath(const std::string& program) {
  for (const char* dir : {"/usr/sbin", "/usr/bin", "/sbin", "/bin"})
    if (access((std::string(dir) + "/" + program).c_str(), X_OK) == 0) return true;
  return false;
}

using interop::readFile;

void writeFile(const std::string& path, const std::string& text) {
  std::ofstream out(path);
  out << text;
}

// Every plugin olad ships besides Art-Net: disabled so the test sees one node.
const char* const kOtherPlugins[] = {"dummy",    "e131",       "espnet",  "ftdidmx", "gpio",
                                     "karate",   "kinet",      "milinst", "opendmx", "openpixelcontrol",
                                     "osc",      "pathport",   "renard",  "sandnet", "shownet",
                                     "spi",      "stageprofi", "uartdmx", "usbdmx",  "usbserial",
                                     "nanoleaf", "dmx4linux"};

}  // namespace

std::string OladNamespaces::unavailable() {
  if (geteuid() != 0) return "needs root to create network namespaces";
  for (const char* tool : {"ip", "olad", "ola_dev_info", "ola_patch", "setpriv", "tshark", "timeout"})
    if (!onPath(tool)) return std::string(tool) + " is not installed";
  return "";
}

OladNamespaces::OladNamespaces(const Options& options) {
  removeStale();
  const int id = static_cast<int>(getpid());
  const int serial = g_counter++;
  m_name = "kvr" + std::to_string(id) + "-" + std::to_string(serial);
  m_prefix = "10.66." + std::to_string((id + serial) % 200 + 20);
  char pattern[] = "/tmp/kvr-olad-XXXXXX";
  if (mkdtemp(pattern)) m_dir = pattern;
  m_ready = !m_dir.empty() && setUp(options);
}

// A test process killed from outside (a CI time-out) cannot clean up: the
// next fixture removes namespaces whose process is gone, with what runs in
// them.
void OladNamespaces::removeStale() {
  char pattern[] = "/tmp/kvr-netns-XXXXXX";
  const int fd = mkstemp(pattern);
  if (fd < 0) return;
  close(fd);
  std::system(("timeout -k 2 10 ip netns list >" + std::string(pattern) + " 2>/dev/null").c_str());
  std::stringstream list(readFile(pattern));
  unlink(pattern);
  for (std::string line; std::getline(list, line);) {
    // "kvr<pid>-<serial>-<host>", maybe followed by " (id: n)".
    const std::string name = line.substr(0, line.find(' '));
    if (name.rfind("kvr", 0) != 0) continue;
    const size_t dash = name.find('-');
    const std::string digits = name.substr(3, dash == std::string::npos ? 0 : dash - 3);
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t owner = static_cast<pid_t>(std::stol(digits));
    if (owner == getpid() || kill(owner, 0) == 0 || errno != ESRCH) continue;
    std::system(("timeout -k 2 10 sh -c 'ip netns pids " + name + " | xargs -r kill -9; ip netns del " + name +
                 "' >/dev/null 2>&1")
                    .c_str());
  }
}

bool OladNamespaces::sh(const std::string& command, int timeoutSeconds) {
  const std::string bounded =
      "timeout -k 2 " + std::to_string(timeoutSeconds) + " sh -c '" + command + "' >/dev/null 2>&1 </dev/null";
  if (std::system(bounded.c_str()) == 0) return true;
  m_error = "failed: " + command;
  return false;
}

bool OladNamespaces::setUp(const Options& options) {
  chmod(m_dir.c_str(), 0755);
  const std::string br = m_name + "-br", lib = m_name + "-lib", ola = m_name + "-ola";
  if (!sh("ip netns add " + br) || !sh("ip netns add " + lib) || !sh("ip netns add " + ola)) return false;
  if (!sh("ip -n " + br + " link add br0 type bridge && ip -n " + br + " link set br0 up")) return false;
  const struct {
    std::string ns, dev, peer, address;
  } hosts[] = {{lib, "vlib", "blib", libraryAddress()}, {ola, "vola", "bola", oladAddress()}};
  for (const auto& h : hosts) {
    if (!sh("ip -n " + h.ns + " link add " + h.dev + " type veth peer name " + h.peer + " netns " + br) ||
        !sh("ip -n " + br + " link set " + h.peer + " master br0 && ip -n " + br + " link set " + h.peer + " up") ||
        !sh("ip -n " + h.ns + " addr add " + h.address + "/24 brd + dev " + h.dev + " && ip -n " + h.ns + " link set " +
            h.dev + " up && ip -n " + h.ns + " link set lo up && ip -n " + h.ns + " route add default dev " + h.dev))
      return false;
  }

  const std::string conf = m_dir + "/conf";
  mkdir(conf.c_str(), 0755);
  for (const char* plugin : kOtherPlugins) writeFile(conf + "/ola-" + plugin + ".conf", "enabled = false\n");
  writeFile(
      conf + "/ola-artnet.conf",
      std::string("always_broadcast = ") + (options.alwaysBroadcast ? "true" : "false") +
          "\nenabled = true\nip = " + oladAddress() + "\nlong_name = " + options.shortName +
          " long\nnet = " + std::to_string(options.net) + "\noutput_ports = 4\nshort_name = " + options.shortName +
          "\nsubnet = " + std::to_string(options.subnet) + "\nuse_limited_broadcast = false\nuse_loopback = false\n");
  if (!sh("chown -R nobody:nogroup " + conf)) return false;

  m_olad = spawn(ola,
                 "setpriv --reuid=nobody --regid=nogroup --clear-groups olad -c " + conf +
                     " --no-http --no-register-with-dns-sd -l 3",
                 file("olad.log"));
  if (m_olad < 0) {
    m_error = "cannot start olad";
    return false;
  }
  // olad is ready when it lists its Art-Net device (at most 15 s).
  for (int attempt = 0; attempt < 30 && m_artNetDevice < 0; ++attempt) {
    runInOlad("ola_dev_info", 3, file("devices.txt"));
    std::stringstream devices(readFile(file("devices.txt")));
    for (std::string line; std::getline(devices, line) && m_artNetDevice < 0;) {
      // "Device <n>: ArtNet [address]"
      const size_t colon = line.find(": ArtNet");
      if (line.rfind("Device ", 0) == 0 && colon != std::string::npos) m_artNetDevice = std::atoi(line.c_str() + 7);
    }
    if (m_artNetDevice < 0) std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
  if (m_artNetDevice < 0) {
    m_error = "olad did not come up: " + readFile(file("olad.log")).substr(0, 400);
    return false;
  }
  runInOlad("cat /sys/class/net/vola/address", 3, file("mac.txt"));
  m_oladMac = readFile(file("mac.txt"));
  while (!m_oladMac.empty() && (m_oladMac.back() == '\n' || m_oladMac.back() == ' ')) m_oladMac.pop_back();
  return true;
}

OladNamespaces::~OladNamespaces() {
  if (m_ownNamespace >= 0) {
    setns(m_ownNamespace, CLONE_NEWNET);
    close(m_ownNamespace);
  }
  const std::vector<pid_t> processes = m_processes;
  for (pid_t pid : processes) stop(pid);
  if (m_olad > 0) stop(m_olad);
  for (const char* suffix : {"-lib", "-ola", "-br"}) sh("ip netns del " + m_name + suffix);
  if (!m_dir.empty()) sh("rm -rf " + m_dir);
}

bool OladNamespaces::enterLibraryNamespace() {
  if (m_ownNamespace < 0) m_ownNamespace = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
  const int target = open(("/var/run/netns/" + m_name + "-lib").c_str(), O_RDONLY | O_CLOEXEC);
  if (target < 0) return false;
  const bool entered = setns(target, CLONE_NEWNET) == 0;
  close(target);
  return entered;
}

bool OladNamespaces::runInOlad(const std::string& command, int timeoutSeconds, const std::string& outputFile) {
  const std::string out = outputFile.empty() ? "/dev/null" : outputFile;
  const std::string line = "timeout -k 2 " + std::to_string(timeoutSeconds) + " ip netns exec " + m_name + "-ola " +
                           command + " >" + out + " 2>&1 </dev/null";
  return std::system(line.c_str()) == 0;
}

pid_t OladNamespaces::spawn(const std::string& netns, const std::string& command, const std::string& outputFile) {
  const std::string line = "exec ip netns exec " + netns + " " + command;
  const pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    setpgid(0, 0);
    const int in = open("/dev/null", O_RDONLY);
    const int out = open(outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in >= 0) dup2(in, 0);
    if (out >= 0) {
      dup2(out, 1);
      dup2(out, 2);
    }
    execl("/bin/sh", "sh", "-c", line.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  setpgid(pid, pid);
  return pid;
}

int OladNamespaces::startInLibrary(const std::string& command, const std::string& outputFile) {
  const pid_t pid = spawn(m_name + "-lib", command, outputFile);
  if (pid > 0) m_processes.push_back(pid);
  return pid;
}

int OladNamespaces::startInOlad(const std::string& command, const std::string& outputFile) {
  const pid_t pid = spawn(m_name + "-ola", command, outputFile);
  if (pid > 0) m_processes.push_back(pid);
  return pid;
}

bool OladNamespaces::waitFor(int handle, int timeoutSeconds) {
  for (int i = 0; i < timeoutSeconds * 20; ++i) {
    int status = 0;
    const pid_t done = waitpid(handle, &status, WNOHANG);
    if (done == handle || done < 0) {
      std::erase(m_processes, handle);
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

void OladNamespaces::stop(int handle) {
  if (handle <= 0) return;
  if (auto capture = m_captures.find(handle); capture != m_captures.end()) {
    probeUntilWritten(capture->second);
    m_captures.erase(capture);
  }
  // The leader first: tshark then stops its capture child cleanly and
  // writes what it holds.
  kill(handle, SIGINT);
  if (!waitFor(handle, 3)) {
    kill(-handle, SIGKILL);
    waitpid(handle, nullptr, 0);
  }
  std::erase(m_processes, handle);
}

int OladNamespaces::startCapture(const std::string& name) {
  // The capture also takes probes on the port next to Art-Net's, which no
  // Art-Net filter matches.
  const int handle =
      startInLibrary("tshark -i vlib -f \"udp port 6454 or udp port 6455\" -w " + file(name), file(name + ".log"));
  for (int i = 0; i < 100 && readFile(file(name + ".log")).find("Capturing on") == std::string::npos; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // The capture child opens the interface some time after that line.
  probeUntilWritten(file(name));
  if (handle > 0) m_captures[handle] = file(name);
  return handle;
}

void OladNamespaces::probeUntilWritten(const std::string& path) {
  int probe = -1;
  std::thread([&] {
    const int target = open(("/var/run/netns/" + m_name + "-lib").c_str(), O_RDONLY | O_CLOEXEC);
    if (target < 0) return;
    if (setns(target, CLONE_NEWNET) == 0) probe = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    close(target);
  }).join();
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(6455);
  inet_pton(AF_INET, oladAddress().c_str(), &to.sin_addr);
  struct stat before {};
  stat(path.c_str(), &before);
  for (int i = 0; probe >= 0 && i < 200; ++i) {
    static const char text[] = "capture probe";
    sendto(probe, text, sizeof text, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    struct stat now {};
    if (stat(path.c_str(), &now) == 0 && now.st_size > before.st_size && before.st_size > 0) break;
    if (before.st_size == 0) stat(path.c_str(), &before);
  }
  if (probe >= 0) close(probe);
}

bool OladNamespaces::decodeCapture(const std::string& name, const std::string& filter, const std::string& fields,
                                   std::vector<std::string>& lines) {
  const std::string out = file(name + ".txt");
  const std::string command = "timeout -k 2 20 tshark -r " + file(name) + " -Y \"" + filter + "\" -T fields " + fields +
                              " >" + out + " 2>/dev/null";
  const bool decoded = std::system(command.c_str()) == 0;
  lines = interop::nonEmptyLines(readFile(out));
  return decoded;
}

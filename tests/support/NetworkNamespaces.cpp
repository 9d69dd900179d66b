/*
 * Builds a private Ethernet out of Linux network namespaces: one holds a bridge, and each host
 * gets its own, tied to the bridge by a veth pair. addHost must come before other uses of a host;
 * after it, test code can move into the host's namespace and programs can run there, in the
 * foreground or background. Names carry the process id, by which a later run finds and removes
 * what a dead process left. The destructor stops the background programs before it deletes the
 * namespaces and the temporary directory.
 */
#include "support/NetworkNamespaces.h"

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

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <sstream>
#include <thread>

#include "interop/InteropProcess.h"

namespace {

std::atomic<int> g_counter{0};

using interop::readFile;

bool onPath(const std::string& program) {
  for (const char* dir : {"/usr/sbin", "/usr/bin", "/sbin", "/bin"})
    if (access((std::string(dir) + "/" + program).c_str(), X_OK) == 0) return true;
  return false;
}

// Host names become parts of namespace and interface names (15 characters
// at most) and of shell commands: letters and digits only.
bool isHostName(const std::string& host) {
  return !host.empty() && host.size() <= 10 && host != "br" &&
         std::all_of(host.begin(), host.end(), [](unsigned char c) { return std::isalnum(c) != 0; });
}

// Addresses are written into shell commands: digits, dots and one slash.
bool isCidr(const std::string& address) {
  return !address.empty() && address.find_first_not_of("0123456789./") == std::string::npos;
}

}  // namespace

std::string NetworkNamespaces::unavailable(std::initializer_list<const char*> tools) {
  if (geteuid() != 0) return "needs root to create network namespaces";
  for (const char* tool : {"ip", "timeout"})
    if (!onPath(tool)) return std::string(tool) + " is not installed";
  for (const char* tool : tools)
    if (!onPath(tool)) return std::string(tool) + " is not installed";
  return "";
}

NetworkNamespaces::NetworkNamespaces(const std::string& tag) {
  removeStale();
  const int id = static_cast<int>(getpid());
  const int serial = g_counter++;
  m_name = "kvr" + std::to_string(id) + "-" + std::to_string(serial);
  // The third number runs from 20 to 219: id 1234 with serial 1 gives 1235 % 200 + 20 = 55.
  // Networks with the same prefix do not meet, as their bridges are separate.
  m_prefix = "10.66." + std::to_string((id + serial) % 200 + 20);
  std::string pattern = "/tmp/kvr-" + tag + "-XXXXXX";
  if (mkdtemp(pattern.data())) m_dir = pattern;
  if (m_dir.empty()) {
    m_error = "cannot make a temporary directory";
    return;
  }
  // mkdtemp gives access to the owner alone; this lets programs running as another user read here
  // too.
  chmod(m_dir.c_str(), 0755);
  m_ready = sh("ip netns add " + m_name + "-br") &&
            sh("ip -n " + m_name + "-br link add br0 type bridge && ip -n " + m_name + "-br link set br0 up");
}

NetworkNamespaces::~NetworkNamespaces() {
  leave();
  // A copy, because stop() erases from m_processes. The processes end first, since a namespace
  // lives on while one is inside it.
  const std::vector<pid_t> processes = m_processes;
  for (pid_t pid : processes) stop(pid);
  for (const std::string& host : m_hosts) sh("ip netns del " + namespaceName(host));
  sh("ip netns del " + m_name + "-br");
  if (!m_dir.empty()) sh("rm -rf " + m_dir);
}

void NetworkNamespaces::removeStale() {
  char pattern[] = "/tmp/kvr-netns-list-XXXXXX";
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
    // "kvr1234-0-a" has its dash at 7 and yields "1234"; a name without a dash yields nothing and
    // is passed over.
    const std::string digits = name.substr(3, dash == std::string::npos ? 0 : dash - 3);
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos) continue;
    if (name.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-") != std::string::npos)
      continue;
    const pid_t owner = static_cast<pid_t>(std::stol(digits));
    // Signal 0 only asks whether the process exists. ESRCH alone proves it gone: EPERM, for one,
    // means it is there, and its namespaces must stay.
    if (owner == getpid() || kill(owner, 0) == 0 || errno != ESRCH) continue;
    std::system(("timeout -k 2 10 sh -c 'ip netns pids " + name + " | xargs -r kill -9; ip netns del " + name +
                 "' >/dev/null 2>&1")
                    .c_str());
  }
}

bool NetworkNamespaces::sh(const std::string& command, int timeoutSeconds) {
  // command sits between single quotes, so it must hold none itself. At the limit timeout sends
  // TERM, and KILL two seconds later.
  const std::string bounded =
      "timeout -k 2 " + std::to_string(timeoutSeconds) + " sh -c '" + command + "' >/dev/null 2>&1 </dev/null";
  if (std::system(bounded.c_str()) == 0) return true;
  m_error = "failed: " + command;
  return false;
}

bool NetworkNamespaces::addHost(const std::string& host, const std::string& addressWithPrefix, bool defaultRoute) {
  if (!m_ready) return false;
  if (!isHostName(host) || !isCidr(addressWithPrefix) ||
      std::find(m_hosts.begin(), m_hosts.end(), host) != m_hosts.end()) {
    m_error = "bad host " + host + " or address " + addressWithPrefix;
    return false;
  }
  const std::string ns = namespaceName(host), br = m_name + "-br", dev = interfaceName(host), peer = "b" + host;
  if (!sh("ip netns add " + ns)) return false;
  // Noted as soon as the namespace exists, so the destructor deletes it even if a later step
  // fails.
  m_hosts.push_back(host);
  return sh("ip -n " + ns + " link add " + dev + " type veth peer name " + peer + " netns " + br) &&
         sh("ip -n " + br + " link set " + peer + " master br0 && ip -n " + br + " link set " + peer + " up") &&
         sh("ip -n " + ns + " addr add " + addressWithPrefix + " brd + dev " + dev + " && ip -n " + ns + " link set " +
            dev + " up && ip -n " + ns + " link set lo up") &&
         (!defaultRoute || sh("ip -n " + ns + " route add default dev " + dev));
}

bool NetworkNamespaces::addAddress(const std::string& host, const std::string& addressWithPrefix) {
  if (std::find(m_hosts.begin(), m_hosts.end(), host) == m_hosts.end() || !isCidr(addressWithPrefix)) {
    m_error = "bad host " + host + " or address " + addressWithPrefix;
    return false;
  }
  return sh("ip -n " + namespaceName(host) + " addr add " + addressWithPrefix + " brd + dev " + interfaceName(host));
}

bool NetworkNamespaces::enter(const std::string& host) {
  if (std::find(m_hosts.begin(), m_hosts.end(), host) == m_hosts.end()) return false;
  // Saved on the first entry only, so going from one host to another still leads home in leave().
  // setns moves the calling thread alone, so both calls belong on the same thread.
  if (m_ownNamespace < 0) m_ownNamespace = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
  const int target = open(("/var/run/netns/" + namespaceName(host)).c_str(), O_RDONLY | O_CLOEXEC);
  if (target < 0) return false;
  const bool entered = setns(target, CLONE_NEWNET) == 0;
  close(target);
  return entered;
}

void NetworkNamespaces::leave() {
  if (m_ownNamespace < 0) return;
  setns(m_ownNamespace, CLONE_NEWNET);
  close(m_ownNamespace);
  m_ownNamespace = -1;
}

bool NetworkNamespaces::runIn(const std::string& host, const std::function<void()>& body) {
  if (std::find(m_hosts.begin(), m_hosts.end(), host) == m_hosts.end()) return false;
  bool entered = false;
  // A thread of its own leaves the caller's namespace untouched. A socket that body opens stays in
  // the host's namespace after the thread ends.
  std::thread([&] {
    const int target = open(("/var/run/netns/" + namespaceName(host)).c_str(), O_RDONLY | O_CLOEXEC);
    if (target < 0) return;
    entered = setns(target, CLONE_NEWNET) == 0;
    close(target);
    if (entered) body();
  }).join();
  return entered;
}

bool NetworkNamespaces::run(const std::string& host, const std::string& command, int timeoutSeconds,
                            const std::string& outputFile) {
  const std::string out = outputFile.empty() ? "/dev/null" : outputFile;
  // command should be one program with its arguments: a part after "&&" or ";" would run outside
  // the namespace and the time limit.
  const std::string line = "timeout -k 2 " + std::to_string(timeoutSeconds) + " ip netns exec " + namespaceName(host) +
                           " " + command + " >" + out + " 2>&1 </dev/null";
  return std::system(line.c_str()) == 0;
}

pid_t NetworkNamespaces::spawn(const std::string& netns, const std::string& command, const std::string& outputFile) {
  // exec replaces the shell, and ip netns exec in turn becomes the program, so the pid from fork
  // is the program's own and signals reach it.
  const std::string line = "exec ip netns exec " + netns + " " + command;
  const pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    // Parent and child both set the group, so it exists whichever runs first; stop() kills by that
    // group.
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

int NetworkNamespaces::start(const std::string& host, const std::string& command, const std::string& outputFile) {
  if (std::find(m_hosts.begin(), m_hosts.end(), host) == m_hosts.end()) return -1;
  const pid_t pid = spawn(namespaceName(host), command, outputFile);
  if (pid > 0) m_processes.push_back(pid);
  return pid;
}

bool NetworkNamespaces::waitFor(int handle, int timeoutSeconds) {
  // Twenty polls of 50 ms make a second, so a limit of 3 gives 60 polls. A waitpid error also
  // counts as ended, as when the child has already been reaped.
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

void NetworkNamespaces::stop(int handle) {
  // start() returns -1 on failure, and kill() would take 0 or -1 as a whole set of processes, the
  // caller's own group among them.
  if (handle <= 0) return;
  if (auto capture = m_captures.find(handle); capture != m_captures.end()) {
    probeUntilWritten(capture->second);
    m_captures.erase(capture);
  }
  // The leader first: tshark then stops its capture child cleanly and
  // writes what it holds.
  kill(handle, SIGINT);
  if (!waitFor(handle, 3)) {
    // The negative id reaches the whole group, so children of the leader end too.
    kill(-handle, SIGKILL);
    waitpid(handle, nullptr, 0);
  }
  std::erase(m_processes, handle);
}

int NetworkNamespaces::startCapture(const std::string& host, const std::string& captureFilter, const std::string& name,
                                    const std::string& probeAddress, unsigned short probePort) {
  const Capture capture{host, file(name), probeAddress, probePort};
  const int handle =
      start(host, "tshark -i " + interfaceName(host) + " -f \"" + captureFilter + "\" -w " + capture.path,
            file(name + ".log"));
  for (int i = 0; i < 100 && readFile(file(name + ".log")).find("Capturing on") == std::string::npos; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // The capture child opens the interface some time after that line.
  probeUntilWritten(capture);
  if (handle > 0) m_captures[handle] = capture;
  return handle;
}

void NetworkNamespaces::probeUntilWritten(const Capture& capture) {
  int probe = -1;
  // A socket belongs to the namespace it was created in, so the calling thread can send from the
  // host through it.
  runIn(capture.host, [&] { probe = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0); });
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(capture.probePort);
  inet_pton(AF_INET, capture.probeAddress.c_str(), &to.sin_addr);
  struct stat before {};
  stat(capture.path.c_str(), &before);
  // The probe should pass the capture filter: if nothing makes the file grow, the loop runs all
  // 200 rounds, about 20 seconds.
  for (int i = 0; probe >= 0 && i < 200; ++i) {
    static const char text[] = "capture probe";
    sendto(probe, text, sizeof text, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    struct stat now {};
    // Growth counts only from a non-empty file, so a file header alone is not taken for a packet:
    // with sizes 0, 300 and 420, 300 becomes the base and 420 ends the loop.
    if (stat(capture.path.c_str(), &now) == 0 && now.st_size > before.st_size && before.st_size > 0) break;
    if (before.st_size == 0) stat(capture.path.c_str(), &before);
  }
  if (probe >= 0) close(probe);
}

bool NetworkNamespaces::decodeCapture(const std::string& name, const std::string& filter, const std::string& fields,
                                      std::vector<std::string>& lines) {
  const std::string out = file(name + ".txt");
  // The probes are in the capture too, so filter has to leave them out where packets are counted.
  // lines is replaced even when tshark fails.
  const std::string command = "timeout -k 2 20 tshark -r " + file(name) + " -Y \"" + filter + "\" -T fields " + fields +
                              " >" + out + " 2>/dev/null";
  const bool decoded = std::system(command.c_str()) == 0;
  lines = interop::nonEmptyLines(readFile(out));
  return decoded;
}

#pragma once

#include <sys/types.h>

#include <functional>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

// A private network made for one test out of Linux network namespaces: a
// bridge namespace and any number of hosts, each in its own namespace and
// joined to the bridge by a veth pair ("v<host>" on the host's side, "b<host>"
// on the bridge's). A host gets one or more addresses on its interface and,
// unless told otherwise, a default route over it, so that the limited
// broadcast leaves the host.
//
// Every command is bounded in time (run under `timeout`); the destructor
// kills every process it started (by process group), removes the namespaces
// and the temporary directory, and brings the thread that entered a
// namespace back to its own. A test process killed from outside cannot clean
// up: the next fixture removes the namespaces whose process is gone.
// unavailable() says why the machine cannot run it (not root, a tool
// missing), for a clean skip.
class NetworkNamespaces {
 public:
  // Empty when running as root and `ip`, `timeout` and the given tools exist.
  static std::string unavailable(std::initializer_list<const char*> tools = {});

  // `tag` names the temporary directory (/tmp/kvr-<tag>-XXXXXX).
  explicit NetworkNamespaces(const std::string& tag = "netns");
  ~NetworkNamespaces();
  NetworkNamespaces(const NetworkNamespaces&) = delete;
  NetworkNamespaces& operator=(const NetworkNamespaces&) = delete;

  // The bridge namespace exists and the directory was made; else error().
  bool ready() const { return m_ready; }
  const std::string& error() const { return m_error; }

  // "10.66.N": a /16 prefix of private addresses that differs between the
  // fixtures of one machine; hosts take addresses under it (or any other).
  const std::string& prefix() const { return m_prefix; }

  // A host (at most 10 letters or digits) with its first address in CIDR
  // form ("10.66.20.1/24"); false, with error(), when a step fails.
  bool addHost(const std::string& host, const std::string& addressWithPrefix, bool defaultRoute = true);
  // A further network on the host's interface.
  bool addAddress(const std::string& host, const std::string& addressWithPrefix);
  // The system's name of the host's namespace.
  std::string namespaceName(const std::string& host) const { return m_name + "-" + host; }
  // The host's interface name.
  static std::string interfaceName(const std::string& host) { return "v" + host; }

  // Moves the calling thread into the host's namespace: sockets it opens
  // afterwards (and threads it starts) live there. The first thread that
  // enters is brought back by the destructor; leave() brings it back before.
  bool enter(const std::string& host);
  void leave();
  // Runs `body` on a new thread moved into the host's namespace and waits
  // for it: what it opens and the threads it starts stay in that namespace.
  // False (body not run) when the namespace cannot be entered.
  bool runIn(const std::string& host, const std::function<void()>& body);

  // Runs a shell command in the host's namespace, bounded; true on exit 0.
  // Output goes to the file when given, else is discarded.
  bool run(const std::string& host, const std::string& command, int timeoutSeconds, const std::string& outputFile = "");
  // Starts a command in the host's namespace in its own process group with
  // its output in the file; ended by stop() or the destructor. Returns a
  // handle for stop(), or -1.
  int start(const std::string& host, const std::string& command, const std::string& outputFile);
  // Ends the process (SIGINT, then its whole group with SIGKILL after three
  // seconds) and reaps it.
  void stop(int handle);
  // Waits (bounded) for the process to end by itself; true when it did.
  bool waitFor(int handle, int timeoutSeconds);

  // tshark capturing on the host's interface into the fixture file `name`
  // with the capture filter, which must take UDP datagrams to
  // probeAddress:probePort: returns once such a probe, sent from the host,
  // has reached the file. Stopping a capture first waits the same way for a
  // last probe, so every packet sent before it is in the file.
  int startCapture(const std::string& host, const std::string& captureFilter, const std::string& name,
                   const std::string& probeAddress, unsigned short probePort);
  // The lines tshark prints for the captured packets that pass the display
  // filter, with the fields asked for ("-e ..."); false when tshark fails.
  bool decodeCapture(const std::string& name, const std::string& filter, const std::string& fields,
                     std::vector<std::string>& lines);

  // A file name in the fixture's temporary directory.
  std::string file(const std::string& name) const { return m_dir + "/" + name; }
  const std::string& directory() const { return m_dir; }

  // A bounded shell command in the test's own namespace; true on exit 0
  // (else error() names it).
  bool sh(const std::string& command, int timeoutSeconds = 10);

 private:
  struct Capture {
    std::string host;
    std::string path;
    std::string probeAddress;
    unsigned short probePort = 0;
  };
  static void removeStale();
  pid_t spawn(const std::string& netns, const std::string& command, const std::string& outputFile);
  // Sends probes from the host until the capture file grows; bounded.
  void probeUntilWritten(const Capture& capture);

  std::string m_name;
  std::string m_prefix;
  std::string m_dir;
  std::string m_error;
  bool m_ready = false;
  std::vector<std::string> m_hosts;
  std::vector<pid_t> m_processes;
  std::map<pid_t, Capture> m_captures;
  int m_ownNamespace = -1;
};

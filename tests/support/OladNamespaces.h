#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "support/NetworkNamespaces.h"

// A private network for talking to Debian's OLA daemon (olad), a real,
// independent Art-Net node: three network namespaces made for one test,
// the library's host (10.66.N.1) and olad's host (10.66.N.2) joined by veth
// pairs to a bridge in the third, each with a default route over its veth so
// the limited broadcast leaves the host. olad runs as the unprivileged user
// "nobody" in its own namespace with its own configuration directory, no web
// server and every plugin but Art-Net disabled.
//
// The namespaces, their bounded commands and their cleanup are
// NetworkNamespaces' (hosts "lib" and "ola"). unavailable() says why the
// machine cannot run it (not root, a tool missing), for a clean skip.
class OladNamespaces {
 public:
  struct Options {
    bool alwaysBroadcast = false;  // olad sends its DMX by broadcast
    std::string shortName = "OLA Interop";
    unsigned int net = 0;
    unsigned int subnet = 0;
  };

  // Empty when root and ip, olad, the ola tools, setpriv and tshark exist.
  static std::string unavailable();

  explicit OladNamespaces(const Options& options);
  ~OladNamespaces();
  OladNamespaces(const OladNamespaces&) = delete;
  OladNamespaces& operator=(const OladNamespaces&) = delete;

  // Namespaces up and olad answering with its Art-Net device; else error().
  bool ready() const { return m_ready; }
  const std::string& error() const { return m_error; }

  std::string libraryAddress() const { return m_prefix + ".1"; }
  std::string oladAddress() const { return m_prefix + ".2"; }
  // olad's interface MAC as the system prints it (lower case).
  const std::string& oladMac() const { return m_oladMac; }
  // olad's device number of its Art-Net device (for ola_patch).
  int artNetDevice() const { return m_artNetDevice; }

  // Moves the calling thread into the library's namespace: sockets it opens
  // afterwards (and threads it starts) live there. Undone by the destructor
  // for the thread that called it.
  bool enterLibraryNamespace();

  // Runs a shell command in olad's namespace, bounded; true on exit 0.
  // Output goes to the file when given, else is discarded.
  bool runInOlad(const std::string& command, int timeoutSeconds, const std::string& outputFile = "");
  // Starts a command in the library's namespace (tshark) or olad's, in its
  // own process group with its output in the file; killed by stop() or the
  // destructor. Returns a handle for stop().
  int startInLibrary(const std::string& command, const std::string& outputFile);
  int startInOlad(const std::string& command, const std::string& outputFile);
  // Ends the process (SIGINT, then its whole group with SIGKILL after three
  // seconds) and reaps it.
  void stop(int handle);
  // Waits (bounded) for the process to end by itself; true when it did.
  bool waitFor(int handle, int timeoutSeconds);

  // tshark capturing the Art-Net port on the library's interface into the
  // fixture file name; returns once a probe sent out of that interface has
  // reached the file, with a handle for stop(). Stopping a capture first
  // waits the same way for a last probe, so every packet sent before it is
  // in the file.
  int startCapture(const std::string& name);
  // The lines tshark prints for the captured packets that pass the display
  // filter, with the fields asked for ("-e ..."); false when tshark fails.
  bool decodeCapture(const std::string& name, const std::string& filter, const std::string& fields,
                     std::vector<std::string>& lines);

  // A file name in the fixture's temporary directory.
  std::string file(const std::string& name) const { return m_net.file(name); }

 private:
  bool setUp(const Options& options);

  NetworkNamespaces m_net{"olad"};
  std::string m_prefix;
  std::string m_error;
  std::string m_oladMac;
  int m_artNetDevice = -1;
  bool m_ready = false;
  pid_t m_olad = -1;
};

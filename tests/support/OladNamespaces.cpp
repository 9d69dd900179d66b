#include "support/OladNamespaces.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "interop/InteropProcess.h"

namespace {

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
  return NetworkNamespaces::unavailable({"olad", "ola_dev_info", "ola_patch", "setpriv", "tshark"});
}

OladNamespaces::OladNamespaces(const Options& options) : m_prefix(m_net.prefix()) {
  m_ready = m_net.ready() && setUp(options);
  if (!m_ready && m_error.empty()) m_error = m_net.error();
}

OladNamespaces::~OladNamespaces() {
  m_net.leave();
  if (m_olad > 0) stop(m_olad);
  // The namespaces, the other processes and the directory go with m_net.
}

bool OladNamespaces::setUp(const Options& options) {
  if (!m_net.addHost("lib", libraryAddress() + "/24") || !m_net.addHost("ola", oladAddress() + "/24")) return false;

  const std::string conf = file("conf");
  std::system(("mkdir -p " + conf).c_str());
  for (const char* plugin : kOtherPlugins) writeFile(conf + "/ola-" + plugin + ".conf", "enabled = false\n");
  writeFile(
      conf + "/ola-artnet.conf",
      std::string("always_broadcast = ") + (options.alwaysBroadcast ? "true" : "false") +
          "\nenabled = true\nip = " + oladAddress() + "\nlong_name = " + options.shortName +
          " long\nnet = " + std::to_string(options.net) + "\noutput_ports = 4\nshort_name = " + options.shortName +
          "\nsubnet = " + std::to_string(options.subnet) + "\nuse_limited_broadcast = false\nuse_loopback = false\n");
  if (!m_net.sh("chown -R nobody:nogroup " + conf)) return false;

  m_olad = m_net.start("ola",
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

bool OladNamespaces::enterLibraryNamespace() {
  return m_net.enter("lib");
}

bool OladNamespaces::runInOlad(const std::string& command, int timeoutSeconds, const std::string& outputFile) {
  return m_net.run("ola", command, timeoutSeconds, outputFile);
}

int OladNamespaces::startInLibrary(const std::string& command, const std::string& outputFile) {
  return m_net.start("lib", command, outputFile);
}

int OladNamespaces::startInOlad(const std::string& command, const std::string& outputFile) {
  return m_net.start("ola", command, outputFile);
}

void OladNamespaces::stop(int handle) {
  if (handle == m_olad) m_olad = -1;
  m_net.stop(handle);
}

bool OladNamespaces::waitFor(int handle, int timeoutSeconds) {
  return m_net.waitFor(handle, timeoutSeconds);
}

int OladNamespaces::startCapture(const std::string& name) {
  // The capture also takes probes on the port next to Art-Net's, which no
  // Art-Net filter matches.
  return m_net.startCapture("lib", "udp port 6454 or udp port 6455", name, oladAddress(), 6455);
}

bool OladNamespaces::decodeCapture(const std::string& name, const std::string& filter, const std::string& fields,
                                   std::vector<std::string>& lines) {
  return m_net.decodeCapture(name, filter, fields, lines);
}

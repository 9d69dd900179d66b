#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "kavrone/facets/KVR_AtInterface.h"
#include "sim/SimEsp82xxModule.h"
#include "sim/usb/SimUsbDevice.h"

class SimUsbHost;

// The Wi-Fi module behind a simulated device of the maker, on the device's
// bulk pair, with the device's module registers:
// - request 0x48: OUT wIndex 0 restarts the module into its ROM loader, 1
//   starts it normally, 2 (u32 1 or 0) switches the serial bridge, 3 starts
//   the restoration of the module's defaults; IN wIndex 3 reads that
//   restoration's result (i32), IN wIndex 4 the module's state byte;
// - request 0x49 IN: the network status (u32).
// While the bridge is on, the bytes written on the OUT endpoint reach the
// module: the scripted AT module (script()) in normal mode, the ROM loader
// emulator (loader()) in ROM loader mode, whose answers go back as SLIP
// frames. What the module prints waits for the asynchronous IN transfer on
// the IN endpoint: every transfer started there is held until the module
// has output, which the module's own thread then releases.
//
// Threads: the handlers run under the simulator's lock and only queue; the
// scripted module answers on its thread; the release runs on the module's
// thread, with no simulator lock held.
class SimAtModule : public KVR_AtInterface::AtReplyListener {
 public:
  SimAtModule(SimUsbHost& host, std::shared_ptr<SimUsbDevice> device, uint8_t outEndpoint, uint8_t inEndpoint);
  ~SimAtModule() override;
  SimAtModule(const SimAtModule&) = delete;
  SimAtModule& operator=(const SimAtModule&) = delete;

  SimEsp82xxModule& script() { return m_script; }
  SimEsp8266RomLoader& loader() { return m_script.loader(); }

  // The 0x49 answers in order; the last one repeats.
  void setNetworkStatuses(std::vector<uint32_t> statuses);
  int networkStatusReads() const;
  void setModuleState(uint8_t state);
  // The restoration results in order; the last one repeats.
  void setRestoreResults(std::vector<int32_t> results);
  int restoreStarts() const;
  int restoreReads() const;
  // Bytes the module prints by itself.
  void print(const std::vector<uint8_t>& bytes);

  bool isBridgeOn() const;
  bool isInRomLoader() const;
  int romLoaderStarts() const;
  // Every bulk write on the OUT endpoint, in order.
  std::vector<std::vector<uint8_t>> writes() const;

  void onAtReply(std::vector<uint8_t> reply) override;

 private:
  void install();
  void run();
  void queueOutput(const std::vector<uint8_t>& bytes);  // with m_mutex held

  SimUsbHost& m_host;
  std::shared_ptr<SimUsbDevice> m_device;
  const uint8_t m_out;
  const uint8_t m_in;
  SimEsp82xxModule m_script{nullptr};

  mutable std::mutex m_mutex;
  std::condition_variable m_wake;
  std::deque<uint8_t> m_output;
  std::vector<std::vector<uint8_t>> m_writes;
  std::vector<uint32_t> m_statuses{10000};
  std::vector<int32_t> m_restoreResults{0};
  int m_statusReads = 0;
  int m_restoreStarts = 0;
  int m_restoreReads = 0;
  int m_romLoaderStarts = 0;
  uint8_t m_moduleState = 2;
  bool m_bridge = false;
  bool m_romLoader = false;
  bool m_kick = false;
  bool m_stop = false;
  std::thread m_thread;
};

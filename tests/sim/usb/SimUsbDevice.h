#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "sim/usb/SimFirmware.h"
#include "sim/usb/SimUsbLog.h"

class SimUsbHost;

// A misbehaviour of a simulated device, on a control request (either
// direction, or one), on a bulk endpoint (blocking and asynchronous
// transfers), or on opening; for the next transfer, the next n, or always.
struct SimFault {
  enum class Target { Request, Endpoint, Open };
  enum class Action {
    Stall,       // the request stalls (44) and request 0x09 then names code
    Timeout,     // 17, after the call's time-out on the clock
    Short,       // answers or takes only value bytes
    Disconnect,  // the device drops off the bus (14; pending transfers end with 14)
    BusyOpen,    // opening fails with code (16 held elsewhere, 10 no access)
    Hold,        // an asynchronous completion waits for SimUsbHost::releaseHeld / failHeld / an abort (61)
    Latency,     // the device answers value ms of the clock later
  };

  static SimFault request(uint8_t request);
  static SimFault requestIn(uint8_t request);
  static SimFault requestOut(uint8_t request);
  static SimFault endpoint(uint8_t endpoint);
  static SimFault opening();

  SimFault& stall(KVR_ErrorCode deviceError = KVR_Error_InternalUsbPipeError);
  SimFault& timeout();
  SimFault& shortAnswer(uint32_t bytes);
  SimFault& disconnect();
  SimFault& busy(KVR_ErrorCode code);
  SimFault& hold();
  SimFault& latency(uint32_t ms);
  SimFault& times(int n);  // n transfers; the default is once
  SimFault& always();

  bool appliesTo(Target target, int number, bool in) const;

  Target target = Target::Request;
  int number = -1;     // request code or endpoint
  int direction = -1;  // 1 IN, 0 OUT, -1 either
  Action action = Action::Stall;
  KVR_ErrorCode code = KVR_Error_InternalUsbPipeError;
  uint32_t value = 0;
  int remaining = 1;  // -1: always
};

// How the device comes back after a restart (0x32) or a switch between its
// application and its bootloader (0x01): after delayMs of the clock, under a
// new path, with the identity changes given. early: it drops off before
// answering the request (which fails with 18); never: it does not come back.
struct SimReenumeration {
  uint64_t delayMs = 500;
  std::optional<uint16_t> productId;
  std::optional<uint16_t> deviceRelease;
  std::optional<std::string> serial;
  bool early = false;
  bool never = false;
};

// A simulated USB device of the maker: its descriptor identity, its
// personality (the application firmware, optionally a bootloader one it
// switches to with 0x01), its fault plan and the log of its traffic.
// Plugged into one SimUsbHost at a time; each enumeration gives it a fresh
// path "SIM#VID_6244&PID_0481#7". Thread-safe.
class SimUsbDevice {
 public:
  SimUsbDevice(uint16_t vendorId, uint16_t productId, uint16_t deviceRelease, std::string product, std::string serial,
               std::shared_ptr<SimFirmware> firmware = std::make_shared<SimFirmware>());

  // The personality and product id it has while in its bootloader.
  void setBootloader(std::shared_ptr<SimFirmware> firmware, uint16_t productId);
  void addFault(const SimFault& fault);
  void clearFaults();
  void setReenumeration(const SimReenumeration& plan);

  uint16_t vendorId() const;
  uint16_t productId() const;
  uint16_t deviceRelease() const;
  std::string serial() const;
  std::string path() const;  // of the current enumeration, empty when not present
  bool isPresent() const;
  bool isInBootloader() const;
  SimUsbLog& log() { return m_log; }

  // Runs f on the current personality under the device's lock.
  template <class F>
  auto withFirmware(F f) {
    std::lock_guard<std::recursive_mutex> locker(m_mutex);
    return f(*m_firmware);
  }

 private:
  friend class SimUsbHost;
  friend class SimUsbTransfert;

  // With m_mutex held: the first fault that applies, taking one of its times;
  // latencies that apply add up in latencyMs.
  std::optional<SimFault> takeFault(SimFault::Target target, int number, bool in, uint32_t* latencyMs);
  // With m_mutex held: whether the pipe of that enumeration still leads here.
  bool isEnumeration(uint64_t enumeration) const { return m_present && m_enumeration == enumeration; }

  mutable std::recursive_mutex m_mutex;
  uint16_t m_vendorId;
  uint16_t m_productId;
  uint16_t m_applicationProductId;
  uint16_t m_bootloaderProductId = 0;
  uint16_t m_deviceRelease;
  std::string m_product;
  std::string m_serial;
  std::shared_ptr<SimFirmware> m_firmware;
  std::shared_ptr<SimFirmware> m_application;
  std::shared_ptr<SimFirmware> m_bootloader;
  bool m_inBootloader = false;
  std::vector<SimFault> m_faults;
  SimReenumeration m_reenumeration;
  bool m_present = false;
  uint64_t m_enumeration = 0;
  std::string m_path;
  SimUsbHost* m_host = nullptr;
  SimUsbLog m_log;
};

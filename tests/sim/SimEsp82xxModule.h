#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "facets/KVR_SlipPacketStore.h"
#include "kavrone/facets/KVR_AtInterface.h"
#include "kavrone/facets/KVR_ZelSettingsInterface.h"
#include "kavrone/wifi/KVR_WifiEsp82xx.h"
#include "runtime/KVR_Clock.h"
#include "runtime/KVR_Seam.h"
#include "sim/SimEsp8266RomLoader.h"
#include "sim/SimEsp82xxScript.h"
#include "support/FakeZelDeviceBase.h"
#include "zeldevice/KVR_ZelDevice.h"

// An AT channel to a scripted ESP8266/ESP8285 module. The module runs on its
// own thread: each command sent is answered there (echo, then the scripted
// reply lines), delivered through emitAtReply in chunks, so the driver's
// cross-thread waits run for real. Every byte sent is recorded.
//
// The answers are the rules of its script (SimEsp82xxScript).
class SimEsp82xxModule : public KVR_AtInterface {
 public:
  explicit SimEsp82xxModule(KVR_Device* owner);
  ~SimEsp82xxModule() override;

  // The script's rules (see SimEsp82xxScript).
  void on(const std::string& commandStart, const std::string& body) { m_script.on(commandStart, body); }
  void onThen(const std::string& commandStart, const std::string& body, const std::string& followUp, unsigned delayMs) {
    m_script.onThen(commandStart, body, followUp, delayMs);
  }
  void onRaw(const std::string& commandStart, const std::string& text) { m_script.onRaw(commandStart, text); }
  void silent(const std::string& commandStart) { m_script.silent(commandStart); }
  SimEsp82xxScript& script() { return m_script; }
  // The module sends text by itself.
  void inject(const std::string& text);
  // Replies go out in chunks of this many bytes (0: whole).
  void setChunkSize(size_t bytes) { m_chunkSize = bytes; }
  // Waits (at most 5 s) until every queued command and text went out.
  bool waitIdle();

  void failSends(bool fail) { m_failSends = fail; }
  void failCommandMode(bool fail) { m_failCommandMode = fail; }

  // Everything sent, one entry per send call.
  std::vector<std::string> sent() const;
  size_t sentCount() const { return sent().size(); }
  // The command-mode switches in order (true on, false off).
  std::vector<bool> modeSwitches() const;
  bool inCommandMode() const { return m_commandMode.load(); }
  uint32_t moduleThreadId() const { return m_threadId.load(); }

  bool startAt() override;
  void stopAt() override;
  bool isAtStarted() override { return m_started.load(); }
  bool pEnableSerialToUsb(bool enable) override;
  bool pSendAtCommand(const std::vector<uint8_t>& command, uint32_t timeoutMs) override;
  bool isAsynchronousReceiveSupported() override { return true; }

  // Flash mode: the module's ROM loader answers on the module thread.
  SimEsp8266RomLoader& loader() { return m_loader; }
  // Flash mode cannot be entered (a channel without it).
  void refuseFlashMode(bool refuse) { m_refuseFlashMode = refuse; }
  bool inFlashMode() const { return m_flashMode.load(); }
  int loaderResets() const { return m_loaderResets.load(); }
  // The SLIP bytes of every flush, in order.
  std::vector<std::vector<uint8_t>> slipFlushes() const;

  bool startFlashSlip() override;
  bool resetModule() override;
  bool stopFlashSlip() override;
  bool sendSlipEnd() override;
  bool sendSlipData(const uint8_t* data, uint32_t length) override;
  bool flushSlip() override;
  bool clearSlipPackets() override;
  bool waitForSlipPacket(uint64_t timeoutMs) override;
  bool takeSlipPacket(std::vector<uint8_t>& packet) override;
  void purgeSlipPackets() override { m_packets.clear(); }
  void pushSlipPacket(const std::vector<uint8_t>& packet) override { m_packets.push(packet); }

 private:
  struct Output {
    std::string text;
    unsigned delayMs;
    bool slip = false;
  };

  void run();
  void deliver(const std::string& text);

  mutable std::mutex m_mutex;
  std::condition_variable m_wake;
  std::condition_variable m_idle;
  std::deque<Output> m_queue;  // texts to deliver
  bool m_busy = false;
  bool m_stop = false;
  SimEsp82xxScript m_script;
  std::vector<std::string> m_sent;
  std::vector<bool> m_modeSwitches;
  std::atomic<size_t> m_chunkSize{0};
  std::atomic<bool> m_started{false};
  std::atomic<bool> m_commandMode{false};
  std::atomic<bool> m_failSends{false};
  std::atomic<bool> m_failCommandMode{false};
  std::atomic<uint32_t> m_threadId{0};
  SimEsp8266RomLoader m_loader;
  KVR_SlipPacketStore m_packets;
  std::vector<uint8_t> m_slipOut;  // queued by the sender, under m_mutex
  std::vector<std::vector<uint8_t>> m_slipFlushes;
  std::atomic<bool> m_flashMode{false};
  std::atomic<bool> m_refuseFlashMode{false};
  std::atomic<int> m_loaderResets{0};
  std::thread m_thread;
};

// The settings facet of the device: an empty list the driver adds to.
class FakeWifiSettings : public KVR_ZelSettingsInterface {
 public:
  ~FakeWifiSettings() override { clearSettingItems(); }
  KVR_WString getName() override { return KVR_WString("Wifi device"); }
  void setName(std::string) override {}
  std::string getPassword() override { return std::string(); }
  void setPassword(std::string) override {}
  bool storeSettings() override {
    ++stores;
    return true;
  }
  bool refreshSettings() override { return true; }
  bool restoreDefaultSettings(bool) override { return true; }
  bool writeSettingsBlock(const uint8_t*, uint32_t) override { return true; }
  bool readSettingsBlock(uint8_t*, uint32_t) override { return true; }
  KVR_DeviceTypeId getDeviceTypeId() const override { return 0; }
  void createSettingItems() override {}
  int stores = 0;
};

// A device of the maker that carries the module: it communicates while the
// test says so and refuses its module's delivering thread (error 63).
class FakeWifiDevice : public FakeZelDeviceBase {
 public:
  FakeWifiDevice();
  ~FakeWifiDevice() override;

  void setChannel(const SimEsp82xxModule* channel) { m_channel = channel; }
  void setCommunicating(bool on) { m_communicating = on; }
  void setSerialNumber(uint32_t serial) { m_serial = serial; }
  void setSettings(FakeWifiSettings* settings) { m_settings = settings; }

  using KVR_Device::getInterface;
  bool isInterfaceSupported(KVR_InterfaceType type) const override {
    return type == KVR_InterfaceType_ZelSettings && m_settings;
  }
  KVR_Interface* getInterface(KVR_InterfaceType type) override {
    if (isInterfaceSupported(type)) return m_settings;
    return KVR_Device::getInterface(type);
  }

  bool checkCallingThread(bool allowDeliveryThread) override;
  uint32_t getSerialNumber() const override { return m_serial.load(); }
  KVR_DeviceTypeId getDeviceTypeId() const override { return 0; }
  KVR_BusType getOwnerBusType() const override { return KVR_BusType_ZelUsb; }
  bool pIsCommunicationOpen() const override { return m_communicating.load(); }
  std::string getConnectionName() const override { return "USB"; }
  std::string pGetUID() const override { return "wifi-test"; }
  bool readConfigurationBlock(std::vector<unsigned char>& block) override;

 protected:
  void pClearSecrets(std::vector<unsigned char>&) override {}

 private:
  const SimEsp82xxModule* m_channel = nullptr;
  FakeWifiSettings* m_settings = nullptr;
  std::atomic<bool> m_communicating{true};
  std::atomic<uint32_t> m_serial{0};
};

// The driver as a device variant would finish it: the module status and
// state come from the test.
class FakeEsp82xx : public KVR_WifiEsp82xx {
 public:
  FakeEsp82xx(FakeWifiDevice* device, SimEsp82xxModule* channel, KVR_FirmwareManagementInterface* progress = nullptr);
  ~FakeEsp82xx() override = default;

  // The network status the driver reads before a command.
  void setNetworkStatus(NetworkStatus status) { m_networkStatus = status; }
  // The raw module statuses read by initWifi, in order; the last repeats.
  void setModuleStatuses(std::vector<NetworkStatus> statuses);
  int moduleStatusReads() const { return m_statusReads.load(); }
  int hardwareResets() const { return m_hardwareResets.load(); }

  bool getNetworkStatus(NetworkStatus& status) override;
  bool pReadModuleStatus(NetworkStatus& status) override;
  bool resetModuleHardware() override;

  using KVR_WifiEsp82xx::pTestAt;
  using KVR_WifiEsp82xx::waitAtReady;

  // Whether the device model declares UPnP support.
  void setUpnpSupported(bool on) { m_upnp = on; }
  bool isUpnpIgdSupported() override { return m_upnp.load(); }

  // The network bus that finds the device is not built here.
  bool checkNetworkConnection(uint32_t) override { return false; }

 protected:
  uint32_t pReadModuleState() override { return 2; }

 private:
  std::mutex m_mutex;
  std::atomic<NetworkStatus> m_networkStatus{NetworkStatus_Ready};
  std::vector<NetworkStatus> m_statuses{NetworkStatus_Ready};
  std::atomic<int> m_statusReads{0};
  std::atomic<int> m_hardwareResets{0};
  std::atomic<bool> m_upnp{false};
};

// Module time that moves only by what the driver waits: a pause moves it by
// the pause, a wait that times out by its whole limit. Real time passes
// scale times slower (at least MinimumRealWaitMs per wait), so the driver's counts of
// polls and retries do not depend on the machine's speed. Records the
// pauses asked for (in module milliseconds). Installed as the library clock
// for its lifetime: create it before the module and the driver, so that it
// outlives their threads.
class ScaledWifiClock : public KVR_Clock {
 public:
  static constexpr uint64_t MinimumRealWaitMs = 250;

  explicit ScaledWifiClock(uint64_t scale) : m_scale(scale) {}
  ScaledWifiClock(const ScaledWifiClock&) = delete;
  ScaledWifiClock& operator=(const ScaledWifiClock&) = delete;

  uint64_t getElapsedMicroSeconds() const override { return m_nowMs.load() * 1000; }
  void sleepMilliSeconds(uint64_t ms) const override;
  bool waitCondition(KVR_WaitCondition& condition, KVR_Mutex& mutex, uint64_t ms) const override;
  std::vector<uint64_t> sleeps() const;
  // Lets module time pass.
  void advance(uint64_t ms) { m_nowMs += ms; }

 private:
  uint64_t m_scale;
  mutable std::atomic<uint64_t> m_nowMs{0};
  mutable std::mutex m_mutex;
  mutable std::vector<uint64_t> m_sleeps;
  // Last, so the clock is whole before it is installed and taken away first.
  KVR_ScopedSeam<const KVR_Clock> m_installed{this};
};

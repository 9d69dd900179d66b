#pragma once

#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/KVR_BusContext.h"
#include "core/KVR_BusFactory.h"
#include "kavrone/net/KVR_NetworksManager.h"
#include "kavrone/runtime/KVR_ThreadPool.h"
#include "runtime/KVR_Clock.h"
#include "sim/usb/SimUsbBus.h"
#include "sim/usb/SimUsbHost.h"
#include "sim/usb/SimUsbModels.h"

// The library around a bus as the tests play it: a pool of its own and a
// registry that records what the bus registers.
class SimUsbBusContext : public KVR_BusContext {
 public:
  explicit SimUsbBusContext(unsigned int workers = 4) : pool(workers) {}

  KVR_ThreadPool* threadPool() override { return &pool; }
  KVR_NetworksManager& networksManager() override { return m_networks; }
  void registerDevice(KVR_Device* device) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_registered.push_back(device);
  }
  void unregisterDevice(KVR_Device* device) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_registered.erase(std::remove(m_registered.begin(), m_registered.end(), device), m_registered.end());
  }
  std::vector<KVR_Device*> registered() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_registered;
  }

  KVR_ThreadPool pool;

 private:
  std::mutex m_mutex;
  std::vector<KVR_Device*> m_registered;
  KVR_NetworksManager m_networks;
};

inline pid_t currentThreadId() {
  return static_cast<pid_t>(syscall(SYS_gettid));
}

// Waits (in real time, bounded) until the thread sleeps in the kernel on a
// lock or a condition: a thread blocked on a KVR_Mutex or KVR_WaitCondition
// waits in futex.
inline bool waitUntilBlocked(const std::atomic<pid_t>& tid) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < limit) {
    if (pid_t id = tid.load()) {
      std::ifstream syscallFile("/proc/self/task/" + std::to_string(id) + "/syscall");
      long number = -1;
      if (syscallFile >> number && number == SYS_futex) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

// Waits (in real time, bounded) until the condition holds.
template <class Predicate>
bool pollUntil(Predicate done) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!done()) {
    if (std::chrono::steady_clock::now() >= limit) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Waits in real time, bounded so that a broken test still stops.
template <class Predicate>
bool waitUntil(std::mutex& mutex, std::condition_variable& changed, Predicate done) {
  std::unique_lock<std::mutex> lock(mutex);
  return changed.wait_for(lock, std::chrono::seconds(20), done);
}

// Whether another thread takes the bus mutex within a bounded wait. The bus
// mutex is recursive: only another thread can tell that a listener's thread
// does not hold it.
inline bool busFreeForAnotherThread(KVR_Mutex& bus) {
  bool taken = false;
  std::thread helper([&] {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (std::chrono::steady_clock::now() < limit) {
      if (bus.tryLock()) {
        bus.unlock();
        taken = true;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  helper.join();
  return taken;
}

// Counts, from inside listener calls, how often the bus mutex was free for
// another thread and how often it was held.
class BusFreeCount {
 public:
  explicit BusFreeCount(KVR_Mutex& bus) : m_bus(bus) {}
  void check() { ++(busFreeForAnotherThread(m_bus) ? free : held); }

  std::atomic<int> free{0};
  std::atomic<int> held{0};

 private:
  KVR_Mutex& m_bus;
};

// A device state listener that checks the bus at each change.
class BusFreeStateCheck : public KVR_Device::DeviceStateChangeListener {
 public:
  explicit BusFreeStateCheck(BusFreeCount& count) : m_count(count) {}
  void onDeviceStateChange(KVR_Device*, KVR_DeviceState, KVR_DeviceState) override {
    ++calls;
    m_count.check();
  }

  std::atomic<int> calls{0};

 private:
  BusFreeCount& m_count;
};

// The found reports and hot-plug reports of one bus.
class SimUsbBusReports : public KVR_Bus::CallBackOnDeviceFound, public KVR_Bus::CallBackHotPlug {
 public:
  struct Report {
    KVR_Device* device;
    int status;
    std::string name;
    std::string description;
  };

  void onDeviceFound(KVR_BusType, int status, std::string name, std::string description) override {
    if (probe) probe();
    record(found, {nullptr, status, std::move(name), std::move(description)});
  }
  bool onDeviceArrival(KVR_Device* device, int status, const KVR_BusType&, const std::string& typeName,
                       const std::string& description) override {
    if (arrivalProbe) arrivalProbe();
    record(arrivals, {device, status, typeName, description});
    return accept;
  }
  bool onDeviceLeft(KVR_Device* device, const KVR_BusType&) override {
    record(departures, {device, 0, "", ""});
    return accept;
  }
  void onDeviceListChanged() override {
    if (probe) probe();
    std::lock_guard<std::mutex> lock(mutex);
    ++listChanges;
    changed.notify_all();
  }

  std::vector<Report> foundReports() {
    std::lock_guard<std::mutex> lock(mutex);
    return found;
  }
  std::vector<Report> arrivalReports() {
    std::lock_guard<std::mutex> lock(mutex);
    return arrivals;
  }
  size_t departureCount() {
    std::lock_guard<std::mutex> lock(mutex);
    return departures.size();
  }
  int listChangeCount() {
    std::lock_guard<std::mutex> lock(mutex);
    return listChanges;
  }
  void clear() {
    std::lock_guard<std::mutex> lock(mutex);
    found.clear();
    arrivals.clear();
    departures.clear();
    listChanges = 0;
  }
  bool waitForArrivals(size_t count) {
    return waitUntil(mutex, changed, [&] { return arrivals.size() >= count; });
  }
  bool waitForFound(size_t count) {
    return waitUntil(mutex, changed, [&] { return found.size() >= count; });
  }
  bool waitForDepartures(size_t count) {
    return waitUntil(mutex, changed, [&] { return departures.size() >= count; });
  }

  // Read by the bus's threads; set before the reports it decides.
  std::atomic<bool> accept{true};
  // Runs in the found and list-changed reports; set before them.
  std::function<void()> probe;
  // Runs in the arrival reports; set before them.
  std::function<void()> arrivalProbe;

  std::mutex mutex;
  std::condition_variable changed;
  std::vector<Report> found;
  std::vector<Report> arrivals;
  std::vector<Report> departures;
  int listChanges = 0;

 private:
  void record(std::vector<Report>& list, Report report) {
    std::lock_guard<std::mutex> lock(mutex);
    list.push_back(std::move(report));
    changed.notify_all();
  }
};

// A simulated host with the stub models registered and a USB bus over it,
// on a clock twenty times faster than real time: the bus's retries, searches
// and time-outs keep their counts while the tests run short. Not faster: the
// simulated device answers from threads of its own, and on a loaded machine
// a reply a fiftieth of its time-out away could come too late.
class SimUsbBusFixture : public ::testing::Test {
 protected:
  explicit SimUsbBusFixture(unsigned int workers = 4) : context(workers) {}

  void SetUp() override { KVR_Clock::setScalePerMille(50); }
  void TearDown() override {
    bus.reset();
    EXPECT_TRUE(host.waitIdle());
    KVR_Clock::setScalePerMille(1000);
  }

  void makeBus(bool removalReported = true) {
    bus = std::make_unique<SimUsbBus>(host, removalReported);
    KVR_BusFactory::attachContext(*bus, context);
    bus->addCallBackOnDeviceFound(&reports);
    bus->addCallBackHotPlug(&reports);
  }

  // A device of the maker with the stub's firmware range (0x100 to 0x300).
  static std::shared_ptr<SimUsbDevice> makeDevice(uint16_t productId, uint16_t release = 0x210,
                                                  const std::string& serial = "00012A", uint16_t vendorId = 0x6244,
                                                  const std::string& product = "Sim Interface") {
    auto device = std::make_shared<SimUsbDevice>(vendorId, productId, release, product, serial);
    // The settings block declares the descriptor's serial number.
    const uint32_t value = serial.empty() ? 0 : static_cast<uint32_t>(std::stoul(serial, nullptr, 16));
    device->withFirmware([value](SimFirmware& firmware) {
      for (int i = 0; i < 4; ++i) firmware.settingsBlock[i] = static_cast<uint8_t>(value >> (8 * i));
    });
    return device;
  }

  // Lets the notices reach the bus and its jobs run to their end.
  void settle() {
    ASSERT_TRUE(host.waitIdle());
    // A job that runs may queue another: idle means nothing is left twice.
    int idleChecks = 0;
    for (int round = 0; round < 1000 && idleChecks < 2; ++round) {
      ASSERT_TRUE(context.pool.waitForAllJobsDone(20000));
      idleChecks = context.pool.getJobsCount() == 0 ? idleChecks + 1 : 0;
    }
    ASSERT_EQ(idleChecks, 2);
    ASSERT_TRUE(host.waitIdle());
  }

  // Plugs a device into the running bus and lets its arrival end.
  std::shared_ptr<SimUsbDevice> plugAndSettle(const std::string& serial = "00012A") {
    auto device = makeDevice(0x481, 0x210, serial);
    const size_t before = reports.arrivalReports().size();
    host.plug(device);
    EXPECT_TRUE(reports.waitForArrivals(before + 1));
    settle();
    return device;
  }

  // A pipe to the device as the platform would hand it (the caller's
  // reference).
  SimUsbTransfert* pipeTo(const std::shared_ptr<SimUsbDevice>& device) { return host.createTransfert(device->path()); }

  SimUsbModelsRegistered models;
  SimUsbBusContext context;
  SimUsbHost host;
  SimUsbBusReports reports;
  std::unique_ptr<SimUsbBus> bus;
};

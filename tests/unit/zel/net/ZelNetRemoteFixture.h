#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "kavrone/net/KVR_TcpSocket.h"
#include "kavrone/zel/net/KVR_ZelNetRemoteControl.h"
#include "sim/zelnet/SimZelNetRemote.h"
#include "unit/zel/net/ZelNetDeviceFixture.h"

// The remote-control facet of a test model: a status frame of its own
// (opcode 150: a u16 dimmer and 4 spare bytes after the header) reported as
// a burst of properties ending with "EndStatusMessage" = 1, events sent as
// 24-byte frames, and a storage size a test may set.
class TestRemoteControl : public KVR_ZelNetRemoteControl {
 public:
  static constexpr uint16_t StatusOpcode = 150;
  static constexpr size_t StatusFrameSize = 16;

  explicit TestRemoteControl(KVR_ZelNetDevice* device)
      : KVR_Object("TestRemoteControl"), KVR_ZelNetRemoteControl(device) {}
  // As a model does: remote control ends before the facet goes.
  ~TestRemoteControl() override { stopIfStarted(); }

  std::vector<std::string> getSupportedProperties() override { return {"Dimmer", "Name", "EndStatusMessage"}; }
  std::vector<std::string> pGetSupportedEvent() override { return {"Button"}; }
  bool sendEvent(const std::string&, const EventType& type, bool flag) override {
    std::vector<uint8_t> frame(24, 0);
    const FamilyWord word = getNetDevice()->getFamilyWord();
    std::copy(word.begin(), word.end(), frame.begin());
    writeU16(frame.data() + 8, OpEvent);
    frame[10] = static_cast<uint8_t>(type);
    frame[11] = flag ? 1 : 0;
    return sendRequest(frame.data(), static_cast<uint32_t>(frame.size()));
  }
  std::set<EventType> pGetSupportedEventType(const std::string&) override { return getDefaultSupportedEventTypes(); }
  unsigned int getModelConstant() override { return 1530; }
  bool getModelFlag() override { return false; }

  bool pHandleModelFrame(uint16_t opcode, const unsigned char*, KVR_TcpSocket* socket) override {
    if (opcode != StatusOpcode || !socket) return false;
    std::array<uint8_t, StatusFrameSize - HeaderReadSize> rest{};
    if (!socket->receiveAll(rest.data(), static_cast<unsigned int>(rest.size()))) return false;
    const bool all = isEmitAllRequested();
    clearEmitAllRequest();
    emitPropertyChange("Dimmer", static_cast<int>(readU16(rest.data())));
    if (all) emitPropertyChange("Name", KVR_WString("SIMDEV"));
    emitPropertyChange("EndStatusMessage", 1);
    return true;
  }

  std::atomic<size_t> storageSize{DefaultStorageSize};

 protected:
  size_t pRemoteStorageSize() const override { return storageSize.load(); }

 private:
  using FamilyWord = std::array<uint8_t, FamilyWordSize>;
};

// A network device model carrying the facet: zone records by UDP go to the
// facet, and its presence check is the test's to script.
class TestRemoteNetDevice : public TestNetDevice {
 public:
  TestRemoteNetDevice(const KVR_ZelNetManualDeviceReference& reference, KVR_ZelNetBus* bus)
      : KVR_Object("TestRemoteNetDevice"), TestNetDevice(reference, bus, 3), m_remote(new TestRemoteControl(this)) {}
  ~TestRemoteNetDevice() override { m_remote.reset(); }

  TestRemoteControl& remote() { return *m_remote; }
  KVR_Interface* getInterface(KVR_InterfaceType type) override {
    if (type == KVR_InterfaceType_RemoteControl) return m_remote.get();
    return TestNetDevice::getInterface(type);
  }
  void onDatagram(const uint8_t* data, size_t size, const KVR_HostAddress& sender) override {
    if (size >= 10 && readU16(data + 8) == OpZone) {
      m_remote->onRemoteDatagram(std::vector<unsigned char>(data, data + size), sender);
      return;
    }
    TestNetDevice::onDatagram(data, size, sender);
  }
  bool pingDevice(uint32_t, uint64_t*) override {
    ++pings;
    return alive.load() || KVR_FAIL(KVR_Error_KvrTimeout, "");
  }

  std::atomic<bool> alive{true};
  std::atomic<int> pings{0};

 private:
  std::unique_ptr<TestRemoteControl> m_remote;
};

// What a listener heard, with bounded waits for the test thread.
class RecordingStateListener : public KVR_RemoteControlInterface::StateListener {
 public:
  void onPropertyChange(const std::string& name, const KVR_WString&) override { add(texts, name); }
  void onPropertyChange(const std::string& name, int value) override {
    add(numbers, name + "=" + std::to_string(value));
  }
  void onZoneRecord(const unsigned char* record) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    records.emplace_back(record, record + KVR_RemoteControlInterface::ZoneRecordSize);
    m_changed.notify_all();
  }
  void onConnexionClosed(KVR_ErrorCode code) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    closed.push_back(code);
    m_changed.notify_all();
  }

  template <class Predicate>
  bool waitUntil(Predicate predicate, unsigned int limitMs = 5000) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::milliseconds(limitMs), predicate);
  }
  bool waitRecords(size_t count) {
    return waitUntil([&] { return records.size() >= count; });
  }
  bool waitClosed() {
    return waitUntil([&] { return !closed.empty(); });
  }
  std::vector<uint16_t> recordZones() {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<uint16_t> zones;
    for (const auto& record : records) zones.push_back(KVR_ZelNetConstant::readU16(record.data()));
    return zones;
  }
  std::vector<KVR_ErrorCode> closedCodes() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return closed;
  }

  std::vector<std::vector<uint8_t>> records;
  std::vector<KVR_ErrorCode> closed;
  std::vector<std::string> texts;
  std::vector<std::string> numbers;

 private:
  void add(std::vector<std::string>& list, const std::string& entry) {
    std::lock_guard<std::mutex> lock(m_mutex);
    list.push_back(entry);
    m_changed.notify_all();
  }
  std::mutex m_mutex;
  std::condition_variable m_changed;
};

// The library clock for the remote control: as the network test clock, but
// a socket wait lasts a 250th of its length in real time, so that receive
// time-outs of 50,000 ms come by fast. It lasts at least a quarter of a
// second (or its whole length, when shorter): a reply the simulated device
// does send must not miss its wait on a loaded machine, where the device's
// thread may be held off for longer than a 250th of 2 s.
class RemoteTestClock : public NetTestClock {
 public:
  static constexpr uint64_t ShortestRealWaitMs = 250;
  uint64_t realMilliSeconds(uint64_t ms) const override {
    NetTestClock::realMilliSeconds(ms);
    if (m_wholeConnectionWaits.load() &&
        (ms == KVR_ZelNetRemoteControl::ReceiveTimeoutMs || ms == KVR_ZelNetRemoteControl::ConnectTimeoutMs)) {
      return ms;
    }
    return std::min<uint64_t>(ms, std::max<uint64_t>(ms / 250, ShortestRealWaitMs));
  }
  // From the next connection on, the connection's connect and receive waits
  // last their whole length in real time. A test that counts connections
  // turns this on: on a loaded machine a quarter of a second may pass before
  // a connect completes or between the device's frames, and the time-out
  // would connect again.
  void keepConnectionWaitsWhole() { m_wholeConnectionWaits = true; }

 private:
  std::atomic<bool> m_wholeConnectionWaits{false};
};

// A simulated device with its remote-control side, and a model device of a
// manual reference whose TCP port is the remote side's (or the given one).
class ZelNetRemoteFixture : public ZelNetDeviceFixture {
 protected:
  using Dir = SimZelNetLog::Direction;
  using C = KVR_ZelNetConstant;
  using RC = KVR_RemoteControlInterface;
  static constexpr const char* Password = "remote-pw";

  ZelNetRemoteFixture() : sim(9, 0, identity("devpw")), simRemote(sim, remoteIdentity()) {
    m_settings.devicePort = sim.port();
  }
  ~ZelNetRemoteFixture() override {
    if (device) {
      device->remote().stopIfStarted();
      device->remote().removeListener(&listener);
    }
    bus.reset();
  }

  static SimZelNetRemote::Identity remoteIdentity() {
    SimZelNetRemote::Identity who;
    who.password = Password;
    who.loginKeyPrefix = Prefix;
    return who;
  }

  // The model device, listed on the bus, with the listener added.
  TestRemoteNetDevice* makeDevice(bool withPort = true) {
    KVR_ZelNetManualDeviceReference reference;
    reference.address = KVR_HostAddress(sim.address());
    reference.port = withPort ? simRemote.port() : 0;
    reference.name = "admin";
    device = new TestRemoteNetDevice(reference, bus.get());
    EXPECT_TRUE(bus->listDevice(device));
    device->remote().addListener(&listener);
    return device;
  }
  TestRemoteControl& remote() { return device->remote(); }

  std::vector<SimZelNetLog::Entry> tcpToDevice(int opcode) {
    std::vector<SimZelNetLog::Entry> found;
    for (const auto& entry : simRemote.log().entries()) {
      if (entry.direction == Dir::ToDevice && entry.opcode() == opcode) found.push_back(entry);
    }
    return found;
  }
  std::vector<SimZelNetLog::Entry> udpToDevice(int opcode) {
    std::vector<SimZelNetLog::Entry> found;
    for (const auto& entry : sim.log().entries()) {
      if (entry.direction == Dir::ToDevice && !entry.tcp() && entry.opcode() == opcode) found.push_back(entry);
    }
    return found;
  }

  RemoteTestClock fastClock;
  SimZelNetDevice sim;
  SimZelNetRemote simRemote;
  RecordingStateListener listener;
  TestRemoteNetDevice* device = nullptr;
};

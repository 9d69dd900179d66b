#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "kavrone/core/KVR_Kavrone.h"

// A host's software profile: the bus types it asks for, and whether the
// library deletes it (it tells `deleted` when it goes).
class HostProfile : public KVR_SoftwareProfile {
 public:
  explicit HostProfile(std::set<KVR_BusType> buses, bool deletedByLibrary = false, bool* deleted = nullptr)
      : m_buses(std::move(buses)), m_deletedByLibrary(deletedByLibrary), m_deleted(deleted) {}
  ~HostProfile() override {
    if (m_deleted) *m_deleted = true;
  }
  bool enumerateUsedDevice() const override { return false; }
  bool enumerateCloseAllDevices() const override { return false; }
  bool getBusSupport(KVR_BusType type) const override { return m_buses.count(type) > 0; }
  bool shouldBeDeletedByKVR() const override { return m_deletedByLibrary; }
  bool updateDeviceListOnManualChange(KVR_BusType) const override { return false; }
  bool isInInternetOfflineMode() const override { return false; }

 private:
  std::set<KVR_BusType> m_buses;
  bool m_deletedByLibrary;
  bool* m_deleted;
};

// Records the enumeration events in the order they come, from any thread.
class EnumerationRecorder : public KVR_Kavrone::CallBackEnumerate {
 public:
  struct Event {
    std::string kind;  // "found", "bus" or "end"
    KVR_BusType bus;
    int value;  // the status or the error
    std::string name;
    std::string description;
    bool operator==(const Event&) const = default;
  };

  void onBusError(KVR_BusType busType, KVR_ErrorCode error) override {
    if (beforeBusError) beforeBusError(busType);
    add({"bus", busType, error, "", ""});
  }
  void onDeviceFound(KVR_BusType busType, int status, std::string name, std::string description) override {
    add({"found", busType, status, name, description});
  }
  void onEndEnumerate(KVR_ErrorCode error) override { add({"end", -1, error, "", ""}); }

  std::vector<Event> events() {
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_events;
  }
  int count(const std::string& kind) {
    std::lock_guard<std::mutex> guard(m_mutex);
    int n = 0;
    for (const Event& event : m_events) n += event.kind == kind;
    return n;
  }

  // Runs on the enumeration thread before a bus's outcome is recorded.
  std::function<void(KVR_BusType)> beforeBusError;

 private:
  void add(Event event) {
    std::lock_guard<std::mutex> guard(m_mutex);
    m_events.push_back(std::move(event));
  }
  std::mutex m_mutex;
  std::vector<Event> m_events;
};

// Counts the hot-plug reports it gets and answers them as told.
class HotPlugRecorder : public KVR_Bus::CallBackHotPlug {
 public:
  bool onDeviceArrival(KVR_Device* device, int status, const KVR_BusType& busType, const std::string& typeName,
                       const std::string&) override {
    std::lock_guard<std::mutex> guard(m_mutex);
    arrivals.push_back({device, status, busType, typeName});
    return answer;
  }
  bool onDeviceLeft(KVR_Device* device, const KVR_BusType& busType) override {
    std::lock_guard<std::mutex> guard(m_mutex);
    departures.push_back({device, 0, busType, ""});
    return answer;
  }
  void onDeviceListChanged() override { ++listChanges; }

  struct Report {
    KVR_Device* device;
    int status;
    KVR_BusType bus;
    std::string typeName;
  };
  size_t arrivalCount() {
    std::lock_guard<std::mutex> guard(m_mutex);
    return arrivals.size();
  }

  std::vector<Report> arrivals;
  std::vector<Report> departures;
  std::atomic<int> listChanges{0};
  bool answer = false;

 private:
  std::mutex m_mutex;
};

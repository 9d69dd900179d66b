#pragma once

#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/KVR_InterComSeam.h"

// Runs the library without an InterCom link for its lifetime, so that a test
// neither opens the machine's link nor hears other instances.
class NoInterComLink {
 public:
  NoInterComLink() : m_previous(KVR_InterComSeam::installedFactory()) { KVR_InterComSeam::installFactory(nullptr); }
  ~NoInterComLink() { KVR_InterComSeam::installFactory(m_previous); }
  NoInterComLink(const NoInterComLink&) = delete;
  NoInterComLink& operator=(const NoInterComLink&) = delete;

 private:
  KVR_InterComSeam::Factory m_previous;
};

// Stands in for the InterCom link behind the library's seam and records what
// the library asks of it. Install it with Installer for a test's lifetime.
class FakeInterComLink : public KVR_InterComSeam {
 public:
  struct Record {
    int created = 0;
    int opened = 0;
    int enumerated = 0;
    int closed = 0;
    int deleted = 0;
    std::vector<std::pair<std::string, unsigned short>> notices;
    std::vector<std::string> closeRequests;
    std::map<unsigned long long, std::string> names;
    bool closeRequestSucceeds = true;
  };

  // Routes the library's link factory to FakeInterComLink objects that write
  // into the installer's record.
  class Installer {
   public:
    Installer() : m_previous(KVR_InterComSeam::installedFactory()) {
      s_record = &record;
      KVR_InterComSeam::installFactory(&FakeInterComLink::create);
    }
    ~Installer() {
      KVR_InterComSeam::installFactory(m_previous);
      s_record = nullptr;
    }
    Record snapshot() {
      std::lock_guard<std::mutex> guard(mutex());
      return record;
    }
    void setName(unsigned long long id, const std::string& name) {
      std::lock_guard<std::mutex> guard(mutex());
      record.names[id] = name;
    }
    void setCloseRequestSucceeds(bool on) {
      std::lock_guard<std::mutex> guard(mutex());
      record.closeRequestSucceeds = on;
    }

   private:
    KVR_InterComSeam::Factory m_previous;
    Record record;
  };

  ~FakeInterComLink() override { count(&Record::deleted); }

  KVR_InterCom* interCom() override { return nullptr; }
  bool open() override { return count(&Record::opened); }
  bool enumerate() override { return count(&Record::enumerated); }
  bool close() override { return count(&Record::closed); }
  bool notifyDeviceState(const std::string& deviceKey, unsigned short state) override {
    std::lock_guard<std::mutex> guard(mutex());
    if (s_record) s_record->notices.emplace_back(deviceKey, state);
    return true;
  }
  bool requestCloseDevice(const std::string& deviceKey) override {
    std::lock_guard<std::mutex> guard(mutex());
    if (!s_record) return true;
    s_record->closeRequests.push_back(deviceKey);
    return s_record->closeRequestSucceeds;
  }
  std::string getSoftwareNameOf(unsigned long long instanceId) override {
    std::lock_guard<std::mutex> guard(mutex());
    if (!s_record || !s_record->names.count(instanceId)) return std::string();
    return s_record->names[instanceId];
  }

 private:
  static KVR_InterComSeam* create(KVR_Kavrone&) {
    count(&Record::created);
    return new FakeInterComLink;
  }
  static bool count(int Record::*field) {
    std::lock_guard<std::mutex> guard(mutex());
    if (s_record) ++(s_record->*field);
    return true;
  }
  static std::mutex& mutex() {
    static std::mutex instance;
    return instance;
  }
  static inline Record* s_record = nullptr;
};

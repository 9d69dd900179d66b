#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "kavrone/facets/KVR_FirmwareManagementInterface.h"

// The firmware progress a device reported, in order.
class FirmwareProgressLog : public KVR_FirmwareManagementInterface::CallBackOnProgress {
 public:
  struct Step {
    KVR_Device* device;
    int done;
    int total;
    std::string text;
    bool operator==(const Step&) const = default;
  };

  void onFirmwareUpdatingProgress(KVR_Device* device, int done, int total, const KVR_WString& text) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_steps.push_back({device, done, total, text.toString()});
  }
  std::vector<Step> steps() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_steps;
  }
  void clear() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_steps.clear();
  }

 private:
  std::mutex m_mutex;
  std::vector<Step> m_steps;
};

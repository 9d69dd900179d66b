#pragma once

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "kavrone/production/KVR_ZelDeviceProducer.h"

namespace production_sim {

// One progress report of a producer.
struct ProgressReport {
  unsigned int step;
  unsigned int total;
  std::string text;
  bool isSubStep;
  bool operator==(const ProgressReport&) const = default;
};

// As (step, total, "text"), with "sub" for a sub step.
inline void PrintTo(const ProgressReport& report, std::ostream* out) {
  *out << "(" << report.step << ", " << report.total << ", \"" << report.text << "\""
       << (report.isSubStep ? ", sub" : "") << ")";
}

// Records every progress report and prompt; an operator, when set, answers
// each prompt (on the producer's thread, inside its operation).
class RecordingProductionListener : public KVR_ZelDeviceProducer::CallBackOnProductionProgress {
 public:
  std::vector<ProgressReport> reports;
  std::vector<std::string> prompts;
  std::function<void(const std::string&)> onPrompt;

  void onProducerProgress(KVR_ZelDeviceProducer*, unsigned int step, unsigned int total, const KVR_WString& text,
                          bool isSubStep) override {
    reports.push_back({step, total, text.toUtf8String(), isSubStep});
  }
  void onAskUserAction(const std::string& text) override {
    prompts.push_back(text);
    if (onPrompt) onPrompt(text);
  }

  // The texts of the main steps, in order.
  std::vector<std::string> mainTexts() const {
    std::vector<std::string> texts;
    for (const ProgressReport& report : reports) {
      if (!report.isSubStep) texts.push_back(report.text);
    }
    return texts;
  }
};

// The host's firmware builder: records what it was given and fills the
// image and companion it was handed.
class RecordingFirmwareBuilder : public KVR_ZelDeviceProducer::IFirmwareBuilder {
 public:
  std::vector<uint8_t> image;
  std::vector<uint8_t> companion;
  bool succeeds = true;
  int builds = 0;
  unsigned int serial = 0;
  unsigned int hardwareUid[4] = {0, 0, 0, 0};
  bool configurationSectorOnly = false;

  bool buildProductionFirmware(std::vector<uint8_t>& imageOut, std::vector<uint8_t>& companionOut,
                               unsigned int serialNumber, const unsigned int uid[4], bool sectorOnly) override {
    ++builds;
    serial = serialNumber;
    for (int i = 0; i < 4; ++i) hardwareUid[i] = uid[i];
    configurationSectorOnly = sectorOnly;
    if (!succeeds) return false;
    imageOut = image;
    companionOut = companion;
    return true;
  }
};

}  // namespace production_sim

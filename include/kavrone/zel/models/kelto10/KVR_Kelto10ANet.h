#pragma once

#include <kavrone/runtime/KVR_Export.h>
#include <kavrone/zel/common/KVR_ModelRowNames.h>
#include <kavrone/zel/common/KVR_NetModel.h>
#include <kavrone/zel/common/KVR_ZelNetWifiModel.h>
#include <kavrone/zel/models/kelto10/KVR_Kelto10A.h>
#include <kavrone/zel/models/kelto10/KVR_Kelto10NetFacts.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

// Built once, in the model's .cpp.
extern template class KVR_API KVR_ZelNetWifiModel<KVR_Kelto10A>;

// The Kelto10A interface on the network (family row 7 "KELTO10A", device type
// 57), built by the ZelNet bus from a discovery answer or a manual reference.
// Its object name is the family's, "KVR_Kelto10A". What it shares with the
// Brane5A's network variant (the open, the settings cache, the enciphered
// universes, the Wi-Fi module) is KVR_ZelNetWifiModel's.
//
// Firmware: up to 0x01 a universe is an output from its creation and takes
// no other mode (refused without an error); input from 0x02; RDM, the Wi-Fi
// module and the 44-byte DMX information reply from 0x10.
//
// Remote control offers no properties and no events (sendEvent: 19).
//
// Its identity, firmware range and frame size are its row
// (kvr_kelto10_facts::Kelto10ANet), which KVR_NetModel answers.
class KVR_API KVR_Kelto10ANet : public KVR_NetModelRowNames<kvr_kelto10_facts::Kelto10ANet>,
                                public KVR_NetModel<KVR_Kelto10ANet, KVR_ModelFirmware<KVR_Kelto10ANet, KVR_ZelNetWifiModel<KVR_Kelto10A>>,
                                                    KVR_NetModelFamilyAnswers::SerialsAndBlockSize> {
 public:
  // The key data and the firmware images are the USB twin's.
  static constexpr const char* KeyHolder = "KVR_Kelto10AUsb";
  // The USB model's bound: its images go up to 0x23.
  static constexpr uint32_t MaxFirmwareVersion = Facts.firmware.max;
  static constexpr unsigned int InputFirmware = 0x02;
  // From this serial number on the module's access point has the model's
  // own default password.
  static constexpr uint32_t OwnPasswordSerial = 179001;

  KVR_Kelto10ANet(const KVR_ZelNetManualDeviceReference& reference, KVR_ZelNetBus* bus, const Record& record);
  KVR_Kelto10ANet(const KVR_HostAddress& sender, const KVR_HostAddress& networkMask, KVR_ZelNetBus* bus,
                  const Record& record);
  ~KVR_Kelto10ANet() override;

  // 44 from firmware 0x10, else 42.
  uint32_t getAliveRequestSize() const override;
  unsigned int getPeripheralFirmwareCount() override { return 0; }

  // The model's own default from serial number OwnPasswordSerial on (the
  // build setting KAVRONE_KELTO10A_DEFAULT_WIFI_PASSWORD; without it empty,
  // error 19 naming it), else the generic one.
  std::string getDefaultPassword() override;

  // Remote control: an empty vocabulary.
  std::vector<std::string> getSupportedProperties() override { return {}; }
  std::vector<std::string> pGetSupportedEvent() override { return {}; }
  std::set<EventType> pGetSupportedEventType(const std::string&) override { return {}; }
  bool sendEvent(const std::string& event, const EventType& type, bool flag) override;

 protected:
  const char* pUniverseClassName() const override { return "KVR_Kelto10ANet::KVR_Kelto10CryptDmxUniverse"; }
  bool pUniverseStartsAsOutput() const override;
  bool pInputSupported() const override;
};

#pragma once

#include <kavrone/runtime/KVR_Export.h>
#include <kavrone/zel/common/KVR_ModelRowNames.h>
#include <kavrone/zel/common/KVR_NetModel.h>
#include <kavrone/zel/common/KVR_ZelNetWifiModel.h>
#include <kavrone/zel/models/brane5/KVR_Brane5A.h>
#include <kavrone/zel/models/brane5/KVR_Brane5NetFacts.h>

#include <array>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

// Built once, in the model's .cpp.
extern template class KVR_API KVR_ZelNetWifiModel<KVR_Brane5A>;

// The Brane5A wall controller on the network (family row 6 "Brane_5A",
// device type 55), built by the ZelNet bus from a discovery answer or a
// manual reference. Its design is the Kelto10A's (KVR_ZelNetWifiModel); it
// differs in its constants, in universes that never take input, and in its
// remote-control vocabulary: the touch-key events it sends (opcode 101) and
// the status message it parses (opcode 35).
//
// Status messages arrive on the remote-control thread and are reported to
// the state listeners there; a message equal to the last one is not reported
// again unless emitAllStatusValues asked for it.
//
// Its identity, firmware range and frame size are its row
// (kvr_brane5_facts::Brane5ANet), which KVR_NetModel answers.
class KVR_API KVR_Brane5ANet : public KVR_NetModelRowNames<kvr_brane5_facts::Brane5ANet>,
                               public KVR_NetModel<KVR_Brane5ANet, KVR_ModelFirmware<KVR_Brane5ANet, KVR_ZelNetWifiModel<KVR_Brane5A>>,
                                                   KVR_NetModelFamilyAnswers::SerialsAndBlockSize> {
 public:
  // The key data and the firmware images are the USB twin's.
  static constexpr const char* KeyHolder = "KVR_Brane5AUsb";
  static constexpr uint32_t MinFirmwareVersion = Facts.firmware.min;
  static constexpr uint32_t MaxFirmwareVersion = Facts.firmware.max;
  static constexpr size_t EventFrameSize = 14;
  static constexpr size_t StatusRecordSize = 17;

  KVR_Brane5ANet(const KVR_ZelNetManualDeviceReference& reference, KVR_ZelNetBus* bus, const Record& record);
  KVR_Brane5ANet(const KVR_HostAddress& sender, const KVR_HostAddress& networkMask, KVR_ZelNetBus* bus,
                 const Record& record);
  ~KVR_Brane5ANet() override;

  uint32_t getAliveRequestSize() const override { return 44; }
  unsigned int getPeripheralFirmwareCount() override { return KVR_Brane5A::getPeripheralFirmwareCount(); }
  std::string getPeripheralName(unsigned int index) override { return KVR_Brane5A::getPeripheralName(index); }

  // Remote control.
  std::vector<std::string> getSupportedProperties() override;
  std::vector<std::string> pGetSupportedEvent() override;
  // "Slider" {1, 2, 3, 8}; the saturation and dimmer keys {1, 2, 3}; "On/Off"
  // and "Hand" {1}; any other name {1, 5}.
  std::set<EventType> pGetSupportedEventType(const std::string& event) override;
  // The key event with a value: 24 while remote control is stopped or for a
  // name outside the key table; else the 14-byte frame by the protocol in
  // force.
  bool sendEvent(const std::string& event, EventType type, uint16_t value);
  // The same with the value 0 or 1.
  bool sendEvent(const std::string& event, const EventType& type, bool flag) override;
  // Opcode 35: the status message; every other opcode is left unhandled.
  bool pHandleModelFrame(uint16_t opcode, const unsigned char* header, KVR_TcpSocket* socket) override;
  // The status record taken apart and reported (see above); public for the
  // fuzzer and the tests.
  void pTakeStatusRecord(const std::array<uint8_t, StatusRecordSize>& record);

 protected:
  const char* pUniverseClassName() const override { return "KVR_Brane5ANet::KVR_Brane5CryptDmxUniverse"; }
  bool pInputSupported() const override { return false; }
  bool pInputReadable() const override { return false; }

 private:
  std::array<uint8_t, StatusRecordSize> m_lastStatus{};  // the receive thread's
  bool m_statusSeen = false;
};

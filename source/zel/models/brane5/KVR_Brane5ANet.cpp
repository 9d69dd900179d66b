/*
 * Adds the network side to KVR_Brane5A: it registers builders with the network bus, sends key
 * events and turns status messages into property changes. An event goes out as one fixed-size
 * frame, with the key number taken from the map in KVR_Brane5A. A status message comes in through
 * pHandleModelFrame, which reads the rest of it from the socket, and pTakeStatusRecord reports it
 * only when it differs from the last one or a full report was requested.
 */
#include "kavrone/zel/models/brane5/KVR_Brane5ANet.h"

#include "kavrone/net/KVR_TcpSocket.h"
#include "kavrone/runtime/KVR_MutexLocker.h"
#include "kavrone/zel/net/KVR_ZelNetBus.h"
#include "runtime/KVR_Fail.h"
#include "zel/common/KVR_ZelNetWifiModelImpl.h"

// Explicit instantiation: the template's member definitions come from the Impl header included
// above and are emitted here for other units to link against.
template class KVR_ZelNetWifiModel<KVR_Brane5A>;

namespace {

// The status message of the touch keys and LEDs.
constexpr uint16_t OpStatusMessage = 35;
constexpr uint8_t StatusFormat = 1;
constexpr size_t StatusBodySize = 6;
constexpr uint32_t SceneLeds = 6;

KVR_ZelNetDevice* buildDiscovered(const KVR_ZelNetBus::DiscoveryEntry& entry, const KVR_HostAddress& mask,
                                  KVR_ZelNetBus* bus) {
  return new KVR_Brane5ANet(entry.address, mask, bus, entry.record);
}

KVR_ZelNetDevice* buildManual(const KVR_ZelNetManualDeviceReference& reference, KVR_ZelNetBus* bus,
                              const KVR_ZelNetConstant::Record& record) {
  return new KVR_Brane5ANet(reference, bus, record);
}

// The lambda runs during static initialization and registers both builders; the returned true only
// gives the constant a value.
const bool g_registered = [] {
  KVR_ZelNetBus::registerNetModel(KVR_ZelNetBus::Brane5A, &buildDiscovered, &buildManual);
  return true;
}();

}  // namespace

KVR_Brane5ANet::KVR_Brane5ANet(const KVR_ZelNetManualDeviceReference& reference, KVR_ZelNetBus* bus,
                               const Record& record)
    : KVR_Object("KVR_Brane5ANet"),
      KVR_CsaForCsaDevices(this),
      KVR_ZelRtc(this),
      KVR_WifiInterface(this),
      KVR_NetModel(KeyHolder, reference, bus) {
  // Done in the body, when all bases are built, because it updates the finished device from its
  // record.
  updateFromDeviceRecord(record);
}

KVR_Brane5ANet::KVR_Brane5ANet(const KVR_HostAddress& sender, const KVR_HostAddress& networkMask, KVR_ZelNetBus* bus,
                               const Record& record)
    : KVR_Object("KVR_Brane5ANet"),
      KVR_CsaForCsaDevices(this),
      KVR_ZelRtc(this),
      KVR_WifiInterface(this),
      KVR_NetModel(KeyHolder, sender, networkMask, bus, record) {
  updateFromDeviceRecord(record);
}

KVR_Brane5ANet::~KVR_Brane5ANet() = default;

std::vector<std::string> KVR_Brane5ANet::getSupportedProperties() {
  return std::vector<std::string>(std::begin(StateValueNames), std::end(StateValueNames));
}

std::vector<std::string> KVR_Brane5ANet::pGetSupportedEvent() {
  return std::vector<std::string>(std::begin(KeyNames), std::end(KeyNames));
}

// Names not tested explicitly, such as the scene keys, fall through to the last line and get types
// 1 and 5.
std::set<KVR_RemoteControlInterface::EventType> KVR_Brane5ANet::pGetSupportedEventType(const std::string& event) {
  if (event == "Slider") return {EventType1, EventType2, EventType3, EventType8};
  if (event == "Sat -" || event == "Sat +" || event == "Dim -" || event == "Dim +") {
    return {EventType1, EventType2, EventType3};
  }
  if (event == "On/Off" || event == "Hand") return {EventType1};
  return {EventType1, EventType5};
}

// The cast to uint16_t selects the other overload; passing the bool itself would call this one
// again without end.
bool KVR_Brane5ANet::sendEvent(const std::string& event, const EventType& type, bool flag) {
  return sendEvent(event, static_cast<EventType>(type), static_cast<uint16_t>(flag ? 1 : 0));
}

bool KVR_Brane5ANet::sendEvent(const std::string& event, EventType type, uint16_t value) {
  KVR_MutexLocker locker(static_cast<KVR_Mutex*>(static_cast<KVR_Device*>(this)));
  // Events are refused until remote control has been started.
  if (!isRemoteControlStarted()) return KVR_FAIL(KVR_Error_UsageError, "");
  const std::map<std::string, uint32_t>& keys = getStateKeyIndexMap();
  const auto key = keys.find(event);
  if (key == keys.end()) {
    logErrorLine("[KVR_Brane5ANet::sendEvent] event: " + event + " is not supported");
    return KVR_FAIL(KVR_Error_UsageError, "");
  }
  // Bytes 0 to 7 carry the family word, 8 and 9 the opcode, 10 the key, 11 the type, and 12 and 13
  // the value. Anything beyond stays zero.
  std::array<uint8_t, EventFrameSize> frame{};
  const FamilyWord word = getFamilyWord();
  std::copy(word.begin(), word.end(), frame.begin());
  writeU16(frame.data() + 8, OpEvent);
  frame[10] = static_cast<uint8_t>(key->second);
  frame[11] = static_cast<uint8_t>(type);
  writeU16(frame.data() + 12, value);
  return sendRequest(frame.data(), static_cast<uint32_t>(frame.size()));
}

// Another opcode is declined before the socket is touched, so its body is still there to be read.
// The header must hold at least ten bytes.
bool KVR_Brane5ANet::pHandleModelFrame(uint16_t opcode, const unsigned char* header, KVR_TcpSocket* socket) {
  if (opcode != OpStatusMessage || !header || !socket) return false;
  std::array<uint8_t, StatusRecordSize> record{};
  std::copy(header, header + 10, record.begin());
  // The format byte is read alone, because only a known format tells how many bytes follow.
  if (!socket->receiveAll(&record[10], 1)) return false;
  if (record[10] != StatusFormat) {
    KVR_SET_ERROR(record[10] == 0 ? KVR_Error_FirmwareTooOld : KVR_Error_SoftwareTooOld, "");
    // The rest of an unknown format stays unread in the stream, where the next frame could no
    // longer be found, so receiving ends.
    pEndReceiveThread();
    return false;
  }
  if (!socket->receiveAll(&record[11], StatusBodySize)) return false;
  pTakeStatusRecord(record);
  return true;
}

void KVR_Brane5ANet::pTakeStatusRecord(const std::array<uint8_t, StatusRecordSize>& record) {
  const bool emitAll = isEmitAllRequested();
  if (emitAll) clearEmitAllRequest();
  // m_statusSeen makes the first record count as new even if it equals the initial content of
  // m_lastStatus.
  const bool same = m_statusSeen && record == m_lastStatus;
  m_lastStatus = record;
  m_statusSeen = true;
  if (same && !emitAll) return;
  emitPropertyChange("Version", static_cast<int>(readU16(&record[10])));
  emitPropertyChange("Authenticated", static_cast<int>(record[12]));
  for (uint32_t led = 0; led < SceneLeds; ++led) {
    // Bit 0 belongs to scene 1: 0x05 reports scenes 1 and 3 as lit.
    emitPropertyChange("Led Scene " + std::to_string(led + 1), (record[13] >> led) & 1);
  }
  // Lowest byte first: 0x10, 0x20, 0x30 give 0x302010.
  emitPropertyChange("Led RGBColor", static_cast<int>(record[14] | (record[15] << 8) | (record[16] << 16)));
  // Sent last, so a listener knows that the set of values is complete.
  emitPropertyChange("EndStatusMessage", 1);
}

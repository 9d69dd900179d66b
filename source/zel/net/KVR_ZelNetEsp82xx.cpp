#include "kavrone/zel/net/KVR_ZelNetEsp82xx.h"

#if defined(__GNUC__) && !defined(__clang__)
// GCC 12 reports a false "may be used uninitialized" inside libstdc++'s
// <regex> when built with the sanitizers.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <algorithm>
#include <cstdio>
#include <string>

#include "kavrone/runtime/KVR_MutexLocker.h"
#include "kavrone/zel/net/KVR_ZelNetAt.h"
#include "kavrone/zel/net/KVR_ZelNetDevice.h"
#include "runtime/KVR_Clock.h"
#include "runtime/KVR_Fail.h"
#include "wifi/KVR_Esp82xxCustom.h"
#include "wifi/KVR_Esp82xxReply.h"
#include "wifi/KVR_Esp82xxVocabulary.h"

KVR_ZelNetEsp82xx::KVR_ZelNetEsp82xx(KVR_ZelNetDevice* device, KVR_ZelNetAt* channel,
                                     KVR_FirmwareManagementInterface* progress)
    : KVR_Object("KVR_ZelNetEsp82xx"),
      KVR_WifiInterface(device),
      KVR_WifiEsp82xx(device, channel, progress),
      m_device(device),
      m_at(channel) {}

KVR_ZelNetEsp82xx::~KVR_ZelNetEsp82xx() = default;

uint32_t KVR_ZelNetEsp82xx::pReadModuleState() {
  KVR_SET_ERROR(KVR_Error_NotSupported, "");
  return 0;
}

bool KVR_ZelNetEsp82xx::pListExchange(const std::string& command, const std::string& expect, uint32_t waitMs,
                                      std::string& reply) {
  pExpectAtReply(expect);
  if (!m_at->sendAtCommand(std::vector<uint8_t>(command.begin(), command.end()), SendTimeoutMs)) {
    pResetAtReply();
    return false;
  }
  if (!pWaitAtReply(waitMs)) return false;
  reply = pTakeReply();
  return true;
}

bool KVR_ZelNetEsp82xx::pReplyRefused(const std::string& reply) {
  if (reply.find(KVR_Esp82xxAt::Error) == std::string::npos) return false;
  size_t cursor = 0;
  return KVR_Esp82xx_ClassifyReply(cursor, reply);
}

bool KVR_ZelNetEsp82xx::pReadList(std::vector<AccessPointRecord>& records) {
  using namespace KVR_Esp82xxAt;
  std::string reply;
  if (!pListExchange(std::string(QmtrApCount), std::string(QmtrApCountPrefix), CountWaitMs, reply)) return false;
  if (pReplyRefused(reply)) return false;
  uint32_t count = 0;
  size_t position = 0;
  if (!KVR_Esp82xx_ParseQmtrApl(reply, count, position) || !KVR_Esp82xx_ExpectOk(position, reply)) {
    return KVR_FAIL(KVR_Error_DeviceInternalError, "");
  }
  for (uint32_t index = 0; index < count; ++index) {
    char command[32];
    std::snprintf(command, sizeof command, "AT+QMTR_APG=%u\r\n", index);
    if (!pListExchange(command, std::string(QmtrApEntry), EntryWaitMs, reply)) return false;
    if (pReplyRefused(reply)) return false;
    AccessPointRecord record;
    if (!KVR_Esp82xx_ParseQmtrApg(reply, record, position) || !KVR_Esp82xx_ExpectOk(position, reply)) {
      return KVR_FAIL(KVR_Error_DeviceInternalError, "");
    }
    records.push_back(record);
    if (index + 1 < count) KVR_Clock::current().sleepMilliSeconds(EntryPauseMs);
  }
  return true;
}

bool KVR_ZelNetEsp82xx::STA_scanAccessPoints(std::vector<AccessPointRecord>& list) {
  list.clear();
  if (!m_device || !m_at) return KVR_FAIL(KVR_Error_InternalError, "");
  KVR_MutexLocker locker(static_cast<KVR_Device*>(m_device));
  if (!m_device->pAskBusForDevice(false) || !pIsWifiAvailable()) return false;
  if (!isCustomApListSupported()) return KVR_FAIL(KVR_Error_NotSupported, "");
  if (!m_at->pEnableSerialToUsb(true)) return false;
  // The bridge goes off whatever happened; the failure's error stays.
  auto bridgeOff = [this](bool result) {
    const KVR_ErrorCode error = KVR_Object::getLastError();
    m_at->pEnableSerialToUsb(false);
    if (!result) KVR_SET_ERROR(error, "");
    return result;
  };
  std::vector<AccessPointRecord> records;
  if (!pReadList(records)) return bridgeOff(false);
  std::stable_sort(records.begin(), records.end(),
                   [](const AccessPointRecord& a, const AccessPointRecord& b) { return a.rssi > b.rssi; });
  if (!m_at->pEnableSerialToUsb(true)) return bridgeOff(false);
  std::string reply;
  if (!pListExchange(std::string(KVR_Esp82xxAt::QmtrApFinish), std::string(KVR_Esp82xxAt::Ok), FinishWaitMs, reply)) {
    return bridgeOff(false);
  }
  list = std::move(records);
  return bridgeOff(true);
}

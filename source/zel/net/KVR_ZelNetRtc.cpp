#include "kavrone/zel/net/KVR_ZelNetRtc.h"

#include "kavrone/zel/net/KVR_ZelNetDevice.h"
#include "runtime/KVR_Fail.h"

KVR_ZelNetRtc::KVR_ZelNetRtc(KVR_ZelNetDevice* device)
    : KVR_Object("KVR_ZelNetRtc"), KVR_ZelRtc(device), m_device(device) {}

KVR_ZelNetRtc::~KVR_ZelNetRtc() = default;

bool KVR_ZelNetRtc::getRtc(RtcData&) {
  return KVR_FAIL(KVR_Error_NotSupported, "");
}

bool KVR_ZelNetRtc::setRtc(const RtcData&) {
  return KVR_FAIL(KVR_Error_NotSupported, "");
}

bool KVR_ZelNetRtc::pIsOwnerConfigReady(bool force) {
  return m_device && m_device->isConfigReady(force);
}

#include "kavrone/zel/base/KVR_ZelBus.h"

#include "runtime/KVR_Fail.h"

KVR_ZelBus::KVR_ZelBus() : KVR_Object("KVR_ZelBus") {}

KVR_ZelBus::~KVR_ZelBus() = default;

namespace {
thread_local int t_probes = 0;
}

bool KVR_ZelBus::isProbingOnThisThread() {
  return t_probes > 0;
}

bool KVR_ZelBus::probeDevice(KVR_Device* device, KVR_DeviceState* state, bool, bool keepTooNew, bool keepTooOld) {
  KVR_DeviceState unused = FoundUsable;
  if (!state) state = &unused;
  if (!device) {
    *state = FoundFailed;
    return KVR_FAIL(KVR_Error_InternalError, "");
  }
  struct Probing {
    Probing() { ++t_probes; }
    ~Probing() { --t_probes; }
  } probing;
  if (device->open(true)) {
    device->close(KVR_DeviceState_Closed, KVR_Error_NoError);
    *state = FoundUsable;
    return true;
  }
  const KVR_ErrorCode error = getLastError();
  if (device->isCommunicationOpen()) device->close(KVR_DeviceState_Closed, KVR_Error_NoError);
  // The caller reads why the open failed, not what the close left.
  setErrorD(error, "", false, __FILE__, __LINE__);
  switch (error) {
    case KVR_Error_PermissionDenied:
    case KVR_Error_OperationNotPermitted:
      *state = FoundRefused;
      return false;
    case KVR_Error_FirmwareTooOld:
      *state = FoundFirmwareTooOld;
      return keepTooOld;
    case KVR_Error_SoftwareTooOld:
      *state = FoundFirmwareTooNew;
      return keepTooNew;
    case KVR_Error_InvalidLogin:
      *state = FoundUsable;
      return true;
    case KVR_Error_BadFileNumber:
    case KVR_Error_NoRouteToHost:
    case KVR_Error_InternalError:
      return true;
    case KVR_Error_DeviceUsedByAnotherProgram:
      *state = FoundUsedElsewhere;
      return true;
    default:
      *state = FoundFailed;
      return false;
  }
}

#include "kavrone/facets/KVR_InternetInterface.h"

#include <map>

#include "kavrone/runtime/KVR_Object.h"
#include "runtime/KVR_Fail.h"

bool KVR_InternetInterface::getUpnpInformations(UpnpInformations*) {
  return KVR_FAIL(KVR_Error_NotSupported, "");
}

std::string KVR_InternetInterface::upnpActionToString(UpnpIgdAction action) {
  switch (action) {
    case 1:
      return "AddPortMapping";
    case 2:
      return "DeletePortMapping";
    case 3:
      return "GetExternalIpAddress";
    case 4:
      return "GetSpecificPortMappingEntry";
    case 5:
      return "GetGenericPortMappingEntry";
    default:
      return "Unknown";
  }
}

std::string KVR_InternetInterface::upnpClientStateToString(UpnpClientState state) {
  switch (state) {
    case 0:
      return "Disabled";
    case 1:
      return "Idle";
    case 2:
    case 3:
    case 4:
    case 5:
    case 8:
      return "Running";
    case 6:
      return "Done";
    default:
      return "Failed";
  }
}

std::string KVR_InternetInterface::upnpErrorCodeToString(UpnpErrorCode code) {
  static const std::map<UpnpErrorCode, std::string> names = {
      {401, "InvalidAction"},
      {402, "InvalidArgs"},
      {404, "InvalidVar"},
      {501, "ActionFailed"},
      {703, "InactiveConnectionStateRequired"},
      {704, "ConnectionSetupFailed"},
      {705, "ConnectionSetupInProgresss"},
      {706, "ConnectionNotConfigured"},
      {707, "DisconnectInProgress"},
      {708, "InvalidLayer2Address"},
      {709, "InternetAccessDisabled"},
      {710, "InvalidConnectionType"},
      {711, "ConnectionAlreadyTerminated"},
      {713, "SpecifiedArrayIndexInvalid"},
      {714, "NoSuchEntryInArray"},
      {715, "WildcardNotPermittedInSrcIp"},
      {716, "WildcardNotPermittedInExtPort"},
      {718, "ConflictInMappingEntry"},
      {724, "SamePortValuesRequired"},
      {725, "OnlyPermanentLeasesSupported"},
      {726, "RemoteHostOnlySupportsWildcard"},
      {727, "ExternalPortOnlySupportsWildcard"},
      {1000, "NoFreePortAvailable"},
  };
  auto found = names.find(code);
  return found == names.end() ? "Unknown" : found->second;
}

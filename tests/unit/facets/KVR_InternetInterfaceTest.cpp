#include <gtest/gtest.h>

#include <utility>

#include "kavrone/facets/KVR_InternetInterface.h"

namespace {

TEST(KVR_InternetInterfaceTest, UpnpTexts) {
  const std::pair<int, const char*> actions[] = {
      {0, "Unknown"}, {1, "AddPortMapping"}, {5, "GetGenericPortMappingEntry"}, {6, "Unknown"}};
  for (const auto& [value, text] : actions) EXPECT_EQ(KVR_InternetInterface::upnpActionToString(value), text);

  const std::pair<int, const char*> states[] = {{0, "Disabled"}, {1, "Idle"},   {2, "Running"}, {5, "Running"},
                                                {6, "Done"},     {7, "Failed"}, {8, "Running"}, {-1, "Failed"}};
  for (const auto& [value, text] : states) EXPECT_EQ(KVR_InternetInterface::upnpClientStateToString(value), text);

  const std::pair<int, const char*> errors[] = {{401, "InvalidAction"},
                                                {705, "ConnectionSetupInProgresss"},
                                                {712, "Unknown"},
                                                {727, "ExternalPortOnlySupportsWildcard"},
                                                {1000, "NoFreePortAvailable"},
                                                {0, "Unknown"}};
  for (const auto& [value, text] : errors) EXPECT_EQ(KVR_InternetInterface::upnpErrorCodeToString(value), text);
}

}  // namespace

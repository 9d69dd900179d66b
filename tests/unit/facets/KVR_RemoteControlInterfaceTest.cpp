#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kavrone/facets/KVR_RemoteControlInterface.h"

namespace {

using RC = KVR_RemoteControlInterface;

// The facet with nothing of a transport or a model.
class BareRemoteControl : public KVR_RemoteControlInterface {
 public:
  std::vector<std::string> getSupportedProperties() override { return {}; }
  std::vector<std::string> pGetSupportedEvent() override { return {}; }
  bool sendEvent(const std::string&, const EventType&, bool) override { return false; }
  bool readRemoteFile(const std::string&, std::vector<unsigned char>&) override { return false; }
  bool pTrigerScene(SceneAction, unsigned int, unsigned short, unsigned short, unsigned int) override { return false; }
  bool authenticate(const std::string&) override { return false; }
  bool updateZone(unsigned short) override { return false; }
  std::set<EventType> pGetSupportedEventType(const std::string&) override { return {}; }
  bool pUpdateAllZone() override { return false; }
  unsigned int getModelConstant() override { return 0; }
  bool getModelFlag() override { return false; }

  void property(const std::string& name, int value) { emitPropertyChange(name, value); }
  void property(const std::string& name, const KVR_WString& value) { emitPropertyChange(name, value); }
  void zone(const unsigned char* record) { emitZoneRecord(record); }
  bool emitAll() const { return isEmitAllRequested(); }
};

class ClosedListener : public RC::StateListener {
 public:
  void onPropertyChange(const std::string& name, const KVR_WString&) override { heard.push_back("text:" + name); }
  void onPropertyChange(const std::string& name, int value) override {
    heard.push_back(name + "=" + std::to_string(value));
  }
  void onZoneRecord(const unsigned char* record) override { heard.push_back("zone:" + std::to_string(record[0])); }
  void onConnexionClosed(KVR_ErrorCode code) override { closed.push_back(code); }
  std::vector<KVR_ErrorCode> closed;
  std::vector<std::string> heard;
};

TEST(KVR_RemoteControlInterfaceTest, SceneActionNamesCoverTheTableOnly) {
  const struct {
    int action;
    const char* name;
  } cases[] = {{0, "SceneOff"},
               {4, "SceneReset"},
               {8, "BlackOutOff"},
               {9, "BlackOutOn"},
               {10, "SceneSaturationSet"},
               {11, "SceneHueSet"},
               {12, ""},
               {-1, ""}};
  for (const auto& each : cases) {
    EXPECT_EQ(RC::getSceneActionNames(static_cast<RC::SceneAction>(each.action)), each.name) << each.action;
  }
}

TEST(KVR_RemoteControlInterfaceTest, DefaultEventTypesAreOneToSeven) {
  const std::set<RC::EventType> types = RC::getDefaultSupportedEventTypes();
  ASSERT_EQ(types.size(), 7u);
  EXPECT_EQ(*types.begin(), RC::EventType1);
  EXPECT_EQ(*types.rbegin(), RC::EventType7);
}

TEST(KVR_RemoteControlInterfaceTest, StartAndStopTellEveryListenerTheReason) {
  BareRemoteControl facet;
  EXPECT_EQ(facet.getInterfaceType(), KVR_InterfaceType_RemoteControl);
  EXPECT_EQ(facet.getInterfaceName(), "Remote Control");
  EXPECT_EQ(facet.getRemoteControlProtocol(), RC::RemoteControlProtocol_Tcp);
  ClosedListener first;
  ClosedListener second;
  facet.addListener(&first);
  facet.addListener(&second);
  facet.addListener(nullptr);
  ASSERT_TRUE(facet.startRemoteControling(RC::RemoteControlProtocol_Udp));
  EXPECT_TRUE(facet.isRemoteControlStarted());
  EXPECT_EQ(facet.getRemoteControlProtocol(), RC::RemoteControlProtocol_Udp);
  facet.stopRemoteControling(KVR_Error_KvrTimeout);
  EXPECT_FALSE(facet.isRemoteControlStarted());
  EXPECT_EQ(first.closed, std::vector<KVR_ErrorCode>{KVR_Error_KvrTimeout});
  EXPECT_EQ(second.closed, std::vector<KVR_ErrorCode>{KVR_Error_KvrTimeout});
}

TEST(KVR_RemoteControlInterfaceTest, DestroyedWhileStartedTellsZeroOnce) {
  ClosedListener started;
  ClosedListener stopped;
  {
    BareRemoteControl facet;
    facet.addListener(&started);
    ASSERT_TRUE(facet.startRemoteControling(RC::RemoteControlProtocol_Tcp));
  }
  {
    BareRemoteControl facet;
    facet.addListener(&stopped);
  }
  EXPECT_EQ(started.closed, std::vector<KVR_ErrorCode>{KVR_Error_NoError});
  EXPECT_TRUE(stopped.closed.empty());
}

TEST(KVR_RemoteControlInterfaceTest, EmittersReachTheirOwnCallbacks) {
  BareRemoteControl facet;
  ClosedListener listener;
  facet.addListener(&listener);
  EXPECT_FALSE(facet.emitAll());
  facet.emitAllStatusValues();
  EXPECT_TRUE(facet.emitAll());
  const unsigned char record[RC::ZoneRecordSize] = {7};
  facet.property("Dimmer", 40);
  facet.property("Name", KVR_WString("SIMDEV"));
  facet.zone(record);
  facet.removeListener(&listener);
  facet.property("Dimmer", 41);
  EXPECT_EQ(listener.heard, (std::vector<std::string>{"Dimmer=40", "text:Name", "zone:7"}));
}

}  // namespace

/*
 * Checks that a bus reports its devices to the context attached to it, and falls back to the
 * library's own context when none is attached. A recording context stands in for the library, so
 * adding a node and cleaning the list show up as entries that can be compared by pointer.
 */
#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "artnet/KVR_ArtNetPackets.h"
#include "core/KVR_BusContext.h"
#include "core/KVR_BusFactory.h"
#include "kavrone/artnet/KVR_ArtNetBus.h"
#include "kavrone/artnet/KVR_ArtNetDevice.h"
#include "kavrone/core/KVR_Kavrone.h"
#include "kavrone/net/KVR_NetworksManager.h"

namespace {

// The library around a bus as a test plays it: records the devices the bus
// registers instead of handing them to the library singleton.
class RecordingContext : public KVR_BusContext {
 public:
  KVR_ThreadPool* threadPool() override { return nullptr; }
  KVR_NetworksManager& networksManager() override { return m_networks; }
  void registerDevice(KVR_Device* device) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    registered.push_back(device);
  }
  void unregisterDevice(KVR_Device* device) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    unregistered.push_back(device);
  }

  std::vector<KVR_Device*> registered;
  std::vector<KVR_Device*> unregistered;

 private:
  std::mutex m_mutex;
  KVR_NetworksManager m_networks;
};

class NodeAddingBus : public KVR_ArtNetBus {
 public:
  // KVR_Object is a virtual base, so this most derived class has to construct it itself.
  NodeAddingBus() : KVR_Object("NodeAddingBus") {}
  using KVR_ArtNetBus::pAddDevice;
};

TEST(ArtNetBusContextTest, NodesAreRegisteredWithTheContextTheBusWasGiven) {
  // Declared before the bus so that it is destroyed after it; the bus refers to this very object,
  // not to a copy.
  RecordingContext context;
  NodeAddingBus bus;
  // Must come before pAddDevice, or the node would be registered with the library's context.
  KVR_BusFactory::attachContext(bus, context);
  EXPECT_EQ(&bus.getContext(), &context);

  const KVR_HostAddress address(10, 0, 0, 7);
  KVR_ArtNetPackets::PollReplyFields fields;
  fields.ipAddress = address.toIPv4Address();
  auto* node =
      new KVR_ArtNetDevice(&bus, KVR_ArtNetPackets::buildPollReply(fields), address, KVR_HostAddress(255, 0, 0, 0));
  bus.pAddDevice(node);
  EXPECT_EQ(context.registered, std::vector<KVR_Device*>{node});
  // The library singleton was not asked to hold it.
  if (KVR_Kavrone* library = KVR_Kavrone::getInstancePointer()) {
    EXPECT_EQ(library->getDeviceByPathUid(node->getPathUid()), nullptr);
  }

  bus.closeAndCleanDeviceList();
  // The node pointer is only compared here, not dereferenced, since the clean-up may have freed
  // it.
  EXPECT_EQ(context.unregistered, std::vector<KVR_Device*>{node});
}

TEST(ArtNetBusContextTest, ABusMadeByTheFactoryUsesTheContextItIsGiven) {
  RecordingContext context;
  KVR_Bus* bus = KVR_BusFactory::create(KVR_BusType_ArtNet, context);
  ASSERT_NE(bus, nullptr);
  EXPECT_EQ(&bus->getContext(), &context);
  delete bus;

  NodeAddingBus unattached;
  EXPECT_EQ(&unattached.getContext(), &KVR_BusContext::library());
}

}  // namespace

// A node the library presents itself, fed by a real, independent Art-Net
// controller: the OLA daemon (olad) in network namespaces of the test's own.
#include <gtest/gtest.h>
#include <kavrone/KVR_ArtNetBus.h>
#include <kavrone/KVR_DmxSecuredBuffer.h>
#include <kavrone/KVR_Kavrone.h>
#include <kavrone/KVR_NetworksManager.h>
#include <kavrone/KVR_VirtualArtNetDevice.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/OladNamespaces.h"

namespace {

class TestBus : public KVR_ArtNetBus {
 public:
  TestBus() : KVR_Object("TestBus") {}
  void release(KVR_Device* node) { pDetachNode(node, false, true); }
};

class Recorder : public KVR_DmxInEvent::DmxInEventCallBack, public KVR_VirtualArtNetInterface::NewPortListener {
 public:
  void onDmxIn(KVR_Device*, unsigned int, unsigned int, const KVR_DmxSecuredBuffer& frame) override {
    std::lock_guard<std::mutex> lock(mutex);
    frames.push_back({frame.getValue(0), frame.getValue(1), frame.getValue(2)});
  }
  void onNewPort(KVR_Device*, unsigned int index, uint16_t address) override {
    std::lock_guard<std::mutex> lock(mutex);
    newPorts.push_back({index, address});
  }
  template <class Condition>
  bool waitUntil(Condition condition) {
    for (int i = 0; i < 250; ++i) {
      {
        std::lock_guard<std::mutex> lock(mutex);
        if (condition()) return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
  std::mutex mutex;
  std::vector<std::vector<unsigned int>> frames;
  std::vector<std::pair<unsigned int, uint16_t>> newPorts;
};

class VirtualArtNetOladInteropTest : public ::testing::Test {
 protected:
  void TearDown() override {
    if (node) {
      node->removeNewPortListener(&recorder);
      if (universe) universe->removeDmxInCallBack(&recorder);
      bus->release(node);
    }
    bus.reset();  // its socket lives in the library's namespace
    net.reset();
  }

  std::unique_ptr<OladNamespaces> net;
  std::unique_ptr<TestBus> bus;
  KVR_VirtualArtNetDevice* node = nullptr;
  KVR_DmxUniverse* universe = nullptr;
  Recorder recorder;
};

}  // namespace

TEST_F(VirtualArtNetOladInteropTest, DmxFromOladArrivesThroughAnAutomaticPort) {
  const std::string why = OladNamespaces::unavailable();
  if (!why.empty()) GTEST_SKIP() << why;
  OladNamespaces::Options options;
  options.alwaysBroadcast = true;
  net = std::make_unique<OladNamespaces>(options);
  if (!net->ready()) GTEST_SKIP() << "no namespaces with olad here: " << net->error();
  ASSERT_TRUE(net->enterLibraryNamespace());
  KVR_Kavrone::getInstance().getNetworksManager().getUsedNetworks(true);
  bus = std::make_unique<TestBus>();
  ASSERT_NE(bus->getSocket(), nullptr);
  node = new KVR_VirtualArtNetDevice(bus.get(), KVR_HostAddress::getHostByName(net->libraryAddress()),
                                     KVR_HostAddress(255, 255, 255, 0), false);
  node->addNewPortListener(&recorder);
  bus->pAddDevice(node);

  // olad's Art-Net output port 0 sends its universe 2 (port address 2).
  ASSERT_TRUE(net->runInOlad("ola_patch -d " + std::to_string(net->artNetDevice()) + " -p 0 -u 2", 10));
  ASSERT_TRUE(net->runInOlad("ola_set_dmx -u 2 -d 1", 10));
  ASSERT_TRUE(recorder.waitUntil([&] { return !recorder.newPorts.empty(); }));
  EXPECT_EQ(recorder.newPorts[0], (std::pair<unsigned int, uint16_t>{0, 2}));
  universe = node->getDmxUniverse(0);
  ASSERT_NE(universe, nullptr);
  universe->addDmxInCallBack(&recorder);

  const std::vector<std::vector<unsigned int>> values = {{11, 22, 33}, {44, 55, 66}};
  for (const auto& v : values) {
    ASSERT_TRUE(net->runInOlad(
        "ola_set_dmx -u 2 -d " + std::to_string(v[0]) + "," + std::to_string(v[1]) + "," + std::to_string(v[2]), 10));
    EXPECT_TRUE(recorder.waitUntil([&] { return !recorder.frames.empty() && recorder.frames.back() == v; })) << v[0];
  }
}

TEST_F(VirtualArtNetOladInteropTest, OladFindsTheNodeThroughItsReplyAndSendsItDmx) {
  const std::string why = OladNamespaces::unavailable();
  if (!why.empty()) GTEST_SKIP() << why;
  net = std::make_unique<OladNamespaces>(OladNamespaces::Options());
  if (!net->ready()) GTEST_SKIP() << "no namespaces with olad here: " << net->error();
  ASSERT_TRUE(net->enterLibraryNamespace());
  KVR_Kavrone::getInstance().getNetworksManager().getUsedNetworks(true);
  bus = std::make_unique<TestBus>();
  ASSERT_NE(bus->getSocket(), nullptr);
  node = new KVR_VirtualArtNetDevice(bus.get(), KVR_HostAddress::getHostByName(net->libraryAddress()),
                                     KVR_HostAddress(255, 255, 255, 0), false);
  node->setShortName("Desk");
  node->setAutomaticPortCreation(false);
  // Announced as an output of universe 2: olad, which broadcasts nothing
  // here, sends that universe only to the nodes whose replies it heard.
  node->addNewPort(0, true, 2, true, 2);
  node->setReplyToPool(true);
  node->addNewPortListener(&recorder);
  bus->pAddDevice(node);
  universe = node->getDmxUniverse(0);
  ASSERT_NE(universe, nullptr);
  universe->addDmxInCallBack(&recorder);

  ASSERT_TRUE(net->runInOlad("ola_patch -d " + std::to_string(net->artNetDevice()) + " -p 0 -u 2", 10));
  const std::vector<unsigned int> expected = {11, 22, 33};
  bool seen = false;
  for (int attempt = 0; attempt < 5 && !seen; ++attempt) {
    ASSERT_TRUE(net->runInOlad("ola_set_dmx -u 2 -d 11,22,33", 10));
    seen = recorder.waitUntil([&] { return !recorder.frames.empty() && recorder.frames.back() == expected; });
  }
  EXPECT_TRUE(seen) << "olad sent no ArtDmx to the node";
  std::lock_guard<std::mutex> lock(recorder.mutex);
  EXPECT_TRUE(recorder.newPorts.empty());
}

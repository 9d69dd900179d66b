// A node the library presents itself, fed by a real, independent Art-Net
// controller: the OLA daemon (olad) in network namespaces of the test's own.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "interop/InteropProcess.h"
#include "kavrone/artnet/KVR_ArtNetBus.h"
#include "kavrone/artnet/KVR_VirtualArtNetDevice.h"
#include "kavrone/core/KVR_Kavrone.h"
#include "kavrone/dmx/KVR_DmxSecuredBuffer.h"
#include "kavrone/net/KVR_Network.h"
#include "kavrone/net/KVR_NetworksManager.h"
#include "support/OladNamespaces.h"

namespace {

// The bus takes the node as discovery adds its own, and hands it over on
// teardown, as it does with nodes it owns.
class TestBus : public KVR_ArtNetBus {
 public:
  TestBus() : KVR_Object("TestBus") {}
  using KVR_ArtNetBus::pAddDevice;
  void release(KVR_Device* node) { pDetachNode(node, false, true); }
};

using interop::nonEmptyLines;
using interop::readFile;

// Splits at tabs and keeps empty fields between them, but an empty field at the end is lost: "a",
// tab, tab, "b" gives three fields, and "a", tab gives one.
std::vector<std::string> fields(const std::string& line) {
  std::vector<std::string> out;
  std::stringstream in(line);
  for (std::string field; std::getline(in, field, '\t');) out.push_back(field);
  return out;
}

// Collects what the library reports through its callbacks. They may come from another thread than
// the test's, so the vectors are guarded by the mutex, and a test waits for them through
// waitUntil.
class Recorder : public KVR_DmxInEvent::DmxInEventCallBack, public KVR_VirtualArtNetInterface::NewPortListener {
 public:
  // Keeps the first three values, which is as many as the tests send. The frame and its universe
  // are added under one lock, so the two vectors always have the same length and matching
  // positions.
  void onDmxIn(KVR_Device*, unsigned int universe, unsigned int, const KVR_DmxSecuredBuffer& frame) override {
    std::lock_guard<std::mutex> lock(mutex);
    frames.push_back({frame.getValue(0), frame.getValue(1), frame.getValue(2)});
    universes.push_back(universe);
  }
  void onNewPort(KVR_Device*, unsigned int index, uint16_t address) override {
    std::lock_guard<std::mutex> lock(mutex);
    newPorts.push_back({index, address});
  }
  // Polls for about five seconds, 250 rounds of 20 ms. The condition is called with the mutex
  // held, so it can read the vectors directly but must not lock the mutex itself. The lock is
  // given up before each sleep, since otherwise the callbacks could hardly get in.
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
  std::vector<unsigned int> universes;
  std::vector<std::pair<unsigned int, uint16_t>> newPorts;
};

// Owns the namespaces and the bus, while node and universe are plain pointers to objects that
// belong to the bus side. They stay null until the test has made them.
class VirtualArtNetOladInteropTest : public ::testing::Test {
 protected:
  // Also runs after a skip or a failed assertion, hence the null checks. The recorder is taken off
  // the node and its universe before the node is released, so that teardown cannot call into it.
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
  // A socket belongs to the namespace in which it is created, so this has to come before the bus
  // is made; the networks, too, are asked for only afterwards.
  ASSERT_TRUE(net->enterLibraryNamespace());
  KVR_Kavrone::getInstance().getNetworksManager().getUsedNetworks(true);
  bus = std::make_unique<TestBus>();
  ASSERT_NE(bus->getSocket(), nullptr);
  node = new KVR_VirtualArtNetDevice(bus.get(), KVR_HostAddress::getHostByName(net->libraryAddress()),
                                     KVR_HostAddress(255, 255, 255, 0), false);
  // Registered before the bus knows the node, so the first new port cannot be missed.
  node->addNewPortListener(&recorder);
  bus->pAddDevice(node);

  // olad's Art-Net output port 0 sends its universe 2 (port address 2).
  ASSERT_TRUE(net->runInOlad("ola_patch -d " + std::to_string(net->artNetDevice()) + " -p 0 -u 2", 10));
  // This first frame only serves to make the port appear. No DMX callback is attached yet, so it
  // is not among the recorded frames.
  ASSERT_TRUE(net->runInOlad("ola_set_dmx -u 2 -d 1", 10));
  ASSERT_TRUE(recorder.waitUntil([&] { return !recorder.newPorts.empty(); }));
  EXPECT_EQ(recorder.newPorts[0], (std::pair<unsigned int, uint16_t>{0, 2}));
  universe = node->getDmxUniverse(0);
  ASSERT_NE(universe, nullptr);
  universe->addDmxInCallBack(&recorder);

  // Two different frames: the second shows that new values replace the old ones, and not just that
  // something arrived once.
  const std::vector<std::vector<unsigned int>> values = {{11, 22, 33}, {44, 55, 66}};
  for (const auto& v : values) {
    ASSERT_TRUE(net->runInOlad(
        "ola_set_dmx -u 2 -d " + std::to_string(v[0]) + "," + std::to_string(v[1]) + "," + std::to_string(v[2]), 10));
    // Only the latest frame is compared, so repeats of it or leftovers from the frame before do no
    // harm.
    EXPECT_TRUE(recorder.waitUntil([&] { return !recorder.frames.empty() && recorder.frames.back() == v; })) << v[0];
  }
}

TEST_F(VirtualArtNetOladInteropTest, OladFindsTheNodeThroughItsReplyAndSendsItDmx) {
  const std::string why = OladNamespaces::unavailable();
  if (!why.empty()) GTEST_SKIP() << why;
  // With the default options olad does not broadcast its DMX, so a frame can arrive only if the
  // node's reply was heard first.
  net = std::make_unique<OladNamespaces>(OladNamespaces::Options());
  if (!net->ready()) GTEST_SKIP() << "no namespaces with olad here: " << net->error();
  ASSERT_TRUE(net->enterLibraryNamespace());
  KVR_Kavrone::getInstance().getNetworksManager().getUsedNetworks(true);
  bus = std::make_unique<TestBus>();
  ASSERT_NE(bus->getSocket(), nullptr);
  node = new KVR_VirtualArtNetDevice(bus.get(), KVR_HostAddress::getHostByName(net->libraryAddress()),
                                     KVR_HostAddress(255, 255, 255, 0), false);
  node->setShortName("Desk");
  // With automatic creation off, the port added below is the only one, and the check at the end
  // that no new port was reported tests just this.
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
  // The first sends may go out before olad has heard the node's reply, so the frame is sent up to
  // five times, with a wait of about five seconds after each.
  for (int attempt = 0; attempt < 5 && !seen; ++attempt) {
    ASSERT_TRUE(net->runInOlad("ola_set_dmx -u 2 -d 11,22,33", 10));
    seen = recorder.waitUntil([&] { return !recorder.frames.empty() && recorder.frames.back() == expected; });
  }
  EXPECT_TRUE(seen) << "olad sent no ArtDmx to the node";
  // The bus is still running here and a callback could be adding to the vectors, so they are read
  // under the lock.
  std::lock_guard<std::mutex> lock(recorder.mutex);
  EXPECT_TRUE(recorder.newPorts.empty());
}

namespace {

// Nodes made through the bus configuration, which owns them; tshark on the
// library's side sees what they send.
class ArtNetConfigurationOladInteropTest : public ::testing::Test {
 protected:
  void start(const OladNamespaces::Options& options) {
    const std::string why = OladNamespaces::unavailable();
    if (!why.empty()) GTEST_SKIP() << why;
    net = std::make_unique<OladNamespaces>(options);
    if (!net->ready()) GTEST_SKIP() << "no namespaces with olad here: " << net->error();
    ASSERT_TRUE(net->enterLibraryNamespace());
    // The bus takes a network object and not an address, so the adapter is looked up among the
    // used networks by the address the library has in its namespace.
    for (const KVR_Network* network : KVR_Kavrone::getInstance().getNetworksManager().getUsedNetworks(true))
      if (network->getAddress().toString() == net->libraryAddress()) adapter = network;
    ASSERT_NE(adapter, nullptr) << "the library's adapter is not in use";
    bus = std::make_unique<KVR_ArtNetBus>();
    bus->setEnumerationDelayTime(300);
    ASSERT_NE(bus->getSocket(), nullptr);
  }
  void TearDown() override {
    bus.reset();  // destroys the virtual nodes; its socket lives in the library's namespace
    net.reset();
  }
  // Returns the number by which the running capture is later passed to net->stop.
  int capture(const std::string& name) { return net->startCapture(name); }
  // Gives the chosen fields of the packets that match the filter. A failed decoding is reported
  // here, so an empty result can be read as no matching packet.
  std::vector<std::string> decode(const std::string& name, const std::string& filter, const std::string& fields) {
    std::vector<std::string> out;
    EXPECT_TRUE(net->decodeCapture(name, filter, fields, out)) << name << ": " << filter;
    return out;
  }
  // Sends the values on olad's universe until the recorder saw them (olad
  // sends to a node only after it heard the node's reply).
  bool sendUntilSeen(unsigned int universe, const std::vector<unsigned int>& values) {
    // Expects exactly three values: fewer would be read past the end, and more could never equal
    // the three that the recorder keeps.
    const std::string command = "ola_set_dmx -u " + std::to_string(universe) + " -d " + std::to_string(values[0]) +
                                "," + std::to_string(values[1]) + "," + std::to_string(values[2]);
    for (int attempt = 0; attempt < 5; ++attempt) {
      // A failing command ends the attempts at once, since only a missing reply is worth waiting
      // for.
      if (!net->runInOlad(command, 10)) return false;
      if (recorder.waitUntil([&] { return !recorder.frames.empty() && recorder.frames.back() == values; })) return true;
    }
    return false;
  }

  std::unique_ptr<OladNamespaces> net;
  const KVR_Network* adapter = nullptr;
  // Declared before the bus and so destroyed after it. The nodes still hold the recorder when the
  // bus takes them down, and it has to be alive then.
  Recorder recorder;
  std::unique_ptr<KVR_ArtNetBus> bus;
};

}  // namespace

// olad matches its universes against the whole SwOut byte (its own replies
// carry the sub-net in the high nibble), so it finds the controller's ports
// only with net and sub-net 0; the next test reads the ports of another net.
TEST_F(ArtNetConfigurationOladInteropTest, ControllerForTheAdapterIsListedByOladAndGetsItsUniverse) {
  start(OladNamespaces::Options());
  // As a host reaches it.
  auto* config = dynamic_cast<KVR_ArtNetBusConfiguration*>(bus->getBusConfiguration());
  ASSERT_NE(config, nullptr);
  auto* node = dynamic_cast<KVR_VirtualArtNetDevice*>(config->addController(*adapter, "Desk", "", 0, 0, true));
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node->getLongName(), "Desk " + adapter->getName());
  // The enumeration puts the registered controller into the node list.
  ASSERT_TRUE(bus->enumerate(false, false, false));
  ASSERT_TRUE(bus->isValidDevice(node));
  // The callback goes on every port, so that the recorded universe number tells which port
  // received the frame. Listening on port 1 alone would hide a delivery to the wrong one.
  for (unsigned int i = 0; i < node->getPortCount(); ++i) {
    KVR_DmxUniverse* universe = node->getDmxUniverse(i);
    ASSERT_NE(universe, nullptr) << i;
    universe->addDmxInCallBack(&recorder);
  }

  // olad's output port 0 on its universe 1: the controller's port 1.
  ASSERT_TRUE(net->runInOlad("ola_patch -d " + std::to_string(net->artNetDevice()) + " -p 0 -u 1", 10));
  EXPECT_TRUE(sendUntilSeen(1, {11, 22, 33})) << "olad sent no ArtDmx to the controller";
  ASSERT_TRUE(
      net->runInOlad("ola_artnet -d " + std::to_string(net->artNetDevice()) + " -u 1", 10, net->file("nodes.txt")));
  // The command's output was saved to a file; the library's address in it shows that olad knows
  // the controller as a receiver of universe 1.
  EXPECT_NE(readFile(net->file("nodes.txt")).find(net->libraryAddress()), std::string::npos)
      << "olad does not list the controller: " << readFile(net->file("nodes.txt"));
  std::lock_guard<std::mutex> lock(recorder.mutex);
  ASSERT_FALSE(recorder.universes.empty());
  EXPECT_EQ(recorder.universes.back(), 1u);
  EXPECT_EQ(recorder.frames.size(), recorder.universes.size());
}

TEST_F(ArtNetConfigurationOladInteropTest, ControllerReplyDecodesAsItsPortsOfNetOneSubNetTwo) {
  OladNamespaces::Options options;
  options.net = 1;
  options.subnet = 2;
  start(options);
  auto* node = dynamic_cast<KVR_VirtualArtNetDevice*>(bus->addController(*adapter, "Desk", "", 1, 2, true));
  ASSERT_NE(node, nullptr);
  ASSERT_TRUE(bus->enumerate(false, false, false));
  ASSERT_TRUE(bus->isValidDevice(node));
  // The full port address has the net in the bits from 8 up, the sub-net in bits 4 to 7 and the
  // universe in the lowest four: net 1 and sub-net 2 give 0x100 + 0x20, so the ports are 0x120 to
  // 0x123.
  for (unsigned int i = 0; i < 4; ++i) EXPECT_EQ(node->getCompletPortOutAddress(i), 0x120 + i);

  // Started before the patch, because patching sets off the poll whose answer is to be captured.
  const int tshark = capture("controller.pcap");
  // Patching makes olad poll; the controller answers by broadcast.
  ASSERT_TRUE(net->runInOlad("ola_patch -d " + std::to_string(net->artNetDevice()) + " -p 0 -u 1", 10));
  const std::string filter = "artnet.poll_reply && ip.src == " + net->libraryAddress();
  // Decodes the capture again and again while it is still running, and goes on as soon as a reply
  // shows up. After 50 rounds without one it gives up, and the assertion on the replies reports
  // it.
  for (int i = 0; i < 50 && decode("controller.pcap", filter, "-e ip.dst").empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  net->stop(tshark);

  // The order of these fields fixes the indexes below: f[0] is the length, f[1] the long name, and
  // f[2] to f[13] are the twelve numbers.
  const auto replies = decode("controller.pcap", filter,
                              "-e udp.length -e artnet.poll_reply.long_name -e artnet.poll_reply.num_ports "
                              "-e artnet.poll_reply.port_types_1 -e artnet.poll_reply.port_types_4 "
                              "-e artnet.poll_reply.swin_1 -e artnet.poll_reply.swin_4 -e artnet.poll_reply.swout_1 "
                              "-e artnet.poll_reply.swout_4 -e artnet.poll_reply.style -e artnet.poll_reply.oem "
                              "-e artnet.poll_reply.esta_man -e artnet.poll_reply.netswitch "
                              "-e artnet.poll_reply.subswitch");
  ASSERT_FALSE(replies.empty()) << "the controller sent no ArtPollReply";
  const std::vector<std::string> f = fields(replies[0]);
  ASSERT_EQ(f.size(), 14u) << replies[0];
  EXPECT_EQ(f[0], "247");  // 239 bytes of Art-Net and the UDP header
  EXPECT_EQ(f[1], "Desk " + adapter->getName());
  // The fourth port appears as 3 in both directions, because net 1 and sub-net 2 travel in fields
  // of their own, the last two here. Base 0 in the conversion accepts decimal as well as 0x
  // notation from tshark.
  const std::vector<unsigned long> expected = {4, 0xC0, 0xC0, 0, 3, 0, 3, 1, 0x00FF, 0x5A45 /* "ZE" */, 1, 2};
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(std::stoul(f[i + 2], nullptr, 0), expected[i]) << i + 2;
}

TEST_F(ArtNetConfigurationOladInteropTest, BroadcastListenerStaysSilentAndCreatesAPortForTheUniverse) {
  OladNamespaces::Options options;
  options.alwaysBroadcast = true;
  options.subnet = 1;
  start(options);
  auto* node = dynamic_cast<KVR_VirtualArtNetDevice*>(bus->addVirtualBrodcastNode(*adapter));
  ASSERT_NE(node, nullptr);
  // Cuts the address at its last dot, so that a.b.c.d becomes a.b.c.255, the broadcast address of
  // a network with a 24-bit mask.
  const std::string prefix = net->libraryAddress().substr(0, net->libraryAddress().rfind('.'));
  EXPECT_EQ(node->getLocalNetworkAddress().toString(), prefix + ".255");
  // The name is cut to 17 characters, as Art-Net's short name field has 18 bytes with its closing
  // zero. "Broadcast " takes ten of them, so seven are left for the adapter's name.
  EXPECT_EQ(node->getShortName(), ("Broadcast " + adapter->getName()).substr(0, 17));
  node->addNewPortListener(&recorder);
  ASSERT_TRUE(bus->enumerate(false, false, false));
  ASSERT_TRUE(bus->isValidDevice(node));

  const int tshark = capture("listener.pcap");
  // olad's output port 0 on its universe 2, sub-net 1: port address 0x0012.
  ASSERT_TRUE(net->runInOlad("ola_patch -d " + std::to_string(net->artNetDevice()) + " -p 0 -u 2", 10));
  ASSERT_TRUE(net->runInOlad("ola_set_dmx -u 2 -d 1", 10));
  // The result is only kept here and asserted after the capture has been stopped, so a failure
  // does not leave the test with tshark still running.
  const bool created = recorder.waitUntil([&] { return !recorder.newPorts.empty(); });
  // Give olad's poll (on patching) time to draw a reply that must not come.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  net->stop(tshark);
  ASSERT_TRUE(created) << "no port was created";
  {
    std::lock_guard<std::mutex> lock(recorder.mutex);
    // Sub-net 1 and universe 2 give 1 * 16 + 2 = 0x0012, at index 0 because it is the node's first
    // new port.
    EXPECT_EQ(recorder.newPorts[0], (std::pair<unsigned int, uint16_t>{0, 0x0012}));
  }
  node->removeNewPortListener(&recorder);
  // Proves that there was a poll to answer. Without it, the missing reply checked next could
  // simply mean that nobody had asked.
  EXPECT_FALSE(
      decode("listener.pcap", "artnet.header.opcode == 0x2000 && ip.src == " + net->oladAddress(), "-e ip.dst").empty())
      << "olad sent no ArtPoll to answer";
  EXPECT_TRUE(decode("listener.pcap", "artnet.poll_reply && ip.src == " + net->libraryAddress(), "-e ip.dst").empty());
}

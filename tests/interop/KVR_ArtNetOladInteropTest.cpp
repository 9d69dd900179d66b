// The library's Art-Net nodes against a real, independent Art-Net node: the
// OLA daemon (olad) in network namespaces of the test's own.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "interop/InteropProcess.h"
#include "kavrone/artnet/KVR_ArtNetDevice.h"
#include "kavrone/core/KVR_Kavrone.h"
#include "kavrone/dmx/KVR_DmxSecuredBuffer.h"
#include "kavrone/net/KVR_NetworksManager.h"
#include "support/OladNamespaces.h"

namespace {

using interop::nonEmptyLines;
using interop::readFile;

// Keeps each report as "status|name|description", so one string comparison checks the whole
// callback. The mutex lets reports arrive on another thread.
class FoundRecorder : public KVR_Bus::CallBackOnDeviceFound {
 public:
  void onDeviceFound(KVR_BusType, int status, std::string name, std::string description) override {
    std::lock_guard<std::mutex> lock(mutex);
    found.push_back(std::to_string(status) + "|" + name + "|" + description);
  }
  std::mutex mutex;
  std::vector<std::string> found;
};

// Keeps the first three slots of each frame, in order of arrival. The values are copied out, so
// nothing refers to the frame once the callback has returned.
class DmxInRecorder : public KVR_DmxInEvent::DmxInEventCallBack {
 public:
  void onDmxIn(KVR_Device*, unsigned int, unsigned int, const KVR_DmxSecuredBuffer& frame) override {
    std::lock_guard<std::mutex> lock(mutex);
    frames.push_back({frame.getValue(0), frame.getValue(1), frame.getValue(2)});
  }
  // Returns a copy made under the lock, so a test can poll it while frames still arrive.
  std::vector<std::vector<unsigned int>> snapshot() {
    std::lock_guard<std::mutex> lock(mutex);
    return frames;
  }
  std::mutex mutex;
  std::vector<std::vector<unsigned int>> frames;
};

// olad in its namespace, the library's bus in the other, tshark on the
// library's side when a test wants the wire.
class ArtNetOladInteropTest : public ::testing::Test {
 protected:
  void start(const OladNamespaces::Options& options = {}) {
    const std::string why = OladNamespaces::unavailable();
    if (!why.empty()) GTEST_SKIP() << why;
    net = std::make_unique<OladNamespaces>(options);
    if (!net->ready()) GTEST_SKIP() << "no namespaces with olad here: " << net->error();
    // Sockets belong to the namespace they are created in, and the adapters a process sees depend
    // on it too. The switch therefore comes before the network list is read and the bus is built.
    ASSERT_TRUE(net->enterLibraryNamespace());
    KVR_Kavrone::getInstance().getNetworksManager().getUsedNetworks(true);
    bus = std::make_unique<KVR_ArtNetBus>();
    bus->setEnumerationDelayTime(1500);
    bus->addCallBackOnDeviceFound(&found);
  }
  void TearDown() override {
    // The bus is still null when start() returned early. Otherwise the callback is removed first,
    // then the bus goes, and the namespaces last.
    if (bus) bus->removeCallBackOnDeviceFound(&found);
    bus.reset();  // its sockets live in the library's namespace
    net.reset();
  }
  int capture(const std::string& name) { return net->startCapture(name); }
  // Gives one string per packet that matches the filter, with several fields separated by tabs. A
  // failed decode is recorded but does not stop the test.
  std::vector<std::string> decode(const std::string& name, const std::string& filter, const std::string& fields) {
    std::vector<std::string> out;
    EXPECT_TRUE(net->decodeCapture(name, filter, fields, out)) << name << ": " << filter;
    return out;
  }
  // Expects exactly one device, however many replies came in. The checks here do not end the test
  // and the cast gives null for another device type, so callers test the pointer before using it.
  KVR_ArtNetDevice* enumerateOlad() {
    EXPECT_TRUE(bus->enumerate(false, false, false));
    EXPECT_EQ(bus->getDeviceCount(), 1u);
    return dynamic_cast<KVR_ArtNetDevice*>(bus->getDevice(0u));
  }

  std::unique_ptr<OladNamespaces> net;
  std::unique_ptr<KVR_ArtNetBus> bus;
  // Declared after the bus and so destroyed before it, which is why TearDown has to unregister it
  // and drop the bus itself.
  FoundRecorder found;
};

}  // namespace

TEST_F(ArtNetOladInteropTest, EnumerationFindsOladOnceInThreePasses) {
  start();
  const int tshark = capture("enumerate.pcap");
  KVR_ArtNetDevice* node = enumerateOlad();
  net->stop(tshark);
  ASSERT_NE(node, nullptr);

  // A single entry, although olad replies in every pass: repeated replies must not be reported as
  // new devices.
  EXPECT_EQ(found.found, (std::vector<std::string>{"0|OLA Interop|IP: " + net->oladAddress()}));
  EXPECT_EQ(node->getDeviceTypeId(), 43);
  EXPECT_EQ(node->getUID(), "ARTNET:" + net->oladMac());
  const auto replies = decode("enumerate.pcap", "artnet.poll_reply && ip.src == " + net->oladAddress(),
                              "-e artnet.poll_reply.oem -e artnet.poll_reply.short_name");
  ASSERT_FALSE(replies.empty());
  EXPECT_GE(replies.size(), 3u);  // olad answers every poll
  // The line is "oem, tab, short name". Base 0 lets stoul take the 0x prefix that tshark may
  // print.
  EXPECT_EQ(node->getOem(), std::stoul(replies[0].substr(0, replies[0].find('\t')), nullptr, 0));
  EXPECT_EQ(replies[0].substr(replies[0].find('\t') + 1), node->getShortName());
  // Three passes, each to the limited and the directed broadcast address.
  const auto polls =
      decode("enumerate.pcap", "artnet.header.opcode == 0x2000 && ip.src == " + net->libraryAddress(), "-e ip.dst");
  std::vector<std::string> expected;
  // Replaces the last octet with 255, which is the directed broadcast address of a /24 network
  // only.
  const std::string directed = net->libraryAddress().substr(0, net->libraryAddress().rfind('.')) + ".255";
  for (int pass = 0; pass < 3; ++pass) expected.insert(expected.end(), {"255.255.255.255", directed});
  // Six destinations in strict order: limited then directed, three times over.
  EXPECT_EQ(polls, expected);
}

TEST_F(ArtNetOladInteropTest, SendDmxReachesOladExactlyWithRunningSequenceNumbers) {
  start();
  // olad's Art-Net input port 0 feeds its universe 1 (port address 1).
  ASSERT_TRUE(net->runInOlad("ola_patch -d " + std::to_string(net->artNetDevice()) + " -p 0 -u 1 -i", 10));
  KVR_ArtNetDevice* node = enumerateOlad();
  ASSERT_NE(node, nullptr);
  ASSERT_TRUE(node->open(true));
  // Stays -1 until the first output port with address 1 is found, which also ends the loop.
  int port = -1;
  for (unsigned int i = 0; i < node->getPortCount() && port < 0; ++i)
    if (node->canOuputDataFromArtNet(i) && node->getCompletPortOutAddress(i) == 1) port = static_cast<int>(i);
  ASSERT_GE(port, 0) << "olad announces no output port for universe 1";
  KVR_DmxUniverse* universe = node->getDmxUniverse(static_cast<unsigned int>(port));
  ASSERT_NE(universe, nullptr);

  const int recorder =
      net->startInOlad("ola_recorder -r " + net->file("show.txt") + " -u 1", net->file("recorder.log"));
  const int tshark = capture("dmx.pcap");
  // Both the recorder and the capture need time to start; a frame sent earlier would be missing
  // from the comparison.
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  std::vector<std::string> sent;
  KVR_DmxSecuredBuffer frame(3);
  // 260 frames take the one-byte sequence number past its wrap. Neighbouring frames differ in all
  // three slots, so a lost or doubled frame shows: frame 255 is 255,249,0 and frame 256 is
  // 0,0,255.
  for (unsigned int k = 0; k < 260; ++k) {
    frame.setValue(0, k % 256);
    frame.setValue(1, (k * 7) % 256);
    frame.setValue(2, 255 - k % 256);
    ASSERT_TRUE(universe->sendDmx(frame)) << k;
    sent.push_back(std::to_string(k % 256) + "," + std::to_string((k * 7) % 256) + "," + std::to_string(255 - k % 256));
    std::this_thread::sleep_for(std::chrono::milliseconds(8));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  net->stop(recorder);  // it records until interrupted
  net->stop(tshark);

  std::vector<std::string> firstThree;
  for (const std::string& line : nonEmptyLines(readFile(net->file("show.txt")))) {
    // Only lines that start with the universe number carry slot data. "1 5,35,250,0" is cut to
    // "5,35,250", since just three slots were sent.
    if (line.rfind("1 ", 0) != 0) continue;
    std::stringstream values(line.substr(2));
    std::string a, b, c;
    std::getline(values, a, ',');
    std::getline(values, b, ',');
    std::getline(values, c, ',');
    firstThree.push_back(a + "," + b + "," + c);
  }
  EXPECT_EQ(firstThree, sent);

  const auto sequences =
      decode("dmx.pcap", "artnet.output && ip.src == " + net->libraryAddress(), "-e artnet.output.sequence");
  ASSERT_EQ(sequences.size(), 260u);
  // The sequence runs from 1 to 255 and then back to 1, because 0 tells an Art-Net receiver that
  // sequencing is off. Index 254 gives 255, 255 gives 1 and 259 gives 5.
  for (size_t k = 0; k < sequences.size(); ++k)
    ASSERT_EQ(std::stoul(sequences[k], nullptr, 0), k < 255 ? k + 1 : k - 254) << k;
}

TEST_F(ArtNetOladInteropTest, DmxFromOladReachesInputUniversesOnly) {
  OladNamespaces::Options options;
  options.alwaysBroadcast = true;
  start(options);
  // olad's Art-Net output port 0 sends its universe 2 (port address 2).
  ASSERT_TRUE(net->runInOlad("ola_patch -d " + std::to_string(net->artNetDevice()) + " -p 0 -u 2", 10));
  KVR_ArtNetDevice* node = enumerateOlad();
  ASSERT_NE(node, nullptr);
  ASSERT_TRUE(node->open(true));
  int port = -1;
  for (unsigned int i = 0; i < node->getPortCount() && port < 0; ++i)
    if (node->canInputDataOntoArtNet(i) && node->getCompletPortInAddress(i) == 2) port = static_cast<int>(i);
  ASSERT_GE(port, 0) << "olad announces no input port for universe 2";
  KVR_DmxUniverse* universe = node->getDmxUniverse(static_cast<unsigned int>(port));
  DmxInRecorder recorder;
  universe->addDmxInCallBack(&recorder);
  const auto setDmx = [&](const std::string& values) {
    ASSERT_TRUE(net->runInOlad("ola_set_dmx -u 2 -d " + values, 10));
  };

  // A port without an output side may refuse output mode; with one, the switch must succeed.
  // Either way the port is not in input mode for the next frame.
  ASSERT_TRUE(universe->setIoMode(KVR_DmxUniverse::IoMode_Output) || !node->canOuputDataFromArtNet(port));
  setDmx("1,2,3");
  // That nothing arrives can only be shown by waiting.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_TRUE(recorder.snapshot().empty());

  ASSERT_TRUE(universe->setIoMode(KVR_DmxUniverse::IoMode_Input));
  const std::vector<std::vector<unsigned int>> values = {{10, 20, 30}, {40, 50, 60}, {70, 80, 90}};
  for (const auto& v : values) {
    setDmx(std::to_string(v[0]) + "," + std::to_string(v[1]) + "," + std::to_string(v[2]));
    // Waits up to 2 seconds (100 times 20 ms) for this frame before the next is set, so each one
    // is seen by itself. The empty test comes first because back() needs an element.
    for (int i = 0; i < 100 && (recorder.snapshot().empty() || recorder.snapshot().back() != v); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Leaves time for a late repeat to arrive. The exact comparison then shows that each frame was
  // delivered once and that 1,2,3 never was.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(recorder.snapshot(), values);
  // The recorder is local to this test while the universe lives until TearDown, so it must be
  // removed here.
  universe->removeDmxInCallBack(&recorder);
}

TEST_F(ArtNetOladInteropTest, SetAddressSendsTheProgrammingBytesAndNothingWhenClosed) {
  start();
  KVR_ArtNetDevice* node = enumerateOlad();
  ASSERT_NE(node, nullptr);
  // Runs before the refused call, so the capture can prove that the closed node sent nothing.
  const int tshark = capture("address.pcap");
  uint8_t in[4] = {1, 2, 3, 4};
  // These are 0x11 to 0x14. Only the low four bits go out, with bit 7 set as the write flag, so 17
  // becomes 0x81 just as input 1 does.
  uint8_t out[4] = {17, 18, 19, 20};
  EXPECT_FALSE(node->setAddress(3, 5, in, out));  // closed
  EXPECT_EQ(KVR_Object::getLastError(), 12);
  ASSERT_TRUE(node->open(true));
  ASSERT_TRUE(node->setAddress(3, 5, in, out));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  net->stop(tshark);

  const auto sent = decode("address.pcap", "artnet.address && ip.src == " + net->libraryAddress(),
                           "-e artnet.address.netswitch_net -e artnet.address.netswitch_write "
                           "-e artnet.address.subswitch_sub -e artnet.address.subswitch_write "
                           "-e artnet.address.swin_1 -e artnet.address.swin_2 -e artnet.address.swin_3 "
                           "-e artnet.address.swin_4 -e artnet.address.swout_1 -e artnet.address.swout_2 "
                           "-e artnet.address.swout_3 -e artnet.address.swout_4");
  ASSERT_EQ(sent.size(), 1u);  // nothing from the closed node
  // olad announces 15-bit port addresses (Status2 bit 3): NetSwitch 0x83.
  ASSERT_EQ(node->getArtNetProtocol(), 3);
  // tshark splits the two switch bytes into value and write flag: 0x83 shows as 3 and 1, 0x85 as 5
  // and 1. The eight port bytes are printed whole.
  EXPECT_EQ(sent[0], "3\t1\t5\t1\t0x81\t0x82\t0x83\t0x84\t0x81\t0x82\t0x83\t0x84");
}

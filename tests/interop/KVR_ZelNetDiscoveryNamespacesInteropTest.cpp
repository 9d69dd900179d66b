// The ZelNet discovery broadcast as it leaves a host: the bus runs in a
// network namespace of its own (its socket and threads made from a thread
// moved there) on the host's real adapters, and tshark on the host's
// interface counts the probes.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/KVR_BusContext.h"
#include "core/KVR_BusFactory.h"
#include "kavrone/net/KVR_NetworksManager.h"
#include "kavrone/runtime/KVR_ThreadPool.h"
#include "kavrone/zel/net/KVR_ZelNetBus.h"
#include "support/NetworkNamespaces.h"
#include "support/ZelNetNamespaceBus.h"

namespace {

constexpr unsigned short MarkerPort = 24999;

class ZelNetDiscoveryNamespacesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string why = NetworkNamespaces::unavailable({"tshark"});
    if (!why.empty()) GTEST_SKIP() << why;
    net = std::make_unique<NetworkNamespaces>("zelnet");
    ASSERT_TRUE(net->ready()) << net->error();
    // The far end of the capture's marker datagrams.
    ASSERT_TRUE(net->addHost("peer", net->prefix() + ".2/24")) << net->error();
  }

  // An enumeration on the host's networks; the destination and payload of
  // every probe that left the host's interface, in order.
  std::vector<std::string> enumerateOn(const std::string& host, std::vector<std::string>* usedNetworks) {
    const int capture = net->startCapture(host, "udp dst port 2430 or udp dst port " + std::to_string(MarkerPort),
                                          host + ".pcap", net->prefix() + ".2", MarkerPort);
    EXPECT_GT(capture, 0);
    bool enumerated = false;
    EXPECT_TRUE(net->runIn(host, [&] {
      ZelNetNamespaceContext context(2);
      for (const KVR_Network* network : context.networksManager().getUsedNetworks()) {
        if (usedNetworks) usedNetworks->push_back(network->getAddress().toString());
      }
      ZelNetNamespaceBus bus;
      KVR_BusFactory::attachContext(bus, context);
      bus.setEnumerationDelayTime(50);
      enumerated = bus.enumerate(true, true, false);
    }));
    EXPECT_TRUE(enumerated);
    net->stop(capture);
    std::vector<std::string> lines;
    EXPECT_TRUE(net->decodeCapture(host + ".pcap", "udp.dstport == 2430", "-e ip.dst -e data.data", lines));
    return lines;
  }

  // How many probes went to each destination, and how many of each family
  // row's probe word.
  static std::map<std::string, int> byDestination(const std::vector<std::string>& lines) {
    std::map<std::string, int> counts;
    for (const std::string& line : lines) ++counts[line.substr(0, line.find('\t'))];
    return counts;
  }
  static std::map<std::string, int> byPayload(const std::vector<std::string>& lines) {
    std::map<std::string, int> counts;
    for (const std::string& line : lines) ++counts[line.substr(line.find('\t') + 1)];
    return counts;
  }

  std::unique_ptr<NetworkNamespaces> net;
};

TEST_F(ZelNetDiscoveryNamespacesTest, AnEnumerationSendsThreePassesOfTheFiveProbesToEveryBroadcast) {
  ASSERT_TRUE(net->addHost("lib", net->prefix() + ".1/24")) << net->error();
  std::vector<std::string> used;
  const std::vector<std::string> lines = enumerateOn("lib", &used);
  ASSERT_EQ(used, std::vector<std::string>{net->prefix() + ".1"});
  // 3 passes x 5 rows x (the limited broadcast + each used network's).
  EXPECT_EQ(lines.size(), 3u * 5u * (1u + used.size()));
  EXPECT_EQ(byDestination(lines), (std::map<std::string, int>{{"255.255.255.255", 15}, {net->prefix() + ".255", 15}}));
  // Each of the five probe words three times to each destination.
  const std::map<std::string, int> payloads = byPayload(lines);
  EXPECT_EQ(payloads.size(), 5u);
  for (const auto& [payload, count] : payloads) EXPECT_EQ(count, 6) << payload;
}

TEST_F(ZelNetDiscoveryNamespacesTest, WithoutADefaultRouteOnlyTheLimitedBroadcastIsSkipped) {
  ASSERT_TRUE(net->addHost("bare", net->prefix() + ".3/24", false)) << net->error();
  const std::vector<std::string> lines = enumerateOn("bare", nullptr);
  EXPECT_EQ(byDestination(lines), (std::map<std::string, int>{{net->prefix() + ".255", 15}}));
  EXPECT_EQ(byPayload(lines).size(), 5u);
}

}  // namespace

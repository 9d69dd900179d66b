// At the descriptor limit the system refuses new sockets and its adapter
// queries: an enumeration that can send nothing fails with the limit's own
// error instead of answering true, the networks in use are kept, and all of
// it works again once descriptors are free.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "artnet/KVR_ArtNetBroadcastTarget.h"
#include "kavrone/artnet/KVR_ArtNetBus.h"
#include "kavrone/net/KVR_UdpSocket.h"
#include "support/FakeArtNetPeer.h"
#include "unit/zel/net/ZelNetBusFixture.h"

namespace {

// Takes every descriptor the process may still open (under a soft limit
// lowered for the purpose) and gives them back, with the limit, when it goes.
class DescriptorsExhausted {
 public:
  DescriptorsExhausted() {
    if (getrlimit(RLIMIT_NOFILE, &m_saved) != 0) return;
    const int probe = open("/dev/null", O_RDONLY);
    if (probe < 0) return;
    close(probe);
    rlimit low = m_saved;
    low.rlim_cur = static_cast<rlim_t>(probe) + 8;
    if (setrlimit(RLIMIT_NOFILE, &low) != 0) return;
    m_lowered = true;
    for (;;) {
      const int fd = open("/dev/null", O_RDONLY);
      if (fd < 0) {
        m_exhausted = errno == EMFILE;
        break;
      }
      m_held.push_back(fd);
    }
  }
  ~DescriptorsExhausted() {
    for (int fd : m_held) close(fd);
    if (m_lowered) setrlimit(RLIMIT_NOFILE, &m_saved);
  }
  DescriptorsExhausted(const DescriptorsExhausted&) = delete;
  DescriptorsExhausted& operator=(const DescriptorsExhausted&) = delete;
  bool exhausted() const { return m_exhausted; }

 private:
  rlimit m_saved{};
  bool m_lowered = false;
  bool m_exhausted = false;
  std::vector<int> m_held;
};

// The probes the ZelNet bus sends to its one discovery target.
class DescriptorLimitTest : public ZelNetBusFixture {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_probes.bind(0, KVR_HostAddress(127, 0, 0, 1), false));
    m_settings.devicePort = m_probes.getLocalPort();
    m_settings.discoveryTargets = {KVR_HostAddress(127, 0, 0, 1)};
    m_settings.aliveRebroadcast = false;
    bus->setEnumerationDelayTime(0);
    KVR_BusFactory::attachContext(artNet, context());
    artNet.setPort(0);
    artNet.setEnumerationDelayTime(0);
  }
  void TearDown() override { KVR_ArtNetBroadcastTarget::set(KVR_ArtNetBroadcastTarget()); }

  KVR_UdpSocket m_probes;
  FakeArtNetBus artNet;
};

}  // namespace

TEST_F(DescriptorLimitTest, EnumerationsThatCannotSendFailWithTheLimitsError) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  // The sanitizers' own checks open descriptors (a pipe to probe memory):
  // with none left they report their own failure, not the library's.
  GTEST_SKIP() << "the sanitizers need descriptors of their own";
#endif
  const size_t usedBefore = context().networksManager().getUsedNetworks(true).size();
  ASSERT_EQ(usedBefore, 1u);
  {
    // The adapter queries fail as the system's do at the limit.
    FakeNetworks atTheLimit;
    atTheLimit.set({}, KVR_NetworksPlateform::Listing::Failed, true, EMFILE);
    DescriptorsExhausted limit;
    ASSERT_TRUE(limit.exhausted());

    std::vector<KVR_NetworkAdapterInfo> adapters;
    unsigned int systemError = 0;
    EXPECT_EQ(KVR_NetworksPlateform::system().listAdapters(adapters, systemError),
              KVR_NetworksPlateform::Listing::Failed);
    EXPECT_EQ(systemError, static_cast<unsigned int>(EMFILE));
    bool alive = false;
    EXPECT_EQ(KVR_NetworksPlateform::system().isNetworkAlive(alive, systemError),
              KVR_NetworksPlateform::Listing::Failed);

    EXPECT_FALSE(artNet.enumerate(false, false, false));
    EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_TooManyOpenFiles);
    EXPECT_FALSE(bus->enumerate(false, false, false));
    EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_TooManyOpenFiles);
    EXPECT_EQ(context().networksManager().getUsedNetworks(true).size(), usedBefore);
    EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_TooManyOpenFiles);
  }
  EXPECT_EQ(context().networksManager().getUsedNetworks(true).size(), usedBefore);

  ASSERT_NE(artNet.getSocket(), nullptr);
  // The bus hears its own polls, which end each pacing wait at once.
  artNet.setPeerPort(artNet.getPort());
  KVR_ArtNetBroadcastTarget::set(KVR_ArtNetBroadcastTarget{6454, {KVR_HostAddress(127, 0, 0, 1)}});
  EXPECT_TRUE(artNet.enumerate(false, false, false));
  EXPECT_TRUE(bus->enumerate(false, false, false));
  std::vector<uint8_t> probe;
  KVR_HostAddress from;
  ASSERT_TRUE(m_probes.setTimeout(5000));
  EXPECT_TRUE(m_probes.receiveFrom(probe, from));
}

/*
 * Runs a KVR_Tov1 against a SimZelNetTov1 in the same process, over real loopback sockets. A test
 * builds the simulator, lists a device at its address on the fixture's bus, usually opens it, then
 * compares what the device returns with the datagrams, settings block and flash the simulator
 * recorded. The bus, its settings and the clock come from the fixture and are shared, so settings
 * have to be changed before the call that uses them. Settings exchanges are rate limited, which is
 * why tests let the spacing pass on the clock between two of them.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "kavrone/dmx/KVR_DmxSecuredBuffer.h"
#include "kavrone/zel/models/tov1/KVR_Tov1.h"
#include "sim/models/tov1/SimZelNetTov1.h"
#include "support/FreeTcpPort.h"
#include "support/LogCapture.h"
#include "support/shows/OwnedCsaShow.h"
#include "unit/zel/net/ZelNetDeviceFixture.h"

namespace {

using C = KVR_ZelNetConstant;
using Dir = SimZelNetLog::Direction;
constexpr uint32_t kSerial = 3608123;

// A TCP socket listening on a loopback port the system chose; 0 when none.
int listenOnFreePort(unsigned short& port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  // Value initialisation leaves sin_port at 0, which asks bind to pick a free port.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  socklen_t length = sizeof(address);
  // The order matters: a negative descriptor stops the chain before it reaches bind, and
  // getsockname has to follow bind because only then does the address hold the chosen port.
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || ::listen(fd, 1) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    if (fd >= 0) ::close(fd);
    port = 0;
    return -1;
  }
  port = ntohs(address.sin_port);
  return fd;
}

// Waits (real time, bounded) until the condition holds.
template <class Condition>
bool eventually(Condition condition) {
  // 500 rounds of 10 ms give about 5 seconds. The check after the loop covers a condition that
  // becomes true during the last sleep.
  for (int i = 0; i < 500; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return condition();
}

}  // namespace

// A bus whose host server sits on the first port of its list, as the Tov1
// needs, and Tov1 devices at simulators.
class Tov1Test : public ZelNetDeviceFixture {
 protected:
  // These are defaults that a test may replace before it opens its device. The unanswered
  // discovery target also makes an address change fail by default, since the device is looked for
  // at its new address.
  Tov1Test() {
    // A port free for the bus's server, which the system will not hand out.
    m_settings.serverPorts = {freeTcpPort(), 0};
    // Probes go where nobody answers unless a test says otherwise.
    m_settings.discoveryTargets = {KVR_HostAddress(127, 0, 0, 250)};
  }

  // Points the shared devicePort at this simulator, so with several simulators the one passed last
  // decides the port. The device is handed to the bus through listDevice, and the tests never
  // delete the pointer.
  KVR_Tov1* tov1(SimZelNetTov1& sim) {
    m_settings.devicePort = sim.device().port();
    auto* device = new KVR_Tov1(KVR_HostAddress(sim.device().address()), KVR_HostAddress(255, 0, 0, 0), bus.get(),
                                sim.device().record());
    EXPECT_TRUE(bus->listDevice(device));
    return device;
  }
  // A failed open is recorded with its error text but doesn't stop the test, and the device is
  // returned either way.
  KVR_Tov1* openTov1(SimZelNetTov1& sim) {
    KVR_Tov1* device = tov1(sim);
    EXPECT_TRUE(device->open(true)) << KVR_Object::getLastError();
    return device;
  }
  // Lets the settings exchange spacing pass.
  void letSpacingPass() { clock.sleepMilliSeconds(KVR_Tov1::ExchangeSpacingMs); }
};

TEST_F(Tov1Test, TheRecordGivesVersionSerialAndShowMemory) {
  // The firmware number's decimal digits reappear as hexadecimal digits: 134 is expected back as
  // 0x134, not as 0x86.
  struct Case {
    uint16_t firmware;
    unsigned int version;
    bool compatible;
  };
  uint8_t host = 40;
  // The host number is incremented before use, so the two simulators get hosts 41 and 42 and don't
  // share an address.
  for (const Case& c : {Case{134, 0x134, true}, Case{129, 0x129, false}}) {
    SimZelNetTov1 sim(++host, kSerial, c.firmware, 124, "pw");
    KVR_Tov1* device = tov1(sim);
    EXPECT_EQ(device->getDeviceFirmwareVersion(), c.version);
    // Starts from the opposite of the expected answer, so the check fails if the call leaves its
    // output untouched.
    bool compatible = !c.compatible;
    device->isDeviceFirmwareCompatible(compatible);
    EXPECT_EQ(compatible, c.compatible) << c.firmware;
    EXPECT_EQ(device->getSerialNumber(), kSerial);
    // The record counts show memory in units of 264 bytes: 124 units make 32736 bytes.
    EXPECT_EQ(device->readShowMemorySize(), 124u * 264u);
    EXPECT_EQ(device->getDeviceTypeId(), 3);
    // The clock facet is handed out while closed, but not supported then.
    EXPECT_NE(device->getInterface(KVR_InterfaceType_Rtc), nullptr);
    EXPECT_FALSE(device->isInterfaceSupported(KVR_InterfaceType_Rtc));
    EXPECT_TRUE(device->isSameDevice(1, sim.device().record()));
  }
}

TEST_F(Tov1Test, TheOpenNeedsTheServerOnItsFirstPort) {
  unsigned short taken = 0;
  // Has to stay open until the device has tried to open, otherwise the bus could get its first
  // port after all.
  const int holder = listenOnFreePort(taken);
  ASSERT_GE(holder, 0);
  m_settings.serverPorts = {taken, 0};
  SimZelNetTov1 sim(42, kSerial, 134, 124, "pw");
  KVR_Tov1* device = tov1(sim);
  EXPECT_FALSE(device->open(true));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_NotSupported);
  // The bus still gets a server, on another port. That isn't enough for this model, so the open is
  // refused before a reverse connection is requested.
  EXPECT_NE(bus->getTcpServerPort(), taken);
  EXPECT_EQ(sim.device().log().count(SimZelNetLog::udpOpcodeIs(Dir::ToDevice, C::OpReverseConnection)), 0u);
  EXPECT_EQ(sim.device().reverseSessions(), 0);
  ::close(holder);
}

TEST_F(Tov1Test, DmxLeavesAsOpcode20DatagramsInMode2Only) {
  SimZelNetTov1 sim(43, kSerial, 134, 124, "pw");
  KVR_Tov1* device = openTov1(sim);
  ASSERT_TRUE(device->isOpen());
  EXPECT_TRUE(device->isInterfaceSupported(KVR_InterfaceType_Rtc));
  EXPECT_EQ(device->getDmxIoMode(), 2);
  KVR_DmxUniverse* universe = device->getDmxUniverse(0);
  ASSERT_NE(universe, nullptr);
  EXPECT_EQ(universe->getChannelsCount(), 512u);

  KVR_DmxSecuredBuffer three(3);
  for (unsigned int i = 0; i < 3; ++i) three.setValue(i, 10 + i);
  // 600 values are more than a universe holds. The datagram is expected to carry the first 512 and
  // to state 512 as its count.
  KVR_DmxSecuredBuffer many(600);
  for (unsigned int i = 0; i < 600; ++i) many.setValue(i, 7);
  EXPECT_TRUE(universe->sendDmx(three));
  EXPECT_TRUE(universe->sendDmx(many));
  EXPECT_TRUE(universe->sendDmx(three));
  // Datagrams arrive some time after sendDmx returns. The assertion has to stop the test on a
  // shortfall because the code below indexes the list.
  ASSERT_TRUE(eventually([&] { return sim.dmxDatagrams().size() == 3; }));
  const auto datagrams = sim.dmxDatagrams();
  for (size_t i = 0; i < datagrams.size(); ++i) {
    // The size is fixed whatever the channel count: 14 bytes of header plus 512 channels make 526.
    // The sequence number sits at offset 10, the channel count at 12 and the first channel at 14.
    ASSERT_EQ(datagrams[i].size(), 526u);
    EXPECT_EQ(C::readU16(datagrams[i].data() + 10), i) << "sequence";
  }
  EXPECT_EQ(C::readU16(datagrams[0].data() + 12), 3);
  EXPECT_EQ(datagrams[0][14], 10);
  EXPECT_EQ(datagrams[0][16], 12);
  // Three channels fill offsets 14 to 16, so the remaining 526 - 17 = 509 bytes have to be zero
  // rather than left over from another frame.
  EXPECT_EQ(std::vector<uint8_t>(datagrams[0].begin() + 17, datagrams[0].end()), std::vector<uint8_t>(509, 0));
  EXPECT_EQ(C::readU16(datagrams[1].data() + 12), 512);
  EXPECT_EQ(universe->getFramesCount(), 3u);

  // Output only.
  EXPECT_FALSE(universe->setIoMode(KVR_DmxUniverse::IoMode_Input));
  EXPECT_EQ(universe->getIoMode(), KVR_DmxUniverse::IoMode_Output);
  KVR_DmxSecuredBuffer in(512);
  EXPECT_FALSE(universe->receiveDmx(in));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_UsageError);

  // While the device plays its own show nothing is sent.
  ASSERT_TRUE(device->enterStandAloneMode());
  EXPECT_FALSE(universe->sendDmx(three));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_UsageError);
  // A refused send isn't counted as a frame. It uses up no sequence number either: the next
  // datagram sent carries 3, directly after 0, 1 and 2.
  EXPECT_EQ(universe->getFramesCount(), 3u);
  ASSERT_TRUE(device->leaveStandAloneMode());
  EXPECT_TRUE(universe->sendDmx(three));
  ASSERT_TRUE(eventually([&] { return sim.dmxDatagrams().size() == 4; }));
  EXPECT_EQ(C::readU16(sim.dmxDatagrams()[3].data() + 10), 3);
}

TEST_F(Tov1Test, SettingsExchangesKeepTheirSpacing) {
  SimZelNetTov1 sim(44, kSerial, 134, 124, "pw");
  // The settings block keeps the year at offset 42 as two digits, so 19 reads back as 2019, and
  // the month at offset 40.
  sim.setBlockU16(42, 19);
  sim.setBlockU16(40, 7);
  KVR_Tov1* device = openTov1(sim);
  EXPECT_GE(sim.blockReads(), 1);
  // Opening has already read the block, so a getRtc straight after it would fall inside the
  // spacing.
  letSpacingPass();
  KVR_RtcInterface::RtcData date;
  ASSERT_TRUE(device->getRtc(date));
  EXPECT_EQ(date.year, 2019);
  EXPECT_EQ(date.month, 7);
  const int reads = sim.blockReads();

  // The connection check waits for the spacing instead of failing.
  uint64_t elapsed = 0;
  EXPECT_TRUE(device->checkNetworkConnection(&elapsed));
  // Exactly one more read: the check slept first and then did a single exchange. That exchange
  // restarts the spacing, which is what makes the next getRtc come too early.
  EXPECT_EQ(sim.blockReads(), reads + 1);
  EXPECT_LE(clock.sleeps().back(), KVR_Tov1::ExchangeSpacingMs);

  // Right after it: refused, no log line, one 500 ms pause, no retry.
  LogCapture log;
  EXPECT_FALSE(device->getRtc(date));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_TryAgain);
  EXPECT_TRUE(log.errors.str().empty());
  EXPECT_EQ(sim.blockReads(), reads + 1);
  EXPECT_EQ(clock.sleeps().back(), 500u);

  // The clock write carries the year as its last two digits.
  letSpacingPass();
  date.year = 2021;
  // The date still holds what the first getRtc read, apart from the year; 2021 is expected in the
  // block as 21.
  ASSERT_TRUE(device->setRtc(date));
  ASSERT_TRUE(eventually([&] { return sim.blockWrites() == 1; }));
  EXPECT_EQ(sim.blockU16(42), 21);
}

TEST_F(Tov1Test, NameAndPasswordReachTheDeviceWithStoreSettingsOnly) {
  SimZelNetTov1 sim(45, kSerial, 134, 124, "secret");
  KVR_Tov1* device = openTov1(sim);
  EXPECT_EQ(device->getPassword(), "secret");
  // Twelve characters are cut to the ten the name field holds. The change stays local and
  // invalidates the cached settings until storeSettings writes them.
  device->setName("ABCDEFGHIJKL");
  EXPECT_EQ(device->getName().toUtf8String(), "ABCDEFGHIJ");
  EXPECT_FALSE(device->isSettingsCacheValid());
  EXPECT_EQ(sim.blockWrites(), 0);
  letSpacingPass();
  ASSERT_TRUE(device->storeSettings(true));
  ASSERT_TRUE(eventually([&] { return sim.blockWrites() == 1; }));
  const auto block = sim.block();
  // The name fills offsets 0 to 9 with no terminator, and the password starts directly behind it
  // at offset 10.
  EXPECT_EQ(std::string(block.begin(), block.begin() + 10), "ABCDEFGHIJ");
  EXPECT_EQ(std::string(block.begin() + 10, block.begin() + 16), "secret");

  // A block of another device is refused.
  sim.setBlockU16(22, 4000);
  letSpacingPass();
  EXPECT_EQ(device->getPassword(), "");
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_CommunicationError);
  EXPECT_FALSE(device->isSettingsCacheValid());
}

TEST_F(Tov1Test, IpConfigurationChecksAndStoresTheAddress) {
  SimZelNetTov1 sim(46, kSerial, 134, 124, "pw");
  KVR_Tov1* device = openTov1(sim);
  const KVR_HostAddress address(192, 168, 1, 20);
  const KVR_HostAddress mask(255, 255, 255, 0);
  const KVR_HostAddress gateway(192, 168, 1, 1);
  bool enable = false;
  bool dhcp = false;
  KVR_HostAddress a, m, g;
  std::vector<uint8_t> mac;
  std::list<KVR_HostAddress> dns;
  // Taken before the refused calls, to show that a bad interface index, DHCP or a disabled
  // interface is rejected without any exchange with the device.
  const int reads = sim.blockReads();
  EXPECT_FALSE(device->getIpConf(1, enable, dhcp, a, m, g, mac, dns));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_OutOfBounds);
  EXPECT_FALSE(device->setIpConf(1, true, false, address, mask, gateway, mac, dns));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_OutOfBounds);
  EXPECT_FALSE(device->setIpConf(0, true, true, address, mask, gateway, mac, dns));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_NotSupported);
  EXPECT_FALSE(device->setIpConf(0, false, false, address, mask, gateway, mac, dns));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_NotSupported);
  EXPECT_EQ(sim.blockReads(), reads);

  ASSERT_TRUE(device->getIpConf(0, enable, dhcp, a, m, g, mac, dns));
  EXPECT_EQ(a, KVR_HostAddress(sim.device().address()));

  // Nobody answers at the new address: closed after six rounds.
  letSpacingPass();
  EXPECT_FALSE(device->setIpConf(0, true, false, address, mask, gateway, mac, dns));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_CommunicationError);
  EXPECT_EQ(device->getDeviceState(), KVR_DeviceState_Closed);
  // The new values are in the block although the call failed, because the write comes before the
  // search at the new address. Each address takes two words: 192.168 is 0xC0A8 and 1.20 is 0x0114.
  // The gateway's 1.1 is 0x0101.
  EXPECT_EQ(sim.blockU16(28), 0xC0A8);
  EXPECT_EQ(sim.blockU16(30), 0x0114);
  EXPECT_EQ(sim.blockU16(58), 0xC0A8);
  EXPECT_EQ(sim.blockU16(60), 0x0101);
}

TEST_F(Tov1Test, ShowsMoveIn792ByteBlocks) {
  SimZelNetTov1 sim(47, kSerial, 134, 124, "pw");
  KVR_Tov1* device = openTov1(sim);
  std::vector<unsigned char> image(792);
  // Neighbouring bytes differ (1, 8, 15 and so on), so a block that is shifted or written at the
  // wrong offset shows up in the comparison.
  for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<unsigned char>(i * 7 + 1);
  ASSERT_TRUE(device->writeBinaryShow(image));
  // An image of exactly 792 bytes still takes two blocks, the second all zero, while 256 bytes
  // take one. Both fit size / 792 + 1 in whole numbers. Each block sent carries the total count,
  // hence 2 twice.
  EXPECT_EQ(sim.writtenBlockCounts(), (std::vector<uint16_t>{2, 2}));
  EXPECT_EQ(sim.writtenBlockIndexes(), (std::vector<uint8_t>{0, 1}));
  std::vector<uint8_t> flash = sim.flash();
  EXPECT_EQ(std::vector<uint8_t>(flash.begin(), flash.begin() + 792), image);
  EXPECT_EQ(std::vector<uint8_t>(flash.begin() + 792, flash.begin() + 1584), std::vector<uint8_t>(792, 0));

  std::vector<unsigned char> back;
  ASSERT_TRUE(device->readBinaryShow(back));
  EXPECT_EQ(back.size(), 1584u);
  EXPECT_EQ(std::vector<unsigned char>(back.begin(), back.begin() + 792), image);

  const std::vector<unsigned char> small(256, 0x5A);
  ASSERT_TRUE(device->writeBinaryShow(small));
  flash = sim.flash();
  EXPECT_EQ(sim.writtenBlockCounts().back(), 1);
  // The rest of the block is zeroed, 792 - 256 = 536 bytes, so nothing of the earlier, longer show
  // remains there.
  EXPECT_EQ(std::vector<uint8_t>(flash.begin() + 256, flash.begin() + 792), std::vector<uint8_t>(536, 0));
  back.clear();
  ASSERT_TRUE(device->readBinaryShow(back));
  EXPECT_EQ(back.size(), 792u);

  // A device that claims more blocks than its memory holds is not believed.
  sim.reportedBlocks = 43;
  back.clear();
  EXPECT_FALSE(device->readBinaryShow(back));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_CommunicationError);
  EXPECT_TRUE(back.empty());
  uint8_t part[4];
  EXPECT_FALSE(device->readBinaryShowPart(0, part, 4));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_NotSupported);
}

TEST_F(Tov1Test, AShowBlockWhoseAckIsLateIsSentAgain) {
  SimZelNetTov1 sim(54, kSerial, 134, 124, "pw");
  KVR_Tov1* device = openTov1(sim);
  LogCapture log;
  SimZelNetDevice::Fault silence;
  silence.kind = SimZelNetDevice::FaultKind::Silence;
  silence.times = 1;
  // The simulator still records the block but withholds one acknowledgement, so the same index 0
  // appears twice.
  sim.device().setFault(KVR_Tov1::OpShowWrite, silence);
  ASSERT_TRUE(device->writeBinaryShow(std::vector<unsigned char>(100, 1)));
  EXPECT_EQ(sim.writtenBlockIndexes(), (std::vector<uint8_t>{0, 0}));
  // The log text is matched literally, spelling included, so rewording the message breaks this
  // test.
  EXPECT_NE(log.errors.str().find("it's timeout will tray again:5"), std::string::npos);
  EXPECT_TRUE(device->isOpen());

  // A wrong acknowledgement ends the write at once.
  SimZelNetDevice::Fault wrong;
  wrong.kind = SimZelNetDevice::FaultKind::WrongOpcode;
  wrong.times = 1;
  sim.device().setFault(KVR_Tov1::OpShowWrite, wrong);
  EXPECT_FALSE(device->writeBinaryShow(std::vector<unsigned char>(100, 1)));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_CommunicationError);
  // Two sends from the first write plus one from this one. A retry after the wrong opcode would
  // make it four.
  EXPECT_EQ(sim.writtenBlockIndexes().size(), 3u);
  EXPECT_NE(log.errors.str().find("another error: "), std::string::npos);
}

TEST_F(Tov1Test, NoShowMemoryMeansNoTransfer) {
  SimZelNetTov1 sim(49, kSerial, 134, 0, "pw");
  KVR_Tov1* device = openTov1(sim);
  // Plants a known error beforehand. Finding it unchanged afterwards shows that both transfers
  // return false without setting an error of their own.
  KVR_SET_ERROR(KVR_Error_InvalidArgument, "");
  std::vector<unsigned char> back;
  EXPECT_FALSE(device->writeBinaryShow(std::vector<unsigned char>(10, 1)));
  EXPECT_FALSE(device->readBinaryShow(back));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_InvalidArgument);
  EXPECT_TRUE(sim.writtenBlockCounts().empty());
}

TEST_F(Tov1Test, ANewAddressIsTakenOnceTheDeviceAnswersThere) {
  SimZelNetTov1 sim(50, kSerial, 134, 124, "pw");
  KVR_Tov1* device = openTov1(sim);
  bus->forwardReplies = true;
  const KVR_HostAddress moved(127, 0, 0, 51);
  // Discovery now goes to the new address. Without this the probes would still go to the default
  // target, where nobody answers, and the change would end with a closed device.
  m_settings.discoveryTargets = {moved};
  letSpacingPass();
  ASSERT_TRUE(
      device->setIpConf(0, true, false, moved, KVR_HostAddress(255, 0, 0, 0), KVR_HostAddress(127, 0, 0, 1), {}, {}))
      << KVR_Object::getLastError();
  EXPECT_TRUE(device->isOpen());
  EXPECT_EQ(device->getCurrentAddress(), moved);
  ASSERT_NE(sim.movedDevice(), nullptr);
  // Being open at the new address means the moved device has connected back once; the old session
  // isn't carried over.
  EXPECT_EQ(sim.movedDevice()->reverseSessions(), 1);
}

TEST_F(Tov1Test, AComputedShowReadsBackAsWritten) {
  SimZelNetTov1 sim(52, kSerial, 134, 124, "pw");
  KVR_Tov1* device = openTov1(sim);
  OwnedShow show(4);
  show.add(1, 3);
  show.add(2, 1);
  std::vector<uint8_t> image;
  // The export is computed for this device and serves as the reference for what writeShow should
  // put into its memory.
  ASSERT_TRUE(show.exportToByteArray(image, *device));
  ASSERT_TRUE(device->writeShow(show, "", false)) << KVR_Object::getLastError();
  std::vector<unsigned char> back;
  ASSERT_TRUE(device->readShow(back));
  // Reads return whole blocks, so the result may be longer than the image and only its beginning
  // is compared. The size check has to come first because the comparison steps image.size() bytes
  // into back.
  ASSERT_GE(back.size(), image.size());
  EXPECT_EQ(std::vector<uint8_t>(back.begin(), back.begin() + static_cast<long>(image.size())), image);
  uint16_t scene = 0;
  EXPECT_FALSE(device->readStartSceneFromDevice(scene));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_NotSupported);
}

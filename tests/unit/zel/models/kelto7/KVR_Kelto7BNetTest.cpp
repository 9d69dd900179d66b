#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "kavrone/dmx/KVR_DmxSecuredBuffer.h"
#include "kavrone/facets/KVR_ModelKeyData.h"
#include "kavrone/zel/models/kelto7/KVR_Kelto7BNet.h"
#include "sim/models/kelto7/SimZelNetKelto7B.h"
#include "support/LogCapture.h"
#include "support/shows/RecordingWriter.h"
#include "support/shows/SampledTestShow.h"
#include "unit/zel/net/ZelNetDeviceFixture.h"

namespace {

using C = KVR_ZelNetConstant;
using Dir = SimZelNetLog::Direction;

// A simulated Kelto7B with the test key data both sides share, and the
// library's device for it built from its record as discovery builds it.
class Kelto7BNetTest : public ZelNetDeviceFixture {
 protected:
  struct Rig {
    std::unique_ptr<SimZelNetDevice> sim;
    std::unique_ptr<SimZelNetKelto7B> model;
    KVR_Kelto7BNet* device = nullptr;
  };

  ~Kelto7BNetTest() override {
    KVR_ModelKeyData::getInstance().unregisterItem(KVR_Kelto7BNet::KeyHolder, KVR_ModelKeyData::AesKey);
    KVR_ModelKeyData::getInstance().unregisterItem(KVR_Kelto7BNet::KeyHolder, KVR_ModelKeyData::AesIv);
  }

  Rig makeRig(uint8_t host, uint16_t firmware = 124, bool withKey = true) {
    Rig rig;
    // The simulated devices share one UDP port: the devices' port is one
    // setting.
    rig.sim = std::make_unique<SimZelNetDevice>(host, m_sharedPort, SimZelNetKelto7B::identity(110000, firmware));
    rig.model = std::make_unique<SimZelNetKelto7B>(*rig.sim);
    if (withKey) {
      KVR_ModelKeyData& data = KVR_ModelKeyData::getInstance();
      EXPECT_TRUE(data.registerItem(KVR_Kelto7BNet::KeyHolder, KVR_ModelKeyData::AesKey, rig.model->key()));
      EXPECT_TRUE(data.registerItem(KVR_Kelto7BNet::KeyHolder, KVR_ModelKeyData::AesIv, rig.model->initVector()));
    }
    // Set once, before any device reads it.
    if (m_sharedPort == 0) {
      m_sharedPort = rig.sim->port();
      m_settings.devicePort = m_sharedPort;
    }
    rig.device = new KVR_Kelto7BNet(KVR_HostAddress(rig.sim->address()), KVR_HostAddress(255, 0, 0, 0), bus.get(),
                                    rig.sim->record());
    EXPECT_TRUE(bus->listDevice(rig.device));
    return rig;
  }

  uint16_t m_sharedPort = 0;

  static std::vector<std::vector<uint8_t>> toDevice(SimZelNetDevice& sim, int opcode) {
    std::vector<std::vector<uint8_t>> found;
    for (const SimZelNetLog::Entry& entry : sim.log().entries()) {
      if (entry.tcp() && entry.direction == Dir::ToDevice && entry.opcode() == opcode) found.push_back(entry.bytes);
    }
    return found;
  }

  // Waits (real time, bounded) until the store holds the file.
  static bool waitForFile(SimZelNetKelto7B& model, const std::string& name) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!model.files().hasFile(name)) {
      if (std::chrono::steady_clock::now() > limit) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }
  static KVR_DmxSecuredBuffer slots(uint8_t first) {
    KVR_DmxSecuredBuffer frame;
    for (unsigned int i = 0; i < 512; ++i) frame.setValue(i, static_cast<uint8_t>(first + i));
    return frame;
  }
  // The deciphered frame carries the slots from 64 and a copy of the stamp
  // at 32, which only a body deciphered from the right vector shows.
  static bool carries(const std::vector<uint8_t>& frame, uint8_t first) {
    if (frame.size() != C::CryptDmxFrame::Size) return false;
    if (C::readU64(frame.data() + 32) != C::readU64(frame.data() + 10)) return false;
    for (unsigned int i = 0; i < 512; ++i) {
      if (frame[64 + i] != static_cast<uint8_t>(first + i)) return false;
    }
    return true;
  }
};

TEST_F(Kelto7BNetTest, ConstantsImagesAndRefusals) {
  Rig rig = makeRig(70);
  KVR_Kelto7BNet& device = *rig.device;
  EXPECT_EQ(device.getDeviceTypeId(), 14);
  EXPECT_EQ(device.getOwnerBusType(), KVR_BusType_ZelNet);
  EXPECT_EQ(device.getFamilyIndex(), 4);
  EXPECT_EQ(device.getFrameSize(), 1460u);
  EXPECT_EQ(device.getAliveReplySize(), 51u);
  EXPECT_EQ(device.getUniversesCount(), 3u);
  EXPECT_EQ(device.getSerialNumber(), 110000u);
  EXPECT_EQ(device.getMinSerialNumber(), 107001u);
  EXPECT_EQ(device.getMaxSerialNumber(), 131500u);
  EXPECT_EQ(device.getMinFirmwareVersion(), 0x124u);
  EXPECT_EQ(device.getMaxFirmwareVersion(), 0x124u);
  EXPECT_EQ(device.getClassName(), "KVR_Kelto7BNet");

  EXPECT_EQ(device.getLibraryFirmareDate(KVR_FirmwareChannel_Stable), 1569397132u);
  EXPECT_EQ(device.getLibraryFirmareDate(KVR_FirmwareChannel_Testing), 1544699583u);
  EXPECT_EQ(device.getLibraryFirmareVersion(KVR_FirmwareChannel_Beta), 0x124u);
  EXPECT_EQ(device.getUserFirmwareChannelName(KVR_FirmwareChannel_Testing), "TESTING");
  EXPECT_EQ(device.getLibraryFirmareVersion(static_cast<KVR_FirmwareChannel>(3)), 0u);
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_InvalidArgument);
  KVR_Object::setErrorD(KVR_Error_NoError, "", false, __FILE__, __LINE__);
  EXPECT_EQ(device.getUserFirmwareChannelName(static_cast<KVR_FirmwareChannel>(3)), "");
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_InvalidArgument);
  EXPECT_FALSE(device.canUpdatefirmware());
  EXPECT_EQ(device.getDeviceFirmwareDate(), 0u);
  {
    LogCapture log;
    EXPECT_FALSE(device.updateFirmware(KVR_FirmwareChannel_Stable));
    EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_NotSupported);
    EXPECT_NE(log.errors.str().find("[KVR_Kelto7BNet::updateFirmware] Zel net devices don't support firmware updating"),
              std::string::npos)
        << log.errors.str();
  }

  // Refused whatever the state.
  struct Refusal {
    const char* name;
    std::function<bool()> call;
  };
  std::vector<uint8_t> block(KVR_Kelto7B::BlockSize);
  KVR_HostAddress address, mask, gateway;
  std::vector<uint8_t> mac;
  std::list<KVR_HostAddress> dns;
  bool enable = false, dhcp = false;
  const Refusal refusals[] = {
      {"restart", [&] { return device.restart(false, false); }},
      {"store", [&] { return device.storeSettings(true); }},
      {"restore", [&] { return device.restoreDefaultSettings(true); }},
      {"block read", [&] { return device.readSettingsBlock(block.data(), KVR_Kelto7B::BlockSize); }},
      {"set ip", [&] { return device.setIpConf(0, true, false, address, mask, gateway, mac, dns); }},
      {"get ip", [&] { return device.getIpConf(0, enable, dhcp, address, mask, gateway, mac, dns); }},
  };
  for (const Refusal& refusal : refusals) {
    SCOPED_TRACE(refusal.name);
    KVR_Object::setErrorD(KVR_Error_NoError, "", false, __FILE__, __LINE__);
    EXPECT_FALSE(refusal.call());
    EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_NotSupported);
  }
  EXPECT_FALSE(device.canModifyIpConf(0));
  bool enableUsed = true, dhcpUsed = true, gatewayUsed = true;
  uint32_t dnsUsed = 5;
  EXPECT_TRUE(device.getIpConfUsedField(0, enableUsed, dhcpUsed, gatewayUsed, dnsUsed));
  EXPECT_FALSE(enableUsed || dhcpUsed || gatewayUsed);
  EXPECT_EQ(dnsUsed, 0u);
}

TEST_F(Kelto7BNetTest, FacetsFollowTheTableAndTheSettingsFacetStaysHidden) {
  Rig rig = makeRig(71);
  KVR_Kelto7BNet& device = *rig.device;
  EXPECT_TRUE(device.isInterfaceSupported(KVR_InterfaceType_Ethernet));
  EXPECT_TRUE(device.isInterfaceSupported(KVR_InterfaceType_FirmwareManagement));
  EXPECT_FALSE(device.isInterfaceSupported(KVR_InterfaceType_FileManager));
  EXPECT_FALSE(device.isInterfaceSupported(KVR_InterfaceType_DmxSampledStandAlone));
  ASSERT_TRUE(device.open(true)) << KVR_Object::getLastError();
  EXPECT_TRUE(device.isInterfaceSupported(KVR_InterfaceType_FileManager));
  EXPECT_NE(device.getInterface(KVR_InterfaceType_FileManager), nullptr);
  EXPECT_TRUE(device.isInterfaceSupported(KVR_InterfaceType_DmxIo));
  EXPECT_TRUE(device.isInterfaceSupported(KVR_InterfaceType_DmxComputedStandAlone));
  EXPECT_EQ(device.getInterface(KVR_InterfaceType_DmxSampledStandAlone),
            static_cast<KVR_Interface*>(static_cast<KVR_DmxSampledStandAloneInterface*>(&device)));
  EXPECT_FALSE(device.isInterfaceSupported(KVR_InterfaceType_ZelSettings));
  EXPECT_FALSE(device.isInterfaceSupported(KVR_InterfaceType_Internet));
  KVR_Object::setErrorD(KVR_Error_Timeout, "", false, __FILE__, __LINE__);
  EXPECT_EQ(device.getInterface(KVR_InterfaceType_ZelSettings), nullptr);
  EXPECT_EQ(device.getInterface(KVR_InterfaceType_Internet), nullptr);
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_Timeout);
  EXPECT_EQ(device.getInterface(KVR_InterfaceType_Dali), nullptr);
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_NotSupported);
}

TEST_F(Kelto7BNetTest, FirmwareDecidesTheBackEndCheckAndTheInputModes) {
  Rig rig = makeRig(72);
  KVR_Kelto7BNet& device = *rig.device;
  C::Record record = rig.sim->record();
  struct Case {
    uint16_t firmware;  // decimal digits, as the record carries them
    bool backEndCheck;
    bool input;
  };
  const Case cases[] = {{121, false, false}, {122, false, true}, {129, false, true}, {130, true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.firmware);
    C::writeU16(record.data() + C::RecordField::Firmware, c.firmware);
    ASSERT_TRUE(device.updateFromDeviceRecord(record));
    EXPECT_EQ(device.isBackEndVersionCheckSupported(), c.backEndCheck);
    std::unique_ptr<KVR_DmxUniverse> universe(device.pCreateDmxUniverse(2));
    ASSERT_TRUE(universe);
    EXPECT_EQ(universe->getClassName(), "KVR_Kelto7BNet::KVR_Kelto7DmxUniverse");
    EXPECT_EQ(universe->isIoModeSupported(KVR_DmxUniverse::IoMode_Input), c.input);
    EXPECT_EQ(universe->isIoModeSupported(KVR_DmxUniverse::IoMode_EventInput), c.input);
    EXPECT_TRUE(universe->isIoModeSupported(KVR_DmxUniverse::IoMode_Output));
    EXPECT_FALSE(universe->isIoModeSupported(KVR_DmxUniverse::IoMode_Rdm));
  }
  EXPECT_EQ(device.pCreateDmxUniverse(3), nullptr);
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_UsageError);
}

TEST_F(Kelto7BNetTest, AliveAndModeGoAsWholeFramesWithoutWaitingForAnAnswer) {
  Rig rig = makeRig(73);
  KVR_Kelto7BNet& device = *rig.device;
  ASSERT_TRUE(device.open(true)) << KVR_Object::getLastError();
  // The periodic job would add alive frames of its own.
  device.enabledSendAlive(false);
  // The full open ends with mode 2, which the device does not echo.
  ASSERT_TRUE(rig.sim->log().waitFor(SimZelNetLog::tcpOpcodeIs(Dir::ToDevice, C::OpSetMode), 1));
  std::vector<std::vector<uint8_t>> modes = toDevice(*rig.sim, C::OpSetMode);
  ASSERT_EQ(modes.size(), 1u);
  EXPECT_EQ(modes[0].size(), 1460u);
  EXPECT_EQ(C::readU16(modes[0].data() + 10), 2u);
  EXPECT_EQ(rig.sim->log().count(SimZelNetLog::tcpOpcodeIs(Dir::FromDevice, C::OpSetMode)), 0u);
  EXPECT_EQ(device.getDmxIoMode(), 2);

  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE(round);
    // The alive only tries the device lock (29 while the poll thread still
    // holds it for the last reply): asked again until it gets it.
    bool sent = device.sendAlive();
    for (int tries = 0; !sent && KVR_Object::getLastError() == KVR_Error_TryAgain && tries < 5000; ++tries) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      sent = device.sendAlive();
    }
    ASSERT_TRUE(sent) << KVR_Object::getLastError();
    ASSERT_TRUE(rig.sim->log().waitFor(SimZelNetLog::tcpOpcodeIs(Dir::FromDevice, C::OpDiscoveryReply),
                                       static_cast<size_t>(round)));
  }
  std::vector<std::vector<uint8_t>> alives = toDevice(*rig.sim, C::OpProbe);
  ASSERT_EQ(alives.size(), 2u);
  EXPECT_EQ(alives[0].size(), 1460u);
  for (const SimZelNetLog::Entry& entry : rig.sim->log().entries()) {
    if (entry.tcp() && entry.direction == Dir::FromDevice && entry.opcode() == C::OpDiscoveryReply) {
      EXPECT_EQ(entry.bytes.size(), 51u);
    }
  }
  // The poll thread took both replies: the session is still in step.
  ASSERT_TRUE(device.setDmxIoMode(3));
  ASSERT_TRUE(rig.sim->log().waitFor(SimZelNetLog::tcpOpcodeIs(Dir::ToDevice, C::OpSetMode), 2));
  EXPECT_EQ(C::readU16(toDevice(*rig.sim, C::OpSetMode).back().data() + 10), 3u);
  EXPECT_TRUE(device.isOpen());
}

TEST_F(Kelto7BNetTest, EveryUniverseEnciphersFromTheSharedVectorAlsoFromTwoThreads) {
  Rig rig = makeRig(74);
  KVR_Kelto7BNet& device = *rig.device;
  ASSERT_TRUE(device.open(true)) << KVR_Object::getLastError();
  KVR_DmxUniverse* first = device.getDmxUniverse(0);
  KVR_DmxUniverse* last = device.getDmxUniverse(2);
  ASSERT_TRUE(first && last);
  ASSERT_TRUE(first->setIoMode(KVR_DmxUniverse::IoMode_Output)) << KVR_Object::getLastError();
  ASSERT_TRUE(last->setIoMode(KVR_DmxUniverse::IoMode_Output)) << KVR_Object::getLastError();
  constexpr int Frames = 40;
  auto send = [](KVR_DmxUniverse* universe, uint8_t base) {
    for (int i = 0; i < Frames; ++i) {
      EXPECT_TRUE(universe->sendDmx(slots(static_cast<uint8_t>(base + i)))) << KVR_Object::getLastError();
    }
  };
  std::thread one(send, first, 0);
  std::thread two(send, last, 100);
  one.join();
  two.join();
  ASSERT_TRUE(rig.model->dmx().waitForFrames(0, Frames));
  ASSERT_TRUE(rig.model->dmx().waitForFrames(2, Frames));
  const std::vector<std::vector<uint8_t>> zero = rig.model->dmx().frames(0);
  const std::vector<std::vector<uint8_t>> two2 = rig.model->dmx().frames(2);
  // Datagrams on loopback keep their order.
  for (int i = 0; i < Frames; ++i) {
    EXPECT_TRUE(carries(zero[static_cast<size_t>(i)], static_cast<uint8_t>(i))) << i;
    EXPECT_TRUE(carries(two2[static_cast<size_t>(i)], static_cast<uint8_t>(100 + i))) << i;
  }
  unsigned long long frames = 0, dropped = 0;
  float ratio = 1;
  ASSERT_TRUE(first->getFramesStatistics(frames, dropped, ratio));
  EXPECT_EQ(frames, static_cast<unsigned long long>(Frames));
  EXPECT_EQ(dropped, 0u);
  EXPECT_TRUE(first->resetFramesStatistics());
  EXPECT_EQ(first->getFramesCount(), 0u);
}

TEST_F(Kelto7BNetTest, OnlyAFullOpenNeedsTheKey) {
  Rig rig = makeRig(75, 124, false);
  KVR_Kelto7BNet& device = *rig.device;
  ASSERT_TRUE(device.open(false)) << KVR_Object::getLastError();
  device.close(KVR_DeviceState_Closed, KVR_Error_NoError);
  EXPECT_FALSE(device.open(true));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_NotSupported);
  EXPECT_FALSE(device.isOpen());
}

TEST_F(Kelto7BNetTest, ASettingsBlockGivesIdentityAndUnscaledStorage) {
  Rig rig = makeRig(76);
  KVR_Kelto7BNet& device = *rig.device;
  EXPECT_EQ(device.getMemorySize(), 64u * 1024);
  std::vector<unsigned char> block(KVR_Kelto7B::BlockSize, 0);
  C::writeU32(block.data(), 110000);
  std::copy_n("Kelto", 5, block.begin() + 12);
  C::writeU32(block.data() + 36, 65536);
  ASSERT_TRUE(device.applyConfigurationBlock(block)) << KVR_Object::getLastError();
  EXPECT_EQ(device.getMemorySize(), 65536u);
  EXPECT_EQ(device.getName().toUtf8String(), "Kelto");
  EXPECT_TRUE(device.areSettingsSynchronized(false));
}

TEST_F(Kelto7BNetTest, ASampledShowArrivesAsTheFilesTheWriterMakes) {
  Rig rig = makeRig(77);
  KVR_Kelto7BNet& device = *rig.device;
  ASSERT_TRUE(device.open(true)) << KVR_Object::getLastError();
  SampledTestShow test;
  test.addScene(1, 10);
  test.addScene(2, 20);
  RecordingWriter recorder;
  ASSERT_TRUE(test.show.writeShow(recorder, static_cast<KVR_SsaSpecification*>(&device)));
  ASSERT_FALSE(recorder.files.empty());
  ASSERT_TRUE(device.writeSsaShow(test.show, "Show1", false)) << KVR_Object::getLastError();
  for (const auto& [name, bytes] : recorder.files) {
    SCOPED_TRACE(name);
    const std::string stored = "Show1\\" + name;
    // A file's closing frame has no answer: it may still be on its way.
    ASSERT_TRUE(waitForFile(*rig.model, stored));
    EXPECT_EQ(rig.model->files().file(stored), bytes);
  }
  for (auto& [number, scene] : test.scenes) scene->deleteAndCleanContents();
}

}  // namespace

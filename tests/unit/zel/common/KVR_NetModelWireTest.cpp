// What the network models put on the wire and take from it, against the
// device simulator's personalities of each model and firmware line: those
// that answer their alive requests later (the Brane3A, Kelto10A and
// Brane5A), and the older ones that send whole frames (the Tov1, Kelto7B,
// Brane1A and Brane1B).
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "kavrone/facets/KVR_ModelKeyData.h"
#include "kavrone/net/KVR_TcpSocket.h"
#include "kavrone/runtime/values/KVR_SettingUids.h"
#include "kavrone/zel/models/brane1/KVR_Brane1ANet.h"
#include "kavrone/zel/models/brane1/KVR_Brane1BNet.h"
#include "kavrone/zel/models/brane3/KVR_Brane3ANet.h"
#include "kavrone/zel/models/brane5/KVR_Brane5ANet.h"
#include "kavrone/zel/models/kelto10/KVR_Kelto10ANet.h"
#include "kavrone/zel/models/kelto7/KVR_Kelto7BNet.h"
#include "kavrone/zel/models/tov1/KVR_Tov1.h"
#include "sim/models/brane1/SimZelNetBrane1.h"
#include "sim/models/brane3/SimZelNetBrane3A.h"
#include "sim/models/brane5/SimZelNetBrane5A.h"
#include "sim/models/kelto10/SimZelNetKelto10A.h"
#include "sim/models/kelto7/SimZelNetKelto7B.h"
#include "sim/models/tov1/SimZelNetTov1.h"
#include "support/FreeTcpPort.h"
#include "unit/zel/net/ZelNetDeviceFixture.h"

namespace {

using C = KVR_ZelNetConstant;
using Dir = SimZelNetLog::Direction;
using Bytes = std::vector<uint8_t>;

enum class Kind { Brane3A, Kelto10A, Brane5A };

// One model on one simulated device: the simulator (with its personality)
// and the model made from a manual reference to it, listed on the bus.
struct Station {
  Kind kind = Kind::Brane3A;
  SimZelNetDevice* device = nullptr;
  KVR_ZelNetDevice* model = nullptr;
  std::unique_ptr<SimZelNetDevice> brane3Device;
  std::unique_ptr<SimZelNetBrane3A> brane3;
  std::unique_ptr<SimZelNetWifiModel> wifi;
};

class NetModelWireTest : public ZelNetDeviceFixture {
 protected:
  NetModelWireTest() { bus->forwardReplies = true; }
  ~NetModelWireTest() override {
    bus->clearDevices();
    bus.reset();
    for (const char* holder : {KVR_Brane3ANet::KeyHolder, KVR_Kelto10ANet::KeyHolder, KVR_Brane5ANet::KeyHolder}) {
      KVR_ModelKeyData::getInstance().unregisterItem(holder, KVR_ModelKeyData::EccDeviceKey);
      KVR_ModelKeyData::getInstance().unregisterItem(holder, KVR_ModelKeyData::AesIv);
    }
    KVR_ModelKeyData::getInstance().unregisterItem(KVR_Kelto7BNet::KeyHolder, KVR_ModelKeyData::AesKey);
    KVR_ModelKeyData::getInstance().unregisterItem(KVR_Kelto7BNet::KeyHolder, KVR_ModelKeyData::AesIv);
  }

  void station(Station& s, Kind kind, uint8_t host, uint16_t firmware) {
    s.kind = kind;
    KVR_ZelNetManualDeviceReference reference;
    if (kind == Kind::Brane3A) {
      s.brane3Device = std::make_unique<SimZelNetDevice>(host, 0, SimZelNetBrane3A::identity(firmware, "pw"));
      s.brane3 = std::make_unique<SimZelNetBrane3A>(*s.brane3Device, firmware, "pw");
      s.brane3Device->setSettingsBlock(SimZelNetBrane3A::block(1, 0));
      const Bytes& key = s.brane3->dmx().fixedPublicKeyCompressed();
      const std::array<uint8_t, 16>& iv = s.brane3->dmx().initVector();
      KVR_ModelKeyData& keys = KVR_ModelKeyData::getInstance();
      EXPECT_TRUE(keys.registerItem(KVR_Brane3ANet::KeyHolder, KVR_ModelKeyData::EccDeviceKey, key));
      EXPECT_TRUE(keys.registerItem(KVR_Brane3ANet::KeyHolder, KVR_ModelKeyData::AesIv, Bytes(iv.begin(), iv.end())));
      s.device = s.brane3Device.get();
    } else {
      if (kind == Kind::Kelto10A) {
        s.wifi = std::make_unique<SimZelNetKelto10A>(host, firmware);
        EXPECT_TRUE(s.wifi->registerTestKeys(KVR_Kelto10ANet::KeyHolder));
      } else {
        s.wifi = std::make_unique<SimZelNetBrane5A>(host, firmware);
        EXPECT_TRUE(s.wifi->registerTestKeys(KVR_Brane5ANet::KeyHolder));
      }
      s.device = &s.wifi->device;
    }
    m_settings.devicePort = s.device->port();
    reference.address = KVR_HostAddress(s.device->address());
    reference.port = s.device->sessionPort();
    reference.name = "admin";
    const C::Record record = s.device->record();
    switch (kind) {
      case Kind::Brane3A:
        s.model = new KVR_Brane3ANet(reference, bus.get(), record);
        break;
      case Kind::Kelto10A:
        s.model = new KVR_Kelto10ANet(reference, bus.get(), record);
        break;
      case Kind::Brane5A:
        s.model = new KVR_Brane5ANet(reference, bus.get(), record);
        break;
    }
    s.model->setCredential(kind == Kind::Brane3A ? "pw" : s.wifi->options.password);
    EXPECT_TRUE(bus->listDevice(s.model));
  }

  // Reads the settings from the device again over the session: the record
  // and the block. The Wi-Fi models read again once a LAN item changed.
  static bool readSettingsAgain(Station& s) {
    const auto again = [](auto* model) {
      model->setSettingValue(SUID_LanUsageEnabled, KVR_Variant(true));
      return model->loadSettingsCache(false);
    };
    switch (s.kind) {
      case Kind::Kelto10A:
        return again(dynamic_cast<KVR_Kelto10ANet*>(s.model));
      case Kind::Brane5A:
        return again(dynamic_cast<KVR_Brane5ANet*>(s.model));
      default:
        return s.model->reloadSettings();
    }
  }
  static size_t settingsReads(Station& s) { return frames(*s.device, Dir::ToDevice, C::OpSettingsRead).size(); }

  // The session frames of an opcode one way, as they went.
  static std::vector<Bytes> frames(SimZelNetDevice& device, Dir direction, int opcode) {
    std::vector<Bytes> found;
    for (const SimZelNetLog::Entry& entry : device.log().entries()) {
      if (entry.tcp() && entry.direction == direction && entry.opcode() == opcode) found.push_back(entry.bytes);
    }
    return found;
  }
  // The alive requests (opcode 0 but for the 14-byte probe) and the replies
  // the device gave them, in order: the device answers its frames in turn.
  static void aliveExchanges(SimZelNetDevice& device, std::vector<Bytes>& requests, std::vector<Bytes>& replies) {
    requests.clear();
    replies.clear();
    std::vector<bool> asked;  // per awaited opcode-201 reply: for an alive request
    for (const SimZelNetLog::Entry& entry : device.log().entries()) {
      if (!entry.tcp()) continue;
      if (entry.direction == Dir::ToDevice && entry.opcode() == C::OpProbe) {
        const bool alive = entry.bytes.size() != C::ProbeSize;
        if (alive) requests.push_back(entry.bytes);
        asked.push_back(alive);
      } else if (entry.direction == Dir::FromDevice && entry.opcode() == C::OpDiscoveryReply && !asked.empty()) {
        if (asked.front()) replies.push_back(entry.bytes);
        asked.erase(asked.begin());
      }
    }
  }
  // Stops the alive requests and waits (10 s at most) until the device has
  // answered each and the host has read every reply off the session, so
  // that a query's reply is the first frame it meets. A reply still on its
  // way when a query goes out would be read as the query's reply: the host
  // drops only those that wait whole on the socket when an exchange starts.
  static bool settleAlive(KVR_ZelNetDevice& model, SimZelNetDevice& device) {
    model.enabledSendAlive(false);
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::vector<Bytes> requests;
    std::vector<Bytes> replies;
    uint8_t byte = 0;
    do {
      aliveExchanges(device, requests, replies);
      if (replies.size() == requests.size()) {
        // The device logs a frame before it sends it, under the session
        // lock: taking that lock waits for the send.
        device.waitForSession(true, 0);
        KVR_TcpSocket* socket = model.getTcpSocketIfIdle();
        if (socket && socket->peekWaiting(&byte, 1) == 0) return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    } while (std::chrono::steady_clock::now() < limit);
    return false;
  }
  static std::string wordOf(const Bytes& frame) {
    return frame.size() >= 8 ? std::string(frame.begin(), frame.begin() + 8) : std::string();
  }
};

// The wire facts of each model and firmware line: the family word, the
// frame size (of the close notice), the 42-byte alive request and the
// device's later reply of its own size, the mode request (2 at the open)
// that the device echoes and the size of a DMX information reply. A
// settings read on the same session after the alive exchanges gets the
// device's bytes.
TEST_F(NetModelWireTest, EachModelSpeaksItsWireFacts) {
  struct Row {
    const char* what;
    Kind kind;
    uint16_t firmware;  // the record's decimal digits
    const char* word;
    size_t frameSize;
    size_t aliveReply;
    // Whether the settings block is read over the session (older Brane3A
    // firmware takes its settings from the record).
    bool blockRead;
    // The reply to a DMX information query (the model's alive request
    // size).
    size_t dmxInfoReply;
  };
  const Row rows[] = {
      {"Brane3A 1.99", Kind::Brane3A, 199, "Brane_3A", 600, 51, false, 42},
      {"Brane3A 2.10", Kind::Brane3A, 210, "Brane_3A", 600, 56, true, 42},
      {"Brane3A 2.20", Kind::Brane3A, 220, "Brane_3A", 600, 58, true, 44},
      {"Kelto10A 0x09", Kind::Kelto10A, 9, "KELTO10A", 600, 58, true, 42},
      {"Kelto10A 0x22", Kind::Kelto10A, 22, "KELTO10A", 600, 58, true, 44},
      {"Brane5A 0x21", Kind::Brane5A, 21, "Brane_5A", 600, 58, true, 44},
  };
  uint8_t host = 171;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // Shortened waits, for the stretch of alive requests (the last row's
    // queries turned real-time waits on).
    clock.shortenWaits();
    Station s;
    station(s, row.kind, host++, row.firmware);
    SimZelNetDevice& device = *s.device;
    ASSERT_TRUE(s.model->open(true)) << KVR_Object::getLastError();
    // The mode of a running DMX session, set by the open and echoed.
    const std::vector<Bytes> modes = frames(device, Dir::ToDevice, C::OpSetMode);
    ASSERT_EQ(modes.size(), 1u);
    EXPECT_EQ(modes[0].size(), 12u);
    EXPECT_EQ(C::readU16(modes[0].data() + 10), 2);
    EXPECT_EQ(wordOf(modes[0]), row.word);
    EXPECT_EQ(frames(device, Dir::FromDevice, C::OpSetMode), modes);

    // Alive requests every second of the library clock, each answered.
    s.model->setSendAlivePeriod(1000);
    std::vector<Bytes> requests;
    std::vector<Bytes> replies;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    do {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      aliveExchanges(device, requests, replies);
    } while (replies.size() < 3 && std::chrono::steady_clock::now() < limit);
    ASSERT_GE(replies.size(), 3u);
    for (const Bytes& request : requests) {
      EXPECT_EQ(request.size(), 42u);
      EXPECT_EQ(wordOf(request), row.word);
    }
    for (const Bytes& reply : replies) {
      EXPECT_EQ(reply.size(), row.aliveReply);
      EXPECT_EQ(wordOf(reply), row.word);
    }
    EXPECT_TRUE(s.model->isOpen());
    // The alive job stops and its last replies are read, so that the queries
    // below neither meet an exchange under way (29) nor a reply still on its
    // way.
    ASSERT_TRUE(settleAlive(*s.model, device));
    // The queries below must end with an answer: their waits last as long
    // in real time, so that a loaded machine does not run their budgets out.
    clock.waitInRealTime();
    // The session is still in step: the settings come back as the device
    // holds them.
    const size_t reads = settingsReads(s);
    EXPECT_TRUE(readSettingsAgain(s)) << KVR_Object::getLastError();
    EXPECT_EQ(settingsReads(s) > reads, row.blockRead);
    EXPECT_TRUE(s.model->isOpen());
    EXPECT_EQ(s.model->getSerialNumber(), C::readU32(device.settingsBlock().data()));
    // A DMX information query reads the whole reply of the device's size.
    device.setDmxCounters(0, 5, 99);
    std::array<uint8_t, 22> info{};
    // The query only tries the device lock, which another library thread may
    // hold for a moment (29, nothing sent): as a host does, it is asked again.
    bool answered = false;
    for (int attempt = 0; attempt < 1000 && !answered; ++attempt) {
      answered = s.model->getDmxInfo(0, info);
      if (answered || KVR_Object::getLastError() != KVR_Error_TryAgain) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(answered) << KVR_Object::getLastError();
    EXPECT_EQ(C::readU32(info.data() + 8), 5u);
    EXPECT_EQ(C::readU64(info.data() + 12), 99u);
    const std::vector<Bytes> infoReplies = frames(device, Dir::FromDevice, C::OpDmxInfo);
    ASSERT_EQ(infoReplies.size(), 1u);
    EXPECT_EQ(infoReplies[0].size(), row.dmxInfoReply);
    EXPECT_TRUE(s.model->isOpen());

    // Not state 0, which would first leave the device in its show mode.
    s.model->close(KVR_DeviceState_Error, KVR_Error_NoError);
    ASSERT_TRUE(device.log().waitFor(SimZelNetLog::tcpOpcodeIs(Dir::ToDevice, C::OpCloseNotice), 1));
    const std::vector<Bytes> notices = frames(device, Dir::ToDevice, C::OpCloseNotice);
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].size(), row.frameSize);
    EXPECT_EQ(wordOf(notices[0]), row.word);
  }
}

// The older models send every request as a whole frame of their size: the
// alive request (the Tov1's unanswered, the others' answered later with 51
// bytes, which the poll thread drops) and the mode request of the open (2;
// echoed as 12 bytes by the Tov1 only). The family word is on every frame.
TEST_F(NetModelWireTest, EachOlderModelSpeaksItsWireFacts) {
  enum class Old { Tov1, Kelto7B, Brane1A, Brane1B };
  struct Row {
    const char* what;
    Old kind;
    const char* word;
    size_t frameSize;
    size_t aliveReply;  // 0: none
    size_t modeRequest;
    bool modeEchoed;
  };
  const Row rows[] = {
      {"Tov1", Old::Tov1, "Corvade_", 1022, 0, 12, true},
      {"Kelto7B", Old::Kelto7B, "Kelto_7B", 1460, 51, 1460, false},
      {"Brane1A", Old::Brane1A, "Brane_U1", 1460, 51, 1460, false},
      {"Brane1B", Old::Brane1B, "Brane_U1", 1460, 51, 1460, false},
  };
  // The Tov1 reaches the host only through a server on the first port of
  // the list: one that is free and that the system will not hand out.
  const unsigned short serverPort = freeTcpPort();
  ASSERT_NE(serverPort, 0);
  m_settings.serverPorts = {serverPort, 0};
  uint8_t host = 191;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    clock.shortenWaits();
    std::unique_ptr<SimZelNetTov1> tov1;
    std::unique_ptr<SimZelNetDevice> sim;
    std::unique_ptr<SimZelNetKelto7B> kelto7B;
    std::unique_ptr<SimZelNetBrane1> brane1;
    KVR_ZelNetDevice* model = nullptr;
    const KVR_HostAddress mask(255, 0, 0, 0);
    if (row.kind == Old::Tov1) {
      tov1 = std::make_unique<SimZelNetTov1>(host++, 3608123, 134, 124, "pw");
      SimZelNetDevice& device = tov1->device();
      m_settings.devicePort = device.port();
      model = new KVR_Tov1(KVR_HostAddress(device.address()), mask, bus.get(), device.record());
    } else if (row.kind == Old::Kelto7B) {
      sim = std::make_unique<SimZelNetDevice>(host++, 0, SimZelNetKelto7B::identity());
      kelto7B = std::make_unique<SimZelNetKelto7B>(*sim);
      KVR_ModelKeyData& keys = KVR_ModelKeyData::getInstance();
      EXPECT_TRUE(keys.registerItem(KVR_Kelto7BNet::KeyHolder, KVR_ModelKeyData::AesKey, kelto7B->key()));
      EXPECT_TRUE(keys.registerItem(KVR_Kelto7BNet::KeyHolder, KVR_ModelKeyData::AesIv, kelto7B->initVector()));
      m_settings.devicePort = sim->port();
      model = new KVR_Kelto7BNet(KVR_HostAddress(sim->address()), mask, bus.get(), sim->record());
    } else {
      // The serial number tells the Brane1A (up to 20000) from the Brane1B.
      const bool a = row.kind == Old::Brane1A;
      sim = std::make_unique<SimZelNetDevice>(host++, 0, SimZelNetBrane1::identity(a ? 5000 : 30000));
      brane1 = std::make_unique<SimZelNetBrane1>(*sim);
      m_settings.devicePort = sim->port();
      if (a) {
        model = new KVR_Brane1ANet(KVR_HostAddress(sim->address()), mask, bus.get(), sim->record());
      } else {
        model = new KVR_Brane1BNet(KVR_HostAddress(sim->address()), mask, bus.get(), sim->record());
      }
    }
    SimZelNetDevice& device = tov1 ? tov1->device() : *sim;
    ASSERT_TRUE(bus->listDevice(model));
    ASSERT_TRUE(model->open(true)) << KVR_Object::getLastError();

    // Frames without an answer are logged as the device reads them.
    ASSERT_TRUE(device.log().waitFor(SimZelNetLog::tcpOpcodeIs(Dir::ToDevice, C::OpSetMode), 1));
    const std::vector<Bytes> modes = frames(device, Dir::ToDevice, C::OpSetMode);
    ASSERT_EQ(modes.size(), 1u);
    EXPECT_EQ(modes[0].size(), row.modeRequest);
    EXPECT_EQ(C::readU16(modes[0].data() + 10), 2);
    EXPECT_EQ(wordOf(modes[0]), row.word);
    const std::vector<Bytes> echoes = frames(device, Dir::FromDevice, C::OpSetMode);
    EXPECT_EQ(echoes.size(), row.modeEchoed ? 1u : 0u);
    if (row.modeEchoed && !echoes.empty()) {
      EXPECT_EQ(echoes[0], modes[0]);
    }

    // Alive requests every second of the library clock.
    model->setSendAlivePeriod(1000);
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::vector<Bytes> requests;
    std::vector<Bytes> replies;
    do {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      if (row.aliveReply != 0) {
        aliveExchanges(device, requests, replies);
      } else {
        requests.clear();
        for (const Bytes& frame : frames(device, Dir::ToDevice, C::OpProbe)) {
          if (frame.size() != C::ProbeSize) requests.push_back(frame);
        }
        replies = frames(device, Dir::FromDevice, C::OpDiscoveryReply);
      }
    } while ((requests.size() < 3 || (row.aliveReply != 0 && replies.size() < 3)) &&
             std::chrono::steady_clock::now() < limit);
    ASSERT_GE(requests.size(), 3u);
    for (const Bytes& request : requests) {
      EXPECT_EQ(request.size(), row.frameSize);
      EXPECT_EQ(wordOf(request), row.word);
    }
    if (row.aliveReply == 0) {
      EXPECT_TRUE(replies.empty());
      EXPECT_GE(tov1->aliveFrames(), 3);
    } else {
      ASSERT_GE(replies.size(), 3u);
      for (const Bytes& reply : replies) {
        EXPECT_EQ(reply.size(), row.aliveReply);
        EXPECT_EQ(wordOf(reply), row.word);
      }
    }
    // The replies dropped whole: the session is still in step. The alive
    // job stops first, so that none of its frames falls between the
    // queries below (the Tov1's would also restart its exchange spacing).
    if (row.aliveReply != 0) {
      ASSERT_TRUE(settleAlive(*model, device));
    } else {
      model->enabledSendAlive(false);
    }
    clock.waitInRealTime();
    EXPECT_TRUE(model->isOpen());
    EXPECT_EQ(model->getDeviceState(), KVR_DeviceState_Open);
    if (row.kind == Old::Tov1) {
      // The clock read asks for the block again, once the spacing passed.
      const int reads = tov1->blockReads();
      clock.sleepMilliSeconds(KVR_Tov1::ExchangeSpacingMs);
      KVR_RtcInterface::RtcData date;
      EXPECT_TRUE(dynamic_cast<KVR_Tov1*>(model)->getRtc(date)) << KVR_Object::getLastError();
      EXPECT_EQ(tov1->blockReads(), reads + 1);
    } else {
      // A DMX information query reads the reply of its own request (44
      // bytes for these models).
      sim->setDmxCounters(1, 7, 1234);
      std::array<uint8_t, 22> info{};
      EXPECT_TRUE(model->getDmxInfo(1, info)) << KVR_Object::getLastError();
      EXPECT_EQ(C::readU32(info.data() + 8), 7u);
      EXPECT_EQ(C::readU64(info.data() + 12), 1234u);
      const std::vector<Bytes> infoReplies = frames(device, Dir::FromDevice, C::OpDmxInfo);
      ASSERT_EQ(infoReplies.size(), 1u);
      EXPECT_EQ(infoReplies[0].size(), 44u);
    }

    model->close(KVR_DeviceState_Error, KVR_Error_NoError);
    ASSERT_TRUE(device.log().waitFor(SimZelNetLog::tcpOpcodeIs(Dir::ToDevice, C::OpCloseNotice), 1));
    const std::vector<Bytes> notices = frames(device, Dir::ToDevice, C::OpCloseNotice);
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].size(), row.frameSize);
    EXPECT_EQ(wordOf(notices[0]), row.word);
    bus->clearDevices();
  }
}

// A device that answers no alive request stays open: the request waits for
// no reply, and the session still carries requests.
TEST_F(NetModelWireTest, ADeviceThatAnswersNoAliveStaysOpen) {
  struct Row {
    const char* what;
    Kind kind;
    uint16_t firmware;
  };
  uint8_t host = 181;
  for (const Row& row :
       {Row{"Brane3A", Kind::Brane3A, 220}, Row{"Kelto10A", Kind::Kelto10A, 22}, Row{"Brane5A", Kind::Brane5A, 21}}) {
    SCOPED_TRACE(row.what);
    Station s;
    station(s, row.kind, host++, row.firmware);
    ASSERT_TRUE(s.model->open(true)) << KVR_Object::getLastError();
    s.device->answersAlive = false;
    s.model->setSendAlivePeriod(1000);
    ASSERT_TRUE(s.device->log().waitFor(SimZelNetLog::tcpOpcodeIs(Dir::ToDevice, C::OpProbe), 4));
    EXPECT_TRUE(s.model->isOpen());
    EXPECT_EQ(s.model->getDeviceState(), KVR_DeviceState_Open);
    EXPECT_TRUE(readSettingsAgain(s)) << KVR_Object::getLastError();
    s.model->close(KVR_DeviceState_Closed, KVR_Error_NoError);
  }
}

}  // namespace

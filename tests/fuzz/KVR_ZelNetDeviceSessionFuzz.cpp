// libFuzzer target: a hostile device's replies on an open network device's
// TCP session, read by the library's own code through the public API a host
// uses. A network device model made here (one with a file store and an AT
// channel, or one with its show in flash) is listed on a ZelNet bus of its
// own context, given a manual reference to a loopback listener and opened
// in full (login, DMX session start); then a short script of requests runs:
// settings reads and writes, DMX information, the mode, an alive exchange;
// on the file model file reads, writes, erasure and formatting, the show
// erasure, an AT command; on the flash model reads of a part and of the
// whole show, a write, the stand-alone mode and back; on both the storage's
// sectors (status, initialise, control, reads and writes). The request byte
// modulo 16 chooses: 0 to 5 the common ones in that order, 6 to 11 the
// model's, 12 to 15 the sectors'. A peer thread plays the device: it reads
// each request whole (its size known by its opcode) and answers it with the
// next chunk of the input. A connection the library opens again (after the
// peer closed one) is served the same way, so reopening is fuzzed too.
//
// The library clock is this target's: its waits and sleeps last a small
// fraction of their length in real time, so a request left unanswered ends
// within tens of milliseconds. A wait the library counts in attempts rather
// than time (the show's erasure) is ended as a host would end it, by closing
// the device once the script outlived its budget; an input stays well under
// a second.
//
// Input:
//   byte 0: the model (bit 0: 0 file store and AT, 1 flash);
//   byte 1: the number of requests of the script (at most 8 are run);
//   then two bytes for each: the request, and its parameter;
//   then the replies, in the order the library asks: a control byte (bit 0:
//   the request's stamp is copied into bytes 10 to 17, so that the deeper
//   checks are reached; bit 1: the reply is cut to the length of the next
//   byte), then the reply's bytes (as many as the reply has, or fewer at the
//   end of the input, after which the peer closes every connection); with
//   bit 2 of the control byte, a frame the device sends unasked follows the
//   reply: a byte chooses its kind (an AT line, an RDM frame, an alive
//   reply), then its bytes. The poll thread, or the next exchange, meets it.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "FuzzLoopback.h"
#include "FuzzSupport.h"
#include "core/KVR_BusContext.h"
#include "core/KVR_BusFactory.h"
#include "kavrone/facets/KVR_ModelKeyData.h"
#include "kavrone/net/KVR_NetworksManager.h"
#include "kavrone/runtime/KVR_Mutex.h"
#include "kavrone/runtime/KVR_ThreadPool.h"
#include "kavrone/runtime/KVR_WaitCondition.h"
#include "kavrone/shows/KVR_CsaSpecificationTemplate.h"
#include "kavrone/shows/KVR_SsaSpecificationTemplate.h"
#include "kavrone/zel/models/brane3/KVR_Brane3Facts.h"
#include "kavrone/zel/models/kelto10/KVR_Kelto10Facts.h"
#include "kavrone/zel/net/KVR_ZelNetAt.h"
#include "kavrone/zel/net/KVR_ZelNetBus.h"
#include "kavrone/zel/net/KVR_ZelNetCsaDevice.h"
#include "kavrone/zel/net/KVR_ZelNetDevice.h"
#include "kavrone/zel/net/KVR_ZelNetIoDiskInterface.h"
#include "kavrone/zel/net/KVR_ZelNetSSaDevice.h"
#include "runtime/KVR_Clock.h"
#include "support/FakeNetworks.h"
#include "zel/net/KVR_ZelNetSettings.h"

class KVR_Brane3A;
class KVR_Kelto10A;

namespace {

// The family row of both models and the size of their fixed frames.
constexpr int kRow = 3;
constexpr uint32_t kFrameSize = 600;
constexpr uint32_t kAliveReplySize = 42;
constexpr size_t kMaxRequests = 8;
// The connections the peer serves for one input (the first open and the
// reopenings after a closed connection); later ones are closed at once.
constexpr int kMaxConnections = 3;
// The real time after which the host closes the device while the script
// still runs.
constexpr int kScriptBudgetMs = 300;

// The library clock of this target: time moves by the sleeps and by the
// waits that run out; a wait lasts a hundredth of its length in real time,
// between 1 and 40 ms, and a sleep passes at once.
class FuzzClock : public KVR_Clock {
 public:
  uint64_t getElapsedMicroSeconds() const override { return m_us.load(); }
  void sleepMilliSeconds(uint64_t ms) const override { m_us += ms * 1000; }
  bool waitCondition(KVR_WaitCondition& condition, KVR_Mutex& mutex, uint64_t ms) const override {
    if (ms == KVR_WaitCondition::Infinite) return condition.wait(&mutex, ms);
    if (condition.wait(&mutex, shortened(ms))) return true;
    m_us += ms * 1000;
    return false;
  }
  uint64_t realMilliSeconds(uint64_t ms) const override {
    m_us += ms * 1000;
    return shortened(ms);
  }

 private:
  static uint64_t shortened(uint64_t ms) { return std::clamp<uint64_t>(ms / 100, 1, 40); }
  mutable std::atomic<uint64_t> m_us{0};
};

// The library around the bus: its own pool, and networks in which
// 127.0.0.1 is one of the host's addresses.
class FuzzContext : public KVR_BusContext {
 public:
  FuzzContext() : m_pool(2) {
    m_adapters.set({FakeNetworks::ethernet("lo-fuzz", 0x7F000001, 0xFF000000)});
    m_networks.getUsedNetworks(true);
  }
  KVR_ThreadPool* threadPool() override { return &m_pool; }
  KVR_NetworksManager& networksManager() override { return m_networks; }
  void registerDevice(KVR_Device*) override {}
  void unregisterDevice(KVR_Device*) override {}
  bool hostWantsHotPlug() override { return false; }

 private:
  FakeNetworks m_adapters;
  KVR_NetworksManager m_networks;
  KVR_ThreadPool m_pool;
};

class FuzzBus : public KVR_ZelNetBus {
 public:
  FuzzBus() : KVR_Object("FuzzBus") {}
  ~FuzzBus() override { shutdown(); }
};

// What both models answer alike. The alive job's own exchanges are left
// out (they would run whenever the pool gets to them); the script runs the
// exchange itself.
#define KVR_FUZZ_NET_MODEL_CONSTANTS()                                            \
  int getFamilyIndex() const override {                                           \
    return kRow;                                                                  \
  }                                                                               \
  uint32_t getFrameSize() const override {                                        \
    return kFrameSize;                                                            \
  }                                                                               \
  uint32_t getAliveReplySize() const override {                                   \
    return kAliveReplySize;                                                       \
  }                                                                               \
  KVR_DeviceTypeId getDeviceTypeId() const override {                             \
    return typeIdOfFamily(kRow);                                                  \
  }                                                                               \
  KVR_BusType getOwnerBusType() const override {                                  \
    return KVR_BusType_ZelNet;                                                    \
  }                                                                               \
  bool isBackEndVersionCheckSupported() override {                                \
    return false;                                                                 \
  }                                                                               \
  uint32_t getMinSerialNumber() const override {                                  \
    return 0;                                                                     \
  }                                                                               \
  uint32_t getMaxSerialNumber() const override {                                  \
    return 0xFFFFFFFF;                                                            \
  }                                                                               \
  uint32_t getMinFirmwareVersion() const override {                               \
    return 0;                                                                     \
  }                                                                               \
  uint32_t getMaxFirmwareVersion() const override {                               \
    return 0xFFFF;                                                                \
  }                                                                               \
  uint32_t getSettingsBlockSize() const override {                                \
    return 1000;                                                                  \
  }                                                                               \
  const uint8_t* getFirmwareImage(KVR_FirmwareChannel) override {                 \
    return nullptr;                                                               \
  }                                                                               \
  const uint8_t* getFirmwareHeader(KVR_FirmwareChannel) override {                \
    return nullptr;                                                               \
  }                                                                               \
  uint32_t getFirmwareImageSize(KVR_FirmwareChannel) override {                   \
    return 0;                                                                     \
  }                                                                               \
  bool updateParameters(bool) override {                                          \
    return true;                                                                  \
  }                                                                               \
  bool readHardwareUid(uint8_t*) override {                                       \
    return false;                                                                 \
  }                                                                               \
  bool restoreDefaultSettings(bool) override {                                    \
    return false;                                                                 \
  }                                                                               \
  void createSettingItems() override {}                                           \
  std::string getUserFirmwareChannelName(KVR_FirmwareChannel) override {          \
    return "STABLE";                                                              \
  }                                                                               \
  unsigned int pGetLibraryFirmareVersion(KVR_FirmwareChannel) const override {    \
    return 0;                                                                     \
  }                                                                               \
  unsigned long long pGetLibraryFirmareDate(KVR_FirmwareChannel) const override { \
    return 0;                                                                     \
  }                                                                               \
  bool pCanUpdatefirmware() const override {                                      \
    return false;                                                                 \
  }                                                                               \
  unsigned long long getDeviceFirmwareDate() override {                           \
    return 0;                                                                     \
  }                                                                               \
  bool updateFirmware(KVR_FirmwareChannel) override {                             \
    return false;                                                                 \
  }                                                                               \
  bool enterBootloaderMode(bool) override {                                       \
    return false;                                                                 \
  }                                                                               \
  KVR_DmxUniverse* pCreateDmxUniverse(unsigned int) override {                    \
    return nullptr;                                                               \
  }                                                                               \
  unsigned int getUniversesCount() override {                                     \
    return 0;                                                                     \
  }                                                                               \
  bool setUniverseTimings(unsigned int, const unsigned short*) override {         \
    return false;                                                                 \
  }                                                                               \
  bool sendAlive() override {                                                     \
    return std::this_thread::get_id() != script || KVR_ZelNetDevice::sendAlive(); \
  }                                                                               \
  std::thread::id script = std::this_thread::get_id()

// A model with a file store (the old file protocol) and an AT channel.
class FileAtModel : public KVR_ZelNetSSaDevice, public KVR_SsaSpecificationTemplate<KVR_Brane3A>, public KVR_ZelNetAt {
 public:
  __attribute__((noinline)) FileAtModel(const KVR_ZelNetManualDeviceReference& reference, KVR_ZelNetBus* bus)
      : KVR_Object("FileAtModel"), KVR_ZelNetSSaDevice(reference, bus), KVR_ZelNetAt(this) {}
  ~FileAtModel() override {
    // The poll thread hands lines to the AT facet: stopped while it exists.
    if (!isAboutToBeDestroyed()) pAboutToBeDestroyed();
  }
  uint32_t getFirstAckAttempts() const override { return 3; }
  uint32_t getAckAttempts() const override { return 1; }
  bool isInterfaceSupported(KVR_InterfaceType type) const override {
    return type == KVR_InterfaceType_FileManager || type == KVR_InterfaceType_At ||
           KVR_ZelNetSSaDevice::isInterfaceSupported(type);
  }
  using KVR_Device::getInterface;
  KVR_Interface* getInterface(KVR_InterfaceType type) override {
    if (type == KVR_InterfaceType_FileManager) return fileManagerInterface();
    if (type == KVR_InterfaceType_At) return static_cast<KVR_AtInterface*>(this);
    return KVR_ZelNetSSaDevice::getInterface(type);
  }
  KVR_FUZZ_NET_MODEL_CONSTANTS();
};

// A model with its show in flash.
class FlashModel : public KVR_ZelNetDevice,
                   public KVR_ZelNetCsaDevice,
                   public KVR_CsaSpecificationTemplate<KVR_Kelto10A> {
 public:
  __attribute__((noinline)) FlashModel(const KVR_ZelNetManualDeviceReference& reference, KVR_ZelNetBus* bus)
      : KVR_Object("FlashModel"),
        KVR_CsaForCsaDevices(this),
        KVR_ZelNetDevice(reference, bus),
        KVR_ZelNetCsaDevice(this) {}
  void applyDeviceRecord(const Record& record) override {
    setFromDeviceRecord(record);
    KVR_ZelNetDevice::applyDeviceRecord(record);
  }
  bool isInterfaceSupported(KVR_InterfaceType type) const override {
    return type == KVR_InterfaceType_DmxComputedStandAlone || KVR_ZelNetDevice::isInterfaceSupported(type);
  }
  using KVR_Device::getInterface;
  KVR_Interface* getInterface(KVR_InterfaceType type) override {
    if (type == KVR_InterfaceType_DmxComputedStandAlone) return static_cast<KVR_DmxComputedStandAloneInterface*>(this);
    return KVR_ZelNetDevice::getInterface(type);
  }
  KVR_FUZZ_NET_MODEL_CONSTANTS();
};

// The sizes of the requests as the device reads them, by opcode, and of
// its replies (0: none). Of a request it does not know it reads the header
// only and does not answer.
struct Exchange {
  uint16_t opcode;
  size_t request;
  size_t reply;
};
constexpr Exchange kExchanges[] = {
    {0, 42, kAliveReplySize},  // alive
    {5, 12, 12},               // mode, echoed
    {10, 534, 22},             // settings block write
    {11, 20, 538},             // settings block read
    {26, 20, 44},              // DMX information
    {28, 18, 22},              // format memory
    {29, 82, 22},              // erase file
    {30, 560, 14},             // file block write, acknowledged
    {31, kFrameSize, 560},     // file block read
    {33, kFrameSize, 10},      // erase show
    {60, kFrameSize, 0},       // close notice
    {70, 14, 0},               // DMX session start
    {71, 18, 54},              // salt
    {72, 114, 22},             // login
    {111, 535, 22},            // sector write
    {112, 23, 534},            // sector read
    {113, 23, 26},             // disk control
    {114, 540, 22},            // flash write
    {115, 28, 536},            // flash read
    {116, 18, 22},             // disk status
    {117, 18, 22},             // disk initialise
    {123, 18, 38},             // DMX information, TCP form
    {127, 278, 22 + 278},      // AT line: the acknowledgement, then the module's line
};
Exchange exchangeOf(uint16_t opcode) {
  for (const Exchange& exchange : kExchanges) {
    if (exchange.opcode == opcode) return exchange;
  }
  return {opcode, 18, 0};
}

// The device's side of one input.
class Peer {
 public:
  Peer(int server, const uint8_t* data, size_t size) : m_server(server), m_data(data), m_size(size) {}
  void run() {
    int connections = 0;
    while (!m_stop.load()) {
      if (!readable(m_server)) continue;
      const int fd = ::accept(m_server, nullptr, nullptr);
      if (fd < 0) continue;
      if (connections++ < kMaxConnections) serve(fd);
      ::shutdown(fd, SHUT_RDWR);
      ::close(fd);
    }
  }
  void stop() { m_stop = true; }
  // Closes the connections the library made that nobody took, so that none
  // is left for the next input.
  static void drain(int server) {
    pollfd entry{server, POLLIN, 0};
    while (::poll(&entry, 1, 0) > 0) {
      const int fd = ::accept(server, nullptr, nullptr);
      if (fd < 0) return;
      ::close(fd);
    }
  }

 private:
  // Waits at most 5 ms for data; false when none came or the peer stops.
  bool readable(int fd) {
    pollfd entry{fd, POLLIN, 0};
    return !m_stop.load() && ::poll(&entry, 1, 5) > 0;
  }
  bool readExactly(int fd, uint8_t* into, size_t size) {
    for (size_t got = 0; got < size;) {
      if (!readable(fd)) {
        if (m_stop.load()) return false;
        continue;
      }
      const ssize_t n = ::recv(fd, into + got, size - got, 0);
      if (n <= 0) return false;
      got += static_cast<size_t>(n);
    }
    return true;
  }
  // Answers the requests of one connection until the input or the
  // connection ends.
  void serve(int fd) {
    std::vector<uint8_t> request;
    while (m_at < m_size) {
      request.assign(10, 0);
      if (!readExactly(fd, request.data(), 10)) return;
      const Exchange exchange = exchangeOf(static_cast<uint16_t>(request[8] | request[9] << 8));
      request.resize(exchange.request);
      if (!readExactly(fd, request.data() + 10, exchange.request - 10)) return;
      if (exchange.reply == 0) continue;
      const uint8_t control = m_data[m_at++];
      size_t length = exchange.reply;
      if ((control & 2) && m_at < m_size) length = std::min<size_t>(length, m_data[m_at++]);
      std::vector<uint8_t> bytes(m_data + m_at, m_data + std::min(m_size, m_at + length));
      m_at += bytes.size();
      if ((control & 1) && bytes.size() >= 18) std::copy_n(request.begin() + 10, 8, bytes.begin() + 10);
      if ((control & 4) && m_at < m_size) appendUnasked(bytes);
      if (!bytes.empty() && ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) < 0) return;
    }
  }
  // A frame the device sends unasked, after the reply: an AT line outside
  // an exchange (274 bytes), a universe's RDM frame (280) or an alive reply.
  void appendUnasked(std::vector<uint8_t>& bytes) {
    static constexpr size_t sizes[] = {274, 280, kAliveReplySize};
    const size_t length = sizes[m_data[m_at++] % 3];
    bytes.insert(bytes.end(), m_data + m_at, m_data + std::min(m_size, m_at + length));
    m_at = std::min(m_size, m_at + length);
  }

  const int m_server;
  const uint8_t* m_data;
  const size_t m_size;
  size_t m_at = 0;
  std::atomic<bool> m_stop{false};
};

// The record the device announced, applied before the open: the test
// model's name, firmware 1.0.5, serial 4242, the storage (KiB for the file
// model, bytes for the flash model), compatibility 1.
KVR_ZelNetConstant::Record record(bool flash, uint16_t port) {
  KVR_ZelNetConstant::Record r{};
  const std::string name = "FUZZDEV";
  std::copy(name.begin(), name.end(), r.begin());
  KVR_ZelNetConstant::writeU16(r.data() + 20, 105);
  KVR_ZelNetConstant::writeU32(r.data() + 26, 4242);
  KVR_ZelNetConstant::writeU16(r.data() + 30, 0x7F00);
  KVR_ZelNetConstant::writeU16(r.data() + 32, 0x0001);
  KVR_ZelNetConstant::writeU32(r.data() + 36, flash ? 64 * 1024 : 64);
  KVR_ZelNetConstant::writeU32(r.data() + 42, 1);
  KVR_ZelNetConstant::writeU16(r.data() + 46, port);
  return r;
}

// One request of the script, through the public API.
void request(KVR_ZelNetDevice& device, FileAtModel* files, FlashModel* flash, uint8_t what, uint8_t parameter) {
  std::vector<uint8_t> block(1024, parameter);
  switch (what % 16) {
    case 0:
      device.readSettingsBlock(block.data(), 1 + parameter * 4u);
      break;
    case 1:
      device.writeSettingsBlock(block.data(), 1 + parameter * 4u);
      break;
    case 2: {
      std::array<uint8_t, 22> info{};
      device.getDmxInfo(parameter, info);
      break;
    }
    case 3: {
      std::array<uint8_t, 16> info{};
      device.getDmxInfo(info);
      break;
    }
    case 4:
      device.setDmxIoMode(parameter & 1 ? 3 : 2);
      break;
    case 5:
      device.sendAlive();
      break;
    case 12:
    case 13:
    case 14:
    case 15: {
      // The sectors of the device's storage, as the FAT module moves them.
      KVR_ZelNetIoDiskInterface disk(&device);
      std::vector<uint8_t> sectors(2 * 512, parameter);
      const uint32_t count = parameter % 3;
      uint32_t value = parameter;
      if (what % 16 == 12) {
        (parameter & 1) ? disk.initialize() : disk.status();
      } else if (what % 16 == 13) {
        disk.ioctl(parameter % 4, (parameter & 4) ? nullptr : &value);
      } else if (what % 16 == 14) {
        disk.readSectors(sectors.data(), parameter, count);
      } else {
        disk.writeSectors(sectors.data(), parameter, count);
      }
      break;
    }
    default:
      break;
  }
  if (files) {
    KVR_FileManagerInterface* manager = files->fileManagerInterface();
    switch (what % 16) {
      case 6:
        if (manager) {
          std::vector<unsigned char> out;
          manager->readFile("show.bin", out, parameter & 1);
        }
        break;
      case 7:
        if (manager) {
          std::istringstream in(std::string(parameter * 8u, 'x'));
          manager->writeFile("show.bin", in, parameter * 8u);
        }
        break;
      case 8:
        if (manager) manager->eraseFile("show.bin");
        break;
      case 9:
        if (manager) manager->formatMemory();
        break;
      case 10:
        files->eraseShow();
        break;
      case 11:
        // Reached as a host reaches it.
        if (auto* at = device.getInterface<KVR_InterfaceType_At>()) {
          at->sendAtCommand(std::string("AT+GMR"), 20 + parameter % 20);
        }
        break;
      default:
        break;
    }
  }
  if (flash) {
    switch (what % 16) {
      case 6: {
        std::vector<uint8_t> out(parameter * 8u + 1);
        flash->readBinaryShowPart(parameter * 16u, out.data(), static_cast<uint32_t>(out.size()));
        break;
      }
      case 7:
        flash->writeBinaryShow(std::vector<unsigned char>(parameter * 8u, 0x5A));
        break;
      case 8: {
        std::vector<unsigned char> image;
        flash->readBinaryShow(image);
        break;
      }
      case 9:
      case 10:
      case 11:
        // Reached as a host reaches it.
        if (auto* show = device.getInterface<KVR_InterfaceType_DmxComputedStandAlone>()) {
          (what % 16 == 9) ? show->enterStandAloneMode() : show->leaveStandAloneMode();
        }
        break;
      default:
        break;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  quietLibraryLogs();
  static const FuzzClock clock;
  static uint16_t port = 0;
  static const int server = [] {
    KVR_Clock::install(&clock);
    const std::string prefix = "fuzz-login-key1";
    KVR_ModelKeyData::getInstance().registerItem(KVR_ZelNetDevice::LoginKeyHolder,
                                                 KVR_ModelKeyData::ZelNetLoginKeyPrefix,
                                                 std::vector<uint8_t>(prefix.begin(), prefix.end()));
    return loopbackListener(port, 8);
  }();
  static KVR_ZelNetSettings settings = [] {
    KVR_ZelNetSettings s;
    s.busPort = 0;
    s.devicePort = 9;
    s.discoveryTargets = {KVR_HostAddress(127, 0, 0, 1)};
    s.aliveRebroadcast = false;
    s.serverPorts = {0};
    return s;
  }();
  static const KVR_ScopedSeam<KVR_ZelNetSettings> installed(&settings);
  static FuzzContext context;
  if (size < 2) return 0;

  const bool flashModel = data[0] & 1;
  const size_t count = std::min<size_t>(data[1], kMaxRequests);
  size_t at = 2;
  std::vector<std::pair<uint8_t, uint8_t>> script;
  for (size_t i = 0; i < count && at + 1 < size; ++i, at += 2) script.emplace_back(data[at], data[at + 1]);

  Peer peer(server, data + at, size - at);
  std::thread device([&] { peer.run(); });
  {
    auto bus = std::make_unique<FuzzBus>();
    KVR_BusFactory::attachContext(*bus, context);
    KVR_ZelNetManualDeviceReference reference;
    reference.address = KVR_HostAddress(127, 0, 0, 1);
    reference.port = port;
    reference.name = "admin";
    FileAtModel* files = flashModel ? nullptr : new FileAtModel(reference, bus.get());
    FlashModel* flash = flashModel ? new FlashModel(reference, bus.get()) : nullptr;
    KVR_ZelNetDevice* model = files ? static_cast<KVR_ZelNetDevice*>(files) : flash;
    model->setCredential("pw");
    if (bus->listDevice(files ? static_cast<KVR_ZelNetBusDevice*>(files) : flash)) {
      // Taken before the open, while no thread of the device reads it.
      model->applyDeviceRecord(record(flashModel, port));
      if (model->open(true)) {
        // A host that waited long enough closes the device: some waits are
        // counted in attempts of the socket's time-out (28,800 for the
        // show's erasure), and only a close ends them early.
        std::mutex mutex;
        std::condition_variable ended;
        bool done = false;
        std::thread watchdog([&] {
          std::unique_lock<std::mutex> lock(mutex);
          if (!ended.wait_for(lock, std::chrono::milliseconds(kScriptBudgetMs), [&] { return done; })) {
            model->close(KVR_DeviceState_Closed, KVR_Error_NoError);
          }
        });
        for (const auto& [what, parameter] : script) request(*model, files, flash, what, parameter);
        {
          std::lock_guard<std::mutex> lock(mutex);
          done = true;
        }
        ended.notify_all();
        watchdog.join();
      }
    } else {
      delete model;
    }
    bus.reset();
  }
  peer.stop();
  device.join();
  Peer::drain(server);
  return 0;
}

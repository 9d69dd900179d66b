#include "kavrone/artnet/KVR_ArtNetDevice.h"

#include <algorithm>
#include <cstring>

#include "artnet/KVR_ArtNetPackets.h"
#include "core/KVR_ResourcesSeam.h"
#include "kavrone/runtime/KVR_MutexLocker.h"
#include "kavrone/runtime/KVR_RWLLocker.h"
#include "kavrone/runtime/KVR_RandomGenerator.h"
#include "kavrone/runtime/values/KVR_StringTools.h"

namespace P = KVR_ArtNetPackets;

namespace {

// Offsets of the reply image.
constexpr size_t IpAddress = 10;
constexpr size_t UdpPort = 14;
constexpr size_t VersInfoH = 16;
constexpr size_t NetSwitch = 18;
constexpr size_t SubSwitch = 19;
constexpr size_t OemHi = 20;
constexpr size_t EstaManLo = 24;
constexpr size_t EstaManHi = 25;
constexpr size_t ShortName = 26;
constexpr size_t LongName = 44;
constexpr size_t NodeReport = 108;
constexpr size_t NodeReportSize = 64;
constexpr size_t NumPortsHi = 172;
constexpr size_t PortTypes = 174;
constexpr size_t SwIn = 186;
constexpr size_t SwOut = 190;
constexpr size_t Style = 200;
constexpr size_t Mac = 201;
constexpr size_t Status2 = 212;
constexpr size_t AnnouncedPorts = 4;

}  // namespace

KVR_ArtNetDevice::KVR_ArtNetDevice(KVR_ArtNetBus* bus, const Reply& reply, const KVR_HostAddress& sender,
                                   const KVR_HostAddress& mask)
    : KVR_Object("KVR_ArtNetDevice"),
      KVR_BasicArtNetDevice(bus, KVR_HostAddress(sender.toIPv4Address()), mask, false),
      m_reply(reply) {
  std::copy_n(reply.begin() + Mac, m_identity.size(), m_identity.begin());
  // Scheduled once the object is whole: the pool thread that runs the poll
  // must not meet a device still being built.
  setPerformPeriodicPool(true);
}

KVR_ArtNetDevice::~KVR_ArtNetDevice() {
  pStopPeriodicPool();
}

void KVR_ArtNetDevice::handlePacket(const Datagram& datagram, const KVR_HostAddress& sender) {
  if (!datagram.artNet || !pIsNodeAddress(sender)) return;
  switch (datagram.opCode) {
    case P::OpPollReply: {
      if (!pCarriesIdentity(datagram)) return;  // another node behind the same address
      bool shortReply = false;
      const Reply image = P::normalizePollReply(datagram.data, datagram.size, shortReply);
      if (shortReply) setCrappyArtNetDevice(true);
      updateFromPollReply(image);
      break;
    }
    case P::OpDmx: {
      if (!datagram.dmx) return;
      // The ports that take the port address, read from one look at the
      // reply: the port count, the switches and each port's input address
      // and protocol (no universe for other protocols). Ports beyond the
      // four a reply describes have no universe, however many the reply
      // claims.
      std::array<bool, AnnouncedPorts> takes{};
      {
        KVR_RWLLocker locker(&m_replyLock, 0);
        const unsigned int ports = (static_cast<unsigned int>(m_reply[NumPortsHi]) << 8) | m_reply[NumPortsHi + 1];
        const unsigned int count = std::min<unsigned int>(ports, AnnouncedPorts);
        const auto common = static_cast<uint16_t>((m_reply[NetSwitch] << 8) | (m_reply[SubSwitch] << 4));
        for (unsigned int i = 0; i < count; ++i) {
          const auto address = static_cast<uint16_t>(common | (m_reply[SwIn + i] & 0x0F));
          takes[i] = address == datagram.portAddress && (m_reply[PortTypes + i] & 0x3F) == 0;
        }
      }
      for (unsigned int i = 0; i < AnnouncedPorts; ++i) {
        if (!takes[i]) continue;
        if (!m_dmxInUniverses[i]) {
          // The node makes its universes itself (pCreateDmxUniverse), all
          // of this class.
          m_dmxInUniverses[i] = static_cast<KVR_ArtNetDeviceDmxUniverse*>(getDmxUniverse(i));
        }
        if (KVR_ArtNetDeviceDmxUniverse* universe = m_dmxInUniverses[i])
          universe->receiveArtDmx(datagram.slots, datagram.slotCount);
      }
      break;
    }
    case P::OpIpProgReply: {
      P::IpProgReply reply;
      if (!P::parseIpProgReply(datagram.data, datagram.size, reply)) return;
      {
        KVR_RWLLocker locker(&m_replyLock, 1);
        for (int i = 0; i < 4; ++i) m_reply[IpAddress + i] = static_cast<uint8_t>(reply.address >> (24 - 8 * i));
        if (reply.status & 0x40) m_reply[Status2] |= 0x02;
      }
      // Without the reply lock: the bus's node list follows under its lock.
      pSetAddress(KVR_HostAddress(reply.address));
      break;
    }
    default:
      break;
  }
}

// Read from the datagram itself (a short one reads as zeros past its end,
// as its record would): the node sees every reply from its address.
bool KVR_ArtNetDevice::pCarriesIdentity(const Datagram& datagram) const {
  for (size_t i = 0; i < m_identity.size(); ++i) {
    const uint8_t byte = Mac + i < datagram.size ? datagram.data[Mac + i] : 0;
    if (byte != m_identity[i]) return false;
  }
  return true;
}

// The IP field is kept as the node tells it (getIpConf reads it), but the
// node stays at the address its datagrams come from: any host can send a
// reply naming another's address. The MAC is the node's identity (its UID,
// the bus's index): an image with another MAC is not this node's.
void KVR_ArtNetDevice::updateFromPollReply(const Reply& image) {
  {
    KVR_RWLLocker locker(&m_replyLock, 0);
    if (image == m_reply) return;
  }
  bool copied = false;
  {
    KVR_RWLLocker locker(&m_replyLock, 1);
    if (image != m_reply && std::equal(m_identity.begin(), m_identity.end(), image.begin() + Mac)) {
      m_reply = image;
      copied = true;
    }
  }
  if (copied) {
    pSendRouteChanged();
    pEmitConfigurationChanged();
  }
}

uint8_t KVR_ArtNetDevice::pReplyByte(size_t offset) const {
  KVR_RWLLocker locker(&m_replyLock, 0);
  return m_reply[offset];
}

std::string KVR_ArtNetDevice::pReplyText(size_t offset, size_t size) const {
  KVR_RWLLocker locker(&m_replyLock, 0);
  return P::readText(m_reply.data() + offset, size);
}

bool KVR_ArtNetDevice::isInterfaceSupported(KVR_InterfaceType type) const {
  return type == KVR_InterfaceType_FirmwareManagement || KVR_BasicArtNetDevice::isInterfaceSupported(type);
}

KVR_Interface* KVR_ArtNetDevice::getInterface(KVR_InterfaceType type) {
  if (type == KVR_InterfaceType_FirmwareManagement) return static_cast<KVR_FirmwareManagementInterface*>(this);
  return KVR_BasicArtNetDevice::getInterface(type);
}

std::string KVR_ArtNetDevice::getConnectionName() const {
  return "ArtNet-" + const_cast<KVR_ArtNetDevice*>(this)->getNodeAddress().toString();
}

std::string KVR_ArtNetDevice::getPathUid() const {
  return getConnectionName() + "-" + pGetUID();
}

std::string KVR_ArtNetDevice::getSVG() const {
  // Kept once read; until then every call tries again, so a picture asked
  // before the host set the resource folder is not lost for the process.
  static KVR_Mutex mutex(KVR_Mutex::Mode0);
  static std::string picture;
  KVR_MutexLocker locker(mutex);
  if (picture.empty()) picture = KVR_ResourcesSeam::deviceSvg("images.xrc", "ArtNet.svg");
  return picture;
}

std::string KVR_ArtNetDevice::pGetUID() const {
  std::vector<uint8_t> mac;
  const bool known = const_cast<KVR_ArtNetDevice*>(this)->getMac(mac) && mac.size() >= 6 &&
                     std::any_of(mac.begin(), mac.begin() + 6, [](uint8_t b) { return b != 0; });
  if (known) {
    std::string uid = "ARTNET:";
    for (size_t i = 0; i < 6; ++i) uid.append(i ? ":" : "").append(KVR_String_HexOf(mac.data() + i, 1, ""));
    return uid;
  }
  KVR_MutexLocker locker(m_randomIdMutex);
  if (!m_randomIdSet.load()) {
    KVR_RandomGenerator* random = KVR_RandomGenerator::getInstance();
    if (random) random->fillBuffer(m_randomId.data(), m_randomId.size());
    m_randomIdSet = 1;
  }
  return "ARTNET:WRONG_UUID:" + KVR_String_HexOf(m_randomId.data(), m_randomId.size(), "");
}

bool KVR_ArtNetDevice::isDhcpConfigured() {
  return (pReplyByte(Status2) & 0x02) != 0;
}

uint16_t KVR_ArtNetDevice::getOem() {
  KVR_RWLLocker locker(&m_replyLock, 0);
  return static_cast<uint16_t>((m_reply[OemHi] << 8) | m_reply[OemHi + 1]);
}

std::string KVR_ArtNetDevice::getEstaName() {
  KVR_RWLLocker locker(&m_replyLock, 0);
  std::string name;
  if (m_reply[EstaManHi] == 0) return name;
  name += static_cast<char>(m_reply[EstaManHi]);
  if (m_reply[EstaManLo] != 0) name += static_cast<char>(m_reply[EstaManLo]);
  return name;
}

std::string KVR_ArtNetDevice::getShortName() {
  return pReplyText(ShortName, P::ShortNameSize);
}

std::string KVR_ArtNetDevice::getLongName() {
  return pReplyText(LongName, P::LongNameSize);
}

std::string KVR_ArtNetDevice::getNodeReport() {
  return pReplyText(NodeReport, NodeReportSize);
}

unsigned int KVR_ArtNetDevice::getPortCount() {
  KVR_RWLLocker locker(&m_replyLock, 0);
  return (static_cast<unsigned int>(m_reply[NumPortsHi]) << 8) | m_reply[NumPortsHi + 1];
}

uint8_t KVR_ArtNetDevice::getNetSwitch() {
  return pReplyByte(NetSwitch);
}

uint8_t KVR_ArtNetDevice::getSubSwitch() {
  return pReplyByte(SubSwitch);
}

uint8_t KVR_ArtNetDevice::getPortInAddress(unsigned int port) {
  return port < AnnouncedPorts ? pReplyByte(SwIn + port) : 0;
}

uint8_t KVR_ArtNetDevice::getPortOutAddress(unsigned int port) {
  return port < AnnouncedPorts ? pReplyByte(SwOut + port) : 0;
}

uint16_t KVR_ArtNetDevice::getCompletPortInAddress(unsigned int port) {
  return static_cast<uint16_t>(getCommonPortAddress() | (getPortInAddress(port) & 0x0F));
}

uint16_t KVR_ArtNetDevice::getCompletPortOutAddress(unsigned int port) {
  return static_cast<uint16_t>(getCommonPortAddress() | (getPortOutAddress(port) & 0x0F));
}

KVR_ArtNetTypesAndConstants::PortType KVR_ArtNetDevice::getPortType(unsigned int port) {
  return static_cast<PortType>(port < AnnouncedPorts ? (pReplyByte(PortTypes + port) & 0x3F) : 63);
}

bool KVR_ArtNetDevice::canOuputDataFromArtNet(unsigned int port) {
  return port < AnnouncedPorts && (pReplyByte(PortTypes + port) & 0x80) != 0;
}

bool KVR_ArtNetDevice::canInputDataOntoArtNet(unsigned int port) {
  return port < AnnouncedPorts && (pReplyByte(PortTypes + port) & 0x40) != 0;
}

int KVR_ArtNetDevice::getArtNetProtocol() {
  return (pReplyByte(Status2) & 0x08) ? 3 : 2;
}

KVR_ArtNetTypesAndConstants::StyleCode KVR_ArtNetDevice::getStyleCode() {
  return static_cast<StyleCode>(pReplyByte(Style));
}

uint16_t KVR_ArtNetDevice::getUdpPort() {
  KVR_RWLLocker locker(&m_replyLock, 0);
  return static_cast<uint16_t>(m_reply[UdpPort] | (m_reply[UdpPort + 1] << 8));
}

bool KVR_ArtNetDevice::getMac(std::vector<uint8_t>& mac) {
  KVR_RWLLocker locker(&m_replyLock, 0);
  mac.assign(m_reply.begin() + Mac, m_reply.begin() + Mac + 6);
  return true;
}

unsigned int KVR_ArtNetDevice::getDeviceFirmwareVersion() {
  KVR_RWLLocker locker(&m_replyLock, 0);
  return (static_cast<unsigned int>(m_reply[VersInfoH]) << 8) | m_reply[VersInfoH + 1];
}

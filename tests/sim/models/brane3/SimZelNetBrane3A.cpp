/*
 * Simulates a Brane3A on the network by joining a DMX side, a file store and a remote-control
 * server behind one extension. The device asks for a session frame's size by opcode, then hands
 * the frame over; the date query and the three IP configuration requests are answered here, the
 * rest by the file store or else the DMX side. Calls from the device run under m_callMutex, which
 * also lets the destructor wait for them. The scripted reply and the request log have their own
 * m_mutex, taken after m_callMutex, so a test can reach them without waiting for a whole call.
 */
#include "sim/models/brane3/SimZelNetBrane3A.h"

#include <algorithm>

namespace {

using W = SimZelNetWire;

constexpr uint16_t OpDnsDummyQuery = 118;
constexpr uint16_t OpCurrentIpConf = 121;
constexpr uint16_t OpUpnpInformations = 122;
constexpr uint16_t OpFirmwareDate = 46;
constexpr size_t RequestSize = 18;
constexpr size_t DateRequestSize = 42;
constexpr size_t DateReplySize = 18;

// The caller has to have sized the buffer for offset plus four bytes; nothing grows here.
void put(std::vector<uint8_t>& bytes, size_t offset, const std::array<uint8_t, 4>& address) {
  std::copy(address.begin(), address.end(), bytes.begin() + static_cast<long>(offset));
}

}  // namespace

SimZelNetDevice::Identity SimZelNetBrane3A::identity(uint16_t firmwareDigits, const std::string& password) {
  SimZelNetDevice::Identity who;
  who.model = SimZelNetModel::ofRow(Row);
  who.model.name = "BRANE3";
  who.model.firmware = firmwareDigits;
  who.model.serial = Serial;
  who.model.compatibility = 1;
  who.model.frameSize = FrameSize;
  who.model.dmxInfoReplySize = firmwareDigits >= 220 ? 44 : 42;
  who.model.aliveReplySize = aliveReplySize(firmwareDigits);
  who.model.sessionPort = 0;
  // Room for a firmware file.
  who.model.storageKiB = 4096;
  who.password = password;
  return who;
}

uint32_t SimZelNetBrane3A::aliveReplySize(uint16_t firmwareDigits) {
  // The record in the form of the firmware's generation after the word and
  // the opcode: 41 bytes before 2.00, 46 before 2.20, all 48 from it.
  if (firmwareDigits < 200) return 51;
  // The word and the opcode add 8 + 2 bytes to the record: 41 gives 51, 46 gives 56 and 48 gives
  // 58.
  return firmwareDigits < 220 ? 56 : 58;
}

std::vector<uint8_t> SimZelNetBrane3A::block(uint8_t ethernetEnabled, uint8_t dhcp) {
  // Everything not set below stays zero, which also ends the name after its six bytes at 12 to 17.
  std::vector<uint8_t> bytes(BlockSize, 0);
  W::writeU32(bytes.data(), Serial);
  const std::string name = "BRANE3";
  std::copy(name.begin(), name.end(), bytes.begin() + 12);
  bytes[104] = ethernetEnabled;
  bytes[105] = dhcp;
  return bytes;
}

SimZelNetBrane3A::SimZelNetBrane3A(SimZelNetDevice& device, uint16_t firmwareDigits, const std::string& password)
    : m_device(device) {
  m_dmx = std::make_unique<SimZelNetDmx>(device, Row, FrameSize);
  SimZelNetFiles::Model storage;
  storage.row = Row;
  storage.frameSize = FrameSize;
  // The two limits differ: firmware 98 has one-byte opcodes and no acknowledgement, 150 has
  // one-byte opcodes with it, and 210 has the wider opcodes with it.
  storage.oneByteOpcode = firmwareDigits < 200;
  storage.acknowledged = firmwareDigits >= 99;
  m_files = std::make_unique<SimZelNetFiles>(device, storage);
  m_files->eraseAck = firmwareDigits >= 200 ? SimZelNetFiles::EraseAck::TenBytes : SimZelNetFiles::EraseAck::NineBytes;
  SimZelNetRemote::Identity remote;
  remote.row = Row;
  remote.password = password;
  remote.frameSize = FrameSize;
  m_remote = std::make_unique<SimZelNetRemote>(device, remote);
  // The two sides above each made themselves the extension: this one
  // serves first and hands on.
  m_device.setExtension(this);
}

SimZelNetBrane3A::~SimZelNetBrane3A() {
  // Waits for calls under way; the parts go after, without the call lock
  // (their own removal takes the simulator's extension lock).
  m_device.setExtension(nullptr);
  {
    std::lock_guard<std::mutex> calls(m_callMutex);
    // A call that was already waiting for the lock gets in after this and returns early instead of
    // touching the parts reset below.
    m_closed = true;
  }
  m_remote.reset();
  m_files.reset();
  m_dmx.reset();
}

void SimZelNetBrane3A::setReply(const Reply& reply) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_reply = reply;
}

std::vector<std::vector<uint8_t>> SimZelNetBrane3A::requests() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_requests;
}

void SimZelNetBrane3A::onDatagram(const std::vector<uint8_t>& datagram, uint32_t fromAddress, uint16_t fromPort) {
  std::lock_guard<std::mutex> calls(m_callMutex);
  if (m_closed) return;
  // Both sides see every datagram; neither can keep it from the other.
  m_dmx->onDatagram(datagram, fromAddress, fromPort);
  m_remote->onDatagram(datagram, fromAddress, fromPort);
}

size_t SimZelNetBrane3A::sessionFrameSize(uint16_t opcode) const {
  std::lock_guard<std::mutex> calls(m_callMutex);
  // Size 0 is the answer for an opcode nobody serves, so a closed extension looks like one that
  // knows none.
  if (m_closed) return 0;
  switch (opcode) {
    case OpDnsDummyQuery:
    case OpCurrentIpConf:
    case OpUpnpInformations:
      // Family word, opcode and stamp: 8 + 2 + 8 bytes. onSessionFrame relies on this size when it
      // copies the stamp from byte 10.
      return RequestSize;
    case OpFirmwareDate:
      return DateRequestSize;
    default: {
      const size_t size = m_files->sessionFrameSize(opcode);
      return size ? size : m_dmx->sessionFrameSize(opcode);
    }
  }
}

bool SimZelNetBrane3A::onSessionFrame(const std::vector<uint8_t>& frame, std::vector<uint8_t>& reply) {
  std::lock_guard<std::mutex> calls(m_callMutex);
  if (m_closed) return false;
  const uint16_t opcode = W::readU16(frame.data() + 8);
  // The date reply is also 8 + 2 + 8 bytes, the last eight being the date. It is not logged in
  // requests(), and as the date is atomic it needs no m_mutex.
  if (opcode == OpFirmwareDate) {
    reply.assign(DateReplySize, 0);
    std::copy_n(simFamilyWord(Row), 8, reply.begin());
    W::writeU16(reply.data() + 8, OpFirmwareDate);
    W::writeU64(reply.data() + 10, firmwareDate.load());
    return true;
  }
  // Each reply starts with 18 bytes of word, opcode and stamp and a 4-byte status, 22 in all. Four
  // addresses bring it to 38, and the 20 UPnP bytes to 42.
  size_t size = 0;
  switch (opcode) {
    case OpDnsDummyQuery:
      size = 22;
      break;
    case OpCurrentIpConf:
      size = 38;
      break;
    case OpUpnpInformations:
      size = 42;
      break;
    default:
      // The same question as in sessionFrameSize, so the part that gave the size also gets the
      // frame.
      if (m_files->sessionFrameSize(opcode)) return m_files->onSessionFrame(frame, reply);
      return m_dmx->onSessionFrame(frame, reply);
  }
  // Held to the end, so the whole reply comes from one setReply and the log keeps the order of the
  // answers.
  std::lock_guard<std::mutex> lock(m_mutex);
  m_requests.push_back(frame);
  reply.assign(size, 0);
  std::copy_n(simFamilyWord(Row), 8, reply.begin());
  // Without the echo, request 121 is answered as 122: a well-formed frame with the wrong opcode.
  W::writeU16(reply.data() + 8, m_reply.echoOpcode ? opcode : static_cast<uint16_t>(opcode + 1));
  std::copy_n(frame.begin() + 10, 8, reply.begin() + 10);
  // Inverting one byte is enough to make the stamp differ from the request's, whatever its value.
  if (!m_reply.echoStamp) reply[10] ^= 0xFF;
  W::writeU32(reply.data() + 18, m_reply.status);
  if (opcode == OpCurrentIpConf) {
    put(reply, 22, m_reply.address);
    put(reply, 26, m_reply.mask);
    put(reply, 30, m_reply.gateway);
    put(reply, 34, m_reply.dns);
  } else if (opcode == OpUpnpInformations) {
    std::copy(m_reply.upnp.begin(), m_reply.upnp.end(), reply.begin() + 22);
  }
  return true;
}

// Builds a message from a size, an opcode and three offsets chosen by format. The format indexes
// both tables directly, so it must be 0 to 4.
std::vector<uint8_t> SimZelNetBrane3A::statusMessage(int format, uint16_t scene, uint16_t dimmer,
                                                     const std::string& sceneName, uint8_t version) {
  static const size_t sizes[] = {48, 53, 55, 61, 66};
  static const uint16_t opcodes[] = {34, 291, 547, 803, 35};
  std::vector<uint8_t> bytes(sizes[format], 0);
  std::copy_n(simFamilyWord(Row), 8, bytes.begin());
  W::writeU16(bytes.data() + 8, opcodes[format]);
  // Offsets of the scene number, the scene name and the dimmer.
  size_t sceneAt = 10;
  size_t nameSize = 12;
  size_t dimmerAt = 37;
  if (format == 0) {
    sceneAt = 9;
    nameSize = 10;
    dimmerAt = 32;
  } else if (format == 4) {
    bytes[10] = version;
    sceneAt = 11;
    dimmerAt = 38;
  }
  // In format 0, scene 0x0102 puts 0x01 in byte 10 and loses the 0x02, so it reads back as 0x0100;
  // only multiples of 256 survive.
  if (format == 0) {
    // The scene number's low byte is the opcode's high byte (0): only its
    // high byte is the scene's.
    bytes[10] = static_cast<uint8_t>(scene >> 8);
  } else {
    W::writeU16(bytes.data() + sceneAt, scene);
  }
  const size_t nameAt = sceneAt + 2;
  // A longer name is cut with no terminator: 15 characters keep 10 in format 0 and 12 in the
  // others. A shorter one is followed by the zeros already there.
  std::copy_n(sceneName.begin(), std::min(nameSize, sceneName.size()), bytes.begin() + static_cast<long>(nameAt));
  W::writeU16(bytes.data() + dimmerAt, dimmer);
  return bytes;
}

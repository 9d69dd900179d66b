#include "sim/models/tov1/SimZelNetTov1.h"

#include <algorithm>

namespace {
using W = SimZelNetWire;
constexpr int kRow = 1;
constexpr uint16_t kAlive = 0;
constexpr uint16_t kBlockWrite = 10;
constexpr uint16_t kBlockRead = 11;
constexpr uint16_t kBlockReply = 12;
constexpr uint16_t kDmx = 20;
constexpr uint8_t kShowWrite = 30;
constexpr uint8_t kShowRead = 31;
constexpr uint8_t kShowReply = 32;
constexpr size_t kPageSize = 264;
constexpr size_t kShowData = 12;
}  // namespace

SimZelNetDevice::Identity SimZelNetTov1::identity(uint32_t serial, uint16_t firmware, uint32_t pages,
                                                  const std::string& password) {
  SimZelNetDevice::Identity who;
  who.model = SimZelNetModel::ofRow(kRow);
  who.model.name = "TOV1";
  who.model.serial = serial - SerialBase;
  who.model.firmware = firmware;
  who.model.storageKiB = pages;  // the Tov1 reports flash pages there
  who.model.frameSize = FrameSize;
  // The device connects back to the host; its session server (which that
  // connection needs) takes a free port, where the record's fixed one may be
  // held by the same test of another program.
  who.model.sessionPort = 0;
  who.password = password;
  return who;
}

SimZelNetTov1::SimZelNetTov1(uint8_t host, uint32_t serial, uint16_t firmware, uint32_t pages,
                             const std::string& password)
    : m_serial(serial),
      m_firmware(firmware),
      m_pages(pages),
      m_password(password),
      m_device(std::make_unique<SimZelNetDevice>(host, 0, identity(serial, firmware, pages, password))),
      m_flash(pages * kPageSize, 0xFF) {
  std::copy_n(std::string("TOV1").begin(), 4, m_block.begin());
  std::copy_n(password.begin(), std::min<size_t>(password.size(), 10), m_block.begin() + 10);
  W::writeU16(m_block.data() + 22, static_cast<uint16_t>(serial - SerialBase));
  const uint32_t address = m_device->address();
  W::writeU16(m_block.data() + 28, static_cast<uint16_t>(address >> 16));
  W::writeU16(m_block.data() + 30, static_cast<uint16_t>(address));
  W::writeU16(m_block.data() + 32, 0xFF00);
  W::writeU16(m_block.data() + 34, 0);
  m_device->setExtension(this);
}

SimZelNetTov1::~SimZelNetTov1() {
  std::unique_ptr<SimZelNetDevice> moved;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    moved = std::move(m_moved);
  }
  if (moved) moved->setExtension(nullptr);
  moved.reset();
  m_device->setExtension(nullptr);
  m_device.reset();
}

SimZelNetDevice* SimZelNetTov1::movedDevice() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_moved.get();
}

void SimZelNetTov1::moveIfReaddressed() {
  const uint32_t address = (uint32_t(W::readU16(m_block.data() + 28)) << 16) | W::readU16(m_block.data() + 30);
  const uint32_t current = m_moved ? m_moved->address() : m_device->address();
  if (m_moved || address == current || (address >> 24) != 127) return;
  m_device->setFault(W::OpProbe, SimZelNetDevice::Fault{});
  m_device->setFault(W::OpReverseConnection, SimZelNetDevice::Fault{});
  m_moved = std::make_unique<SimZelNetDevice>(static_cast<uint8_t>(address & 0xFF), m_device->port(),
                                              identity(m_serial, m_firmware, m_pages, m_password));
  m_moved->setExtension(this);
}

std::array<uint8_t, SimZelNetTov1::BlockSize> SimZelNetTov1::block() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_block;
}

void SimZelNetTov1::setBlock(const std::array<uint8_t, BlockSize>& block) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_block = block;
}

uint16_t SimZelNetTov1::blockU16(size_t offset) {
  std::lock_guard<std::mutex> lock(m_mutex);
  return W::readU16(m_block.data() + offset);
}

void SimZelNetTov1::setBlockU16(size_t offset, uint16_t value) {
  std::lock_guard<std::mutex> lock(m_mutex);
  W::writeU16(m_block.data() + offset, value);
}

std::vector<uint8_t> SimZelNetTov1::flash() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_flash;
}

std::vector<uint16_t> SimZelNetTov1::writtenBlockCounts() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_writtenCounts;
}

std::vector<uint8_t> SimZelNetTov1::writtenBlockIndexes() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_writtenIndexes;
}

std::vector<std::vector<uint8_t>> SimZelNetTov1::dmxDatagrams() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_dmx;
}

void SimZelNetTov1::onDatagram(const std::vector<uint8_t>& datagram, uint32_t, uint16_t) {
  if (datagram.size() < 10 || simFamilyOfWord(datagram.data()) != kRow || W::readU16(datagram.data() + 8) != kDmx) {
    return;
  }
  std::lock_guard<std::mutex> lock(m_mutex);
  m_dmx.push_back(datagram);
}

bool SimZelNetTov1::claimsOpcode(uint16_t opcode) const {
  const uint8_t low = static_cast<uint8_t>(opcode & 0xFF);
  return opcode == kAlive || opcode == kBlockWrite || opcode == kBlockRead || low == kShowWrite || low == kShowRead;
}

size_t SimZelNetTov1::sessionFrameSize(uint16_t opcode) const {
  return claimsOpcode(opcode) ? FrameSize : 0;
}

std::vector<uint8_t> SimZelNetTov1::replyFrame(const std::vector<uint8_t>& request) const {
  std::vector<uint8_t> reply(FrameSize, 0);
  std::copy_n(request.begin(), 8, reply.begin());
  return reply;
}

bool SimZelNetTov1::onSessionFrame(const std::vector<uint8_t>& frame, std::vector<uint8_t>& reply) {
  if (frame.size() != FrameSize || simFamilyOfWord(frame.data()) != kRow) return false;
  const uint16_t opcode = W::readU16(frame.data() + 8);
  std::lock_guard<std::mutex> lock(m_mutex);
  if (opcode == kAlive) {
    ++m_alive;
    return true;
  }
  if (opcode == kBlockWrite) {
    std::copy_n(frame.begin() + 10, BlockSize, m_block.begin());
    ++m_blockWrites;
    moveIfReaddressed();
    return true;
  }
  if (opcode == kBlockRead) {
    reply = replyFrame(frame);
    W::writeU16(reply.data() + 8, kBlockReply);
    std::copy(m_block.begin(), m_block.end(), reply.begin() + 10);
    ++m_blockReads;
    return true;
  }
  const uint8_t index = frame[9];
  reply = replyFrame(frame);
  reply[8] = kShowReply;
  reply[9] = index;
  const size_t from = size_t(index) * ShowBlockSize;
  if (frame[8] == kShowWrite) {
    const uint16_t count = W::readU16(frame.data() + 10);
    m_writtenCounts.push_back(count);
    m_writtenIndexes.push_back(index);
    m_storedBlocks = count;
    for (size_t i = 0; i < ShowBlockSize && from + i < m_flash.size(); ++i) m_flash[from + i] = frame[kShowData + i];
    return true;
  }
  // A read: block 0 tells the block count, the others their data length.
  const uint16_t blocks = reportedBlocks.load() >= 0 ? static_cast<uint16_t>(reportedBlocks.load()) : m_storedBlocks;
  W::writeU16(reply.data() + 10, index == 0 ? blocks : static_cast<uint16_t>(ShowBlockSize));
  for (size_t i = 0; i < ShowBlockSize && from + i < m_flash.size(); ++i) reply[kShowData + i] = m_flash[from + i];
  return true;
}

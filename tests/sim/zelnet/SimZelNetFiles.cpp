/*
 * Answers storage requests arriving as session frames, from an in-memory file map and a disk image
 * on the host. onSessionFrame sorts them by opcode into the file transfer, the erase and format
 * commands, and the sector commands; an empty reply means the frame was taken without an answer. A
 * transfer spans several frames, so its name, bytes and position live in members between calls,
 * under m_mutex with the file map and the block log. The public atomics script faults and statuses
 * and are read as each request is handled. Attach the disk before sector requests arrive, since
 * its descriptor and sector count are not under the mutex.
 */
#include "sim/zelnet/SimZelNetFiles.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace {

using W = SimZelNetWire;

constexpr size_t kBlock = 512;
constexpr size_t kSector = 512;
// In a write only kFirst and kClose are treated specially; other values just carry more data. Read
// replies use kNext while bytes remain and kLast with the final block.
constexpr uint8_t kFirst = 0;
constexpr uint8_t kNext = 1;
constexpr uint8_t kLast = 2;
constexpr uint8_t kClose = 0xFF;
// The family word, the u16 opcode at 8 and four zero bytes.
constexpr size_t kWideAck = 14;

bool isFileOpcode(uint8_t low) {
  return low == W::OpFileBlockWrite || low == W::OpFileBlockRead;
}

}  // namespace

SimZelNetFiles::SimZelNetFiles(SimZelNetDevice& device, Model model) : m_device(device), m_model(model) {
  m_device.setExtension(this);
}

// The device lets go of this object before the descriptor is closed. A SimZelNetFlash placed in
// front must be destroyed earlier, because its destructor makes this object the extension again.
SimZelNetFiles::~SimZelNetFiles() {
  m_device.setExtension(nullptr);
  if (m_disk >= 0) ::close(m_disk);
}

// Offsets of the name (32 bytes), control, u16 length and 512 data bytes. The wide name runs from
// 10 to 42 and the data from 48 to 560; in the narrow layout they run from 9 to 41 and from 44 to
// 556.
const SimZelNetFiles::Layout& SimZelNetFiles::layout() const {
  static const Layout wide{560, 10, 42, 44, 48};
  static const Layout narrow{556, 9, 41, 42, 44};
  return m_model.oneByteOpcode ? narrow : wide;
}

void SimZelNetFiles::putFile(const std::string& name, std::vector<uint8_t> data) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_files[name] = std::move(data);
}

bool SimZelNetFiles::hasFile(const std::string& name) {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_files.count(name) != 0;
}

// An empty result means either a missing or an empty file; hasFile tells them apart.
std::vector<uint8_t> SimZelNetFiles::file(const std::string& name) {
  std::lock_guard<std::mutex> lock(m_mutex);
  const auto found = m_files.find(name);
  return found == m_files.end() ? std::vector<uint8_t>() : found->second;
}

std::vector<SimZelNetFiles::Block> SimZelNetFiles::writtenBlocks() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_blocks;
}

// Opened without O_TRUNC, so an image already at path keeps its bytes up to the new length, and
// ftruncate fills any growth with zeros. If the open fails, m_disk stays negative and sector
// requests answer status 1.
bool SimZelNetFiles::attachDisk(const std::string& path, uint32_t sectorCount) {
  m_disk = ::open(path.c_str(), O_RDWR | O_CREAT, 0600);
  if (m_disk < 0) return false;
  m_sectorCount = sectorCount;
  return ::ftruncate(m_disk, off_t(sectorCount) * kSector) == 0;
}

// Returns 0 for an opcode this side does not take. In the one-byte layout only the low byte
// decides: a name starting with 'A' turns the u16 at 8 into 0x41 above the opcode, and it must
// still match. With two-byte opcodes the high byte has to be zero.
size_t SimZelNetFiles::sessionFrameSize(uint16_t opcode) const {
  const uint8_t low = static_cast<uint8_t>(opcode);
  // In the one-byte layout the name's first byte follows the opcode.
  if (isFileOpcode(low) && (m_model.oneByteOpcode || opcode == low)) {
    if (m_model.oneByteOpcode || low == W::OpFileBlockRead) return m_model.frameSize;
    return layout().frame;
  }
  switch (opcode) {
    case W::OpEraseShow:
    case W::OpUniverseDirection:
      return m_model.frameSize;
    case W::OpFormatMemory:
    case W::OpDiskStatus:
    case W::OpDiskInitialize:
      return W::HeaderSize;
    case W::OpEraseFile:
      return W::EraseFileRequest::Size;
    case W::OpDiskIoctl:
      return W::DiskIoctlRequest::Size;
    case W::OpSectorRead:
      return W::SectorReadRequest::Size;
    case W::OpSectorWrite:
      return W::SectorWriteRequest::Size;
    default:
      return 0;
  }
}

// Bytes 10 to 17 of the request are echoed only when both frames hold a full header, which keeps
// short acknowledgements from being written past their end.
std::vector<uint8_t> SimZelNetFiles::header(uint16_t opcode, const std::vector<uint8_t>& request, size_t size) const {
  std::vector<uint8_t> reply(size, 0);
  std::copy_n(simFamilyWord(m_model.row), W::FamilyWordSize, reply.begin());
  if (wrongWord.load()) reply[7] = '#';
  W::writeU16(reply.data() + 8, opcode);
  if (request.size() >= W::HeaderSize && size >= W::HeaderSize) {
    std::copy_n(request.begin() + 10, 8, reply.begin() + 10);
  }
  return reply;
}

// A name that fills all 32 bytes has no terminator, so the search stops at the end of the field.
std::string SimZelNetFiles::nameOf(const std::vector<uint8_t>& frame) const {
  const auto begin = frame.begin() + static_cast<long>(layout().name);
  return std::string(begin, std::find(begin, begin + 32, 0));
}

bool SimZelNetFiles::onSessionFrame(const std::vector<uint8_t>& frame, std::vector<uint8_t>& reply) {
  const uint16_t opcode = W::readU16(frame.data() + 8);
  const uint8_t low = static_cast<uint8_t>(opcode);
  if (low == W::OpFileBlockWrite && sessionFrameSize(opcode) != 0) {
    fileWrite(frame, reply);
    return true;
  }
  if (low == W::OpFileBlockRead && sessionFrameSize(opcode) != 0) {
    fileRead(frame, reply);
    return true;
  }
  switch (opcode) {
    case W::OpEraseShow: {
      ++showErases;
      const EraseAck ack = eraseAck.load();
      if (ack == EraseAck::None) return true;
      // The one-byte form is the two-byte one without the opcode's high byte.
      reply = header(W::OpEraseShow, frame, 10);
      if (ack == EraseAck::NineBytes) reply.resize(9);
      return true;
    }
    case W::OpUniverseDirection:
      ++directions;
      return true;
    case W::OpEraseFile: {
      const auto begin = frame.begin() + 18;
      const std::string name(begin, std::find(begin, begin + 64, 0));
      uint32_t status = eraseFileStatus.load();
      {
        std::lock_guard<std::mutex> lock(m_mutex);
        // A scripted status leaves the file in place; otherwise a name the store does not hold
        // gives 33.
        if (status == 0 && m_files.erase(name) == 0) status = 33;
      }
      reply = header(opcode, frame, 22);
      W::writeU32(reply.data() + 18, status);
      return true;
    }
    case W::OpFormatMemory: {
      ++formats;
      const uint32_t status = formatStatus.load();
      if (status == 0) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_files.clear();
      }
      reply = header(opcode, frame, 22);
      W::writeU32(reply.data() + 18, status);
      return true;
    }
    case W::OpDiskStatus:
    case W::OpDiskInitialize:
    case W::OpDiskIoctl:
    case W::OpSectorRead:
    case W::OpSectorWrite:
      sector(opcode, frame, reply);
      return true;
    default:
      return false;
  }
}

void SimZelNetFiles::fileWrite(const std::vector<uint8_t>& frame, std::vector<uint8_t>& reply) {
  const Layout& at = layout();
  const uint8_t control = frame[at.control];
  // The copy is limited to 512 bytes so that it stays inside the frame, while the block log keeps
  // the length field as it came.
  const size_t length = std::min<size_t>(W::readU16(frame.data() + at.length), kBlock);
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_blocks.push_back({control, static_cast<uint16_t>(W::readU16(frame.data() + at.length))});
    if (control == kClose) {
      // A file without a data frame (the one-byte layout's empty file) is
      // named by its closing frame.
      if (m_lastControl < 0) {
        m_writeName = nameOf(frame);
        m_writeData.clear();
      }
      m_files[m_writeName] = m_writeData;
      m_lastControl = -1;
    } else {
      // A kFirst straight after a kFirst is a repeat and must not start the file anew. After a
      // close m_lastControl is -1, which no control byte equals, so the next block cannot pass for
      // a repeat.
      if (control == kFirst && m_lastControl != kFirst) {
        m_writeName = nameOf(frame);
        m_writeData.clear();
      } else if (control == m_lastControl) {
        // Sent again: its acknowledgement was lost.
        m_writeData.resize(m_writeData.size() - m_lastBlockLength);
      }
      m_writeData.insert(m_writeData.end(), frame.begin() + static_cast<long>(at.data),
                         frame.begin() + static_cast<long>(at.data + length));
      // Kept so that a repeat can cut off exactly these bytes: a 512-byte block sent twice goes
      // from 512 to 0 and back to 512. Consecutive new blocks therefore need different controls.
      m_lastBlockLength = length;
      m_lastControl = control;
    }
  }
  // Tested before dropAcks, so a closing frame that gets no answer anyway does not use up a drop.
  if (control == kClose && !m_model.acknowledged) return;
  // The block is already stored here; only its answer is withheld, which is what makes the sender
  // repeat it.
  if (dropAcks.load() > 0) {
    --dropAcks;
    return;
  }
  if (m_model.oneByteOpcode) {
    reply.assign(at.frame, 0);
    std::copy_n(simFamilyWord(m_model.row), W::FamilyWordSize, reply.begin());
    reply[8] = W::OpFileBlockReply;
  } else {
    reply = header(W::OpFileBlockReply, {}, kWideAck);
  }
}

void SimZelNetFiles::fileRead(const std::vector<uint8_t>& frame, std::vector<uint8_t>& reply) {
  const Layout& at = layout();
  reply.assign(at.frame, 0);
  std::copy_n(simFamilyWord(m_model.row), W::FamilyWordSize, reply.begin());
  if (wrongWord.load()) reply[7] = '#';
  // Only the low byte is written, which suits both layouts: byte 9 is the zero high byte in one
  // and the start of the name in the other.
  reply[8] = W::OpFileBlockReply;
  std::copy_n(frame.begin() + static_cast<long>(at.name), 32, reply.begin() + static_cast<long>(at.name));
  size_t length = 0;
  uint8_t control = kFirst;
  // The data stays zero, and neither the store nor the read position is touched.
  if (endlessRead.load()) {
    length = kBlock;
    control = kNext;
  } else {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (frame[at.control] == kFirst) {
      m_readName = nameOf(frame);
      m_readPosition = 0;
    }
    const auto found = m_files.find(m_readName);
    if (found != m_files.end()) {
      const std::vector<uint8_t>& data = found->second;
      // The file may have been replaced by a shorter one between two requests, so the old position
      // is limited to its size.
      const size_t start = std::min(m_readPosition, data.size());
      length = std::min(kBlock, data.size() - start);
      std::copy_n(data.begin() + static_cast<long>(start), length, reply.begin() + static_cast<long>(at.data));
      m_readPosition = start + length;
      // A 1000-byte file goes out as 512 bytes with kNext, then 488 with kLast. A 1024-byte file
      // ends with a full kLast block, and an empty one is a single kLast block of length 0.
      control = m_readPosition < data.size() ? kNext : kLast;
    } else if (frame[at.control] != kFirst) {
      // A file that vanished during a read ends it with an empty last block. When the first
      // request finds no file, control stays kFirst with length 0, which sets it apart from an
      // empty file.
      control = kLast;
    }
  }
  // The exchange makes the forced length serve one reply only, whatever that reply carries.
  const uint16_t forced = forcedReadLength.exchange(0);
  W::writeU16(reply.data() + at.length, forced ? forced : static_cast<uint16_t>(length));
  reply[at.control] = control;
}

void SimZelNetFiles::sector(uint16_t opcode, const std::vector<uint8_t>& frame, std::vector<uint8_t>& reply) {
  switch (opcode) {
    case W::OpDiskStatus:
    case W::OpDiskInitialize:
      reply = header(opcode, frame, 22);
      reply[18] = diskStatus.load();
      return;
    case W::OpDiskIoctl: {
      const uint8_t command = frame[18];
      lastIoctlCommand = command;
      lastIoctlValue = W::readU32(frame.data() + 19);
      reply = header(opcode, frame, 26);
      // Sector count (1) and erase block size (3) as the FAT module asks.
      const uint32_t answer = command == 1 ? m_sectorCount : command == 3 ? 1 : 0;
      W::writeU32(reply.data() + 22, answer);
      return;
    }
    case W::OpSectorRead: {
      reply = header(opcode, frame, 534);
      const uint32_t index = W::readU32(frame.data() + 18);
      uint32_t status = readStatus.load();
      // A scripted status skips the disk altogether. Otherwise a missing disk, an index at or past
      // the sector count, or a short transfer gives status 1.
      if (status == 0 && (m_disk < 0 || index >= m_sectorCount)) status = 1;
      if (status == 0 && ::pread(m_disk, reply.data() + 22, kSector, off_t(index) * kSector) != off_t(kSector)) {
        status = 1;
      }
      W::writeU32(reply.data() + 18, status);
      return;
    }
    case W::OpSectorWrite: {
      reply = header(opcode, frame, 22);
      // The index follows the 512 data bytes (18 + 512 = 530), unlike in a read request, where it
      // stands at 18.
      const uint32_t index = W::readU32(frame.data() + 530);
      uint32_t status = writeStatus.load();
      if (status == 0 && (m_disk < 0 || index >= m_sectorCount)) status = 1;
      if (status == 0 && ::pwrite(m_disk, frame.data() + 18, kSector, off_t(index) * kSector) != off_t(kSector)) {
        status = 1;
      }
      W::writeU32(reply.data() + 18, status);
      return;
    }
    default:
      return;
  }
}

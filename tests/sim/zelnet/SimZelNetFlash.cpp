/*
 * Serves the show memory and the firmware date over session frames and plays out a firmware
 * install after a restart. Frames with other opcodes go on to the file store, if there is one.
 * onRestart takes a candidate file from the show memory or the store, install records it and sets
 * the end of the absence, and refusesSession compares that time with the library clock. m_mutex
 * guards the memory, the request logs, the reply queues and the installed file. The file store
 * must be built before this object and outlive it.
 */
#include "sim/zelnet/SimZelNetFlash.h"

#include <openssl/evp.h>

#include <algorithm>

#include "runtime/KVR_Clock.h"
#include "sim/zelnet/SimZelNetFiles.h"

namespace {

using W = SimZelNetWire;

constexpr uint16_t OpWrite = 114;
constexpr uint16_t OpRead = 115;
constexpr uint16_t OpDate = 46;
constexpr uint16_t OpRestart = 45;
constexpr uint16_t OpRestartForUpdate = 47;
constexpr size_t BlockSize = 512;
constexpr size_t HeaderBlock = 128;
constexpr size_t Digest = 32;

}  // namespace

// Takes the place of the file store, which made itself the extension in its own constructor;
// m_next keeps it reachable.
SimZelNetFlash::SimZelNetFlash(SimZelNetDevice& device, int row, uint32_t memorySize, SimZelNetFiles* files)
    : m_device(device), m_row(row), m_files(files), m_next(files), m_memory(memorySize, 0xFF) {
  m_device.setExtension(this);
}

SimZelNetFlash::~SimZelNetFlash() {
  m_device.setExtension(m_next);
  // Every call of the simulator's threads takes the mutex, so whatever they
  // did comes before the object goes.
  std::lock_guard<std::mutex> lock(m_mutex);
}

// Bytes that would fall past the end of the memory are dropped.
void SimZelNetFlash::setMemory(const std::vector<uint8_t>& bytes, uint64_t offset) {
  std::lock_guard<std::mutex> lock(m_mutex);
  for (size_t i = 0; i < bytes.size() && offset + i < m_memory.size(); ++i) m_memory[offset + i] = bytes[i];
}

std::vector<uint8_t> SimZelNetFlash::memory() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_memory;
}

std::vector<SimZelNetFlash::Access> SimZelNetFlash::reads() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_reads;
}

std::vector<SimZelNetFlash::Access> SimZelNetFlash::writes() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_writes;
}

void SimZelNetFlash::queueReadReply(Reply reply) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_readReplies.push_back(reply);
}

void SimZelNetFlash::queueWriteReply(Reply reply) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_writeReplies.push_back(reply);
}

std::vector<uint8_t> SimZelNetFlash::installedFile() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_installed;
}

// The lock guards no data; it only orders this call before the destructor's lock. It is released
// before the next extension runs, so the two mutexes are not held together.
void SimZelNetFlash::onDatagram(const std::vector<uint8_t>& datagram, uint32_t fromAddress, uint16_t fromPort) {
  { std::lock_guard<std::mutex> lock(m_mutex); }
  if (m_next) m_next->onDatagram(datagram, fromAddress, fromPort);
}

// A write is 28 bytes of header, offset and length plus 512 of data; a read is those 28 bytes
// alone.
size_t SimZelNetFlash::sessionFrameSize(uint16_t opcode) const {
  switch (opcode) {
    case OpWrite:
      return 540;
    case OpRead:
      return 28;
    case OpDate:
      return 42;
    default:
      return m_next ? m_next->sessionFrameSize(opcode) : 0;
  }
}

// The request must have at least 18 bytes and size must be at least 18, as neither is checked
// here.
std::vector<uint8_t> SimZelNetFlash::header(uint16_t opcode, const std::vector<uint8_t>& request, size_t size) const {
  std::vector<uint8_t> reply(size, 0);
  std::copy_n(simFamilyWord(m_row), W::FamilyWordSize, reply.begin());
  W::writeU16(reply.data() + 8, opcode);
  std::copy_n(request.begin() + 10, 8, reply.begin() + 10);
  return reply;
}

bool SimZelNetFlash::onSessionFrame(const std::vector<uint8_t>& frame, std::vector<uint8_t>& reply) {
  const uint16_t opcode = W::readU16(frame.data() + 8);
  if (opcode == OpDate) {
    reply.assign(18, 0);
    std::copy_n(simFamilyWord(m_row), W::FamilyWordSize, reply.begin());
    W::writeU16(reply.data() + 8, dateOpcode.load());
    // The date takes bytes 10 to 17, where the other replies echo the request, so this reply does
    // not use header().
    W::writeU64(reply.data() + 10, firmwareDate.load());
    return true;
  }
  if (opcode != OpRead && opcode != OpWrite) return m_next && m_next->onSessionFrame(frame, reply);
  const uint64_t offset = W::readU64(frame.data() + 18);
  const uint16_t length = W::readU16(frame.data() + 26);
  std::lock_guard<std::mutex> lock(m_mutex);
  std::deque<Reply>& queue = opcode == OpRead ? m_readReplies : m_writeReplies;
  Reply how;
  // Each request uses up one queued reply, even a request that is then refused for its range.
  if (!queue.empty()) {
    how = queue.front();
    queue.pop_front();
  }
  // Comparing with the space left avoids the overflow of offset + length, and the test of offset
  // first keeps the subtraction from wrapping. With 1000 bytes of memory, 512 at offset 600 is
  // refused because only 400 are left.
  const bool inside = length <= BlockSize && offset <= m_memory.size() && length <= m_memory.size() - offset;
  // A request outside the memory is refused as the device does, with a
  // status.
  const uint32_t status = how.status != 0 ? how.status : (inside ? 0 : 23);
  if (opcode == OpRead) {
    // Refused requests are logged too.
    m_reads.push_back({offset, length});
    reply = header(OpRead, frame, 536);
    W::writeU32(reply.data() + 18, status);
    if (status == 0) {
      std::copy_n(m_memory.begin() + static_cast<ptrdiff_t>(offset), length, reply.begin() + 24);
      // A length field that differs from the data sent is what a test asks.
      W::writeU16(reply.data() + 22, static_cast<uint16_t>(how.length >= 0 ? how.length : length));
    }
    return true;
  }
  m_writes.push_back({offset, length});
  reply = header(OpWrite, frame, 22);
  W::writeU32(reply.data() + 18, status);
  // Status 0 implies a range inside the memory, since a queued success does not override the range
  // check. Any other status leaves the memory unchanged.
  if (status == 0) {
    std::copy_n(frame.begin() + 28, length, m_memory.begin() + static_cast<ptrdiff_t>(offset));
  }
  return true;
}

// A file is a u32 of 128, the 128-byte header, a u32 body length and the body, so 136 bytes come
// on top of the body: 1136 bytes need a body length of 1000. The size is tested first so that both
// reads stay inside the file.
bool SimZelNetFlash::isFirmwareFile(const std::vector<uint8_t>& file) {
  if (file.size() < 4 + HeaderBlock + 4 || W::readU32(file.data()) != HeaderBlock) return false;
  return W::readU32(file.data() + 4 + HeaderBlock) == file.size() - (8 + HeaderBlock);
}

std::vector<uint8_t> SimZelNetFlash::stagedFile(const std::vector<uint8_t>& memory) {
  if (memory.size() < 8 || !std::all_of(memory.begin(), memory.begin() + 4, [](uint8_t b) { return b == 0xFA; })) {
    return {};
  }
  const size_t total = W::readU32(memory.data() + 4);
  // total counts the marker, itself, the file and the digest: 8 + 1136 + 32 = 1176 for a 1136-byte
  // file. At least 40 is needed, or the file's end would come before its start. Memory past total
  // is ignored.
  if (total > memory.size() || total < 8 + Digest) return {};
  std::vector<uint8_t> file(memory.begin() + 8, memory.begin() + static_cast<ptrdiff_t>(total - Digest));
  if (!isFirmwareFile(file)) return {};
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int digestLength = 0;
  // The digest covers everything before it, marker and length included.
  if (EVP_Digest(memory.data(), total - Digest, digest, &digestLength, EVP_sha256(), nullptr) != 1 ||
      digestLength != Digest ||
      !std::equal(digest, digest + Digest, memory.begin() + static_cast<ptrdiff_t>(total - Digest))) {
    return {};
  }
  return file;
}

// An empty file stands for a failed check: it is counted as rejected and starts no absence.
void SimZelNetFlash::install(std::vector<uint8_t> file) {
  if (file.empty()) {
    ++rejected;
    return;
  }
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_installed = std::move(file);
  }
  if (newFirmware.load() != 0) m_device.firmwareAfterRestart = newFirmware.load();
  const uint64_t away = awayMs.load();
  const uint64_t now = KVR_Clock::current().getElapsedMilliSeconds();
  // A sum past the 64-bit range is held at its maximum instead of wrapping to a time already gone.
  m_awayUntil = away > UINT64_MAX - now ? UINT64_MAX : now + away;
  // Counted last, so whoever sees the count rise finds the file and the absence already set.
  ++installs;
}

// No lock is held here, because memory() and install() take the non-recursive mutex themselves. A
// restart for update without a valid image counts as rejected, while a plain restart without the
// stored file counts as nothing.
void SimZelNetFlash::onRestart(uint16_t opcode) {
  if (opcode == OpRestartForUpdate) {
    install(stagedFile(memory()));
  } else if (opcode == OpRestart && m_files && m_files->hasFile(firmwareFileName)) {
    std::vector<uint8_t> file = m_files->file(firmwareFileName);
    install(isFirmwareFile(file) ? file : std::vector<uint8_t>());
  }
}

// With awayMs 500 and a restart at 1000, sessions are refused up to 1499 and taken again from
// 1500. The initial 0 refuses none.
bool SimZelNetFlash::refusesSession() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return KVR_Clock::current().getElapsedMilliSeconds() < m_awayUntil.load();
}

/*
 * Runs the datagram half of a simulated device: it binds a UDP socket, builds the record and, on a
 * thread of its own, logs what arrives, shows it to the extension and answers probes and
 * subscriptions. An answer passes from handle through answer and faulted to sendTo, and faulted
 * turns one reply into the zero, one or two byte strings a test asked for. A reverse connection
 * request is only noted under m_sessionMutex for the session thread to take. Sockets and ports are
 * settled before the threads start, and the destructor joins the threads before closing them.
 */
#include "sim/zelnet/SimZelNetDevice.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>

#include "runtime/KVR_Clock.h"
#include "sim/zelnet/SimZelNetSockets.h"

namespace {

using W = SimZelNetWire;

constexpr int kPollMs = 20;

}  // namespace

// The host number becomes the last byte of a loopback address in host order: host 5 gives
// 0x7F000005, which is 127.0.0.5.
SimZelNetDevice::SimZelNetDevice(uint8_t host, uint16_t port, Identity identity)
    : SimZelNetDevice(At{(127u << 24) | host}, port, std::move(identity)) {}

SimZelNetDevice::SimZelNetDevice(At where, uint16_t port, Identity identity)
    : m_identity(std::move(identity)), m_address(where.address) {
  // A failure here or in the steps below does not throw; it leaves a descriptor at -1 and no
  // thread running, so a caller has to ask isUp().
  m_socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (m_socket < 0) return;
  bool bound = false;
  // Devices of one test share the port of the first on their own
  // 127.0.0.N. Another program may take the picked port before this bind:
  // pick again.
  for (int attempt = 0; port == 0 && attempt < 16 && !bound; ++attempt) {
    const sockaddr_in where = zelNetSimSocketAddress(m_address, zelNetSimPortFreeOnEveryAddress(SOCK_DGRAM));
    bound = ::bind(m_socket, reinterpret_cast<const sockaddr*>(&where), sizeof where) == 0;
  }
  // A fixed port comes straight here, as the loop above runs only for port 0. For port 0 this is
  // the last resort after 16 lost picks: the kernel then chooses a port free on this address
  // alone.
  if (!bound) {
    const sockaddr_in where = zelNetSimSocketAddress(m_address, port);
    bound = ::bind(m_socket, reinterpret_cast<const sockaddr*>(&where), sizeof where) == 0;
  }
  // Read the port back from the socket, since with port 0 the caller's argument does not say which
  // one was taken.
  sockaddr_in local{};
  socklen_t length = sizeof local;
  if (!bound || ::getsockname(m_socket, reinterpret_cast<sockaddr*>(&local), &length) != 0) {
    ::close(m_socket);
    // With -1 in place isUp() reports false, sendTo refuses and the destructor does not close the
    // descriptor a second time.
    m_socket = -1;
    return;
  }
  m_port = ntohs(local.sin_port);
  if (m_identity.sessionServer && !openServer()) return;
  // The threads come last because they use the sockets, port and identity set above without a
  // lock.
  m_thread = std::thread([this] { run(); });
  if (m_server >= 0) m_sessionThread = std::thread([this] { runSessions(); });
}

SimZelNetDevice::~SimZelNetDevice() {
  // Both loops look at this flag between polls, so the joins end soon after. Closing a descriptor
  // before the join could let its number be reused while a thread still polls it.
  m_stopping = true;
  if (m_thread.joinable()) m_thread.join();
  if (m_sessionThread.joinable()) m_sessionThread.join();
  closeSession();
  if (m_server >= 0) ::close(m_server);
  if (m_socket >= 0) ::close(m_socket);
}

W::Record SimZelNetDevice::record() const {
  W::Record record{};
  const SimZelNetModel& model = m_identity.model;
  // At most 10 characters are copied into a zeroed record: a shorter name is padded with zeros, a
  // 10-character one has no terminator.
  std::copy_n(model.name.begin(), std::min<size_t>(model.name.size(), 10), record.begin() + W::RecordField::Name);
  std::copy_n(m_identity.password.begin(), std::min<size_t>(m_identity.password.size(), 10),
              record.begin() + W::RecordField::Password);
  W::writeU16(record.data() + W::RecordField::Firmware, model.firmware);
  W::writeU32(record.data() + W::RecordField::BesideSerial, model.besideSerial);
  W::writeU32(record.data() + W::RecordField::Serial, model.serial);
  const uint16_t high = m_identity.ownAddressWords ? static_cast<uint16_t>(m_address >> 16) : m_identity.addressHigh;
  const uint16_t low = m_identity.ownAddressWords ? static_cast<uint16_t>(m_address) : m_identity.addressLow;
  W::writeU16(record.data() + W::RecordField::AddressHigh, high);
  W::writeU16(record.data() + W::RecordField::AddressLow, low);
  W::writeU16(record.data() + W::RecordField::Compatibility, model.compatibility);
  W::writeU32(record.data() + W::RecordField::Storage, model.storageKiB);
  record[W::RecordField::Busy] = model.busy;
  record[W::RecordField::Flag41] = model.flag41;
  W::writeU32(record.data() + W::RecordField::Word42, model.word42);
  // A running session server reports the port it really listens on, which matters when the model
  // asked for port 0.
  W::writeU16(record.data() + W::RecordField::Port, m_server >= 0 ? m_sessionPort : model.sessionPort);
  // Applied last so that the liveness switches override the model's values written above.
  applyLivenessRecord(record);
  return record;
}

std::vector<uint8_t> SimZelNetDevice::discoveryReply(RecordForm form) const {
  const W::Record full = record();
  // A reply starts with the 8-byte family word and the 2-byte opcode; the record follows from byte
  // 10.
  std::vector<uint8_t> reply(simFamilyWord(m_identity.model.row), simFamilyWord(m_identity.model.row) + 8);
  reply.resize(10);
  if (form == RecordForm::Old32) {
    W::writeU16(reply.data() + 8, W::OpOldDiscoveryReply);
    uint8_t old[32] = {};
    std::copy_n(full.begin(), 20, old);
    // The old form has narrower fields, so only the low bits survive: a serial number of 70000 is
    // sent as 4464, and firmware 300 as 44.
    old[20] = static_cast<uint8_t>(m_identity.model.firmware);
    old[21] = static_cast<uint8_t>(m_identity.model.besideSerial);
    W::writeU16(old + 22, static_cast<uint16_t>(m_identity.model.serial));
    // Taken from the finished record rather than the identity, so the choice of address words made
    // in record() holds here too.
    std::copy_n(full.begin() + W::RecordField::AddressHigh, 4, old + 24);
    W::writeU16(old + 28, m_identity.model.compatibility);
    W::writeU16(old + 30, static_cast<uint16_t>(m_identity.model.storageKiB));
    reply.insert(reply.end(), old, old + 32);
    return reply;
  }
  W::writeU16(reply.data() + 8, W::OpDiscoveryReply);
  // The shorter forms are the full record cut at its end, giving datagrams of 51, 56 or 58 bytes
  // with the header.
  const size_t sent = form == RecordForm::Short41 ? 41 : form == RecordForm::Medium46 ? 46 : 48;
  reply.insert(reply.end(), full.begin(), full.begin() + sent);
  return reply;
}

void SimZelNetDevice::setFault(uint16_t opcode, Fault fault) {
  std::lock_guard<std::mutex> lock(m_faultMutex);
  m_faults[opcode] = fault;
}

void SimZelNetDevice::clearFaults() {
  std::lock_guard<std::mutex> lock(m_faultMutex);
  m_faults.clear();
}

bool SimZelNetDevice::takeFault(uint16_t opcode, Fault& fault) {
  std::lock_guard<std::mutex> lock(m_faultMutex);
  auto found = m_faults.find(opcode);
  if (found == m_faults.end()) return false;
  // Copied before the count is touched, as the erase below destroys the entry. A fault with times
  // 2 is handed out twice and then gone; -1 is not counted down and lasts until clearFaults or a
  // new setFault.
  fault = found->second;
  if (found->second.times > 0 && --found->second.times == 0) m_faults.erase(found);
  return true;
}

bool SimZelNetDevice::sendTo(const std::vector<uint8_t>& bytes, uint32_t hostOrderAddress, uint16_t port) {
  if (m_socket < 0) return false;
  const sockaddr_in where = zelNetSimSocketAddress(hostOrderAddress, port);
  // Logged before it leaves: a test that has seen the answer arrive finds
  // it in the log.
  m_log.add(SimZelNetLog::Direction::FromDevice, zelNetSimPeerText(hostOrderAddress, port), bytes);
  const ssize_t sent = ::sendto(m_socket, bytes.data(), bytes.size(), MSG_NOSIGNAL,
                                reinterpret_cast<const sockaddr*>(&where), sizeof where);
  return sent == static_cast<ssize_t>(bytes.size());
}

void SimZelNetDevice::run() {
  std::vector<uint8_t> buffer(2048);
  while (!m_stopping) {
    pollfd waiting{m_socket, POLLIN, 0};
    // The timeout bounds how long a quiet socket can hold up the check of m_stopping.
    if (::poll(&waiting, 1, kPollMs) <= 0) continue;
    sockaddr_in from{};
    socklen_t length = sizeof from;
    const ssize_t got =
        ::recvfrom(m_socket, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from), &length);
    if (got < 0) continue;
    std::vector<uint8_t> datagram(buffer.begin(), buffer.begin() + got);
    const uint32_t fromAddress = ntohl(from.sin_addr.s_addr);
    const uint16_t fromPort = ntohs(from.sin_port);
    m_log.add(SimZelNetLog::Direction::ToDevice, zelNetSimPeerText(fromAddress, fromPort), datagram);
    handle(datagram, fromAddress, fromPort);
  }
}

void SimZelNetDevice::awaitEarlierSessionInput() {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  for (;;) {
    int pending = 0;
    {
      // The session's socket stays open while its number is current here.
      std::lock_guard<std::mutex> lock(m_sessionMutex);
      // A silent session is not read, so its bytes would stay pending and cost the full two
      // seconds. The lock is dropped before the sleep below, so the session thread can go on
      // meanwhile.
      if (m_session < 0 || m_sessionSilent || ::ioctl(m_session, FIONREAD, &pending) != 0) return;
    }
    // Unread bytes first, then the reading: bytes no longer pending were
    // taken by a read that is still under way.
    if ((pending == 0 && !m_sessionInput.load()) || std::chrono::steady_clock::now() > limit) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

void SimZelNetDevice::handle(const std::vector<uint8_t>& datagram, uint32_t fromAddress, uint16_t fromPort) {
  awaitEarlierSessionInput();
  // The word of a family the device knows, then the opcode.
  if (datagram.size() < 10 || simFamilyOfWord(datagram.data()) < 0) return;
  const struct {
    int row;
    uint16_t opcode;
  } kind{simFamilyOfWord(datagram.data()), W::readU16(datagram.data() + 8)};
  {
    // The extension runs before the device answers, so a host that has its subscription
    // confirmation finds the subscriber already stored. The shared lock keeps setExtension from
    // swapping the extension during the call.
    std::shared_lock<std::shared_mutex> use(m_extensionMutex);
    if (Extension* extension = m_extension.load()) extension->onDatagram(datagram, fromAddress, fromPort);
  }
  if (kind.opcode == W::OpProbe && (kind.row == 0 || kind.row == m_identity.model.row)) {
    answer(W::OpProbe, discoveryReply(m_identity.form), fromAddress, fromPort);
  } else if (kind.opcode == W::OpSubscribeUdpPort && kind.row == m_identity.model.row && datagram.size() >= 20) {
    std::vector<uint8_t> confirmation(datagram.begin(), datagram.begin() + 20);
    // The confirmation goes to the port named in bytes 18 and 19 of the request, not to the port
    // it was sent from.
    answer(W::OpSubscribeUdpPort, confirmation, fromAddress, W::readU16(datagram.data() + 18));
  } else if (kind.opcode == W::OpReverseConnection && kind.row == m_identity.model.row && datagram.size() >= 16) {
    Fault fault;
    // Only Silence has an effect here; another kind uses up one of its times and the request goes
    // on.
    if (takeFault(W::OpReverseConnection, fault) && fault.kind == FaultKind::Silence) return;
    std::lock_guard<std::mutex> lock(m_sessionMutex);
    // Connected (or connecting) already: a repeated request changes nothing.
    if (m_session >= 0 || m_connecting) return;
    m_reverseAsked = true;
    // Two 16-bit words form the host order address: 0x7F00 and 0x0001 give 0x7F000001.
    m_reverseHost = (static_cast<uint32_t>(W::readU16(datagram.data() + 10)) << 16) | W::readU16(datagram.data() + 12);
    m_reversePort = W::readU16(datagram.data() + 14);
  }
}

void SimZelNetDevice::answer(uint16_t opcode, std::vector<uint8_t> reply, uint32_t toAddress, uint16_t toPort) {
  bool close = false;
  // The close flag is not used for datagrams, so ClosedConnection amounts to silence here. Stray
  // and doubled bytes leave as datagrams of their own.
  for (const std::vector<uint8_t>& bytes : faulted(opcode, std::move(reply), close)) sendTo(bytes, toAddress, toPort);
}

std::vector<std::vector<uint8_t>> SimZelNetDevice::faulted(uint16_t opcode, std::vector<uint8_t> reply, bool& close) {
  close = false;
  Fault fault;
  if (!takeFault(opcode, fault)) return {reply};
  std::vector<std::vector<uint8_t>> sends;
  switch (fault.kind) {
    case FaultKind::Silence:
    case FaultKind::SilentAccept:
      return {};
    case FaultKind::ClosedConnection:
      close = true;
      return {};
    case FaultKind::Delay:
      // Sleeps on the calling thread with no fault lock held: later datagrams wait, but a test can
      // still set or clear faults.
      KVR_Clock::current().sleepMilliSeconds(fault.delayMs);
      break;
    case FaultKind::ShortReply:
      // A 58-byte reply cut by 8 leaves 50 bytes; a cut as long as the reply or longer leaves an
      // empty one.
      reply.resize(reply.size() > fault.bytes ? reply.size() - fault.bytes : 0);
      break;
    case FaultKind::WrongWord:
      if (reply.size() >= 8) reply[7] = '#';
      break;
    case FaultKind::WrongOpcode:
      if (reply.size() >= 10) W::writeU16(reply.data() + 8, static_cast<uint16_t>(W::readU16(reply.data() + 8) + 1));
      break;
    case FaultKind::StaleStamp:
      // The size checks in these cases cover the whole field: the 64-bit stamp ends at byte 17,
      // the status at byte 21. A reply too short for the field goes out unchanged.
      if (reply.size() >= 18) W::writeU64(reply.data() + 10, W::readU64(reply.data() + 10) - 1);
      break;
    case FaultKind::Status:
      if (reply.size() >= 22) W::writeU32(reply.data() + 18, fault.status);
      break;
    case FaultKind::Oversized:
      if (reply.size() < fault.bytes) reply.resize(fault.bytes, 0xEE);
      break;
    case FaultKind::StrayBytes:
      sends.emplace_back(fault.bytes, 0xEE);
      break;
    case FaultKind::Doubled:
      sends.push_back(reply);
      break;
  }
  // Kinds that did not return end here, so stray bytes precede the real reply and a doubled one is
  // sent twice.
  sends.push_back(std::move(reply));
  return sends;
}

// libFuzzer target: the ZelNet parsers on arbitrary datagrams as the bus
// receive thread hands them over (at most 1022 bytes): classification, the
// widening of every record form, the checks of a TCP reply and the frames a
// device sends unasked on its session, and the AT tunnel's frames.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "kavrone/zel/net/KVR_ZelNetAt.h"
#include "kavrone/zel/net/KVR_ZelNetConstant.h"
#include "kavrone/zel/net/KVR_ZelNetDevice.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1022) size = 1022;
  // An exact-size copy so that any read past the datagram is reported.
  std::vector<uint8_t> datagram(data, data + size);
  const uint8_t* d = datagram.data();
  using C = KVR_ZelNetConstant;

  volatile unsigned sink = 0;
  C::Classification kind;
  if (C::classify(d, size, kind)) sink = sink + static_cast<unsigned>(kind.row) + kind.opcode;
  sink = sink + static_cast<unsigned>(C::familyOfWord(size >= 8 ? d : nullptr) + 1);

  C::Record record{};
  const KVR_HostAddress sender(127, 0, 0, 1);
  if (C::widenDiscoveryReply(d, size, record)) {
    sink = sink + record[47] + C::recordAddress(record, sender).toIPv4Address();
  }
  if (C::widenOldDiscoveryReply(d, size, record)) {
    sink = sink + record[0] + C::recordAddress(record, sender).toIPv4Address();
  }

  // A reply checked against the stamp and opcode it claims, and against
  // another length and family.
  if (size >= C::HeaderSize) {
    const int row = C::familyOfWord(d);
    const uint16_t opcode = C::readU16(d + 8);
    const uint64_t stamp = C::readU64(d + 10);
    sink = sink + C::isReplyTo(d, size, size, row, opcode, 0, stamp) + C::isReplyTo(d, size, 22, 3, 1, 2, stamp);
  }
  // A frame the device sends unasked on its session, as the poll thread
  // takes it apart.
  KVR_ZelNetDevice::UnaskedFrame unasked;
  if (KVR_ZelNetDevice::parseUnaskedFrame(d, size, unasked)) {
    sink = sink + unasked.opcode + unasked.universe + static_cast<unsigned>(unasked.data.size());
  }
  uint32_t status = 0;
  if (C::replyStatus(d, size, status)) sink = sink + status;

  // The AT tunnel: an acknowledgement checked against the stamp it claims,
  // a reply line, and the bytes as a command line.
  if (size >= C::HeaderSize) {
    uint32_t atStatus = 0;
    if (KVR_ZelNetAt::parseAcknowledgement(d, size, C::familyOfWord(d), C::readU16(d + 8), C::readU64(d + 10),
                                           atStatus)) {
      sink = sink + atStatus;
    }
  }
  std::vector<uint8_t> atText;
  if (KVR_ZelNetAt::parseReplyLine(d, size, atText)) sink = sink + static_cast<unsigned>(atText.size());
  const C::AtLineRequest atCommand = KVR_ZelNetAt::commandFrame(3, 1, datagram, 5000);
  sink = sink + atCommand.bytes[C::AtLineRequest::Size - 1];
  (void)sink;
  return 0;
}

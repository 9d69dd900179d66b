// libFuzzer target: the ZelNet parsers on arbitrary datagrams as the bus
// receive thread hands them over (at most 1022 bytes): classification, the
// widening of every record form, the checks of a TCP reply, the frames a
// device sends unasked on its session, its DMX input datagrams and its
// replies of the session-key agreement.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "kavrone/zel/net/KVR_ZelNetConstant.h"
#include "kavrone/zel/net/KVR_ZelNetDevice.h"
#include "kavrone/zel/net/KVR_ZelNetDmxUniverse.h"
#include "zel/net/KVR_ZelNetEccAesCryptography.h"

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

  // A DMX input datagram: every slot the decoder admits is read.
  KVR_ZelNetDmxUniverse::DmxInput input;
  if (KVR_ZelNetDmxUniverse::decodeDmxInput(d, size, input)) {
    unsigned sum = input.universe;
    for (unsigned int i = 0; i < input.count; ++i) sum += input.slots[i];
    sink = sink + sum;
  }
  // The replies of the session-key agreement (opcodes 15 to 17), checked
  // against the family and stamp they claim.
  if (size >= C::HeaderSize) {
    using Cipher = KVR_ZelNetEccAesCryptography;
    const int row = C::familyOfWord(d);
    const uint64_t stamp = C::readU64(d + 10);
    uint8_t key[64] = {};
    int state = 0;
    uint32_t confirmed = 0;
    if (Cipher::parsePublicKeyReply(d, size, row, stamp, key)) sink = sink + key[0] + key[63];
    if (Cipher::parseStateReply(d, size, row, stamp, state)) sink = sink + static_cast<unsigned>(state + 1);
    if (Cipher::parseConfirmReply(d, size, row, stamp, confirmed)) sink = sink + confirmed;
  }
  (void)sink;
  return 0;
}

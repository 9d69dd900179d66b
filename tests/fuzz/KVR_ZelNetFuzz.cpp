// libFuzzer target: the ZelNet parsers on arbitrary datagrams as the bus
// receive thread hands them over (at most 1022 bytes): classification, the
// widening of every record form, the checks of a TCP reply, the frames a
// device sends unasked on its session, its DMX input datagrams and its
// replies of the session-key agreement, its file-block and sector replies,
// the AT tunnel's frames, the flash block and firmware date replies; the
// same bytes as the remote control's connection stream.
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "kavrone/zel/models/brane3/KVR_Brane3ANet.h"
#include "kavrone/zel/net/KVR_ZelNetAt.h"
#include "kavrone/zel/net/KVR_ZelNetConstant.h"
#include "kavrone/zel/net/KVR_ZelNetCsaDevice.h"
#include "kavrone/zel/net/KVR_ZelNetDevice.h"
#include "kavrone/zel/net/KVR_ZelNetDmxUniverse.h"
#include "kavrone/zel/net/KVR_ZelNetFirmware.h"
#include "kavrone/zel/net/KVR_ZelNetIoDiskInterface.h"
#include "kavrone/zel/net/KVR_ZelNetOldFileManagerInterface.h"
#include "kavrone/zel/net/KVR_ZelNetRemoteControl.h"
#include "zel/net/KVR_ZelNetEccAesCryptography.h"

namespace {

// The remote control's connection as a byte stream over the input.
class RemoteStream : public KVR_ZelNetRemoteControl::FrameReader::Source {
 public:
  RemoteStream(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
  bool read(uint8_t* into, uint32_t length) override {
    if (m_size - m_at < length) return false;
    for (uint32_t i = 0; i < length; ++i) into[i] = m_data[m_at + i];
    m_at += length;
    return true;
  }

 private:
  const uint8_t* m_data;
  size_t m_size;
  size_t m_at = 0;
};

// The remote control's receive side: resynchronisation, every frame of the
// table and the fields of zone records, file parts, salt and login replies.
unsigned fuzzRemoteStream(const uint8_t* data, size_t size) {
  using R = KVR_ZelNetRemoteControl;
  std::array<uint8_t, KVR_ZelNetConstant::FamilyWordSize> word{};
  const uint8_t* row3 = KVR_ZelNetConstant::familyWord(3);
  for (size_t i = 0; i < word.size(); ++i) word[i] = row3[i];
  RemoteStream stream(data, size);
  R::FrameReader reader(word);
  R::FrameReader::Frame frame;
  unsigned sink = 0;
  for (;;) {
    const R::FrameReader::Result result = reader.next(stream, frame);
    if (result == R::FrameReader::Result::HeaderFailed) break;
    if (result != R::FrameReader::Result::Frame) continue;
    // An exact-size copy so that any read past the frame is reported.
    const std::vector<uint8_t> bytes(frame.bytes.begin(), frame.bytes.begin() + static_cast<long>(frame.size));
    R::ZoneRecordFields zone;
    if (R::parseZoneRecord(bytes.data(), bytes.size(), zone)) sink += zone.zone + zone.record[21];
    R::FilePartFields part;
    if (R::parseFilePart(bytes.data(), bytes.size(), part) && part.length > 0) {
      sink += part.flag + part.data[part.length - 1];
    }
    R::SaltReplyFields salt;
    if (R::parseSaltReply(bytes.data(), bytes.size(), salt)) sink += salt.opcode + salt.salt[31];
    KVR_ErrorCode status = KVR_Error_NoError;
    if (R::parseLoginReply(bytes.data(), bytes.size(), status)) sink += static_cast<unsigned>(status);
  }
  return sink + static_cast<unsigned>(reader.skippedBytes());
}

}  // namespace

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
  // The same bytes as the remote control's connection stream.
  sink = sink + fuzzRemoteStream(d, size);
  // File-block replies in both layouts, against the datagram's own family
  // word, and sector read replies against its own row and stamp.
  if (size >= C::FamilyWordSize) {
    for (bool oneByte : {false, true}) {
      KVR_ZelNetOldFileManagerInterface::ReadReply block;
      if (KVR_ZelNetOldFileManagerInterface::parseReadReply(d, size, oneByte, d, block)) {
        sink = sink + block.control + static_cast<unsigned>(block.data.size());
      }
    }
  }
  if (size >= C::HeaderSize) {
    const uint8_t* sector = nullptr;
    uint32_t sectorStatus = 0;
    if (KVR_ZelNetIoDiskInterface::parseReadReply(d, size, C::familyOfWord(d), C::readU64(d + 10), sectorStatus,
                                                  sector)) {
      sink = sink + sectorStatus + sector[511];
    }
  }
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
  // A Brane3A status message of any of its five formats.
  KVR_Brane3ANet::StatusMessage brane3Status;
  if (KVR_Brane3ANet::parseStatusMessage(d, size, brane3Status)) {
    for (const KVR_Brane3ANet::StatusField& field : brane3Status.fields) {
      sink = sink + static_cast<unsigned>(field.value) + field.bytes[field.length > 0 ? field.length - 1 : 0];
    }
  }
  // Flash block replies (read and write) against the datagram's own family
  // word and stamp, copied into a block of 300 or 512 bytes (by the
  // datagram's length); the firmware date reply against its own family word.
  if (size >= C::HeaderSize) {
    const uint64_t stamp = C::readU64(d + 10);
    const uint32_t asked = size % 2 ? 300 : 512;
    std::vector<uint8_t> block(asked, 0);
    uint32_t copied = 0;
    for (uint16_t opcode : {KVR_ZelNetCsaDevice::OpReadFlash, KVR_ZelNetCsaDevice::OpWriteFlash}) {
      if (KVR_ZelNetCsaDevice::parseFlashReply(d, size, d, opcode, stamp, block.data(), asked, &copied)) {
        sink = sink + copied + (copied ? block[copied - 1] : 0);
      }
    }
    uint64_t date = 0;
    if (KVR_ZelNetFirmware::parseFirmwareDateReply(d, size, d, date)) sink = sink + static_cast<unsigned>(date);
  }
  (void)sink;
  return 0;
}

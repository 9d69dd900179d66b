#include "kavrone/zel/net/KVR_ZelNetConstant.h"

#include <algorithm>
#include <cstring>

#include "crypto/KVR_HmacSha256.h"
#include "crypto/KVR_ZelCryptography.h"
#include "kavrone/runtime/KVR_RandomGenerator.h"
#include "runtime/KVR_Clock.h"

namespace {

using C = KVR_ZelNetConstant;

// Each row is at the same time the complete discovery probe of its family:
// the word, opcode 0 and the u32 15.
#define KVR_ZELNET_PROBE(w) \
  { w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7], 0x00, 0x00, 0x0f, 0x00, 0x00, 0x00 }
constexpr uint8_t kFamilyTable[C::FamilyCount][C::ProbeSize] = {
    KVR_ZELNET_PROBE("QMTR_ALL"), KVR_ZELNET_PROBE("Corvade_"), KVR_ZELNET_PROBE("Brane_U1"),
    KVR_ZELNET_PROBE("Brane_3A"), KVR_ZELNET_PROBE("Kelto_7B"), KVR_ZELNET_PROBE("Kelto_7C"),
    KVR_ZELNET_PROBE("Brane_5A"), KVR_ZELNET_PROBE("KELTO10A"),
};
#undef KVR_ZELNET_PROBE

constexpr KVR_DeviceTypeId kTypeIds[C::FamilyCount] = {0, 3, 33, 41, 14, 16, 55, 57};
constexpr std::string_view kModelWords[C::FamilyCount] = {"",        "TOV1",    "BRANE1",  "BRANE3",
                                                          "KELTO7B", "KELTO7C", "BRANE5A", ""};

constexpr size_t kRecordOffset = 10;  // the record follows the word and the opcode
constexpr size_t kOldRecordSize = 32;

bool validRow(int row) {
  return row >= 0 && row < C::FamilyCount;
}

}  // namespace

int KVR_ZelNetConstant::familyOfWord(const uint8_t* word) {
  if (!word) return -1;
  for (int row = 0; row < FamilyCount; ++row) {
    if (std::memcmp(kFamilyTable[row], word, FamilyWordSize) == 0) return row;
  }
  return -1;
}

KVR_DeviceTypeId KVR_ZelNetConstant::typeIdOfFamily(int row) {
  return validRow(row) ? kTypeIds[row] : 0;
}

const uint8_t* KVR_ZelNetConstant::familyWord(int row) {
  return validRow(row) ? kFamilyTable[row] : nullptr;
}

const uint8_t* KVR_ZelNetConstant::probeOfFamily(int row) {
  return familyWord(row);
}

std::string_view KVR_ZelNetConstant::modelWordOfFamily(int row) {
  return validRow(row) ? kModelWords[row] : std::string_view();
}

bool KVR_ZelNetConstant::classify(const uint8_t* data, size_t length, Classification& out) {
  if (!data || length < FamilyWordSize + 2) return false;
  const int row = familyOfWord(data);
  if (row < 0) return false;
  out.row = row;
  out.opcode = readU16(data + FamilyWordSize);
  return true;
}

bool KVR_ZelNetConstant::widenDiscoveryReply(const uint8_t* data, size_t length, Record& out) {
  if (!data || length < kRecordOffset + 41) return false;
  const uint8_t* record = data + kRecordOffset;
  Record widened{};
  if (length >= kRecordOffset + RecordSize) {
    std::copy_n(record, RecordSize, widened.begin());
  } else {
    // Bytes 0 to 40 in both older forms; the 46-byte form adds 42 to 45,
    // its byte 41 being padding.
    std::copy_n(record, 41, widened.begin());
    if (length >= kRecordOffset + 46) std::copy_n(record + 42, 4, widened.begin() + 42);
    writeU16(widened.data() + RecordField::Port, DefaultSessionPort);
  }
  out = widened;
  return true;
}

bool KVR_ZelNetConstant::widenOldDiscoveryReply(const uint8_t* data, size_t length, Record& out) {
  if (!data || length < kRecordOffset + kOldRecordSize) return false;
  const uint8_t* old = data + kRecordOffset;
  Record widened{};
  std::copy_n(old, RecordField::NameSize + RecordField::PasswordSize, widened.begin());
  writeU16(widened.data() + RecordField::Firmware, old[20]);
  writeU32(widened.data() + RecordField::BesideSerial, old[21]);
  writeU32(widened.data() + RecordField::Serial, readU16(old + 22));
  std::copy_n(old + 24, 4, widened.begin() + RecordField::AddressHigh);
  writeU16(widened.data() + RecordField::Compatibility, readU16(old + 28));
  writeU32(widened.data() + RecordField::Storage, readU16(old + 30));
  writeU16(widened.data() + RecordField::Port, DefaultSessionPort);
  out = widened;
  return true;
}

KVR_HostAddress KVR_ZelNetConstant::recordAddress(const Record& record, const KVR_HostAddress& fallback) {
  const uint16_t high = readU16(record.data() + RecordField::AddressHigh);
  const uint16_t low = readU16(record.data() + RecordField::AddressLow);
  if (high == 0 || low == 0) return fallback;
  return KVR_HostAddress((static_cast<unsigned int>(high) << 16) | low);
}

bool KVR_ZelNetConstant::isReplyTo(const uint8_t* data, size_t length, size_t expectedLength, int row, uint16_t opcode,
                                   uint16_t ackOpcode, uint64_t stamp) {
  if (!data || length != expectedLength || length < HeaderSize) return false;
  const uint8_t* word = familyWord(row);
  if (!word || std::memcmp(word, data, FamilyWordSize) != 0) return false;
  const uint16_t got = readU16(data + FamilyWordSize);
  if (got != opcode && (ackOpcode == 0 || got != ackOpcode)) return false;
  return readU64(data + 10) == stamp;
}

bool KVR_ZelNetConstant::replyStatus(const uint8_t* data, size_t length, uint32_t& status) {
  if (!data || length < HeaderSize + 4) return false;
  status = readU32(data + HeaderSize);
  return true;
}

uint64_t KVR_ZelNetConstant::StampClock::next() {
  const uint64_t now = KVR_Clock::current().getElapsedMilliSeconds();
  // Never a stamp already given, even after several in one millisecond.
  m_last = (m_started && now <= m_last) ? m_last + 1 : now;
  m_started = true;
  return m_last;
}

KVR_ZelNetConstant::Header::Header() {
  putHeader(-1, 0, ~uint64_t{0});
}

KVR_ZelNetConstant::Header::Header(int row, uint16_t opcode) {
  putHeader(row, opcode);
}

KVR_ZelNetConstant::ReverseConnectionRequest::ReverseConnectionRequest(int row, const KVR_HostAddress& host,
                                                                       uint16_t port) {
  putHeader(row, OpReverseConnection);
  const uint32_t address = host.toIPv4Address();
  writeU16(bytes.data() + 10, static_cast<uint16_t>(address >> 16));
  writeU16(bytes.data() + 12, static_cast<uint16_t>(address));
  writeU16(bytes.data() + 14, port);
}

KVR_ZelNetConstant::HostPublicKeyRequest::HostPublicKeyRequest(int row, uint64_t stamp, const uint8_t* key64) {
  putHeader(row, OpHostPublicKey, stamp);
  if (key64) std::copy_n(key64, 64, bytes.begin() + 18);
}

KVR_ZelNetConstant::EraseFileRequest::EraseFileRequest(int row, uint64_t stamp, const std::string& name) {
  putHeader(row, OpEraseFile, stamp);
  std::copy_n(name.begin(), std::min<size_t>(name.size(), 63), bytes.begin() + 18);
}

KVR_ZelNetConstant::SettingsWriteRequest::SettingsWriteRequest(int row, uint64_t stamp, uint16_t value, uint16_t length,
                                                               const uint8_t* data) {
  putHeader(row, OpSettingsWrite, stamp);
  const uint16_t n = data ? static_cast<uint16_t>(std::min<size_t>(length, MaxData)) : 0;
  writeU16(bytes.data() + 18, value);
  writeU16(bytes.data() + 20, n);
  if (n) std::copy_n(data, n, bytes.begin() + 22);
}

KVR_ZelNetConstant::DataChunkRequest::DataChunkRequest(int row, uint64_t stamp, uint16_t universe,
                                                       const std::vector<uint8_t>& data) {
  putHeader(row, OpDataChunk, stamp);
  const size_t n = std::min(data.size(), MaxData);
  writeU16(bytes.data() + 18, universe);
  std::copy_n(data.begin(), n, bytes.begin() + 20);
  writeU16(bytes.data() + 276, static_cast<uint16_t>(n));
}

KVR_ZelNetConstant::AtLineRequest::AtLineRequest() {
  putHeader(-1, OpAtLine, 0);
}

KVR_ZelNetConstant::AtLineRequest::AtLineRequest(int row, uint64_t stamp, const KVR_WString& text, uint32_t value) {
  putHeader(row, OpAtLine, stamp);
  writeU32(bytes.data() + 18, value);
  const std::string narrow = text.toString();
  std::copy_n(narrow.begin(), std::min(narrow.size(), MaxText), bytes.begin() + 22);
}

KVR_ZelNetConstant::SerialBridgeRequest::SerialBridgeRequest(int row, uint64_t stamp, uint8_t value) {
  putHeader(row, OpSerialBridge, stamp);
  bytes[18] = value;
}

KVR_ZelNetConstant::LoginRequest::LoginRequest(uint64_t stamp, const uint8_t* salt32, const std::string& user,
                                               const KVR_WString& password,
                                               const std::array<uint8_t, LoginKeyPrefixSize>& keyPrefix) {
  putHeader(0, OpLogin, stamp);
  std::copy_n(user.begin(), std::min(user.size(), MaxUser), bytes.begin() + 18);
  if (salt32) std::copy_n(salt32, SaltSize, bytes.begin() + 50);
  std::string key(keyPrefix.begin(), keyPrefix.end());
  std::string secret = password.toUtf8String();
  key += secret;
  hmac_sha256(reinterpret_cast<const unsigned char*>(key.data()), static_cast<unsigned int>(key.size()), bytes.data(),
              82, bytes.data() + 82, 32);
  // The key holds the password: wiped before it is freed.
  std::fill(key.begin(), key.end(), '\0');
  std::fill(secret.begin(), secret.end(), '\0');
  asm volatile("" : : "r"(key.data()), "r"(secret.data()) : "memory");
}

KVR_ZelNetConstant::CryptDmxFrame::CryptDmxFrame() {
  putHeader(-1, OpCryptDmxOutput, 0);
}

KVR_ZelNetConstant::CryptDmxFrame::CryptDmxFrame(int row, uint64_t stamp, uint16_t universe, uint8_t value,
                                                 uint8_t& sequence, uint8_t second, const uint8_t* slots,
                                                 size_t slotCount, uint32_t channels, KVR_ZelCryptography* cipher) {
  putHeader(row, OpCryptDmxOutput, stamp);
  const size_t length = slots ? std::min(slotCount, MaxSlots) : 0;
  writeU16(bytes.data() + 18, universe);
  writeU16(bytes.data() + 20, static_cast<uint16_t>(length));
  bytes[22] = value;
  bytes[23] = sequence++;
  // A failed random source leaves zeros: the frame still goes out.
  KVR_RandomGenerator::getInstance()->fillBuffer(bytes.data() + 24, 8);
  writeU64(bytes.data() + 32, stamp);
  std::copy_n(bytes.begin() + 24, 8, bytes.begin() + 40);
  bytes[63] = second;
  const size_t copied = std::min<size_t>(length, channels);
  if (copied) std::copy_n(slots, copied, bytes.begin() + 64);
  if (cipher) cipher->process(bytes.data() + CipheredOffset, static_cast<unsigned int>(Size - CipheredOffset));
}

KVR_ZelNetConstant::SectorWriteRequest::SectorWriteRequest(int row, uint64_t stamp) {
  putHeader(row, OpSectorWrite, stamp);
}

KVR_ZelNetConstant::SectorReadRequest::SectorReadRequest(int row, uint64_t stamp) {
  putHeader(row, OpSectorRead, stamp);
}

KVR_ZelNetConstant::DiskIoctlRequest::DiskIoctlRequest(int row, uint64_t stamp) {
  putHeader(row, OpDiskIoctl, stamp);
}

KVR_ZelNetConstant::FlashWriteRequest::FlashWriteRequest(int row, uint64_t stamp, uint32_t a, uint32_t b,
                                                         const uint8_t* data, uint64_t length) {
  putHeader(row, OpFlashWrite, stamp);
  // The whole 64-bit length is compared: 2^32 + 5 bytes still carry 512.
  const size_t n = data ? static_cast<size_t>(std::min<uint64_t>(length, MaxData)) : 0;
  writeU32(bytes.data() + 18, a);
  writeU32(bytes.data() + 22, b);
  writeU16(bytes.data() + 26, static_cast<uint16_t>(n));
  if (n) std::copy_n(data, n, bytes.begin() + 28);
}

KVR_ZelNetConstant::FlashReadRequest::FlashReadRequest(int row, uint64_t stamp, uint32_t a, uint32_t b, uint16_t c) {
  putHeader(row, OpFlashRead, stamp);
  writeU32(bytes.data() + 18, a);
  writeU32(bytes.data() + 22, b);
  writeU16(bytes.data() + 26, c);
}

KVR_ZelNetConstant::UsbTransfertRequest::UsbTransfertRequest(int row, uint64_t stamp, uint32_t value, uint8_t b0,
                                                             uint8_t b1, uint8_t b2, uint8_t b3, uint16_t w0,
                                                             uint16_t w1, const uint8_t* data, uint16_t length) {
  putHeader(row, OpUsbTransfert, stamp);
  writeU32(bytes.data() + 18, value);
  bytes[22] = b0;
  bytes[23] = b1;
  bytes[24] = b2;
  bytes[25] = b3;
  writeU16(bytes.data() + 26, w0);
  writeU16(bytes.data() + 28, w1);
  if (data) std::copy_n(data, std::min<size_t>(length, MaxData), bytes.begin() + 30);
  writeU16(bytes.data() + 286, length);
}

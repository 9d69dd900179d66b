#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cstring>
#include <string>
#include <vector>

#include "crypto/KVR_ZelCryptography.h"
#include "kavrone/zel/net/KVR_ZelNetConstant.h"
#include "support/ManualClock.h"

namespace {

using C = KVR_ZelNetConstant;

std::string hexOf(const uint8_t* data, size_t size) {
  static const char* digits = "0123456789abcdef";
  std::string text;
  for (size_t i = 0; i < size; ++i) {
    text += digits[data[i] >> 4];
    text += digits[data[i] & 15];
  }
  return text;
}

// A reply of opcode 201 of the given length whose record bytes are all
// 0xA5 and whose port field (when present) is 24000.
std::vector<uint8_t> discoveryReply(size_t length) {
  std::vector<uint8_t> reply(length, 0xA5);
  std::memcpy(reply.data(), C::familyWord(3), 8);
  C::writeU16(reply.data() + 8, C::OpDiscoveryReply);
  if (length >= 58) C::writeU16(reply.data() + 10 + C::RecordField::Port, 24000);
  return reply;
}

TEST(ZelNetConstantTest, FamilyWordsGiveTheirRowsAndTypes) {
  const char* words[] = {"QMTR_ALL", "Corvade_", "Brane_U1", "Brane_3A",
                         "Kelto_7B", "Kelto_7C", "Brane_5A", "KELTO10A"};
  const KVR_DeviceTypeId types[] = {0, 3, 33, 41, 14, 16, 55, 57};
  for (int row = 0; row < C::FamilyCount; ++row) {
    std::string word = words[row];
    EXPECT_EQ(C::familyOfWord(reinterpret_cast<const uint8_t*>(word.data())), row) << word;
    EXPECT_EQ(C::typeIdOfFamily(row), types[row]) << word;
    word[7] = '#';
    EXPECT_EQ(C::familyOfWord(reinterpret_cast<const uint8_t*>(word.data())), -1) << word;
  }
  EXPECT_EQ(C::familyOfWord(nullptr), -1);
  EXPECT_EQ(C::typeIdOfFamily(8), 0);
  EXPECT_EQ(C::typeIdOfFamily(-1), 0);
  EXPECT_EQ(hexOf(C::probeOfFamily(0), C::ProbeSize), "514d54525f414c4c00000f000000");
  EXPECT_EQ(C::probeOfFamily(8), nullptr);
  EXPECT_EQ(C::modelWordOfFamily(3), "BRANE3");
  EXPECT_EQ(C::modelWordOfFamily(7), "");
}

TEST(ZelNetConstantTest, ClassifyNeedsTenBytesOfAKnownFamily) {
  std::vector<uint8_t> datagram(C::probeOfFamily(2), C::probeOfFamily(2) + 10);
  C::writeU16(datagram.data() + 8, 0x0115);
  C::Classification kind;
  ASSERT_TRUE(C::classify(datagram.data(), datagram.size(), kind));
  EXPECT_EQ(kind.row, 2);
  EXPECT_EQ(kind.opcode, 0x0115);
  EXPECT_FALSE(C::classify(datagram.data(), 9, kind));
  datagram[0] = 'X';
  EXPECT_FALSE(C::classify(datagram.data(), datagram.size(), kind));
}

TEST(ZelNetConstantTest, DiscoveryRepliesAreWidenedByLength) {
  C::Record record;
  EXPECT_FALSE(C::widenDiscoveryReply(discoveryReply(50).data(), 50, record));

  struct Case {
    size_t length;
    bool bytes42To45Sent;
    uint16_t port;
  };
  for (const Case& c : {Case{51, false, 2431}, Case{55, false, 2431}, Case{56, true, 2431}, Case{57, true, 2431},
                        Case{58, true, 24000}, Case{70, true, 24000}}) {
    const std::vector<uint8_t> reply = discoveryReply(c.length);
    ASSERT_TRUE(C::widenDiscoveryReply(reply.data(), reply.size(), record)) << c.length;
    for (size_t i = 0; i <= 40; ++i) ASSERT_EQ(record[i], 0xA5) << c.length << " byte " << i;
    EXPECT_EQ(record[41], c.length >= 58 ? 0xA5 : 0) << c.length;
    for (size_t i = 42; i <= 45; ++i) EXPECT_EQ(record[i], c.bytes42To45Sent ? 0xA5 : 0) << c.length << " " << i;
    EXPECT_EQ(C::readU16(record.data() + C::RecordField::Port), c.port) << c.length;
  }
}

TEST(ZelNetConstantTest, OldRecordsAreWidenedFieldByField) {
  std::vector<uint8_t> reply(42, 0);
  std::memcpy(reply.data(), C::familyWord(1), 8);
  C::writeU16(reply.data() + 8, C::OpOldDiscoveryReply);
  uint8_t* old = reply.data() + 10;
  std::memcpy(old, "TOV1-DEVIC", 10);
  std::memcpy(old + 10, "secret", 6);
  old[20] = 42;                            // firmware
  old[21] = 7;                             // the value beside the serial
  C::writeU16(old + 22, 0xBEEF);           // serial
  C::writeU16(old + 24, 192 * 256 + 168);  // address
  C::writeU16(old + 26, 1 * 256 + 20);
  C::writeU16(old + 28, 0x1234);
  C::writeU16(old + 30, 0x5678);

  C::Record record;
  EXPECT_FALSE(C::widenOldDiscoveryReply(reply.data(), 41, record));
  ASSERT_TRUE(C::widenOldDiscoveryReply(reply.data(), reply.size(), record));
  EXPECT_EQ(std::memcmp(record.data(), old, 20), 0);
  EXPECT_EQ(C::readU16(record.data() + C::RecordField::Firmware), 42);
  EXPECT_EQ(C::readU32(record.data() + C::RecordField::BesideSerial), 7u);
  EXPECT_EQ(C::readU32(record.data() + C::RecordField::Serial), 0xBEEFu);
  EXPECT_EQ(C::recordAddress(record, KVR_HostAddress()), KVR_HostAddress(192, 168, 1, 20));
  EXPECT_EQ(C::readU16(record.data() + C::RecordField::Compatibility), 0x1234);
  EXPECT_EQ(C::readU32(record.data() + C::RecordField::Storage), 0x5678u);
  EXPECT_EQ(record[C::RecordField::Busy], 0);
  EXPECT_EQ(C::readU16(record.data() + C::RecordField::Port), 2431);
}

TEST(ZelNetConstantTest, ARecordAddressWithAZeroWordIsTheSenders) {
  C::Record record{};
  const KVR_HostAddress sender(127, 0, 0, 9);
  C::writeU16(record.data() + C::RecordField::AddressLow, 0x0A01);
  EXPECT_EQ(C::recordAddress(record, sender), sender);
  C::writeU16(record.data() + C::RecordField::AddressHigh, 0x0A00);
  EXPECT_EQ(C::recordAddress(record, sender), KVR_HostAddress(10, 0, 10, 1));
}

TEST(ZelNetConstantTest, RepliesMustMatchLengthWordOpcodeAndStamp) {
  std::vector<uint8_t> reply(22, 0);
  std::memcpy(reply.data(), C::familyWord(4), 8);
  C::writeU16(reply.data() + 8, C::OpAtLineAck);
  C::writeU64(reply.data() + 10, 77);
  C::writeU32(reply.data() + 18, 10);
  EXPECT_TRUE(C::isReplyTo(reply.data(), 22, 22, 4, C::OpAtLine, C::OpAtLineAck, 77));
  EXPECT_FALSE(C::isReplyTo(reply.data(), 22, 22, 4, C::OpAtLine, 0, 77));
  EXPECT_FALSE(C::isReplyTo(reply.data(), 22, 22, 4, C::OpAtLine, C::OpAtLineAck, 76));
  EXPECT_FALSE(C::isReplyTo(reply.data(), 22, 22, 3, C::OpAtLine, C::OpAtLineAck, 77));
  EXPECT_FALSE(C::isReplyTo(reply.data(), 21, 22, 4, C::OpAtLine, C::OpAtLineAck, 77));
  uint32_t status = 0;
  ASSERT_TRUE(C::replyStatus(reply.data(), reply.size(), status));
  EXPECT_EQ(status, 10u);
  EXPECT_FALSE(C::replyStatus(reply.data(), 21, status));
}

TEST(ZelNetConstantTest, StampsOfOneClockAreNeverRepeated) {
  ManualClock clock;
  clock.setMilliSeconds(1000);
  C::StampClock stamps;
  EXPECT_EQ(stamps.next(), 1000u);
  EXPECT_EQ(stamps.next(), 1001u);
  EXPECT_EQ(stamps.next(), 1002u);
  // The clock caught up with one stamp but not past the last one.
  clock.setMilliSeconds(1001);
  EXPECT_EQ(stamps.next(), 1003u);
  clock.setMilliSeconds(2000);
  EXPECT_EQ(stamps.next(), 2000u);
}

TEST(ZelNetConstantTest, PayloadsAreCutToTheirFields) {
  const std::vector<uint8_t> big(700, 0x5A);

  const C::FlashWriteRequest flash(4, 9, 0x1000, 2, big.data(), (uint64_t{1} << 32) + 5);
  EXPECT_EQ(C::readU16(flash.data() + 26), 512);
  EXPECT_EQ(flash.bytes[28 + 511], 0x5A);
  EXPECT_EQ(C::readU16(C::FlashWriteRequest(4, 9, 0, 0, big.data(), 600).data() + 26), 512);
  EXPECT_EQ(C::readU16(C::FlashWriteRequest(4, 9, 0, 0, big.data(), 5).data() + 26), 5);

  const C::DataChunkRequest chunk(2, 1, 3, std::vector<uint8_t>(300, 1));
  EXPECT_EQ(C::readU16(chunk.data() + 276), 256);
  EXPECT_EQ(C::readU16(C::DataChunkRequest(2, 1, 3, {}).data() + 276), 0);

  const C::EraseFileRequest erase(1, 1, std::string(80, 'f'));
  EXPECT_EQ(erase.bytes[18 + 62], 'f');
  EXPECT_EQ(erase.bytes[18 + 63], 0);

  // A length past the room is cut in the field too: the device never reads
  // past what was sent.
  const C::SettingsWriteRequest settings(3, 5, 1, 600, big.data());
  EXPECT_EQ(C::SettingsWriteRequest::Size, 534u);
  EXPECT_EQ(C::readU16(settings.data() + 20), 512);

  const C::UsbTransfertRequest usb(1, 1, 0, 1, 2, 3, 4, 5, 6, big.data(), 300);
  EXPECT_EQ(C::readU16(usb.data() + 286), 300);
  EXPECT_EQ(usb.bytes[30 + 255], 0x5A);
}

TEST(ZelNetConstantTest, HeadersAndAddressesAreWrittenInPlace) {
  const C::Header empty;
  EXPECT_EQ(empty.familyRow(), -1);
  EXPECT_EQ(empty.stamp(), ~uint64_t{0});

  const C::SettingsRequest settings(6, 0x0102030405060708ull, 0xABCD);
  EXPECT_EQ(hexOf(settings.data(), settings.Size), "4272616e655f35410b000807060504030201cdab");

  const C::ReverseConnectionRequest reverse(2, KVR_HostAddress(192, 168, 1, 20), 24001);
  EXPECT_EQ(C::readU16(reverse.data() + 8), C::OpReverseConnection);
  EXPECT_EQ(C::readU16(reverse.data() + 10), 192 * 256 + 168);
  EXPECT_EQ(C::readU16(reverse.data() + 12), 1 * 256 + 20);
  EXPECT_EQ(C::readU16(reverse.data() + 14), 24001);

  const C::CryptoStateRequest zeroWord(-1, 3);
  EXPECT_EQ(hexOf(zeroWord.data(), 10), "00000000000000001000");
  EXPECT_EQ(C::SaltRequest(5).bytes[0], 'Q');
}

std::vector<uint8_t> referenceHmac(const std::string& key, const uint8_t* message, size_t size) {
  std::vector<uint8_t> mac(32);
  unsigned int length = 0;
  HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), message, size, mac.data(), &length);
  mac.resize(length);
  return mac;
}

TEST(ZelNetConstantTest, TheLoginCarriesTheHmacOfItsFirstBytes) {
  // A stand-in for the prefix the devices expect, for the test only.
  const std::array<uint8_t, 15> prefix = {'t', 'e', 's', 't', '-', 'o', 'n', 'l', 'y', '-', 'k', 'e', 'y', '1', '5'};
  const std::string prefixText(prefix.begin(), prefix.end());
  uint8_t salt[32];
  for (int i = 0; i < 32; ++i) salt[i] = static_cast<uint8_t>(i * 7);

  KVR_WString password;
  password.fromUtf8String("p\xC3\xA4ss");
  const C::LoginRequest login(123, salt, std::string(40, 'u'), password, prefix);
  ASSERT_EQ(C::LoginRequest::Size, 114u);
  EXPECT_EQ(C::familyOfWord(login.data()), 0);
  EXPECT_EQ(C::readU16(login.data() + 8), C::OpLogin);
  EXPECT_EQ(C::readU64(login.data() + 10), 123u);
  EXPECT_EQ(login.bytes[18 + 30], 'u');
  EXPECT_EQ(login.bytes[18 + 31], 0);
  EXPECT_EQ(std::memcmp(login.data() + 50, salt, 32), 0);
  EXPECT_EQ(std::vector<uint8_t>(login.data() + 82, login.data() + 114),
            referenceHmac(prefixText + "p\xC3\xA4ss", login.data(), 82));

  const C::LoginRequest empty(124, salt, "software", KVR_WString(), prefix);
  EXPECT_EQ(std::vector<uint8_t>(empty.data() + 82, empty.data() + 114), referenceHmac(prefixText, empty.data(), 82));
}

// Keeps what it was given to encipher and flips every bit of it.
class RecordingCipher : public KVR_ZelCryptography {
 public:
  RecordingCipher() : KVR_Object("RecordingCipher") {}
  bool process(unsigned char* buffer, unsigned int length) override {
    seen.assign(buffer, buffer + length);
    for (unsigned int i = 0; i < length; ++i) buffer[i] ^= 0xFF;
    return false;  // a failed cipher still gives the frame
  }
  std::vector<uint8_t> seen;
};

TEST(ZelNetConstantTest, TheCryptDmxFrameEnciphersItsTailOnly) {
  std::vector<uint8_t> slots(600);
  for (size_t i = 0; i < slots.size(); ++i) slots[i] = static_cast<uint8_t>(i + 1);
  RecordingCipher cipher;
  uint8_t sequence = 255;
  const C::CryptDmxFrame frame(7, 0x1122334455667788ull, 3, 100, sequence, 0, slots.data(), slots.size(), 300, &cipher);
  ASSERT_EQ(C::CryptDmxFrame::Size, 576u);
  EXPECT_EQ(sequence, 0);
  EXPECT_EQ(C::familyOfWord(frame.data()), 7);
  EXPECT_EQ(C::readU16(frame.data() + 8), C::OpCryptDmxOutput);
  EXPECT_EQ(C::readU64(frame.data() + 10), 0x1122334455667788ull);
  EXPECT_EQ(C::readU16(frame.data() + 18), 3);
  EXPECT_EQ(C::readU16(frame.data() + 20), 512);  // the length, cut to 512
  EXPECT_EQ(frame.bytes[22], 100);
  EXPECT_EQ(frame.bytes[23], 255);

  ASSERT_EQ(cipher.seen.size(), 544u);
  EXPECT_EQ(C::readU64(cipher.seen.data()), 0x1122334455667788ull);
  EXPECT_EQ(std::memcmp(cipher.seen.data() + 8, frame.data() + 24, 8), 0);
  EXPECT_EQ(std::vector<uint8_t>(cipher.seen.begin() + 16, cipher.seen.begin() + 32), std::vector<uint8_t>(16, 0));
  // The channel count bounds the slots copied.
  EXPECT_EQ(std::vector<uint8_t>(cipher.seen.begin() + 32, cipher.seen.begin() + 332),
            std::vector<uint8_t>(slots.begin(), slots.begin() + 300));
  EXPECT_EQ(std::vector<uint8_t>(cipher.seen.begin() + 332, cipher.seen.end()), std::vector<uint8_t>(212, 0));
  for (size_t i = 0; i < 544; ++i) ASSERT_EQ(frame.bytes[32 + i], cipher.seen[i] ^ 0xFF) << i;

  const C::CryptDmxFrame plain(-1, 9, 0, 100, sequence, 5, slots.data(), 2, 512, nullptr);
  EXPECT_EQ(sequence, 1);
  EXPECT_EQ(C::familyOfWord(plain.data()), -1);
  EXPECT_EQ(C::readU16(plain.data() + 20), 2);
  EXPECT_EQ(plain.bytes[63], 5);
  EXPECT_EQ(plain.bytes[64], 1);
  EXPECT_EQ(plain.bytes[65], 2);
  EXPECT_EQ(plain.bytes[66], 0);
  EXPECT_EQ(C::readU16(C::CryptDmxFrame().data() + 8), C::OpCryptDmxOutput);
}

}  // namespace

#include "crypto/KVR_Aes256.h"

#include <array>
#include <cstring>

#include "runtime/KVR_CryptoWipe.h"

namespace {

constexpr uint8_t xtime(uint8_t x) {
  return uint8_t((x << 1) ^ ((x & 0x80) ? 0x1B : 0x00));
}

constexpr uint8_t gfMultiply(uint8_t a, uint8_t b) {
  uint8_t product = 0;
  while (b) {
    if (b & 1) product ^= a;
    a = xtime(a);
    b >>= 1;
  }
  return product;
}

// The S-box: the multiplicative inverse in GF(2^8) followed by the affine map.
// The inverses come from walking the powers of the generator 3 and of its
// inverse 0xF6 together (p * q stays 1), 255 steps in all, so the table stays
// cheap enough for every compiler's constant-evaluation limit.
constexpr std::array<uint8_t, 256> makeSbox() {
  std::array<uint8_t, 256> inverses{};
  uint8_t p = 1;
  uint8_t q = 1;
  do {
    p = gfMultiply(p, 3);
    q = gfMultiply(q, 0xF6);
    inverses[p] = q;
  } while (p != 1);
  inverses[0] = 0;
  std::array<uint8_t, 256> box{};
  for (int value = 0; value < 256; ++value) {
    uint8_t s = inverses[value];
    uint8_t result = s;
    for (int i = 0; i < 4; ++i) {
      s = uint8_t((s << 1) | (s >> 7));
      result ^= s;
    }
    box[value] = uint8_t(result ^ 0x63);
  }
  return box;
}

constexpr std::array<uint8_t, 256> makeInverseSbox(const std::array<uint8_t, 256>& box) {
  std::array<uint8_t, 256> inverse{};
  for (int i = 0; i < 256; ++i) inverse[box[i]] = uint8_t(i);
  return inverse;
}

constexpr std::array<uint8_t, 256> kSbox = makeSbox();
constexpr std::array<uint8_t, 256> kInverseSbox = makeInverseSbox(kSbox);
static_assert(kSbox[0x00] == 0x63 && kSbox[0x53] == 0xED && kInverseSbox[0x63] == 0x00);

void subBytes(uint8_t* block) {
  for (int i = 0; i < 16; ++i) block[i] = kSbox[block[i]];
}

void inverseSubBytes(uint8_t* block) {
  for (int i = 0; i < 16; ++i) block[i] = kInverseSbox[block[i]];
}

// The block is column-major: byte r + 4c is row r of column c. Row r turns
// left by r columns.
void shiftRows(uint8_t* b) {
  uint8_t t = b[1];
  b[1] = b[5], b[5] = b[9], b[9] = b[13], b[13] = t;
  t = b[2], b[2] = b[10], b[10] = t;
  t = b[6], b[6] = b[14], b[14] = t;
  t = b[15];
  b[15] = b[11], b[11] = b[7], b[7] = b[3], b[3] = t;
}

void inverseShiftRows(uint8_t* b) {
  uint8_t t = b[13];
  b[13] = b[9], b[9] = b[5], b[5] = b[1], b[1] = t;
  t = b[2], b[2] = b[10], b[10] = t;
  t = b[6], b[6] = b[14], b[14] = t;
  t = b[3];
  b[3] = b[7], b[7] = b[11], b[11] = b[15], b[15] = t;
}

void mixColumns(uint8_t* b) {
  for (int c = 0; c < 16; c += 4) {
    uint8_t a0 = b[c], a1 = b[c + 1], a2 = b[c + 2], a3 = b[c + 3];
    uint8_t all = a0 ^ a1 ^ a2 ^ a3;
    b[c] ^= all ^ xtime(a0 ^ a1);
    b[c + 1] ^= all ^ xtime(a1 ^ a2);
    b[c + 2] ^= all ^ xtime(a2 ^ a3);
    b[c + 3] ^= all ^ xtime(a3 ^ a0);
  }
}

void inverseMixColumns(uint8_t* b) {
  for (int c = 0; c < 16; c += 4) {
    uint8_t a0 = b[c], a1 = b[c + 1], a2 = b[c + 2], a3 = b[c + 3];
    b[c] = gfMultiply(a0, 14) ^ gfMultiply(a1, 11) ^ gfMultiply(a2, 13) ^ gfMultiply(a3, 9);
    b[c + 1] = gfMultiply(a0, 9) ^ gfMultiply(a1, 14) ^ gfMultiply(a2, 11) ^ gfMultiply(a3, 13);
    b[c + 2] = gfMultiply(a0, 13) ^ gfMultiply(a1, 9) ^ gfMultiply(a2, 14) ^ gfMultiply(a3, 11);
    b[c + 3] = gfMultiply(a0, 11) ^ gfMultiply(a1, 13) ^ gfMultiply(a2, 9) ^ gfMultiply(a3, 14);
  }
}

void addRoundKey(uint8_t* block, const uint8_t* roundKey) {
  for (int i = 0; i < 16; ++i) block[i] ^= roundKey[i];
}

// One step of the AES-256 key schedule: the 32 bytes of round keys 2j and
// 2j+1 become those of 2j+2 and 2j+3.
void expandForward(uint8_t* k, uint8_t& rcon) {
  k[0] ^= kSbox[k[29]] ^ rcon;
  k[1] ^= kSbox[k[30]];
  k[2] ^= kSbox[k[31]];
  k[3] ^= kSbox[k[28]];
  rcon = xtime(rcon);
  for (int i = 4; i < 16; ++i) k[i] ^= k[i - 4];
  for (int i = 16; i < 20; ++i) k[i] ^= kSbox[k[i - 4]];
  for (int i = 20; i < 32; ++i) k[i] ^= k[i - 4];
}

// The inverse step: from round keys 2j+2 and 2j+3 back to 2j and 2j+1.
void expandBackward(uint8_t* k, uint8_t& rcon) {
  for (int i = 31; i >= 20; --i) k[i] ^= k[i - 4];
  for (int i = 16; i < 20; ++i) k[i] ^= kSbox[k[i - 4]];
  for (int i = 15; i >= 4; --i) k[i] ^= k[i - 4];
  rcon >>= 1;
  k[0] ^= kSbox[k[29]] ^ rcon;
  k[1] ^= kSbox[k[30]];
  k[2] ^= kSbox[k[31]];
  k[3] ^= kSbox[k[28]];
}

// The rcon that follows the seven forward steps.
constexpr uint8_t kRconAfterSchedule = 0x80;

}  // namespace

void aes256_set_key(aes256_context* context, const uint8_t key[32]) {
  std::memcpy(context->enckey, key, 32);
  std::memcpy(context->deckey, key, 32);
  uint8_t rcon = 1;
  for (int i = 0; i < 7; ++i) expandForward(context->deckey, rcon);
}

void aes256_encrypt_block(aes256_context* context, uint8_t block[16]) {
  uint8_t* key = context->key;
  std::memcpy(key, context->enckey, 32);
  uint8_t rcon = 1;
  addRoundKey(block, key);
  for (int round = 1; round < 14; ++round) {
    subBytes(block);
    shiftRows(block);
    mixColumns(block);
    if (round & 1) {
      addRoundKey(block, key + 16);
    } else {
      expandForward(key, rcon);
      addRoundKey(block, key);
    }
  }
  subBytes(block);
  shiftRows(block);
  expandForward(key, rcon);
  addRoundKey(block, key);
}

void aes256_decrypt_block(aes256_context* context, uint8_t block[16]) {
  uint8_t* key = context->key;
  std::memcpy(key, context->deckey, 32);
  uint8_t rcon = kRconAfterSchedule;
  addRoundKey(block, key);
  inverseShiftRows(block);
  inverseSubBytes(block);
  for (int round = 13; round > 0; --round) {
    if (round & 1) {
      expandBackward(key, rcon);
      addRoundKey(block, key + 16);
    } else {
      addRoundKey(block, key);
    }
    inverseMixColumns(block);
    inverseShiftRows(block);
    inverseSubBytes(block);
  }
  addRoundKey(block, key);
}

bool aes256_cbc_encrypt(aes256_context* context, uint8_t* buffer, size_t length, const uint8_t iv[16]) {
  if (length % 16 != 0) return false;
  const uint8_t* chain = iv;
  for (size_t offset = 0; offset < length; offset += 16) {
    uint8_t* block = buffer + offset;
    for (int i = 0; i < 16; ++i) block[i] ^= chain[i];
    aes256_encrypt_block(context, block);
    chain = block;
  }
  return true;
}

bool aes256_cbc_decrypt(aes256_context* context, uint8_t* buffer, size_t length, const uint8_t iv[16]) {
  if (length % 16 != 0) return false;
  uint8_t chain[16];
  uint8_t saved[16];
  std::memcpy(chain, iv, 16);
  for (size_t offset = 0; offset < length; offset += 16) {
    uint8_t* block = buffer + offset;
    std::memcpy(saved, block, 16);
    aes256_decrypt_block(context, block);
    for (int i = 0; i < 16; ++i) block[i] ^= chain[i];
    std::memcpy(chain, saved, 16);
  }
  KVR_SecureWipe(chain, sizeof(chain));
  KVR_SecureWipe(saved, sizeof(saved));
  return true;
}

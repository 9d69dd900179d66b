// Time per 512-byte DMX frame of each channel cipher. The AES ciphers are
// timed enciphering through process and deciphering as their device does
// (the library's CBC with the same key), next to raw libcrypto AES-256-CBC
// on the same buffer with the key schedule set up once; the ratios to
// libcrypto are printed at the end.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "crypto/KVR_Aes256.h"
#include "crypto/KVR_Ecc.h"
#include "crypto/KVR_ZelEccAesCryptography.h"
#include "crypto/KVR_ZelEccStreamCryptography.h"
#include "crypto/KVR_ZelSimpleAesCryptography.h"

namespace {

constexpr size_t kFrame = 512;
const unsigned char kVector[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
const std::vector<unsigned char> kPlainFrame(kFrame, 0x5A);

// A device that agrees at once and reports its key in use. It keeps its
// private keys, so it derives the session key the way a real device does.
template <class Cipher>
class ReadyDevice : public Cipher {
 public:
  ReadyDevice() : KVR_Object("ReadyDevice") {
    KVR_Ecc::makeKey(m_devicePublic, m_devicePrivate);
    uint8_t staticPublic[64];
    KVR_Ecc::makeKey(staticPublic, m_staticPrivate);
    KVR_Ecc::compress(staticPublic, m_static);
  }
  bool exchangePublicKeys(const unsigned char* hostPublicKey, unsigned char* devicePublicKey) override {
    for (int i = 0; i < 64; ++i) m_hostPublic[i] = hostPublicKey[i];
    for (int i = 0; i < 64; ++i) devicePublicKey[i] = m_devicePublic[i];
    return true;
  }
  int getDeviceCryptoState() override { return 4; }
  bool confirmDeviceKey() override { return true; }
  const unsigned char* getDeviceStaticPublicKey() override { return m_static; }

  // The device's side of the agreement: x(host * session) XOR x(host * static).
  bool sessionKey(uint8_t key[32]) const {
    uint8_t staticSecret[32];
    if (!KVR_Ecc::sharedSecret(m_hostPublic, m_devicePrivate, key) ||
        !KVR_Ecc::sharedSecret(m_hostPublic, m_staticPrivate, staticSecret))
      return false;
    for (int i = 0; i < 32; ++i) key[i] ^= staticSecret[i];
    return true;
  }

 private:
  uint8_t m_devicePublic[64];
  uint8_t m_devicePrivate[32];
  uint8_t m_staticPrivate[32];
  uint8_t m_static[33];
  uint8_t m_hostPublic[64] = {};
};

class AesDevice : public ReadyDevice<KVR_ZelEccAesCryptography> {
 public:
  AesDevice() : KVR_Object("AesDevice") {}
  const unsigned char* getInitVector() override { return kVector; }
  bool open() { return exchangeKeys(); }
};

class FixedKeyDevice : public KVR_ZelSimpleAesCryptography {
 public:
  FixedKeyDevice() : KVR_Object("FixedKeyDevice") {}
  const unsigned char* getKey() override { return m_key; }
  const unsigned char* getInitVector() override { return kVector; }
  bool open() { return loadKey(); }
  bool sessionKey(uint8_t key[32]) const {
    for (int i = 0; i < 32; ++i) key[i] = m_key[i];
    return true;
  }

 private:
  unsigned char m_key[32] = {9, 8, 7, 6, 5, 4, 3, 2, 1};
};

template <class Cipher>
void runProcess(benchmark::State& state, Cipher& cipher) {
  std::vector<unsigned char> frame = kPlainFrame;
  for (auto _ : state) {
    if (!cipher.process(frame.data(), kFrame)) return state.SkipWithError("process failed");
    benchmark::DoNotOptimize(frame.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kFrame));
}

template <class Device>
void BM_Encrypt(benchmark::State& state) {
  Device device;
  if (!device.open()) return state.SkipWithError("no key");
  runProcess(state, device);
}

// Deciphers the cipher's frames with the device's key; checks the first one
// comes back as sent, then keeps deciphering the buffer in place (same cost).
template <class Device>
void BM_Decrypt(benchmark::State& state) {
  Device device;
  uint8_t key[32];
  aes256_context context;
  if (!device.open() || !device.sessionKey(key) || !aes256_set_key(&context, key)) return state.SkipWithError("no key");
  std::vector<unsigned char> frame = kPlainFrame;
  if (!device.process(frame.data(), kFrame) || !aes256_cbc_decrypt(&context, frame.data(), kFrame, kVector) ||
      frame != kPlainFrame)
    return state.SkipWithError("the device does not get the frame back");
  for (auto _ : state) {
    if (!aes256_cbc_decrypt(&context, frame.data(), kFrame, kVector)) return state.SkipWithError("decipher failed");
    benchmark::DoNotOptimize(frame.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kFrame));
}

BENCHMARK(BM_Encrypt<AesDevice>)->Name("ZelEccAes/encrypt");
BENCHMARK(BM_Decrypt<AesDevice>)->Name("ZelEccAes/decrypt");
BENCHMARK(BM_Encrypt<FixedKeyDevice>)->Name("ZelSimpleAes/encrypt");
BENCHMARK(BM_Decrypt<FixedKeyDevice>)->Name("ZelSimpleAes/decrypt");

void BM_ZelEccStreamFrame(benchmark::State& state) {
  ReadyDevice<KVR_ZelEccStreamCryptography> cipher;
  if (!cipher.exchangeKeys()) return state.SkipWithError("agreement failed");
  runProcess(state, cipher);
}
BENCHMARK(BM_ZelEccStreamFrame)->Name("ZelEccStream/encrypt");

// Raw libcrypto: the key schedule set up once, every frame restarting the
// chaining from the vector, as the channel ciphers do.
void BM_Libcrypto(benchmark::State& state, int encrypting) {
  const unsigned char key[32] = {9, 8, 7, 6, 5, 4, 3, 2, 1};
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> context(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  if (!context || EVP_CipherInit_ex(context.get(), EVP_aes_256_cbc(), nullptr, key, kVector, encrypting) != 1)
    return state.SkipWithError("no libcrypto context");
  EVP_CIPHER_CTX_set_padding(context.get(), 0);
  std::vector<unsigned char> frame = kPlainFrame;
  int written = 0;
  for (auto _ : state) {
    if (EVP_CipherInit_ex(context.get(), nullptr, nullptr, nullptr, kVector, -1) != 1 ||
        EVP_CipherUpdate(context.get(), frame.data(), &written, frame.data(), int(kFrame)) != 1)
      return state.SkipWithError("libcrypto failed");
    benchmark::DoNotOptimize(frame.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kFrame));
}
BENCHMARK_CAPTURE(BM_Libcrypto, encrypt, 1)->Name("Libcrypto/encrypt");
BENCHMARK_CAPTURE(BM_Libcrypto, decrypt, 0)->Name("Libcrypto/decrypt");

// Keeps the time per frame of each run to print the comparison at the end.
class FrameReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    // With repetitions the median stands for the benchmark.
    for (const Run& run : runs)
      if (!run.error_occurred && (run.run_type == Run::RT_Iteration || run.aggregate_name == "median"))
        nanoseconds[run.run_name.str()] = run.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> nanoseconds;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  FrameReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\nPer %zu-byte frame (target: at most 2 us), ratio to raw libcrypto in the same run:\n", kFrame);
  for (const char* direction : {"encrypt", "decrypt"}) {
    auto base = reporter.nanoseconds.find(std::string("Libcrypto/") + direction);
    for (const char* cipher : {"ZelEccAes", "ZelSimpleAes", "Libcrypto"}) {
      auto run = reporter.nanoseconds.find(std::string(cipher) + "/" + direction);
      if (run == reporter.nanoseconds.end()) continue;
      std::printf("  %-13s %s %7.3f us", cipher, direction, run->second / 1000.0);
      if (base != reporter.nanoseconds.end() && base->second > 0) std::printf("  x%.2f", run->second / base->second);
      std::printf("\n");
    }
  }
  benchmark::Shutdown();
  return 0;
}

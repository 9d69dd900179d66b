// Time per 512-byte DMX frame of each channel cipher, and of AES-256-CBC next
// to OpenSSL's software AES (AES-NI off) on the same buffer, with their ratio.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <stdlib.h>
#include <unistd.h>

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

// A device that agrees at once and reports its key in use.
template <class Cipher>
class ReadyDevice : public Cipher {
 public:
  ReadyDevice() : KVR_Object("ReadyDevice") {
    uint8_t privateKey[32];
    KVR_Ecc::makeKey(m_devicePublic, privateKey);
    uint8_t staticPublic[64];
    KVR_Ecc::makeKey(staticPublic, privateKey);
    KVR_Ecc::compress(staticPublic, m_static);
  }
  bool exchangePublicKeys(const unsigned char*, unsigned char* devicePublicKey) override {
    for (int i = 0; i < 64; ++i) devicePublicKey[i] = m_devicePublic[i];
    return true;
  }
  int getDeviceCryptoState() override { return 4; }
  bool confirmDeviceKey() override { return true; }
  const unsigned char* getDeviceStaticPublicKey() override { return m_static; }

 private:
  uint8_t m_devicePublic[64];
  uint8_t m_static[33];
};

class AesDevice : public ReadyDevice<KVR_ZelEccAesCryptography> {
 public:
  AesDevice() : KVR_Object("AesDevice") {}
  const unsigned char* getInitVector() override { return kVector; }
};

class FixedKeyDevice : public KVR_ZelSimpleAesCryptography {
 public:
  FixedKeyDevice() : KVR_Object("FixedKeyDevice") {}
  const unsigned char* getKey() override { return m_key; }
  const unsigned char* getInitVector() override { return kVector; }

 private:
  unsigned char m_key[32] = {9, 8, 7, 6, 5, 4, 3, 2, 1};
};

template <class Cipher>
void runCipher(benchmark::State& state, Cipher& cipher) {
  std::vector<unsigned char> frame(kFrame, 0x5A);
  for (auto _ : state) {
    if (!cipher.process(frame.data(), kFrame)) state.SkipWithError("process failed");
    benchmark::DoNotOptimize(frame.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kFrame));
}

void BM_ZelEccAesFrame(benchmark::State& state) {
  AesDevice cipher;
  if (!cipher.exchangeKeys()) return state.SkipWithError("agreement failed");
  runCipher(state, cipher);
}
BENCHMARK(BM_ZelEccAesFrame);

void BM_ZelEccStreamFrame(benchmark::State& state) {
  ReadyDevice<KVR_ZelEccStreamCryptography> cipher;
  if (!cipher.exchangeKeys()) return state.SkipWithError("agreement failed");
  runCipher(state, cipher);
}
BENCHMARK(BM_ZelEccStreamFrame);

void BM_ZelSimpleAesFrame(benchmark::State& state) {
  FixedKeyDevice cipher;
  cipher.loadKey();
  runCipher(state, cipher);
}
BENCHMARK(BM_ZelSimpleAesFrame);

const unsigned char kKey[32] = {0x60, 0x3d, 0xeb, 0x10, 0x15, 0xca, 0x71, 0xbe};

void BM_Aes256CbcOurs(benchmark::State& state) {
  aes256_context context;
  aes256_set_key(&context, kKey);
  std::vector<unsigned char> frame(kFrame, 0x5A);
  for (auto _ : state) {
    aes256_cbc_encrypt(&context, frame.data(), kFrame, kVector);
    benchmark::DoNotOptimize(frame.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kFrame));
}
BENCHMARK(BM_Aes256CbcOurs);

void BM_Aes256CbcOpenSsl(benchmark::State& state) {
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> context(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  std::vector<unsigned char> frame(kFrame, 0x5A);
  int written = 0;
  for (auto _ : state) {
    // Same work as ours: the chaining restarts from the vector every frame.
    EVP_EncryptInit_ex(context.get(), EVP_aes_256_cbc(), nullptr, kKey, kVector);
    EVP_CIPHER_CTX_set_padding(context.get(), 0);
    EVP_EncryptUpdate(context.get(), frame.data(), &written, frame.data(), int(kFrame));
    benchmark::DoNotOptimize(frame.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kFrame));
}
BENCHMARK(BM_Aes256CbcOpenSsl);

// Keeps the time per frame of each run to print the ratio at the end.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) times[run.benchmark_name()] = run.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> times;
};

}  // namespace

int main(int argc, char** argv) {
  // OpenSSL reads its CPU capability mask when it loads: start again with
  // AES-NI and carry-less multiply masked off, so its software AES is measured.
  if (!getenv("OPENSSL_ia32cap")) {
    setenv("OPENSSL_ia32cap", "~0x200000200000000", 1);
    execv("/proc/self/exe", argv);
    std::fprintf(stderr, "could not restart with AES-NI off: OpenSSL may use the AES instructions\n");
  }
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto ours = reporter.times.find("BM_Aes256CbcOurs");
  auto openssl = reporter.times.find("BM_Aes256CbcOpenSsl");
  if (ours != reporter.times.end() && openssl != reporter.times.end() && openssl->second > 0)
    std::printf("AES-256-CBC per 512-byte frame: ours / OpenSSL software (OPENSSL_ia32cap=%s) = %.2f\n",
                getenv("OPENSSL_ia32cap"), ours->second / openssl->second);
  benchmark::Shutdown();
  return 0;
}

// The Diffie-Hellman channel cipher: milliseconds per key agreement (512 and
// 1024 bits) against a device that answers at once, set against OpenSSL
// doing the same three modular exponentiations (g^x mod p, A^e mod n,
// B^x mod p); and nanoseconds per enciphered 512-byte frame for the two key
// streams (the device in state 4, so no request per frame). The numbers
// come from the tests' device simulator; without the tests it is built
// empty.
#include <benchmark/benchmark.h>

#ifdef KAVRONE_BENCH_WITH_USB_SIM

#include <openssl/bn.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "kavrone/zel/usb/KVR_ZelDhRsaCryptography.h"
#include "sim/usb/capabilities/SimDhPeer.h"

namespace {

using BigNumber = std::unique_ptr<BIGNUM, decltype(&BN_clear_free)>;

BigNumber fromWire(const std::vector<uint8_t>& bytes) {
  BigNumber number(BN_lebin2bn(bytes.data(), int(bytes.size()), nullptr), &BN_clear_free);
  if (!number) throw std::runtime_error("OpenSSL operation failed");
  return number;
}

// The numbers of one key size, made once by the simulator's device half
// (an RSA key by OpenSSL, a group, g = 2) and registered as key data, with
// the device's value B for a random y.
struct Numbers {
  explicit Numbers(int bits)
      : peer(bits),
        holder("DhBench" + std::to_string(bits)),
        p(fromWire(peer.prime())),
        g(fromWire(peer.generator())),
        e(fromWire(peer.exponent())),
        n(fromWire(peer.modulus())),
        b(BN_new(), &BN_clear_free) {
    peer.registerKeyData(holder);
    BigNumber y(BN_new(), &BN_clear_free);
    std::unique_ptr<BN_CTX, decltype(&BN_CTX_free)> context(BN_CTX_new(), &BN_CTX_free);
    if (!y || !b || !context || BN_rand_range(y.get(), p.get()) != 1 ||
        BN_mod_exp(b.get(), g.get(), y.get(), p.get(), context.get()) != 1) {
      throw std::runtime_error("OpenSSL operation failed");
    }
    deviceValue.resize(size_t(bits) / 8);
    BN_bn2lebinpad(b.get(), deviceValue.data(), int(deviceValue.size()));
  }

  SimDhPeer peer;
  std::string holder;
  BigNumber p, g, e, n, b;
  std::vector<uint8_t> deviceValue;
};

const Numbers& numbers(int bits) {
  static const Numbers small(512);
  static const Numbers large(1024);
  return bits == 512 ? small : large;
}

// A cipher whose device answers at once: state 1 at the agreement, 4 after
// it, and the same B every time.
template <int BITS>
class InstantCipher : public KVR_ZelDhRsaCryptography<BITS> {
 public:
  InstantCipher() : KVR_Object("InstantCipher"), m_numbers(numbers(BITS)) {}

  bool exchangePublicValues(const unsigned char*, unsigned char* deviceValue) override {
    std::copy(m_numbers.deviceValue.begin(), m_numbers.deviceValue.end(), deviceValue);
    m_agreed = true;
    return true;
  }
  int32_t getDeviceCryptoState() override { return m_agreed ? 4 : 1; }
  void askDeviceState3toState4() override {}
  const unsigned char* getPublicModulus() override { return this->pLoadPublicModulus(m_numbers.holder); }

  void reset() { m_agreed = false; }

 private:
  const Numbers& m_numbers;
  bool m_agreed = false;
};

template <int BITS>
void BM_Handshake(benchmark::State& state) {
  InstantCipher<BITS> cipher;
  for (auto _ : state) {
    cipher.reset();
    if (!cipher.performHandshake()) state.SkipWithError("the agreement failed");
  }
  state.SetLabel(std::to_string(BITS) + " bits");
}

template <int BITS>
void BM_OpenSslExponentiations(benchmark::State& state) {
  const Numbers& n = numbers(BITS);
  std::unique_ptr<BN_CTX, decltype(&BN_CTX_free)> context(BN_CTX_new(), &BN_CTX_free);
  BigNumber x(BN_new(), &BN_clear_free), a(BN_new(), &BN_clear_free), c(BN_new(), &BN_clear_free),
      k(BN_new(), &BN_clear_free);
  for (auto _ : state) {
    bool done = BN_rand(x.get(), BITS, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY) == 1 &&
                BN_mod_exp(a.get(), n.g.get(), x.get(), n.p.get(), context.get()) == 1 &&
                BN_mod_exp(c.get(), a.get(), n.e.get(), n.n.get(), context.get()) == 1 &&
                BN_mod_exp(k.get(), n.b.get(), x.get(), n.p.get(), context.get()) == 1;
    if (!done) state.SkipWithError("OpenSSL failed");
    benchmark::DoNotOptimize(k.get());
  }
  state.SetLabel(std::to_string(BITS) + " bits");
}

template <int BITS>
void BM_Frame512(benchmark::State& state) {
  InstantCipher<BITS> cipher;
  if (!cipher.performHandshake()) {
    state.SkipWithError("the agreement failed");
    return;
  }
  std::vector<unsigned char> frame(512, 0x5A);
  for (auto _ : state) {
    cipher.process(frame);
    benchmark::DoNotOptimize(frame.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * 512);
  state.SetLabel(BITS == 512 ? "Issac<512>" : "Issac<1024>");
}

BENCHMARK_TEMPLATE(BM_Handshake, 512)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_OpenSslExponentiations, 512)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Handshake, 1024)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_OpenSslExponentiations, 1024)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Frame512, 512);
BENCHMARK_TEMPLATE(BM_Frame512, 1024);

}  // namespace

#endif

BENCHMARK_MAIN();

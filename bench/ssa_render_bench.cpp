// Rendering the value file of a sampled scene bound to a looping computed
// scene: 10 minutes of 512 channels at 40 frames per second (24,000 frames,
// about 12 million channel values). Prints frames and channel values per
// second.

#include <benchmark/benchmark.h>

#include <istream>

#include "kavrone/shows/KVR_BufferStreamAbstractSsaScene.h"
#include "kavrone/shows/KVR_CsaScene.h"
#include "kavrone/shows/KVR_CsaShow.h"
#include "kavrone/shows/KVR_CsaStep.h"
#include "kavrone/shows/KVR_SsaSceneCsaSceneBind.h"
#include "kavrone/shows/KVR_SsaShow.h"

namespace {

constexpr unsigned Channels = 512;
constexpr unsigned Frequency = 40;

void BM_RenderTenMinuteScene(benchmark::State& state) {
  KVR_CsaShow csa(Channels, 1);
  for (unsigned c = 0; c < Channels; ++c) csa.channelSetting(c).setFadeFlag(c % 2 == 0);
  KVR_SsaShow ssa(Frequency, Channels);
  auto* scene = new KVR_CsaScene(&csa);
  // 30 steps of 2 s (1 s fade, 1 s wait) make a 60 s cycle played 10 times.
  for (unsigned s = 0; s < 30; ++s) {
    auto* step = new KVR_CsaStep(&csa);
    step->setFadeTime(s == 0 ? 0 : 1000);
    step->setWaitTime(s == 0 ? 2000 : 1000);
    for (unsigned c = 0; c < Channels; ++c) step->setValue(c, static_cast<uint8_t>(s * 37 + c));
    scene->addStep(step);
  }
  scene->setLoopCount(10);
  KVR_SsaSceneCsaSceneBind bound(&ssa, scene);
  uint64_t frames = 0;
  for (auto _ : state) {
    KVR_BufferStreamAbstractSsaScene buffer(&bound, true);
    std::istream stream(&buffer);
    char chunk[65536];
    uint64_t bytes = 0;
    while (stream.read(chunk, sizeof chunk) || stream.gcount() > 0) bytes += static_cast<uint64_t>(stream.gcount());
    benchmark::DoNotOptimize(bytes);
    frames += buffer.getTotalFrames();
  }
  state.counters["frames_per_s"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
  state.counters["values_per_s"] =
      benchmark::Counter(static_cast<double>(frames) * Channels, benchmark::Counter::kIsRate);
  scene->deleteAndCleanContents();
  delete scene;
}

BENCHMARK(BM_RenderTenMinuteScene)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

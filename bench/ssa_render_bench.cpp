// Rendering the value file of a sampled scene bound to a computed scene of
// 30, 300, 1,000 and 3,000 steps: 512 channels at 40 frames per second, every
// step fading for 1 s (half the channels with the fade flag) and then waiting
// 1 s, read through the stream that writes the file. Each run renders the
// first 10 minutes (24,000 frames; the 30-step scene loops 10 times to last
// that long). Beside it, the same frames from a scene that finds the playing
// step by walking every step for each frame, as the bound scene once did,
// through the same stream. Rounds alternate the two, ours first in even
// rounds; the medians give the cost of a frame, the rendered channel values
// per second and the ratio to the walk, and the 3,000-step cost over the
// 30-step one tells whether the cost stays flat. Both give the same bytes,
// which the benchmark checks.
//
// KVR_SSA_BENCH_RUNS sets the number of rounds (default 5).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <istream>
#include <memory>
#include <vector>

#include "BenchMachine.h"
#include "kavrone/shows/KVR_AbstractSsaScene.h"
#include "kavrone/shows/KVR_BufferStreamAbstractSsaScene.h"
#include "kavrone/shows/KVR_CsaScene.h"
#include "kavrone/shows/KVR_CsaShow.h"
#include "kavrone/shows/KVR_CsaStep.h"
#include "kavrone/shows/KVR_SsaSceneCsaSceneBind.h"
#include "kavrone/shows/KVR_SsaShow.h"

namespace {

constexpr unsigned Channels = 512;
constexpr unsigned Frequency = 40;
constexpr uint64_t Frames = 24000;
constexpr unsigned StepCounts[] = {30, 300, 1000, 3000};

// The bound scene's values found as it once found them: the cycle summed and
// the steps walked from the first for every frame.
class WalkingScene final : public KVR_AbstractSsaScene {
 public:
  WalkingScene(KVR_SsaShow* show, const KVR_SsaSceneCsaSceneBind& bound, const KVR_CsaScene& scene)
      : KVR_Object("WalkingScene"), KVR_AbstractSsaScene(show), m_bound(bound), m_scene(scene) {}
  unsigned getDurationCycle() const override { return m_bound.getDurationCycle(); }
  void getValuesAt(uint8_t* values, uint64_t timeMs) override {
    const unsigned steps = m_scene.getStepsCount();
    uint64_t cycle = 0;
    for (unsigned i = 0; i < steps; ++i) cycle += m_scene.getStep(i)->getDurationInTick();
    uint64_t at = (timeMs / KVR_CsaStep::getTimeGranularity() % cycle + m_scene.getStep(0)->getFadeTick() % cycle) %
                  cycle;
    unsigned index = 0;
    while (at >= m_scene.getStep(index)->getDurationInTick()) {
      at -= m_scene.getStep(index)->getDurationInTick();
      index = (index + 1) % steps;
    }
    const KVR_CsaStep* step = m_scene.getStep(index);
    const KVR_CsaStep* previous = m_scene.getStep(index == 0 ? steps - 1 : index - 1);
    const unsigned limit = std::min(step->getChannelsCount(), previous->getChannelsCount());
    for (unsigned channel = 0; channel < Channels; ++channel)
      values[channel] = channel < limit ? step->getValueAtTick(channel, at, previous->getValues()) : 0;
  }

 private:
  const KVR_SsaSceneCsaSceneBind& m_bound;
  const KVR_CsaScene& m_scene;
};

struct Show {
  explicit Show(unsigned steps) : csa(Channels, 1), ssa(Frequency, Channels), scene(new KVR_CsaScene(&csa)) {
    for (unsigned c = 0; c < Channels; ++c) csa.channelSetting(c).setFadeFlag(c % 2 == 0);
    for (unsigned s = 0; s < steps; ++s) {
      auto* step = new KVR_CsaStep(&csa);
      step->setFadeTime(s == 0 ? 0 : 1000);
      step->setWaitTime(s == 0 ? 2000 : 1000);
      for (unsigned c = 0; c < Channels; ++c) step->setValue(c, static_cast<uint8_t>(s * 37 + c));
      scene->addStep(step);
    }
    scene->setLoopCount(steps * 2 < Frames / Frequency ? static_cast<uint8_t>(Frames / Frequency / (steps * 2)) : 1);
    bound = std::make_unique<KVR_SsaSceneCsaSceneBind>(&ssa, scene.get());
    walking = std::make_unique<WalkingScene>(&ssa, *bound, *scene);
  }
  ~Show() { scene->deleteAndCleanContents(); }

  KVR_CsaShow csa;
  KVR_SsaShow ssa;
  std::unique_ptr<KVR_CsaScene> scene;
  std::unique_ptr<KVR_SsaSceneCsaSceneBind> bound;
  std::unique_ptr<WalkingScene> walking;
};

struct Render {
  double seconds = 0;
  uint64_t frames = 0;
  uint64_t hash = 1469598103934665603ull;
};

// Reads the scene's value records until they cover Frames frames.
Render render(KVR_AbstractSsaScene& scene) {
  Render out;
  KVR_BufferStreamAbstractSsaScene buffer(&scene, true);
  std::istream stream(&buffer);
  std::vector<char> record(Channels + 2);
  const auto start = std::chrono::steady_clock::now();
  while (out.frames < Frames && stream.read(record.data(), static_cast<std::streamsize>(record.size()))) {
    out.frames += static_cast<uint8_t>(record[0]) | static_cast<unsigned>(static_cast<uint8_t>(record[1])) << 8;
    for (char c : record) out.hash = (out.hash ^ static_cast<uint8_t>(c)) * 1099511628211ull;
  }
  out.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return out;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  size_t n = values.size();
  return n == 0 ? 0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

struct Row {
  unsigned steps = 0;
  std::vector<double> oursUs, walkUs, ratios;
};
std::vector<Row> rows;

void BM_RenderAgainstTheWalk(benchmark::State& state) {
  const char* text = std::getenv("KVR_SSA_BENCH_RUNS");
  const int runs = std::max(1, text ? std::atoi(text) : 5);
  for (auto _ : state) {
    rows.clear();
    for (unsigned steps : StepCounts) {
      Show show(steps);
      Row row;
      row.steps = steps;
      for (int r = 0; r < runs; ++r) {
        Render ours, walk;
        if (r % 2 == 1) walk = render(*show.walking);
        ours = render(*show.bound);
        if (r % 2 == 0) walk = render(*show.walking);
        if (ours.hash != walk.hash || ours.frames != walk.frames || ours.frames == 0) {
          state.SkipWithError("the bound scene and the walk rendered other frames");
          return;
        }
        row.oursUs.push_back(ours.seconds * 1e6 / static_cast<double>(ours.frames));
        row.walkUs.push_back(walk.seconds * 1e6 / static_cast<double>(walk.frames));
        row.ratios.push_back(walk.seconds / ours.seconds);
      }
      state.counters["us_per_frame_" + std::to_string(steps)] = median(row.oursUs);
      rows.push_back(row);
    }
  }
}

BENCHMARK(BM_RenderAgainstTheWalk)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  const std::string machine = benchmachine::describe();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (rows.size() != std::size(StepCounts)) return 0;
  std::printf("Ran on %s; %u channels at %u frames/s, %llu frames a run, median of %zu alternating rounds:\n",
              machine.c_str(), Channels, Frequency, static_cast<unsigned long long>(Frames), rows[0].ratios.size());
  for (const Row& row : rows) {
    const double us = median(row.oursUs);
    std::printf("  %5u steps: %.2f us a frame (%.1f MB/s of channel values), walking every step %.2f us (%.1f MB/s): "
                "%.1fx (range %.1f-%.1fx)\n",
                row.steps, us, Channels / us, median(row.walkUs), Channels / median(row.walkUs), median(row.ratios),
                *std::min_element(row.ratios.begin(), row.ratios.end()),
                *std::max_element(row.ratios.begin(), row.ratios.end()));
  }
  std::printf("  cost of a frame at %u steps / at %u steps: %.2f\n", rows.back().steps, rows.front().steps,
              median(rows.back().oursUs) / median(rows.front().oursUs));
  return 0;
}

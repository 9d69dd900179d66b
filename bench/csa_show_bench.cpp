// Exporting and reloading a computed show image that fills a version-3
// device memory (1,024 channels, up to 376,832 bytes), and writing and
// reading back a large project file of the same show. Prints the image and
// document sizes and the process's peak resident memory.

#include <benchmark/benchmark.h>
#include <libxml/tree.h>
#include <sys/resource.h>

#include <cstdio>
#include <string>
#include <vector>

#include "kavrone/shows/KVR_CsaShow.h"
#include "kavrone/shows/KVR_CsaSpecification.h"
#include "kavrone/shows/KVR_SimpleSceneIndex.h"
#include "shows/KVR_ShowXml.h"

namespace {

constexpr unsigned Channels = 1024;
constexpr unsigned MemoryBytes = 376832;

struct Spec : KVR_CsaSpecification {
  uint32_t getStandAloneType() const override { return 1; }
  uint64_t getShowMemorySize() const override { return MemoryBytes; }
  uint32_t getMaxSceneCount() const override { return 99; }
  uint32_t getMaxTimeTriggerCount() const override { return 64; }
  uint32_t getMaxChannelCount() const override { return Channels; }
  uint32_t getMaxPortTriggerCount() const override { return 8; }
  Endianness getEndianness() const override { return LittleEndian; }
  KVR_SceneIndex* createSceneIndex() const override { return new KVR_SimpleSceneIndex(99); }
  bool isShowErasedByFilling() const override { return false; }
  uint32_t getShowFormatVersion() const override { return 3; }
  uint32_t getVersion() const override { return 0x103; }
  bool hasAutomaticBlackoutScene() const override { return false; }
  bool canStartLastPlayedScene() const override { return false; }
};

struct BenchShow : KVR_CsaShow {
  BenchShow() : KVR_Object("KVR_CsaShow"), KVR_CsaShow(Channels, 1) {}
  ~BenchShow() override { deleteAndCleanContents(); }
};

// Ten named scenes sharing the steps that fit the memory.
void fillMaximalShow(BenchShow& show, const Spec& spec) {
  const unsigned scenes = 10;
  unsigned steps = KVR_CsaShow::getMaxStepCount(MemoryBytes, &spec, Channels, scenes);
  for (unsigned n = 1; n <= scenes; ++n) {
    auto* scene = new KVR_CsaScene(&show);
    scene->setName(KVR_WString("Scene " + std::to_string(n)));
    show.setScene(n, scene);
  }
  for (unsigned s = 0; s < steps; ++s) {
    auto* step = new KVR_CsaStep(&show);
    for (unsigned c = 0; c < Channels; ++c) step->setValue(c, static_cast<uint8_t>(c * 7 + s));
    step->setFadeTime(40 * (s % 100));
    show.getScene(1 + s % scenes)->addStep(step);
  }
}

long peakKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

void BM_ImageExportAndReload(benchmark::State& state) {
  Spec spec;
  BenchShow show;
  fillMaximalShow(show, spec);
  std::vector<uint8_t> image;
  for (auto _ : state) {
    image.clear();
    if (!show.exportToByteArray(image, spec)) state.SkipWithError("export failed");
    BenchShow read;
    if (!read.loadFromByteArray(image, spec, 0)) state.SkipWithError("reload failed");
    benchmark::DoNotOptimize(read.getSceneCount());
  }
  state.counters["image_bytes"] = static_cast<double>(image.size());
  state.counters["peak_rss_KiB"] = static_cast<double>(peakKiB());
}
BENCHMARK(BM_ImageExportAndReload)->Unit(benchmark::kMillisecond);

void BM_ProjectFileWriteAndRead(benchmark::State& state) {
  Spec spec;
  BenchShow show;
  fillMaximalShow(show, spec);
  size_t documentBytes = 0;
  for (auto _ : state) {
    xmlDoc* document = xmlNewDoc(BAD_CAST "1.0");
    xmlDocSetRootElement(document, show.toXmlNode());
    xmlChar* text = nullptr;
    int length = 0;
    xmlDocDumpMemory(document, &text, &length);
    xmlFreeDoc(document);
    documentBytes = static_cast<size_t>(length);
    xmlDoc* parsed = KVR_ShowXml::parseDocument(std::string(reinterpret_cast<char*>(text), documentBytes));
    xmlFree(text);
    BenchShow read;
    if (!parsed || !read.fromXmlNode(xmlDocGetRootElement(parsed))) state.SkipWithError("read failed");
    if (parsed) xmlFreeDoc(parsed);
  }
  state.counters["document_bytes"] = static_cast<double>(documentBytes);
  state.counters["peak_rss_KiB"] = static_cast<double>(peakKiB());
}
BENCHMARK(BM_ProjectFileWriteAndRead)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

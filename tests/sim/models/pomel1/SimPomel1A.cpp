#include "sim/models/pomel1/SimPomel1A.h"

namespace {

constexpr uint32_t KeyBlockLength = 33;
constexpr uint32_t PortBytes = 2;

}  // namespace

SimPomel1ARig::SimPomel1ARig(uint16_t release)
    : SimKelto9EccRig(ProductId, "KVR_Pomel1A", PortBytes, release, Serial) {}

std::shared_ptr<SimBootloader> SimPomel1ARig::withBootloader(uint16_t releaseAfter) {
  auto loader = std::make_shared<SimBootloader>(KeyBlockLength);
  loader->serial = Serial;
  sim->setBootloader(loader, BootloaderProductId);
  SimReenumeration plan;
  plan.deviceRelease = releaseAfter;
  sim->setReenumeration(plan);
  return loader;
}

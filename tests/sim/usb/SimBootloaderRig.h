#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "sim/usb/SimBootloader.h"
#include "sim/usb/SimBootloaderModels.h"
#include "sim/usb/SimUsbHost.h"
#include "sim/usb/SimUsbTransfert.h"
#include "support/ManualClock.h"

// A simulated host with one device in its bootloader personality and a stub
// bootloader device on a pipe to it, opened, without a bus; the clock moves
// only by the code's own waits. The progress log listens to the device.
struct SimBootloaderRig {
  // Takes a pipe (one reference) and gives the one the device gets (one
  // reference).
  using PipeWrap = std::function<KVR_UsbTransfert*(KVR_UsbTransfert*)>;

  ~SimBootloaderRig() { reset(); }

  // A new device with a key block of keyLength bytes (0: plain) and a new
  // object of that model on it; null when a step failed.
  template <class Model>
  Model* build(const SimBootloaderSpec& spec, uint32_t keyLength, const PipeWrap& wrap = nullptr) {
    reset();
    boot = std::make_shared<SimBootloader>(keyLength);
    sim = std::make_shared<SimUsbDevice>(0x6244, spec.productId, 0x0100, "Sim Bootloader", "", boot);
    host.plug(sim);
    KVR_UsbTransfert* pipe = host.waitIdle() ? host.createTransfert(sim->path()) : nullptr;
    if (!pipe) return nullptr;
    if (wrap) pipe = wrap(pipe);
    auto* model = new Model(spec, pipe, nullptr);
    pipe->releaseReference();
    device.reset(model);
    progress.clear();
    device->addCallBackOnProgress(&progress);
    if (!device->open(true)) return nullptr;
    sim->log().clear();
    return model;
  }
  void reset() {
    device.reset();
    if (sim && sim->isPresent()) host.unplug(sim);
    host.waitIdle();
  }

  std::vector<SimUsbLogEntry> sent(uint8_t request) { return simRequestsOf(sim->log(), request); }
  template <class F>
  auto withBoot(F f) {
    return simWithBootloader(*sim, f);
  }

  ManualClock clock;
  SimUsbHost host;
  std::shared_ptr<SimBootloader> boot;
  std::shared_ptr<SimUsbDevice> sim;
  SimBootloaderProgressLog progress;
  std::unique_ptr<KVR_ZelUsbBootloaderDevice> device;
};

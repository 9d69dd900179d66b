#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sim/usb/SimUsbHost.h"
#include "sim/usb/SimUsbTransfert.h"
#include "sim/usb/capabilities/SimBootloader.h"
#include "sim/usb/models/SimBootloaderModels.h"
#include "support/ManualClock.h"

// A pipe that passes everything to the simulated one, except one request
// at one address (wValue | wIndex << 16), which it refuses with a transfer
// error of its choice: the errors a simulated device cannot give.
class SimRefusingTransfert : public KVR_UsbTransfert {
 public:
  SimRefusingTransfert(KVR_UsbTransfert* inner, uint8_t request, uint32_t address, KVR_ErrorCode error)
      : KVR_Object("SimRefusingTransfert"), m_inner(inner), m_request(request), m_address(address), m_error(error) {
    m_inner->addReference();
  }
  ~SimRefusingTransfert() override { m_inner->releaseReference(); }

  bool open() override { return m_inner->open(); }
  void close() override { m_inner->close(); }
  bool isOpen() const override { return m_inner->isOpen(); }
  bool controlTransfer(uint8_t requestType, uint8_t request, uint16_t wValue, uint16_t wIndex, uint8_t* data,
                       uint32_t length, uint32_t* transferred, uint32_t timeoutMs) override {
    if (request == m_request && (wValue | uint32_t(wIndex) << 16) == m_address) {
      if (transferred) *transferred = 0;
      KVR_Object::setErrorD(m_error, "", false, __FILE__, __LINE__);
      return false;
    }
    return m_inner->controlTransfer(requestType, request, wValue, wIndex, data, length, transferred, timeoutMs);
  }
  bool alternateTransfer(uint8_t endpoint, uint8_t* data, uint32_t length, uint32_t* transferred,
                         uint32_t timeoutMs) override {
    return m_inner->alternateTransfer(endpoint, data, length, transferred, timeoutMs);
  }
  bool bulkTransfer(uint8_t endpoint, uint8_t* data, uint32_t length, uint32_t* transferred,
                    uint32_t timeoutMs) override {
    return m_inner->bulkTransfer(endpoint, data, length, transferred, timeoutMs);
  }
  bool isAsynchronousTransferSupported() const override { return false; }
  bool isEndpointBusy(uint8_t) override { return false; }
  bool hasPendingTransfer(bool, bool) override { return false; }
  bool startAsynchronousTransfer(uint8_t, uint8_t*, uint32_t, uint32_t) override { return false; }
  bool abortTransfer(uint8_t) override { return false; }
  uint32_t getProductId() const override { return m_inner->getProductId(); }
  uint32_t getVendorId() const override { return m_inner->getVendorId(); }
  uint32_t getDeviceRelease() const override { return m_inner->getDeviceRelease(); }
  std::string getPath() const override { return m_inner->getPath(); }
  std::string getUsbDescriptorProductName() override { return m_inner->getUsbDescriptorProductName(); }
  std::string getSerialNumber() override { return m_inner->getSerialNumber(); }

 private:
  KVR_UsbTransfert* m_inner;
  uint8_t m_request;
  uint32_t m_address;
  KVR_ErrorCode m_error;
};

// A simulated host with one device in its bootloader personality and a stub
// bootloader device on a pipe to it, opened, without a bus; the clock moves
// only by the code's own waits. The progress log listens to the device.
struct SimBootloaderRig {
  // Takes a pipe (one reference) and gives the one the device gets (one
  // reference).
  using PipeWrap = std::function<KVR_UsbTransfert*(KVR_UsbTransfert*)>;

  ~SimBootloaderRig() { reset(); }

  // A pipe that refuses that request at that address with that error.
  static PipeWrap refusing(uint8_t request, uint32_t address, KVR_ErrorCode error) {
    return [=](KVR_UsbTransfert* pipe) {
      KVR_UsbTransfert* wrapped = new SimRefusingTransfert(pipe, request, address, error);
      pipe->releaseReference();
      return wrapped;
    };
  }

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

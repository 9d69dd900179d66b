#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "kavrone/shows/KVR_SsaSpecificationTemplate.h"
#include "kavrone/shows/KVR_StandAloneModel.h"
#include "kavrone/storage/KVR_ZelFatFsFileManagerInterface.h"
#include "kavrone/zel/models/brane3/KVR_Brane3Facts.h"
#include "kavrone/zel/usb/KVR_UsbRtc.h"
#include "kavrone/zel/usb/KVR_UsbSsaDevice.h"
#include "kavrone/zel/usb/KVR_ZelUsbVrFileManagerInterface.h"
#include "sim/usb/SimUsbHost.h"
#include "sim/usb/SimUsbModels.h"
#include "sim/usb/SimUsbTransfert.h"

// The sampled show facet of a Brane3A-sized model.
class SimUsbSsa : public KVR_SsaSpecificationTemplate<KVR_Brane3A>, public KVR_UsbSsaDevice {
 public:
  explicit SimUsbSsa(KVR_ZelUsbDevice* device) : KVR_Object("SimUsbSsa"), KVR_UsbSsaDevice(device) {}
};

// The plain stub model with the storage facets of the maker's USB models:
// its universes (type 3), the clock (type 8), the sampled show store (type 6) and a file manager
// (type 16) served by the device, or with fat the host-side FAT one over the
// device's sectors (types 16 and 25). Its storage size is memorySize.
class SimFileStoreModel : public SimUsbModel, public KVR_UsbStorageSize {
 public:
  SimFileStoreModel(KVR_UsbTransfert* transfer, bool fat, bool eraseSupported = true)
      : KVR_Object("SimFileStoreModel"),
        SimUsbModel(simmodels::Plain, transfer, nullptr),
        m_fat(fat),
        m_eraseSupported(eraseSupported) {}

  std::atomic<uint64_t> memorySize{1u << 20};
  KVR_UsbRtc clock{this};
  SimUsbSsa ssa{this};

  uint64_t getStorageMemorySize() const override { return memorySize.load(); }

  using KVR_Device::getInterface;
  bool isInterfaceSupported(KVR_InterfaceType type) const override {
    return type == KVR_InterfaceType_Rtc || type == KVR_InterfaceType_DmxIo ||
           type == KVR_InterfaceType_DmxSampledStandAlone || type == KVR_InterfaceType_FileManager ||
           (m_fat && type == KVR_InterfaceType_ZelFatFsFileManager) || SimUsbModel::isInterfaceSupported(type);
  }
  KVR_Interface* getInterface(KVR_InterfaceType type) override {
    switch (type) {
      case KVR_InterfaceType_Rtc:
        return &clock;
      case KVR_InterfaceType_DmxIo:
        return static_cast<KVR_DmxIoInterface*>(this);
      case KVR_InterfaceType_DmxSampledStandAlone:
        return static_cast<KVR_DmxSampledStandAloneInterface*>(&ssa);
      case KVR_InterfaceType_FileManager:
      case KVR_InterfaceType_ZelFatFsFileManager:
        return fileManagerInterface();
      default:
        return SimUsbModel::getInterface(type);
    }
  }
  KVR_FileManagerInterface* pCreateFileManager() override {
    if (m_fat) return new KVR_ZelFatFsFileManagerInterface(static_cast<KVR_ZelUsbDevice*>(this));
    return new KVR_ZelUsbVrFileManagerInterface(m_eraseSupported, this);
  }

 private:
  const bool m_fat;
  const bool m_eraseSupported;
};

// A simulated device with the serial the model checks, plugged into a host,
// and the storage model on a pipe to it (no bus: the requests of the calling
// thread are the ones that run).
struct SimFileStoreRig {
  SimUsbHost host;
  std::shared_ptr<SimUsbDevice> sim;
  SimFileStoreModel* model = nullptr;

  // False when the device could not be reached.
  bool build(bool fat, bool eraseSupported = true) {
    sim = std::make_shared<SimUsbDevice>(0x6244, 0x0481, 0x0210, "Sim Interface", "00012a");
    sim->withFirmware([](SimFirmware& firmware) {
      std::vector<uint8_t> serial = simLittleEndian(0x12A, 4);
      std::copy(serial.begin(), serial.end(), firmware.settingsBlock.begin());
    });
    host.plug(sim);
    if (!host.waitIdle()) return false;
    SimUsbTransfert* pipe = host.createTransfert(sim->path());
    if (!pipe) return false;
    model = new SimFileStoreModel(pipe, fat, eraseSupported);
    pipe->releaseReference();
    return true;
  }
  bool open() {
    if (!model->open(true)) return false;
    sim->log().clear();
    return true;
  }
  // True when every pipe was let go.
  bool destroy() {
    delete model;
    model = nullptr;
    if (sim && sim->isPresent()) host.unplug(sim);
    return host.waitIdle() && host.livePipes() == 0;
  }
};

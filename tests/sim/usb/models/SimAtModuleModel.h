#pragma once

#include <memory>

#include "kavrone/zel/usb/KVR_ZelUsbAt.h"
#include "kavrone/zel/usb/KVR_ZelUsbEsp82xx.h"
#include "sim/usb/SimUsbHost.h"
#include "sim/usb/SimUsbModels.h"
#include "sim/usb/SimUsbTransfert.h"
#include "sim/usb/capabilities/SimAtModule.h"

// A model of the families that carry the Wi-Fi module, as the model classes
// put it together: the stub model, its AT channel on the bulk pair 0x03 and
// 0x83, and the Wi-Fi driver on that channel, with the AT, Wi-Fi and
// Ethernet facets handed out. Without a bus.
class SimAtModuleModel : public SimUsbModel, public KVR_ZelUsbAt, public KVR_ZelUsbEsp82xx {
 public:
  static constexpr uint8_t OutEndpoint = 0x03;
  static constexpr uint8_t InEndpoint = 0x83;

  explicit SimAtModuleModel(KVR_UsbTransfert* transfer, KVR_FirmwareManagementInterface* progress = nullptr)
      : KVR_Object("SimAtModuleModel"),
        KVR_WifiInterface(this),
        SimUsbModel(simmodels::Plain, transfer, nullptr),
        KVR_ZelUsbAt(this),
        KVR_ZelUsbEsp82xx(this, static_cast<KVR_ZelUsbAt*>(this), progress) {}

  uint8_t getAtOutEndpoint() override { return OutEndpoint; }
  uint8_t getAtInEndpoint() override { return InEndpoint; }
  // The network bus that would find the device is not part of these tests.
  bool checkNetworkConnection(uint32_t) override { return false; }

  KVR_ZelUsbAt& channel() { return *this; }
  KVR_ZelUsbEsp82xx& wifi() { return *this; }

  using KVR_Device::getInterface;
  bool isInterfaceSupported(KVR_InterfaceType type) const override {
    return type == KVR_InterfaceType_At || type == KVR_InterfaceType_Wifi || type == KVR_InterfaceType_Ethernet ||
           SimUsbModel::isInterfaceSupported(type);
  }
  KVR_Interface* getInterface(KVR_InterfaceType type) override {
    if (type == KVR_InterfaceType_At) return static_cast<KVR_AtInterface*>(this);
    if (type == KVR_InterfaceType_Wifi) return static_cast<KVR_WifiInterface*>(this);
    if (type == KVR_InterfaceType_Ethernet) return static_cast<KVR_EthernetInterface*>(this);
    return SimUsbModel::getInterface(type);
  }
};

// A host with one simulated device that carries the module on the model's
// bulk pair, and the model opened on it. The test installs the library
// clock before and checks tearDown.
struct SimAtModuleRig {
  SimAtModuleRig()
      : sim(std::make_shared<SimUsbDevice>(0x6244, 0x0481, 0x0210, "Sim Interface", "00012a")),
        module(std::make_unique<SimAtModule>(host, sim, SimAtModuleModel::OutEndpoint, SimAtModuleModel::InEndpoint)) {}

  // Plugs the device in and opens the model on a new pipe, with an empty log.
  bool open(KVR_FirmwareManagementInterface* progress = nullptr) {
    host.plug(sim);
    if (!host.waitIdle()) return false;
    SimUsbTransfert* created = host.createTransfert(sim->path());
    if (!created) return false;
    model = std::make_unique<SimAtModuleModel>(created, progress);
    created->releaseReference();
    if (!model->open(true)) return false;
    sim->log().clear();
    return true;
  }
  // Destroys the model and the module and unplugs the device: true when
  // every pipe reference was given back.
  bool tearDown() {
    // Closed first, as the bus does before it frees a device: the reads
    // still armed end before the model goes.
    if (model) model->close(KVR_DeviceState_Closed, KVR_Error_NoError);
    host.waitIdle();
    model.reset();
    module.reset();
    if (sim->isPresent()) host.unplug(sim);
    return host.waitIdle() && host.livePipes() == 0;
  }

  SimUsbHost host;
  std::shared_ptr<SimUsbDevice> sim;
  std::unique_ptr<SimAtModule> module;
  std::unique_ptr<SimAtModuleModel> model;
};

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "kavrone/core/KVR_Kavrone.h"
#include "kavrone/zel/models/brane1/KVR_Brane1AUsb.h"
#include "kavrone/zel/models/brane1/KVR_Brane1BUsb.h"
#include "kavrone/zel/models/brane2/KVR_Brane2A.h"
#include "kavrone/zel/models/brane2/KVR_Brane2B.h"
#include "kavrone/zel/models/brane2/KVR_Brane2C.h"
#include "kavrone/zel/models/brane3/KVR_Brane3AUsb.h"
#include "kavrone/zel/models/brane4/KVR_Brane4A.h"
#include "kavrone/zel/models/brane5/KVR_Brane5AUsb.h"
#include "kavrone/zel/models/dali/KVR_ZelDaliMaster1A.h"
#include "kavrone/zel/models/kelto10/KVR_Kelto10AUsb.h"
#include "kavrone/zel/models/kelto5/KVR_Kelto5A.h"
#include "kavrone/zel/models/kelto5/KVR_Kelto5C.h"
#include "kavrone/zel/models/kelto5/KVR_Kelto5D.h"
#include "kavrone/zel/models/kelto6/KVR_Kelto6A.h"
#include "kavrone/zel/models/kelto6/KVR_Kelto6C.h"
#include "kavrone/zel/models/kelto7/KVR_Kelto7A.h"
#include "kavrone/zel/models/kelto7/KVR_Kelto7BUsb.h"
#include "kavrone/zel/models/kelto7/KVR_Kelto7CUsb.h"
#include "kavrone/zel/models/kelto8/KVR_Kelto8A.h"
#include "kavrone/zel/models/kelto8/KVR_Kelto8C.h"
#include "kavrone/zel/models/kelto9/KVR_Kelto9A.h"
#include "kavrone/zel/models/kelto9/KVR_Kelto9B.h"
#include "kavrone/zel/models/kelto9/KVR_Kelto9C.h"
#include "kavrone/zel/models/kelto9/KVR_Kelto9M.h"
#include "kavrone/zel/models/kelto9/KVR_Kelto9S.h"
#include "kavrone/zel/models/pomel1/KVR_Pomel1A.h"
#include "sim/models/brane1/SimBrane1A.h"
#include "sim/models/brane1/SimBrane1B.h"
#include "sim/models/brane2/SimBrane2.h"
#include "sim/models/brane3/SimBrane3AUsb.h"
#include "sim/models/brane4/SimBrane4A.h"
#include "sim/models/brane5/SimBrane5AUsbRig.h"
#include "sim/models/kelto10/SimKelto10A.h"
#include "sim/models/kelto7/SimKelto7A.h"
#include "sim/models/kelto7/SimKelto7B.h"
#include "sim/models/kelto7/SimKelto7C.h"
#include "sim/models/kelto8/SimKelto8.h"
#include "sim/models/kelto9/SimKelto9.h"
#include "sim/models/kelto9/SimKelto9M.h"
#include "sim/models/pomel1/SimPomel1A.h"
#include "sim/usb/SimUsbHost.h"
#include "sim/usb/SimUsbTransfert.h"
#include "sim/usb/capabilities/SimDaliMaster.h"
#include "sim/usb/capabilities/SimDhPeer.h"
#include "sim/usb/capabilities/SimLegacyFirmware.h"
#include "support/HostDoubles.h"
#include "support/ManualClock.h"

namespace {

using Types = std::vector<KVR_InterfaceType>;

// A model object on its simulated device; finish takes both down.
struct Rig {
  KVR_Device* device = nullptr;
  std::function<void()> finish;
  ~Rig() {
    if (finish) finish();
  }
};
using Start = std::function<std::unique_ptr<Rig>(SimUsbHost&)>;

// The model built on a pipe to a device of the shared host; keep holds what
// the device needs beside it.
template <class Model>
std::unique_ptr<Rig> onPipe(SimUsbHost& host, std::shared_ptr<SimUsbDevice> sim, std::shared_ptr<void> keep = {}) {
  auto rig = std::make_unique<Rig>();
  host.plug(sim);
  if (!host.waitIdle()) return rig;
  SimUsbTransfert* pipe = host.createTransfert(sim->path());
  if (!pipe) return rig;
  auto* model = new Model(pipe, nullptr);
  pipe->releaseReference();
  rig->device = model;
  rig->finish = [&host, sim, keep, model] {
    model->close(KVR_DeviceState_Closed, KVR_Error_NoError);
    delete model;
    if (sim->isPresent()) host.unplug(sim);
    host.waitIdle();
  };
  return rig;
}

// The model a rig of its own builds and keeps.
template <class Made>
std::unique_ptr<Rig> ownModel(std::shared_ptr<Made> made) {
  auto rig = std::make_unique<Rig>();
  if (!made->start(false)) return rig;
  rig->device = made->model.get();
  rig->finish = [made] { made->tearDown(); };
  return rig;
}

// The model built on the pipe a rig with its own host gives.
template <class Model, class Made>
std::unique_ptr<Rig> onRigPipe(std::shared_ptr<Made> made) {
  auto rig = std::make_unique<Rig>();
  SimUsbTransfert* pipe = made->pipe();
  if (!pipe) return rig;
  auto* model = new Model(pipe, nullptr);
  pipe->releaseReference();
  rig->device = model;
  rig->finish = [made, model] {
    model->close(KVR_DeviceState_Closed, KVR_Error_NoError);
    delete model;
    made->tearDown();
  };
  return rig;
}

// A legacy device whose parameter area declares the serial number.
std::shared_ptr<SimUsbDevice> kelto5(uint16_t productId, uint16_t release, uint32_t serial) {
  auto firmware = std::make_shared<SimLegacyFirmware>();
  firmware->mirrored = true;
  firmware->parameterArea = 0x0190;
  firmware->writeMemory(0x0190 + 32,
                        {uint8_t(serial), uint8_t(serial >> 8), uint8_t(serial >> 16), uint8_t(serial >> 24)});
  char text[13];
  std::snprintf(text, sizeof text, "0000%08X", serial);
  return std::make_shared<SimUsbDevice>(0x6244, productId, release, "Kelto5", text, firmware);
}

// A legacy device whose information block declares the serial number.
std::shared_ptr<SimUsbDevice> kelto6(uint16_t productId, uint32_t serial) {
  auto firmware = std::make_shared<SimLegacyFirmware>(true);
  for (int i = 0; i < 4; ++i) firmware->infoBlock[32 + i] = uint8_t(serial >> (24 - 8 * i));
  char text[13];
  std::snprintf(text, sizeof text, "0000%08X", serial);
  return std::make_shared<SimUsbDevice>(0x6244, productId, 115, "Kelto6", text, firmware);
}

// A Brane2 of that model with its default block and, for the enciphered
// ones, the device half of the key agreement.
template <class Model>
const char* keyHolderOf() {
  if constexpr (requires { Model::KeyHolder; }) {
    return Model::KeyHolder;
  } else {
    return "";
  }
}

template <class Model>
std::unique_ptr<Rig> brane2(SimUsbHost& host, uint32_t serial, uint16_t release, bool enciphered) {
  struct Kept {
    std::unique_ptr<SimBrane2> sim;
    SimDhPeer peer{512};
  };
  auto kept = std::make_shared<Kept>();
  if (enciphered) kept->peer.registerKeyData(keyHolderOf<Model>());
  kept->sim = std::make_unique<SimBrane2>(Model::ProductId, Model::BlockSize, serial, release, enciphered ? 2 : 0);
  auto block = Model::defaultSettingsBlock();
  for (int i = 0; i < 4; ++i) block[i] = uint8_t(serial >> (8 * i));
  kept->sim->device->withFirmware([&](SimFirmware& firmware) {
    firmware.settingsBlock.assign(block.begin(), block.end());
    if (enciphered) kept->peer.install(firmware);
  });
  return onPipe<Model>(host, kept->sim->device, kept);
}

template <class Model>
std::unique_ptr<Rig> kelto9(SimUsbHost& host, int keyBits, uint32_t serial, uint16_t firmware, uint64_t date) {
  auto made = std::make_shared<SimKelto9Device>(
      SimKelto9Spec{Model::ProductId, Model::BootloaderProductId, keyBits, Model::KeyHolder, serial}, firmware, date);
  return onPipe<Model>(host, made->sim, made);
}

template <class Model>
std::unique_ptr<Rig> kelto8(SimUsbHost& host, const SimKelto8Spec& spec, uint16_t firmware) {
  auto made = std::make_shared<SimKelto8>(spec, firmware);
  return onPipe<Model>(host, made->device, made);
}

template <class Model>
std::unique_ptr<Rig> kelto9Ecc(uint32_t portBytes, uint32_t serial) {
  return onRigPipe<Model>(
      std::make_shared<SimKelto9EccRig>(Model::ProductId, Model::KeyHolder, portBytes, 0x10, serial));
}

template <class Model>
std::unique_ptr<Rig> brane1(SimUsbHost& host, SimBrane1Device made) {
  auto kept = std::make_shared<SimBrane1Device>(std::move(made));
  return onPipe<Model>(host, kept->device, kept);
}

// One model: how to make it, the facet types the model's documentation hands
// out while the device is closed (beside the USB identity, 0), and the types it
// hands out although it never reports them supported.
struct ModelCase {
  const char* name;
  Start start;
  Types closed;
  Types handedUnsupported = {};
};

// The settings (15) and firmware (10) facets every model of the maker's
// USB families has, the legacy generation's firmware facet alone.
const Types Base = {10, 15};

Types with(Types types, const Types& more) {
  types.insert(types.end(), more.begin(), more.end());
  return types;
}

const ModelCase Models[] = {
    {"Kelto5A",
     [](SimUsbHost& h) { return onPipe<KVR_Kelto5A>(h, kelto5(KVR_Kelto5A::ProductId, 136, 293738000)); },
     {3, 10}},
    {"Kelto5C",
     [](SimUsbHost& h) { return onPipe<KVR_Kelto5C>(h, kelto5(KVR_Kelto5C::ProductId, 136, 562180000)); },
     {3, 10}},
    {"Kelto5D",
     [](SimUsbHost& h) { return onPipe<KVR_Kelto5D>(h, kelto5(KVR_Kelto5D::ProductId, 137, 61900001)); },
     {3, 10}},
    {"Kelto6A",
     [](SimUsbHost& h) { return onPipe<KVR_Kelto6A>(h, kelto6(KVR_Kelto6A::ProductId, 60830000)); },
     {3, 5, 10}},
    {"Kelto6C",
     [](SimUsbHost& h) { return onPipe<KVR_Kelto6C>(h, kelto6(KVR_Kelto6C::ProductId, 61820000)); },
     {3, 10}},
    {"Brane1A", [](SimUsbHost& h) { return brane1<KVR_Brane1AUsb>(h, simBrane1ADevice(0x121, 1500)); },
     with(Base, {1, 3, 4, 5, 6, 8})},
    {"Brane1B", [](SimUsbHost& h) { return brane1<KVR_Brane1BUsb>(h, simBrane1BDevice(0x121, 20500)); },
     with(Base, {1, 3, 4, 5, 6, 8})},
    // The Kelto7A serves only the host programs its firmware names.
    {"Kelto7A",
     [](SimUsbHost&) {
       KVR_Kavrone::destroyInstance();
       KVR_Kavrone::getInstance().setSoftware(1, "Host", new HostProfile({}, true));
       auto rig = ownModel(std::make_shared<SimKelto7ARig>(0x120, 100123));
       rig->finish = [finish = rig->finish] {
         finish();
         KVR_Kavrone::destroyInstance();
       };
       return rig;
     },
     with(Base, {3, 4, 5, 6, 8})},
    {"Kelto7B",
     [](SimUsbHost&) { return ownModel(std::make_shared<SimKelto7BRig>(KVR_Kelto7BUsb::FirmwareVersion, 110000)); },
     with(Base, {1, 3, 4, 5, 6, 8})},
    {"Kelto7C",
     [](SimUsbHost&) {
       return ownModel(std::make_shared<SimKelto7CRig>(KVR_Kelto7CUsb::FirmwareVersion, 120000, 2000));
     },
     with(Base, {1, 3, 4, 5, 6, 8})},
    {"Kelto8A", [](SimUsbHost& h) { return kelto8<KVR_Kelto8A>(h, simkelto8::Kelto8A, 0x112); },
     with(Base, {3, 4, 5, 8})},
    {"Kelto8C", [](SimUsbHost& h) { return kelto8<KVR_Kelto8C>(h, simkelto8::Kelto8C, 0x108); }, with(Base, {3, 4})},
    // The Kelto9A's current firmware, 0x111, has no settings facet to offer.
    {"Kelto9A",
     [](SimUsbHost& h) { return kelto9<KVR_Kelto9A>(h, 1024, 350100, 0x111, 0); },
     with(Base, {3, 4, 5}),
     {15}},
    {"Kelto9B", [](SimUsbHost& h) { return kelto9<KVR_Kelto9B>(h, 512, 350100, 0x122, 1400000000); },
     with(Base, {3, 4, 5})},
    {"Kelto9C", [](SimUsbHost& h) { return kelto9<KVR_Kelto9C>(h, 1024, 750100, 0x111, 0); }, with(Base, {3})},
    {"Kelto9M", [](SimUsbHost&) { return kelto9Ecc<KVR_Kelto9M>(3, 771500); }, with(Base, {3, 4, 5})},
    {"Kelto9S", [](SimUsbHost&) { return kelto9Ecc<KVR_Kelto9S>(2, 379500); }, with(Base, {3, 4, 5})},
    {"Kelto10A",
     [](SimUsbHost&) {
       auto made = std::make_shared<SimKelto10ARig>(0x22, 179001);
       made->module->script().on("AT\r\n", "\r\nOK\r\n");
       return ownModel(made);
     },
     with(Base, {1, 3, 4, 5, 8, 21, 22, 23})},
    {"Brane2A", [](SimUsbHost& h) { return brane2<KVR_Brane2A>(h, 450100, 0x111, false); }, with(Base, {3, 4, 5})},
    {"Brane2B", [](SimUsbHost& h) { return brane2<KVR_Brane2B>(h, 550100, 0x92, true); }, with(Base, {3, 4, 5})},
    {"Brane2C", [](SimUsbHost& h) { return brane2<KVR_Brane2C>(h, 520100, KVR_Brane2C::FirmwareVersion, true); },
     with(Base, {3, 4, 5})},
    {"Brane3A",
     [](SimUsbHost& h) {
       auto made = std::make_shared<SimBrane3AUsb>(0x210, 653001);
       return onPipe<KVR_Brane3AUsb>(h, made->device, made);
     },
     with(Base, {1, 3, 4, 5, 6, 8, 21})},
    {"Brane4A", [](SimUsbHost&) { return onRigPipe<KVR_Brane4A>(std::make_shared<SimBrane4ARig>(0x96, 570123)); },
     with(Base, {3, 4, 5})},
    {"Brane5A",
     [](SimUsbHost&) {
       auto made = std::make_shared<SimBrane5AUsbRig>(0x21, 600123);
       made->module->script().on("AT\r\n", "\r\nOK\r\n");
       return ownModel(made);
     },
     with(Base, {1, 3, 4, 5, 8, 21, 22, 23})},
    {"Pomel1ATransition",
     [](SimUsbHost&) { return onRigPipe<KVR_Pomel1ATransition>(std::make_shared<SimPomel1ARig>(5)); },
     with(Base, {3, 4, 5})},
    {"Pomel1A", [](SimUsbHost&) { return onRigPipe<KVR_Pomel1A>(std::make_shared<SimPomel1ARig>(5)); },
     with(Base, {3, 4, 5})},
    // The DALI master offers its DALI facet alone; the generation's DMX,
    // firmware and settings facets are there but never reported.
    {"DaliMaster1A",
     [](SimUsbHost& h) {
       auto master = std::make_shared<std::shared_ptr<SimDaliMaster>>();
       return onPipe<KVR_ZelDaliMaster1A>(h, SimDaliMaster::makeDevice(master.get()), master);
     },
     {3, 10, 15, 20},
     {3, 10, 15}},
};

void PrintTo(const ModelCase& c, std::ostream* os) {
  *os << c.name;
}

constexpr KVR_InterfaceType LastType = 31;

bool listed(const Types& types, KVR_InterfaceType type) {
  return std::find(types.begin(), types.end(), type) != types.end();
}

class UsbModelFacetContractTest : public ::testing::TestWithParam<ModelCase> {
 protected:
  void TearDown() override {
    EXPECT_TRUE(host.waitIdle());
    EXPECT_EQ(host.livePipes(), 0);
  }

  // Every facet the model documents handing out while closed, and every one the device
  // reports supported, is there.
  static void expectClosedFacets(KVR_Device& device, const Types& closed) {
    EXPECT_NE(device.getInterface(KVR_InterfaceType_Usb), nullptr);
    for (KVR_InterfaceType type = 0; type <= LastType; ++type) {
      KVR_Interface* facet = device.getInterface(type);
      if (listed(closed, type)) {
        EXPECT_NE(facet, nullptr) << "closed, type " << type;
      }
      if (device.isInterfaceSupported(type)) {
        EXPECT_NE(facet, nullptr) << "closed and supported, type " << type;
      }
    }
  }

  ManualClock clock;
  SimBrane1KeysRegistered keysA{KVR_Brane1AUsb::KeyHolder};
  SimBrane1KeysRegistered keysB{KVR_Brane1BUsb::KeyHolder};
  SimUsbHost host;
};

// Closed, a facet the model documents is handed out whatever isInterfaceSupported
// says; open, a facet is handed out exactly when it is reported supported.
TEST_P(UsbModelFacetContractTest, FacetsAreHandedOutAsTheyAreReported) {
  const ModelCase& c = GetParam();
  std::unique_ptr<Rig> rig = c.start(host);
  ASSERT_NE(rig->device, nullptr) << KVR_Object::getLastError();
  KVR_Device& device = *rig->device;
  ASSERT_EQ(device.getDeviceState(), KVR_DeviceState_Closed);
  expectClosedFacets(device, c.closed);

  ASSERT_TRUE(device.open(true)) << KVR_Object::getLastError();
  for (KVR_InterfaceType type = 0; type <= LastType; ++type) {
    const bool handed = device.getInterface(type) != nullptr;
    const bool supported = device.isInterfaceSupported(type);
    if (listed(c.handedUnsupported, type)) {
      EXPECT_TRUE(handed && !supported) << "open, type " << type;
    } else {
      EXPECT_EQ(handed, supported) << "open, type " << type;
    }
  }

  device.close(KVR_DeviceState_Closed, KVR_Error_NoError);
  expectClosedFacets(device, c.closed);
}

INSTANTIATE_TEST_SUITE_P(UsbModels, UsbModelFacetContractTest, ::testing::ValuesIn(Models),
                         [](const testing::TestParamInfo<ModelCase>& info) { return std::string(info.param.name); });

}  // namespace

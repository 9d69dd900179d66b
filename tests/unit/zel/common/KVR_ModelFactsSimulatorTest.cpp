#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "kavrone/core/KVR_Kavrone.h"
#include "kavrone/facets/KVR_FirmwareManagementInterface.h"
#include "kavrone/facets/KVR_ModelKeyData.h"
#include "kavrone/zel/common/KVR_ModelFacts.h"
#include "kavrone/zel/common/KVR_NetModelFacts.h"
#include "kavrone/zel/models/brane1/KVR_Brane1AUsb.h"
#include "kavrone/zel/models/brane1/KVR_Brane1BUsb.h"
#include "kavrone/zel/models/brane1/KVR_Brane1Facts.h"
#include "kavrone/zel/models/brane1/KVR_Brane1NetFacts.h"
#include "kavrone/zel/models/brane2/KVR_Brane2B.h"
#include "kavrone/zel/models/brane2/KVR_Brane2C.h"
#include "kavrone/zel/models/brane2/KVR_Brane2Facts.h"
#include "kavrone/zel/models/brane3/KVR_Brane3ANet.h"
#include "kavrone/zel/models/brane3/KVR_Brane3Facts.h"
#include "kavrone/zel/models/brane3/KVR_Brane3NetFacts.h"
#include "kavrone/zel/models/brane4/KVR_Brane4Facts.h"
#include "kavrone/zel/models/brane5/KVR_Brane5ANet.h"
#include "kavrone/zel/models/brane5/KVR_Brane5Facts.h"
#include "kavrone/zel/models/brane5/KVR_Brane5NetFacts.h"
#include "kavrone/zel/models/dali/KVR_DaliFacts.h"
#include "kavrone/zel/models/kelto10/KVR_Kelto10ANet.h"
#include "kavrone/zel/models/kelto10/KVR_Kelto10Facts.h"
#include "kavrone/zel/models/kelto10/KVR_Kelto10NetFacts.h"
#include "kavrone/zel/models/kelto5/KVR_Kelto5Facts.h"
#include "kavrone/zel/models/kelto6/KVR_Kelto6Facts.h"
#include "kavrone/zel/models/kelto7/KVR_Kelto7BNet.h"
#include "kavrone/zel/models/kelto7/KVR_Kelto7Facts.h"
#include "kavrone/zel/models/kelto7/KVR_Kelto7NetFacts.h"
#include "kavrone/zel/models/kelto8/KVR_Kelto8Facts.h"
#include "kavrone/zel/models/kelto9/KVR_Kelto9A.h"
#include "kavrone/zel/models/kelto9/KVR_Kelto9B.h"
#include "kavrone/zel/models/kelto9/KVR_Kelto9C.h"
#include "kavrone/zel/models/kelto9/KVR_Kelto9Facts.h"
#include "kavrone/zel/models/kelto9/KVR_Kelto9M.h"
#include "kavrone/zel/models/kelto9/KVR_Kelto9S.h"
#include "kavrone/zel/models/pomel1/KVR_Pomel1Facts.h"
#include "kavrone/zel/models/tov1/KVR_Tov1NetFacts.h"
#include "kavrone/zel/net/KVR_ZelNetBus.h"
#include "kavrone/zeldevice/KVR_ZelDevice.h"
#include "sim/models/brane1/SimBrane1A.h"
#include "sim/models/brane1/SimBrane1B.h"
#include "sim/models/brane1/SimZelNetBrane1.h"
#include "sim/models/brane2/SimBrane2.h"
#include "sim/models/brane3/SimBrane3AUsb.h"
#include "sim/models/brane3/SimZelNetBrane3A.h"
#include "sim/models/brane4/SimBrane4A.h"
#include "sim/models/brane5/SimBrane5AUsbRig.h"
#include "sim/models/brane5/SimZelNetBrane5A.h"
#include "sim/models/kelto10/SimKelto10A.h"
#include "sim/models/kelto10/SimZelNetKelto10A.h"
#include "sim/models/kelto7/SimKelto7A.h"
#include "sim/models/kelto7/SimKelto7B.h"
#include "sim/models/kelto7/SimKelto7C.h"
#include "sim/models/kelto7/SimZelNetKelto7B.h"
#include "sim/models/kelto8/SimKelto8.h"
#include "sim/models/kelto9/SimKelto9.h"
#include "sim/models/kelto9/SimKelto9M.h"
#include "sim/models/pomel1/SimPomel1A.h"
#include "sim/models/tov1/SimZelNetTov1.h"
#include "sim/usb/SimUsbTransfert.h"
#include "sim/usb/capabilities/SimDaliMaster.h"
#include "sim/usb/capabilities/SimLegacyFirmware.h"
#include "support/FreeTcpPort.h"
#include "support/HostDoubles.h"
#include "unit/zel/common/ModelOnBus.h"
#include "unit/zel/net/ZelNetDeviceFixture.h"

// Every model's facts row against its simulated device: the simulator's
// personality of the model (its product id or family row, serial number,
// firmware, settings block, frame and alive sizes), the device attached as
// a host attaches it, and what the library reports from the row checked
// against what the device is.
namespace {

// What a simulated device is, as its simulator makes it. A value the
// simulator does not give as its own (one the rig is only handed) stays
// empty and is not checked.
struct Personality {
  // The simulator objects, kept while the device is attached.
  std::shared_ptr<void> keep;
  // A USB device or a network one.
  std::shared_ptr<SimUsbDevice> usb;
  SimZelNetDevice* net = nullptr;
  std::optional<uint32_t> serial;
  std::optional<uint32_t> firmware;
  std::optional<uint32_t> blockSize;
  // Network models.
  std::optional<uint32_t> frameSize;
  std::optional<uint32_t> aliveSize;
};

struct Row {
  const char* model;
  const KVR_UsbModelFacts* usb;
  const KVR_NetModelFacts* net;
  std::function<Personality()> make;
};

Row usbRow(const char* model, const KVR_UsbModelFacts& facts, std::function<Personality()> make) {
  return {model, &facts, nullptr, std::move(make)};
}
Row netRow(const char* model, const KVR_NetModelFacts& facts, std::function<Personality()> make) {
  return {model, nullptr, &facts, std::move(make)};
}

void PrintTo(const Row& row, std::ostream* os) {
  *os << row.model;
}

// The settings block the simulated device holds, where the simulator sizes
// it as the device's own.
uint32_t heldBlockSize(SimUsbDevice& device) {
  return device.withFirmware([](SimFirmware& firmware) { return uint32_t(firmware.settingsBlock.size()); });
}

// The serial number the device's settings block declares (its first four
// bytes, little endian).
uint32_t declaredSerial(SimUsbDevice& device) {
  return device.withFirmware([](SimFirmware& firmware) {
    const std::vector<uint8_t>& b = firmware.settingsBlock;
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
  });
}

// A rig whose device the test attaches; its USB device and what it keeps.
template <class Made>
Personality usbOf(std::shared_ptr<Made> made, std::shared_ptr<SimUsbDevice> device) {
  Personality p;
  p.keep = made;
  p.usb = std::move(device);
  return p;
}

// A simulated Brane1 with the test keys registered under the model's holder.
Personality brane1(SimBrane1Device device, const char* holder) {
  struct Kept {
    Kept(SimBrane1Device device, const char* holder) : sim(std::move(device)), keys(holder) {}
    SimBrane1Device sim;
    SimBrane1KeysRegistered keys;
  };
  auto kept = std::make_shared<Kept>(std::move(device), holder);
  Personality p = usbOf(kept, kept->sim.device);
  p.serial = declaredSerial(*p.usb);
  p.firmware = p.usb->deviceRelease();
  return p;
}

// A simulated Wi-Fi model on USB whose module answers its probe; serial
// number and firmware are the rig's arguments, its block is sized as the
// device's.
template <class Rig>
Personality wifiUsb(uint16_t firmware, uint32_t serial) {
  auto made = std::make_shared<Rig>(firmware, serial);
  made->module->script().on("AT\r\n", "\r\nOK\r\n");
  Personality p = usbOf(made, made->sim);
  p.blockSize = heldBlockSize(*made->sim);
  return p;
}

// A simulated legacy device of the model.
Personality legacy(const SimLegacyModel& model, uint16_t release, uint32_t serial) {
  Personality p;
  p.usb = simLegacyDevice(model, release, serial);
  return p;
}

// A simulated Brane2 of the model with the device half of its channel
// cipher, its key data under holder; the serial number and release are the
// rig's arguments.
Personality brane2(const SimBrane2Model& model, const char* holder, uint32_t serial, uint16_t release) {
  struct Kept {
    Kept(const SimBrane2Model& model, const char* holder, uint32_t serial, uint16_t release)
        : sim(model.productId, model.blockSize, serial, release, model.keyBits ? 2 : 0), holder(holder) {
      if (!model.keyBits) return;
      peer.emplace(model.keyBits);
      peer->registerKeyData(holder);
      sim.device->withFirmware([&](SimFirmware& firmware) { peer->install(firmware); });
    }
    ~Kept() {
      if (peer) peer->unregisterKeyData(holder);
    }
    SimBrane2 sim;
    std::optional<SimDhPeer> peer;
    const char* holder;
  };
  auto kept = std::make_shared<Kept>(model, holder, serial, release);
  Personality p = usbOf(kept, kept->sim.device);
  p.blockSize = kept->sim.blockSize;
  return p;
}

// The simulator's Kelto8 model; the firmware is the rig's argument.
Personality kelto8(const SimKelto8Spec& spec, uint16_t firmware) {
  auto made = std::make_shared<SimKelto8>(spec, firmware);
  Personality p = usbOf(made, made->device);
  p.serial = spec.serialNumber;
  p.blockSize = SimKelto8::BlockSize;
  return p;
}

// A simulated Kelto9 of the model, its key data under the model's holder;
// the firmware is the rig's argument.
Personality kelto9(SimKelto9Spec spec, const char* holder, uint16_t firmware, uint64_t date) {
  spec.keyHolder = holder;
  auto made = std::make_shared<SimKelto9Device>(spec, firmware, date);
  Personality p = usbOf(made, made->sim);
  p.serial = spec.serial;
  return p;
}

// A simulated Kelto9M or Kelto9S, its key data under the model's holder;
// serial number and firmware are the rig's arguments. Its block is sized
// as the device's.
Personality kelto9Ecc(const SimKelto9EccModel& model, const char* holder, uint32_t serial) {
  auto made = std::make_shared<SimKelto9EccRig>(model.productId, holder, model.portBytes, 0x10, serial);
  Personality p = usbOf(made, made->sim);
  p.blockSize = heldBlockSize(*made->sim);
  return p;
}

// The network firmware in the record's decimal digits (121: version 0x121).
uint32_t versionOfDigits(uint16_t digits) {
  return static_cast<uint32_t>(std::stoul(std::to_string(digits), nullptr, 16));
}

// Key data items registered under a holder while the object lives.
class KeyItems {
 public:
  KeyItems(std::string holder, std::vector<std::pair<KVR_ModelKeyData::Item, std::vector<uint8_t>>> items)
      : m_holder(std::move(holder)), m_items(std::move(items)) {
    for (const auto& [item, bytes] : m_items)
      EXPECT_TRUE(KVR_ModelKeyData::getInstance().registerItem(m_holder, item, bytes));
  }
  ~KeyItems() {
    for (const auto& entry : m_items) KVR_ModelKeyData::getInstance().unregisterItem(m_holder, entry.first);
  }
  KeyItems(const KeyItems&) = delete;
  KeyItems& operator=(const KeyItems&) = delete;

 private:
  const std::string m_holder;
  const std::vector<std::pair<KVR_ModelKeyData::Item, std::vector<uint8_t>>> m_items;
};

// A network device with the model's side its simulator adds and what else
// it keeps; the frame and alive sizes are the simulator's model constants.
template <class Kept>
Personality netOf(std::shared_ptr<Kept> kept, SimZelNetDevice& device) {
  Personality p;
  p.keep = kept;
  p.net = &device;
  p.frameSize = device.identity().model.frameSize;
  p.aliveSize = device.identity().model.aliveReplySize;
  return p;
}

// A simulated device of the shared file-model side (Brane1A, Brane1B,
// Kelto7B) on 127.0.0.<host>.
struct FileModelDevice {
  FileModelDevice(uint8_t host, SimZelNetDevice::Identity identity) : device(host, 0, std::move(identity)) {}
  SimZelNetDevice device;
  std::unique_ptr<SimZelNetBrane1> brane1;
  std::unique_ptr<SimZelNetKelto7B> kelto7B;
  std::unique_ptr<KeyItems> keys;
};

// The record's serial number and firmware.
void fromRecord(Personality& p) {
  const KVR_ZelNetConstant::Record record = p.net->record();
  p.serial = KVR_ZelNetConstant::readU32(record.data() + KVR_ZelNetConstant::RecordField::Serial);
  p.firmware = versionOfDigits(KVR_ZelNetConstant::readU16(record.data() + KVR_ZelNetConstant::RecordField::Firmware));
}

// A simulated Pomel1A running that release (the rig's argument): below
// 0x90 the transition class's device, from it the other's. Its block is
// sized as the device's.
Personality pomel1(uint16_t release) {
  auto made = std::make_shared<SimPomel1ARig>(release);
  Personality p = usbOf(made, made->sim);
  p.serial = SimPomel1ARig::Serial;
  p.blockSize = heldBlockSize(*made->sim);
  return p;
}

// A simulated Brane1 on the network: the serial number (which picks the
// model) is the identity's argument, the firmware its default; the
// simulator keeps a block store of no model's size.
Personality brane1Net(uint8_t host, uint32_t serial) {
  auto kept = std::make_shared<FileModelDevice>(host, SimZelNetBrane1::identity(serial));
  kept->brane1 = std::make_unique<SimZelNetBrane1>(kept->device);
  Personality p = netOf(kept, kept->device);
  p.firmware = versionOfDigits(kept->device.identity().model.firmware);
  return p;
}

// A simulated Wi-Fi model on the network with its defaults, the test keys
// under the model's holder.
template <class Sim>
Personality wifiNet(uint8_t host, const char* holder) {
  auto kept = std::make_shared<Sim>(host);
  EXPECT_TRUE(kept->registerTestKeys(holder));
  Personality p = netOf(kept, kept->device);
  fromRecord(p);
  p.blockSize = kept->options.blockSize;
  return p;
}

// The simulator's own values are used where it gives them; where a rig
// takes a serial number or firmware only as an argument, the values here
// merely build it and the field is left out of the check.
const std::vector<Row>& rows() {
  static const std::vector<Row> table = {
      // The simulator's Brane1 defaults; their block is the generic 256-byte
      // area, so the block size is left out.
      usbRow("Brane1AUsb", kvr_brane1_facts::Brane1AUsb,
             [] { return brane1(simBrane1ADevice(), KVR_Brane1AUsb::KeyHolder); }),
      usbRow("Brane1BUsb", kvr_brane1_facts::Brane1BUsb,
             [] { return brane1(simBrane1BDevice(), KVR_Brane1BUsb::KeyHolder); }),
      // The Brane2 blocks are the simulator's model sizes.
      usbRow("Brane2A", kvr_brane2_facts::Brane2A, [] { return brane2(simbrane2::Brane2A, nullptr, 450100, 0x111); }),
      usbRow("Brane2B", kvr_brane2_facts::Brane2B,
             [] { return brane2(simbrane2::Brane2B, KVR_Brane2B::KeyHolder, 550100, 0x92); }),
      usbRow("Brane2C", kvr_brane2_facts::Brane2C,
             [] { return brane2(simbrane2::Brane2C, KVR_Brane2C::KeyHolder, 520100, 0x91); }),
      usbRow("Brane3AUsb", kvr_brane3_facts::Brane3AUsb,
             [] {
               // Serial number and firmware are the rig's arguments.
               auto made = std::make_shared<SimBrane3AUsb>(0x210, 653001);
               Personality p = usbOf(made, made->device);
               p.blockSize = SimBrane3AUsb::BlockSize;
               return p;
             }),
      usbRow("Brane4A", kvr_brane4_facts::Brane4A,
             [] {
               // Serial number and firmware are the rig's arguments; the block
               // is sized by the firmware, as the device's.
               auto made = std::make_shared<SimBrane4ARig>(0x96, 570123);
               Personality p = usbOf(made, made->sim);
               p.blockSize = heldBlockSize(*made->sim);
               return p;
             }),
      usbRow("Brane5AUsb", kvr_brane5_facts::Brane5AUsb, [] { return wifiUsb<SimBrane5AUsbRig>(0x21, 600123); }),
      usbRow("DaliMaster1A", kvr_dali_facts::DaliMaster1A,
             [] {
               // The simulator's default release; the master keeps no serial
               // number and no settings block.
               auto master = std::make_shared<std::shared_ptr<SimDaliMaster>>();
               Personality p = usbOf(master, SimDaliMaster::makeDevice(master.get()));
               p.firmware = p.usb->deviceRelease();
               return p;
             }),
      usbRow("Kelto10AUsb", kvr_kelto10_facts::Kelto10AUsb, [] { return wifiUsb<SimKelto10ARig>(0x22, 179001); }),
      // The legacy models: serial number and release are the simulator's
      // arguments, and they keep no settings block.
      usbRow("Kelto5A", kvr_kelto5_facts::Kelto5A, [] { return legacy(simlegacy::Kelto5A, 136, 293738000); }),
      usbRow("Kelto5C", kvr_kelto5_facts::Kelto5C, [] { return legacy(simlegacy::Kelto5C, 136, 562180000); }),
      usbRow("Kelto5D", kvr_kelto5_facts::Kelto5D, [] { return legacy(simlegacy::Kelto5D, 137, 61900001); }),
      usbRow("Kelto6A", kvr_kelto6_facts::Kelto6A, [] { return legacy(simlegacy::Kelto6A, 114, 60830000); }),
      usbRow("Kelto6C", kvr_kelto6_facts::Kelto6C, [] { return legacy(simlegacy::Kelto6C, 114, 61820000); }),
      usbRow("Kelto7A", kvr_kelto7_facts::Kelto7A,
             [] {
               // Serial number and firmware are the rig's arguments.
               auto made = std::make_shared<SimKelto7ARig>(0x120, 100123);
               Personality p = usbOf(made, made->sim);
               p.blockSize = SimKelto7ARig::BlockSize;
               return p;
             }),
      usbRow("Kelto7BUsb", kvr_kelto7_facts::Kelto7BUsb,
             [] {
               // The rig's defaults.
               auto made = std::make_shared<SimKelto7BRig>();
               Personality p = usbOf(made, made->sim);
               p.serial = declaredSerial(*made->sim);
               p.firmware = made->sim->deviceRelease();
               p.blockSize = SimKelto7BPersonality::BlockSize;
               return p;
             }),
      usbRow("Kelto7CUsb", kvr_kelto7_facts::Kelto7CUsb,
             [] {
               // Serial number and firmware are the rig's arguments; its block
               // is the generic 256-byte area, so the block size is left out.
               auto made = std::make_shared<SimKelto7CRig>(0x100, 120000, 2000);
               return usbOf(made, made->sim);
             }),
      usbRow("Kelto8A", kvr_kelto8_facts::Kelto8A, [] { return kelto8(simkelto8::Kelto8A, 0x112); }),
      usbRow("Kelto8C", kvr_kelto8_facts::Kelto8C, [] { return kelto8(simkelto8::Kelto8C, 0x108); }),
      // The Kelto9 blocks are the generic 256-byte area: block size left
      // out.
      usbRow("Kelto9A", kvr_kelto9_facts::Kelto9A,
             [] { return kelto9(simkelto9::Kelto9A, KVR_Kelto9A::KeyHolder, 0x111, 0); }),
      usbRow("Kelto9B", kvr_kelto9_facts::Kelto9B,
             [] { return kelto9(simkelto9::Kelto9B, KVR_Kelto9B::KeyHolder, 0x122, 1400000000); }),
      usbRow("Kelto9C", kvr_kelto9_facts::Kelto9C,
             [] { return kelto9(simkelto9::Kelto9C, KVR_Kelto9C::KeyHolder, 0x111, 0); }),
      usbRow("Kelto9M", kvr_kelto9_facts::Kelto9M,
             [] { return kelto9Ecc(simkelto9::Kelto9M, KVR_Kelto9M::KeyHolder, 771500); }),
      usbRow("Kelto9S", kvr_kelto9_facts::Kelto9S,
             [] { return kelto9Ecc(simkelto9::Kelto9S, KVR_Kelto9S::KeyHolder, 379500); }),
      // One device; the release picks the row.
      usbRow("Pomel1ATransition", kvr_pomel1_facts::Pomel1ATransition, [] { return pomel1(5); }),
      usbRow("Pomel1A", kvr_pomel1_facts::Pomel1A, [] { return pomel1(0x93); }),
      netRow("Brane1ANet", kvr_brane1_facts::Brane1ANet, [] { return brane1Net(61, 5000); }),
      netRow("Brane1BNet", kvr_brane1_facts::Brane1BNet, [] { return brane1Net(62, 30000); }),
      netRow("Kelto7BNet", kvr_kelto7_facts::Kelto7BNet,
             [] {
               // The identity's defaults; no block of the model's size.
               auto kept = std::make_shared<FileModelDevice>(63, SimZelNetKelto7B::identity());
               kept->kelto7B = std::make_unique<SimZelNetKelto7B>(kept->device);
               kept->keys = std::make_unique<KeyItems>(
                   KVR_Kelto7BNet::KeyHolder, std::vector<std::pair<KVR_ModelKeyData::Item, std::vector<uint8_t>>>{
                                                  {KVR_ModelKeyData::AesKey, kept->kelto7B->key()},
                                                  {KVR_ModelKeyData::AesIv, kept->kelto7B->initVector()}});
               Personality p = netOf(kept, kept->device);
               fromRecord(p);
               return p;
             }),
      netRow("Brane3ANet", kvr_brane3_facts::Brane3ANet,
             [] {
               // The firmware is the identity's argument.
               struct Kept {
                 SimZelNetDevice device{64, 0, SimZelNetBrane3A::identity(210, "pw")};
                 SimZelNetBrane3A brane{device, 210, "pw"};
                 KeyItems keys{KVR_Brane3ANet::KeyHolder,
                               {{KVR_ModelKeyData::EccDeviceKey, brane.dmx().fixedPublicKeyCompressed()},
                                {KVR_ModelKeyData::AesIv, std::vector<uint8_t>(brane.dmx().initVector().begin(),
                                                                               brane.dmx().initVector().end())}}};
               };
               auto kept = std::make_shared<Kept>();
               Personality p = netOf(kept, kept->device);
               p.serial = SimZelNetBrane3A::Serial;
               p.blockSize = SimZelNetBrane3A::BlockSize;
               return p;
             }),
      // The simulators' defaults.
      netRow("Brane5ANet", kvr_brane5_facts::Brane5ANet,
             [] { return wifiNet<SimZelNetBrane5A>(65, KVR_Brane5ANet::KeyHolder); }),
      netRow("Kelto10ANet", kvr_kelto10_facts::Kelto10ANet,
             [] { return wifiNet<SimZelNetKelto10A>(66, KVR_Kelto10ANet::KeyHolder); }),
      netRow("Tov1", kvr_tov1_facts::Tov1,
             [] {
               // Serial number and firmware are the rig's arguments.
               auto kept = std::make_shared<SimZelNetTov1>(67, 3608123, 134, 124, "pw");
               Personality p = netOf(kept, kept->device());
               p.blockSize = SimZelNetTov1::BlockSize;
               return p;
             }),
  };
  return table;
}

class ModelFactsSimulatorTest : public ZelNetDeviceFixture, public ::testing::WithParamInterface<Row> {
 protected:
  void SetUp() override {
    KVR_Kavrone::destroyInstance();
    // The Kelto7A serves only the host programs its firmware names.
    KVR_Kavrone::getInstance().setSoftware(1, "Host", new HostProfile({}, true));
  }
  void TearDown() override {
    if (factoryBuilt) factoryBuilt->close(KVR_DeviceState_Closed, KVR_Error_NoError);
    factoryBuilt.reset();
    usbBus.bus.reset();
    if (personality.usb && personality.usb->isPresent()) host.unplug(personality.usb);
    EXPECT_TRUE(host.waitIdle());
    EXPECT_EQ(host.livePipes(), 0);
    bus->clearDevices();
    personality = {};
    KVR_Kavrone::destroyInstance();
  }

  // The device the bus builds for the simulated USB device once it is
  // plugged in, opened in full. A product id the bus only reports (the
  // device that waits for its own return builds it) is built by the bus's
  // factory, as that device does.
  KVR_Device* attachUsb() {
    SimUsbDevice& sim = *personality.usb;
    if (KVR_ZelUsbBus::classifyUsbDevice(sim.vendorId(), sim.productId()) != 0) {
      usbBus.bus = std::make_unique<SimUsbBus>(host);
      host.plug(personality.usb);
      EXPECT_TRUE(host.waitIdle());
      SimUsbTransfert* pipe = host.createTransfert(sim.path());
      if (!pipe) return nullptr;
      factoryBuilt.reset(usbBus.bus->factoryUsbDevice(pipe));
      pipe->releaseReference();
      if (factoryBuilt && !factoryBuilt->open(true)) ADD_FAILURE() << KVR_Object::getLastError();
      return factoryBuilt.get();
    }
    return usbBus.listAndOpen<KVR_Device>(host, personality.usb);
  }

  // The device the bus's factory builds from the simulator's discovery
  // record, listed and opened in full.
  KVR_Device* attachNet() {
    SimZelNetDevice& sim = *personality.net;
    m_settings.devicePort = sim.port();
    // The host server on a fixed first port of its list, as the Tov1 needs
    // it (its device connects back there).
    m_settings.serverPorts = {freeTcpPort(), 0};
    const KVR_ZelNetConstant::Record record = sim.record();
    const int row = sim.identity().model.row;
    const int model = KVR_ZelNetBus::netModelOf(
        row, KVR_ZelNetConstant::readU32(record.data() + KVR_ZelNetConstant::RecordField::Serial));
    EXPECT_GE(model, 0);
    if (model < 0) return nullptr;
    KVR_ZelNetBus::DiscoveryCreator create =
        KVR_ZelNetBus::registeredDiscoveryCreator(static_cast<KVR_ZelNetBus::NetModel>(model));
    if (!create) return nullptr;
    KVR_ZelNetBus::DiscoveryEntry entry;
    entry.row = row;
    entry.record = record;
    entry.address = KVR_HostAddress(sim.address());
    KVR_ZelNetDevice* device = create(entry, KVR_HostAddress(255, 0, 0, 0), bus.get());
    if (!device) return nullptr;
    EXPECT_TRUE(bus->listDevice(device));
    if (!device->open(true)) ADD_FAILURE() << KVR_Object::getLastError();
    return device;
  }

  Personality personality;
  SimUsbHost host;
  SimModelBus usbBus;
  std::unique_ptr<KVR_Device> factoryBuilt;
};

bool within(uint32_t value, const KVR_Range32& range) {
  return range.min <= value && value <= range.max;
}

// Whether a row's facet is there on the open device (reported supported
// and handed out; one that is not there may still be handed out, as the
// pointer does not follow the state), when the row alone tells: nullopt
// for a facet the class beneath answers, or one whose condition rests on
// more than the row (the model's own test, the channels of its stand-alone
// limits).
std::optional<bool> expectedAfterOpen(const KVR_FacetRow& row, uint32_t firmware) {
  if (row.when == KVR_FacetWhen::AsBase || row.custom || row.needsShowChannels) return std::nullopt;
  if (row.when == KVR_FacetWhen::Never) return false;
  return row.firmwareFrom == 0 || firmware >= row.firmwareFrom;
}

TEST_P(ModelFactsSimulatorTest, RowAgreesWithTheSimulatedDevice) {
  const Row& row = GetParam();
  personality = row.make();
  ASSERT_TRUE(personality.usb || personality.net);

  KVR_Device* device = personality.usb ? attachUsb() : attachNet();
  ASSERT_NE(device, nullptr) << KVR_Object::getLastError();
  ASSERT_EQ(device->getDeviceState(), KVR_DeviceState_Open);
  auto* zel = dynamic_cast<KVR_ZelDevice*>(device);
  ASSERT_NE(zel, nullptr);

  const KVR_DeviceTypeId typeId = row.usb ? row.usb->typeId : row.net->typeId;
  const KVR_Range32 serials = row.usb ? row.usb->serials : row.net->serials;
  const KVR_Range32 firmware = row.usb ? row.usb->firmware : row.net->firmware;
  const uint32_t blockSize = row.usb ? row.usb->settingsBlockSize : row.net->settingsBlockSize;
  const KVR_FacetSet& facets = row.usb ? row.usb->facets : row.net->facets;

  // The id the device was found under names the row's model. The firmware
  // that gates facets is the device's: its release on USB (in decimal
  // digits on the legacy models, which gate none), its record's on the
  // network.
  uint32_t deviceFirmware = 0;
  if (row.usb) {
    EXPECT_EQ(personality.usb->productId(), row.usb->productId);
    deviceFirmware = personality.usb->deviceRelease();
  } else {
    const KVR_ZelNetConstant::Record record = personality.net->record();
    EXPECT_EQ(personality.net->identity().model.row, row.net->familyRow);
    deviceFirmware =
        versionOfDigits(KVR_ZelNetConstant::readU16(record.data() + KVR_ZelNetConstant::RecordField::Firmware));
    auto* net = dynamic_cast<KVR_ZelNetDevice*>(device);
    ASSERT_NE(net, nullptr);
    EXPECT_EQ(net->getFamilyIndex(), row.net->familyRow);
    if (personality.frameSize) {
      EXPECT_EQ(*personality.frameSize, row.net->frameSize);
      EXPECT_EQ(net->getFrameSize(), row.net->frameSize);
    }
    if (personality.aliveSize) {
      EXPECT_EQ(net->getAliveReplySize(), *personality.aliveSize);
    }
  }
  EXPECT_EQ(device->getDeviceTypeId(), typeId);
  EXPECT_EQ(device->getDeviceTypeName(), KVR_Device::getDeviceTypeNameForTypeId(typeId));

  if (personality.serial) {
    EXPECT_TRUE(within(*personality.serial, serials))
        << *personality.serial << " not in " << serials.min << ".." << serials.max;
    EXPECT_EQ(zel->getSerialNumber(), *personality.serial);
  }
  if (personality.firmware) {
    EXPECT_TRUE(within(*personality.firmware, firmware))
        << std::hex << *personality.firmware << " not in " << firmware.min << ".." << firmware.max;
  }
  if (personality.blockSize) {
    EXPECT_EQ(*personality.blockSize, blockSize);
  }
  EXPECT_EQ(zel->getSettingsBlockSize(), blockSize);

  for (const KVR_FacetRow& facet : facets.rows) {
    SCOPED_TRACE(int(facet.type));
    const std::optional<bool> there = expectedAfterOpen(facet, deviceFirmware);
    if (!there) continue;
    EXPECT_EQ(device->isInterfaceSupported(facet.type), *there);
    if (*there) {
      EXPECT_NE(device->getInterface(facet.type), nullptr) << "handed out";
    } else if (facet.nullBelowFirmware && (facet.when == KVR_FacetWhen::Never || deviceFirmware < facet.firmwareFrom)) {
      EXPECT_EQ(device->getInterface(facet.type), nullptr) << "refused";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Models, ModelFactsSimulatorTest, ::testing::ValuesIn(rows()),
                         [](const testing::TestParamInfo<Row>& info) { return std::string(info.param.model); });

}  // namespace

#include "kavrone/production/KVR_ModelProducers.h"

#include "kavrone/facets/KVR_EthernetInterface.h"
#include "kavrone/facets/KVR_FirmwareManagementInterface.h"
#include "kavrone/facets/KVR_ZelSettingsInterface.h"
#include "kavrone/runtime/values/KVR_SettingItem.h"
#include "kavrone/wifi/KVR_WifiInterface.h"
#include "kavrone/zel/models/brane1/KVR_Brane1AUsb.h"
#include "kavrone/zel/models/brane1/KVR_Brane1BUsb.h"
#include "kavrone/zel/models/brane2/KVR_Brane2A.h"
#include "kavrone/zel/models/brane2/KVR_Brane2B.h"
#include "kavrone/zel/models/brane2/KVR_Brane2C.h"
#include "kavrone/zel/models/brane3/KVR_Brane3AUsb.h"
#include "kavrone/zel/models/brane4/KVR_Brane4A.h"
#include "kavrone/zel/models/brane5/KVR_Brane5AUsb.h"
#include "kavrone/zel/models/kelto10/KVR_Kelto10AUsb.h"
#include "kavrone/zel/models/kelto7/KVR_Kelto7A.h"
#include "kavrone/zel/models/kelto7/KVR_Kelto7BUsb.h"
#include "kavrone/zel/models/kelto8/KVR_Kelto8A.h"
#include "kavrone/zel/models/kelto8/KVR_Kelto8C.h"
#include "kavrone/zel/models/kelto9/KVR_Kelto9A.h"
#include "kavrone/zel/models/kelto9/KVR_Kelto9B.h"
#include "kavrone/zel/models/kelto9/KVR_Kelto9C.h"
#include "kavrone/zel/models/kelto9/KVR_Kelto9M.h"
#include "kavrone/zel/models/kelto9/KVR_Kelto9S.h"
#include "kavrone/zel/models/pomel1/KVR_Pomel1A.h"
#include "kavrone/zeldevice/KVR_ZelDevice.h"
#include "production/KVR_ProducerFacets.h"
#include "runtime/KVR_Clock.h"

namespace {

constexpr uint64_t TestPauseMs = 250;
constexpr uint64_t EthernetTestPauseMs = 800;
constexpr uint64_t ClosePauseMs = 250;
constexpr uint64_t OpenPauseMs = 200;
constexpr uint64_t Brane3AFinalPauseMs = 500;
// Firmware versions below this one have no clock to set or test.
constexpr unsigned int FirstClockFirmware = 16;
// Every button the device has.
constexpr unsigned int AllButtons = 0xFFFF;
// The Brane3A serial numbers from which the touch keys are sensitive and
// from which the peripheral firmware is written.
constexpr uint32_t Brane3AHighSenseSerial = 653001;
constexpr uint32_t Brane3APeripheralSerial = 656001;

void pause(uint64_t ms) {
  KVR_Clock::current().sleepMilliSeconds(ms);
}

// The serial number the device reports; 0 for a device that is not one of
// the maker's.
uint32_t serialOf(KVR_Device& device) {
  auto* zelDevice = dynamic_cast<KVR_ZelDevice*>(&device);
  return zelDevice ? zelDevice->getSerialNumber() : 0;
}

// The text before a step's "...": the stem of its "... OK" and "... ERROR".
std::string stem(const std::string& text) {
  return text.substr(0, text.find("..."));
}

}  // namespace

template <class Base>
bool KVR_ModelProducer<Base>::openDevice(KVR_Device& device, bool onlyIfClosed) {
  if (onlyIfClosed && device.isOpen()) return true;
  return device.open(true);
}

template <class Base>
unsigned int KVR_ModelProducer<Base>::deviceFirmwareVersion(KVR_Device& device) {
  auto* firmware = kvr_production::takenFacet<KVR_FirmwareManagementInterface>(
      device, KVR_InterfaceType_FirmwareManagement, "KVR_ModelProducer::deviceFirmwareVersion");
  return firmware ? firmware->getDeviceFirmwareVersion() : 0;
}

template <class Base>
bool KVR_ModelProducer<Base>::runTests(KVR_Device& device, unsigned int total, const std::vector<TestStep>& tests,
                                       bool pauseBeforeClose) {
  if (device.getDeviceState() != KVR_DeviceState_Open) return false;
  Steps steps{0, total};
  for (const TestStep& test : tests) {
    if (!pRunTest(device, steps, test)) return false;
  }
  announce(steps, "Close device");
  if (pauseBeforeClose) pause(ClosePauseMs);
  device.close(KVR_DeviceState_Closed, KVR_Error_NoError);
  return true;
}

template <class Base>
bool KVR_ModelProducer<Base>::pRunTest(KVR_Device& device, Steps& steps, const TestStep& test) {
  switch (test.test) {
    case Test::StartDmxOutput:
      return this->startDmxOutput(device);
    case Test::ReleaseDhcp:
      return pReleaseDhcp(device, steps);
    default:
      break;
  }
  announce(steps, test.text);
  if (test.test == Test::ClockFromFirmware16 && deviceFirmwareVersion(device) < FirstClockFirmware) {
    result(steps, "Clock Not Supported");
    return true;
  }
  const bool buttons = test.test == Test::Buttons || test.test == Test::ButtonsAndPorts;
  if (!test.atOnce && !buttons) pause(test.test == Test::Ethernet ? EthernetTestPauseMs : TestPauseMs);
  bool passed = false;
  switch (test.test) {
    case Test::Clock:
    case Test::ClockFromFirmware16:
      passed = this->testDeviceClock(device);
      break;
    case Test::DmxLoopback:
      passed = this->testDmxLoopback(device);
      break;
    case Test::DmxLoopbackRetry:
      passed = this->testDmxLoopbackRetry(device);
      break;
    case Test::DmxPattern:
      passed = this->testDmxPattern(device);
      break;
    case Test::StandAlone:
      passed = this->testStandAlone(device);
      break;
    case Test::Ethernet:
      passed = this->testEthernet(device);
      break;
    case Test::Buttons:
      passed = this->testButtons(device, test.buttons);
      break;
    case Test::ButtonsAndPorts:
      passed = this->testButtonsAndPorts(device, test.buttons);
      break;
    default:
      break;
  }
  if (!passed) {
    result(steps, stem(test.text) + "... ERROR");
    return false;
  }
  if (test.reportsOk) result(steps, stem(test.text) + "... OK");
  return true;
}

template <class Base>
bool KVR_ModelProducer<Base>::pReleaseDhcp(KVR_Device& device, Steps& steps) {
  announce(steps, "Release DHCP... ");
  KVR_EthernetInterface* ethernet = nullptr;
  if (device.isInterfaceSupported(KVR_InterfaceType_Ethernet)) {
    ethernet = dynamic_cast<KVR_EthernetInterface*>(device.getInterface(KVR_InterfaceType_Ethernet));
  }
  if (!ethernet || !ethernet->isDhcpReleaseSupported()) {
    result(steps, "Release DHCP... not supported (ignored)");
    return true;
  }
  const bool released = ethernet->releaseDhcp();
  result(steps, released ? "Release DHCP... OK" : "Release DHCP... ERROR");
  return released;
}

template <class Base>
void KVR_ModelProducer<Base>::closeStep(KVR_Device& device, Steps& steps, const std::string& text) {
  announce(steps, text);
  device.close(KVR_DeviceState_Closed, KVR_Error_NoError);
}

template <class Base>
bool KVR_ModelProducer<Base>::postProductionOnSdCard(KVR_Device& device, int showId, unsigned int total,
                                                     bool withPauses, unsigned int macBase) {
  Steps steps{0, total};
  if (withPauses) pause(OpenPauseMs);
  if (!step(steps, "Post Production: Open device", "", [&] { return openDevice(device, false); })) return false;
  if (withPauses) pause(OpenPauseMs);
  if (!step(steps, "Post Production: Set Clock", "Set Clock...ERROR", [&] { return this->setClock(device); }) ||
      !step(steps, "Post Production: Check SD is present, and Format", "Please insert an SD CARD...",
            [&] { return this->checkSdAndFormat(device); }) ||
      !step(steps, "Post Production: Write SD CARD", "Write SD CARD...ERROR",
            [&] { return this->postProductionWriteShow(device, showId); })) {
    return false;
  }
  if (macBase != 0 && !step(steps, "Post Production: Check Mac Address", "Check Mac Address... ERROR",
                            [&] { return this->checkMacAddress(device, macBase); })) {
    return false;
  }
  closeStep(device, steps, "Post Production: Close device");
  return true;
}

template <class Base>
bool KVR_ModelProducer<Base>::postProductionInMemory(KVR_Device& device, int showId, unsigned int total,
                                                     bool withClock) {
  Steps steps{0, total};
  if (!step(steps, "Post Production: Open", "", [&] { return openDevice(device, false); })) return false;
  if (withClock && !step(steps, "Post Production: Set Clock", "", [&] { return this->setClock(device); })) {
    return false;
  }
  if (!step(steps, "Post Production: Write Show", "Write memory...ERROR",
            [&] { return this->postProductionWriteShow(device, showId); })) {
    return false;
  }
  closeStep(device, steps, "Post Production: Close");
  return true;
}

template <class Base>
bool KVR_ModelProducer<Base>::postProductionWithWifi(KVR_Device& device, int showId, unsigned int total,
                                                     bool clockFromFirmware16, bool restartFirst, bool restartSecond) {
  Steps steps{0, total};
  if (!step(steps, "Post Production: Open", "", [&] { return openDevice(device, true); })) return false;
  // The Wi-Fi step writes the default password: without one (the build set
  // none; getDefaultPassword recorded which) nothing is written at all.
  auto* wifi = kvr_production::takenFacet<KVR_WifiInterface>(device, KVR_InterfaceType_Wifi,
                                                             "KVR_ModelProducer::postProductionWithWifi");
  if (!wifi || wifi->getDefaultPassword().empty()) return false;
  announce(steps, "Post Production: Set Clock");
  if (clockFromFirmware16 && deviceFirmwareVersion(device) < FirstClockFirmware) {
    result(steps, "Set Clock...Not supported");
  } else if (!this->setClock(device)) {
    result(steps, "Set Clock...ERROR");
    return false;
  }
  if (!this->postProductionWritePeripheral(device, steps.index, steps.total)) {
    result(steps, "Update Peripheral...ERROR");
    return false;
  }
  if (!this->postProductionConfigureWifi(device, steps.index, steps.total) ||
      !step(steps, "Post Production: Write Show", "Write memory...ERROR",
            [&] { return this->postProductionWriteShow(device, showId); }) ||
      !step(steps, "Post Production: restart", "", [&] { return device.restart(restartFirst, restartSecond); })) {
    return false;
  }
  closeStep(device, steps, "Post Production: close");
  return true;
}

template class KVR_ModelProducer<KVR_ZelDeviceProducer>;
template class KVR_ModelProducer<KVR_OldDeviceProducer>;

namespace {

using Test = KVR_ProducerTest;
using TestStep = KVR_ProducerTestStep;

const TestStep ClockStep{Test::Clock, "Test Clock...", true};
const TestStep PatternStep{Test::DmxPattern, "Test DMX... Red->Green->Blue ?", true};
const TestStep StandAloneStep{Test::StandAlone, "Test Stand Alone... Try to change scene"};
const TestStep EthernetStep{Test::Ethernet, "Test Ethernet..."};
const TestStep LoopbackRetryStep{Test::DmxLoopbackRetry, "Test DMX... 1->2?", true};
const TestStep StartDmxStep{Test::StartDmxOutput};
const TestStep AllButtonsStep{Test::Buttons, "Test Button... ", true, false, AllButtons};
const TestStep ThreeButtonsStep{Test::Buttons, "Test Button... ", true, false, 3};

}  // namespace

// The constructor, and the type id and the serial range of the devices the
// producer makes: those of the model's facts row, or a narrower range the
// factory numbers new devices from, kept beside the row.
#define KVR_MODEL_PRODUCER_FACTS_SERIALS(Name, Model, Serials)                                          \
  static_assert((Serials).min >= Model::Facts.serials.min && (Serials).max <= Model::Facts.serials.max, \
                "a producer numbers devices only inside its model's range");                            \
  Name::Name() : KVR_Object(#Name) {}                                                                   \
  KVR_DeviceTypeId Name::getProducedDeviceTypeId() const {                                              \
    return Model::Facts.typeId;                                                                         \
  }                                                                                                     \
  unsigned int Name::getMinSerialNumber() const {                                                       \
    return (Serials).min;                                                                               \
  }                                                                                                     \
  unsigned int Name::getMaxSerialNumber() const {                                                       \
    return (Serials).max;                                                                               \
  }
#define KVR_MODEL_PRODUCER_FACTS(Name, Model) KVR_MODEL_PRODUCER_FACTS_SERIALS(Name, Model, Model::Facts.serials)

// ---- Kelto7A: the carried image, an SD card, three universes.
KVR_MODEL_PRODUCER_FACTS(KVR_Kelto7AProducer, KVR_Kelto7A)
bool KVR_Kelto7AProducer::postProduction(KVR_Device& device, int showId) {
  return postProductionOnSdCard(device, showId, 5, true, 0);
}
bool KVR_Kelto7AProducer::testDevice(KVR_Device& device) {
  return runTests(device, 5, {ClockStep, LoopbackRetryStep, StandAloneStep, AllButtonsStep}, true);
}
uint16_t KVR_Kelto7AProducer::getOldDeviceModelCode() const {
  return KVR_Kelto7A::ProductId;
}
bool KVR_Kelto7AProducer::writeSerialNumber(KVR_Device* producedDevice, unsigned int serial) {
  return writeFactoryBlock<KVR_Kelto7A>(producedDevice, &kelto7AFactoryBlock, serial);
}
int64_t KVR_Kelto7AProducer::getFirmwareDate() const {
  return 1390898263;  // 2014-01-28 08:37:43 UTC
}
uint16_t KVR_Kelto7AProducer::getFirmwareVersion() const {
  return 0x120;
}

// ---- Kelto7B: an SD card and Ethernet.
KVR_MODEL_PRODUCER_FACTS(KVR_Kelto7BProducer, KVR_Kelto7BUsb)
bool KVR_Kelto7BProducer::postProduction(KVR_Device& device, int showId) {
  return postProductionOnSdCard(device, showId, 6, true, 20000);
}
bool KVR_Kelto7BProducer::testDevice(KVR_Device& device) {
  return runTests(device, 6, {ClockStep, LoopbackRetryStep, StandAloneStep, EthernetStep, AllButtonsStep}, true);
}

// ---- Kelto8A.
KVR_MODEL_PRODUCER_FACTS(KVR_Kelto8AProducer, KVR_Kelto8A)
bool KVR_Kelto8AProducer::postProduction(KVR_Device& device, int showId) {
  return postProductionInMemory(device, showId, 3, true);
}
bool KVR_Kelto8AProducer::testDevice(KVR_Device& device) {
  return runTests(device, 5,
                  {ClockStep,
                   {Test::DmxLoopback, "Test DMX... 1->2", true, true},
                   AllButtonsStep,
                   {Test::StandAlone, "Test Stand Alone... Try to change scene", true, true}},
                  false);
}

// ---- Kelto8C: nothing to configure.
KVR_MODEL_PRODUCER_FACTS(KVR_Kelto8CProducer, KVR_Kelto8C)
bool KVR_Kelto8CProducer::postProduction(KVR_Device&, int) {
  return true;
}
bool KVR_Kelto8CProducer::testDevice(KVR_Device& device) {
  return runTests(device, 2, {{Test::DmxLoopback, "Test DMX... 1->2 ?", true, true}}, false);
}

// ---- Kelto9A, Kelto9B: the pattern and three buttons.
KVR_MODEL_PRODUCER_FACTS(KVR_Kelto9AProducer, KVR_Kelto9A)
bool KVR_Kelto9AProducer::postProduction(KVR_Device& device, int showId) {
  return postProductionInMemory(device, showId, 2, false);
}
bool KVR_Kelto9AProducer::testDevice(KVR_Device& device) {
  return runTests(device, 2, {PatternStep, ThreeButtonsStep}, true);
}

KVR_MODEL_PRODUCER_FACTS(KVR_Kelto9BProducer, KVR_Kelto9B)
bool KVR_Kelto9BProducer::postProduction(KVR_Device& device, int showId) {
  return postProductionInMemory(device, showId, 2, false);
}
bool KVR_Kelto9BProducer::testDevice(KVR_Device& device) {
  return runTests(device, 2, {PatternStep, ThreeButtonsStep}, true);
}

// ---- Kelto9C: nothing to configure, the pattern only.
KVR_MODEL_PRODUCER_FACTS(KVR_Kelto9CProducer, KVR_Kelto9C)
bool KVR_Kelto9CProducer::postProduction(KVR_Device&, int) {
  return true;
}
bool KVR_Kelto9CProducer::testDevice(KVR_Device& device) {
  return runTests(device, 2, {PatternStep}, true);
}

// ---- Kelto9M: the device stays open after its post-production.
KVR_MODEL_PRODUCER_FACTS(KVR_Kelto9MProducer, KVR_Kelto9M)
bool KVR_Kelto9MProducer::postProduction(KVR_Device& device, int showId) {
  Steps steps{0, 2};
  auto reported = [&](const std::string& text, const std::string& name, bool done) {
    announce(steps, text);
    result(steps, name + (done ? "...OK" : "...ERROR"));
    return done;
  };
  return reported("Post Production: Open device", "Open device", openDevice(device, false)) &&
         reported("Post Production: Write Demo Show", "Write Demo Show", postProductionWriteShow(device, showId));
}
bool KVR_Kelto9MProducer::testDevice(KVR_Device& device) {
  return runTests(
      device, 3,
      {StartDmxStep, PatternStep, StartDmxStep, {Test::ButtonsAndPorts, "Test Buttons Or Ports... ", true, false, 3}},
      false);
}

// ---- Kelto9S: the device stays open after its post-production.
KVR_MODEL_PRODUCER_FACTS(KVR_Kelto9SProducer, KVR_Kelto9S)
bool KVR_Kelto9SProducer::postProduction(KVR_Device& device, int showId) {
  Steps steps{0, 2};
  announce(steps, "Post Production: Open device");
  const bool opened = openDevice(device, false);
  result(steps, opened ? "Open device...OK" : "Open device...ERROR");
  if (!opened) return false;
  return step(steps, showId == 0 ? "Post Production: Write No Show" : "Post Production: Write Demo Show",
              "Write memory...ERROR", [&] { return postProductionWriteShow(device, showId); });
}
bool KVR_Kelto9SProducer::testDevice(KVR_Device& device) {
  return runTests(device, 3, {StartDmxStep, PatternStep, StartDmxStep, ThreeButtonsStep}, false);
}

// ---- Kelto10A: clock only from firmware 16; peripherals and Wi-Fi.
KVR_MODEL_PRODUCER_FACTS(KVR_Kelto10AProducer, KVR_Kelto10AUsb)
bool KVR_Kelto10AProducer::postProduction(KVR_Device& device, int showId) {
  return postProductionWithWifi(device, showId, 11, true, false, true);
}
bool KVR_Kelto10AProducer::testDevice(KVR_Device& device) {
  return runTests(device, 4,
                  {StartDmxStep,
                   {Test::DmxLoopback, "Test DMX... 1->2?", true},
                   StartDmxStep,
                   {Test::ClockFromFirmware16, "Test Clock...", true},
                   {Test::Buttons, "Test Button... ", true, false, 2}},
                  true);
}

// ---- Brane1A: the carried image and an SD card.
KVR_MODEL_PRODUCER_FACTS_SERIALS(KVR_Brane1AProducer, KVR_Brane1AUsb, kvr_brane1_facts::Brane1AProducedSerials)
bool KVR_Brane1AProducer::postProduction(KVR_Device& device, int showId) {
  return postProductionOnSdCard(device, showId, 5, true, 0);
}
bool KVR_Brane1AProducer::testDevice(KVR_Device& device) {
  return runTests(device, 4, {ClockStep, {Test::DmxLoopback, "Test DMX... 1->2?", true}, StandAloneStep}, true);
}
uint16_t KVR_Brane1AProducer::getOldDeviceModelCode() const {
  return KVR_Brane1AUsb::ProductId;
}
bool KVR_Brane1AProducer::writeSerialNumber(KVR_Device* producedDevice, unsigned int serial) {
  return writeFactoryBlock<KVR_Brane1AUsb>(producedDevice, &brane1AFactoryBlock, serial);
}
int64_t KVR_Brane1AProducer::getFirmwareDate() const {
  return 1494398627;  // 2017-05-10 06:43:47 UTC
}
uint16_t KVR_Brane1AProducer::getFirmwareVersion() const {
  return 0x121;
}

// ---- Brane1B: an SD card, no pauses around the open.
KVR_MODEL_PRODUCER_FACTS(KVR_Brane1BProducer, KVR_Brane1BUsb)
bool KVR_Brane1BProducer::postProduction(KVR_Device& device, int showId) {
  return postProductionOnSdCard(device, showId, 5, false, 0);
}
bool KVR_Brane1BProducer::testDevice(KVR_Device& device) {
  return runTests(device, 6,
                  {ClockStep, {Test::DmxPattern, "Test DMX... RED->GREEN->BLUE?", true}, StandAloneStep, EthernetStep},
                  true);
}

// ---- Brane2A, Brane2B, Brane2C: the show in memory.
namespace {
const std::vector<TestStep> Brane2Tests = {PatternStep, StandAloneStep, AllButtonsStep};
}  // namespace

KVR_MODEL_PRODUCER_FACTS(KVR_Brane2AProducer, KVR_Brane2A)
bool KVR_Brane2AProducer::postProduction(KVR_Device& device, int showId) {
  return postProductionInMemory(device, showId, 2, false);
}
bool KVR_Brane2AProducer::testDevice(KVR_Device& device) {
  return runTests(device, 4, Brane2Tests, true);
}

KVR_MODEL_PRODUCER_FACTS(KVR_Brane2BProducer, KVR_Brane2B)
bool KVR_Brane2BProducer::postProduction(KVR_Device& device, int showId) {
  return postProductionInMemory(device, showId, 2, false);
}
bool KVR_Brane2BProducer::testDevice(KVR_Device& device) {
  return runTests(device, 4, Brane2Tests, true);
}

KVR_MODEL_PRODUCER_FACTS_SERIALS(KVR_Brane2CProducer, KVR_Brane2C, kvr_brane2_facts::Brane2CProducedSerials)
bool KVR_Brane2CProducer::postProduction(KVR_Device& device, int showId) {
  return postProductionInMemory(device, showId, 2, false);
}
bool KVR_Brane2CProducer::testDevice(KVR_Device& device) {
  return runTests(device, 4, Brane2Tests, true);
}

// ---- Brane3A: an SD card, touch keys, Ethernet with its MAC address.
KVR_MODEL_PRODUCER_FACTS(KVR_Brane3AProducer, KVR_Brane3AUsb)
bool KVR_Brane3AProducer::postProduction(KVR_Device& device, int showId) {
  Steps steps{0, 7};
  if (!step(steps, "Post Production: Open device", "", [&] { return openDevice(device, false); }) ||
      !step(steps, "Post Production: Set Clock", "Set Clock...ERROR", [&] { return setClock(device); }) ||
      !step(steps, "Post Production: Check SD is present, and Format", "Please insert an SD CARD...",
            [&] { return checkSdAndFormat(device); })) {
    return false;
  }
  // The earlier devices keep the touch-key firmware they were built with;
  // their step is passed over.
  if (serialOf(device) >= Brane3APeripheralSerial) {
    if (!postProductionWritePeripheral(device, steps.index, steps.total)) return false;
  } else {
    ++steps.index;
  }
  if (!step(steps, "Post Production: Set Capsens", "Set Capsens...ERROR",
            [&] { return setTouchKeySensitivity(device); }) ||
      !step(steps, "Post Production: Write SD CARD", "Write SD CARD...ERROR",
            [&] { return postProductionWriteShow(device, showId); }) ||
      !step(steps, "Post Production: Check Mac Address", "Check Mac Address... ERROR",
            [&] { return checkMacAddress(device, 10000); })) {
    return false;
  }
  closeStep(device, steps, "Post Production: Close device");
  pause(Brane3AFinalPauseMs);
  return true;
}
bool KVR_Brane3AProducer::testDevice(KVR_Device& device) {
  return runTests(
      device, 5,
      {ClockStep, PatternStep, {Test::Ethernet, "Test Ethernet...", true}, AllButtonsStep, {Test::ReleaseDhcp}}, true);
}
bool KVR_Brane3AProducer::setTouchKeySensitivity(KVR_Device& device) {
  constexpr const char* Place = "KVR_Brane3AProducer::setTouchKeySensitivity";
  auto* settings = kvr_production::takenFacet<KVR_ZelSettingsInterface>(device, KVR_InterfaceType_ZelSettings, Place);
  if (!settings) return false;
  KVR_SettingItem* highSense = settings->getSettingItemByName("S High sense");
  if (!highSense) {
    KVR_SET_ERROR(KVR_Error_InternalError, std::string("[") + Place + "] The device has no setting \"S High sense\"");
    return false;
  }
  highSense->setValue(KVR_Variant(serialOf(device) >= Brane3AHighSenseSerial), false);
  return settings->storeSettings(true);
}

// ---- Brane4A: the show, then its peripherals, then a restart.
KVR_MODEL_PRODUCER_FACTS_SERIALS(KVR_Brane4AProducer, KVR_Brane4A, kvr_brane4_facts::Brane4AProducedSerials)
bool KVR_Brane4AProducer::postProduction(KVR_Device& device, int showId) {
  Steps steps{0, 4};
  if (!step(steps, "Post Production: Open", "", [&] { return openDevice(device, false); }) ||
      !step(steps, "Post Production: Write Show", "Write memory...ERROR",
            [&] { return postProductionWriteShow(device, showId); }) ||
      !postProductionWritePeripheral(device, steps.index, steps.total) ||
      !step(steps, "Post Production: restart", "", [&] { return device.restart(true, false); })) {
    return false;
  }
  closeStep(device, steps, "Post Production: close");
  return true;
}
bool KVR_Brane4AProducer::testDevice(KVR_Device& device) {
  return runTests(device, 4, {StartDmxStep, PatternStep, StartDmxStep, StandAloneStep, AllButtonsStep}, true);
}

// ---- Brane5A: peripherals and Wi-Fi.
KVR_MODEL_PRODUCER_FACTS(KVR_Brane5AProducer, KVR_Brane5AUsb)
bool KVR_Brane5AProducer::postProduction(KVR_Device& device, int showId) {
  return postProductionWithWifi(device, showId, 12, false, true, false);
}
bool KVR_Brane5AProducer::testDevice(KVR_Device& device) {
  return runTests(device, 4, {StartDmxStep, PatternStep, StartDmxStep, ClockStep, AllButtonsStep}, true);
}

// ---- Pomel1A: the show (or none), then a restart.
KVR_MODEL_PRODUCER_FACTS_SERIALS(KVR_Pomel1AProducer, KVR_Pomel1A, kvr_pomel1_facts::Pomel1AProducedSerials)
bool KVR_Pomel1AProducer::postProduction(KVR_Device& device, int showId) {
  Steps steps{0, 3};
  if (!step(steps, "Post Production: Open", "", [&] { return openDevice(device, false); }) ||
      !step(steps, showId == 0 ? "Post Production: Write No Show" : "Post Production: Write Demo Show",
            "Write memory...ERROR", [&] { return postProductionWriteShow(device, showId); }) ||
      !step(steps, "Post Production: restart", "", [&] { return device.restart(true, false); })) {
    return false;
  }
  closeStep(device, steps, "Post Production: close");
  return true;
}
bool KVR_Pomel1AProducer::testDevice(KVR_Device& device) {
  return runTests(device, 4, {StartDmxStep, PatternStep, StartDmxStep, AllButtonsStep}, true);
}

namespace {

// Each model under its bootloader and its normal type id.
const bool g_registered =
    KVR_ZelDeviceProducer::registerProducer({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, KVR_Kelto7AProducer::make) &&
    KVR_ZelDeviceProducer::registerProducer({13, 14}, KVR_Kelto7BProducer::make) &&
    KVR_ZelDeviceProducer::registerProducer({17, 18}, KVR_Kelto8AProducer::make) &&
    KVR_ZelDeviceProducer::registerProducer({19, 20}, KVR_Kelto8CProducer::make) &&
    KVR_ZelDeviceProducer::registerProducer({21, 22}, KVR_Kelto9AProducer::make) &&
    KVR_ZelDeviceProducer::registerProducer({23, 24}, KVR_Kelto9BProducer::make) &&
    KVR_ZelDeviceProducer::registerProducer({25, 26}, KVR_Kelto9CProducer::make) &&
    KVR_ZelDeviceProducer::registerProducer({50, 51}, KVR_Kelto9SProducer::make) &&
    KVR_ZelDeviceProducer::registerProducer({52, 53}, KVR_Kelto9MProducer::make) &&
    KVR_ZelDeviceProducer::registerProducer({56, 57}, KVR_Kelto10AProducer::make) &&
    KVR_ZelDeviceProducer::registerProducer({31, 32}, KVR_Brane1AProducer::make) &&
    KVR_ZelDeviceProducer::registerProducer({33, 34}, KVR_Brane1BProducer::make) &&
    KVR_ZelDeviceProducer::registerProducer({35, 36}, KVR_Brane2AProducer::make) &&
    KVR_ZelDeviceProducer::registerProducer({37, 38}, KVR_Brane2BProducer::make) &&
    KVR_ZelDeviceProducer::registerProducer({39, 40}, KVR_Brane2CProducer::make) &&
    KVR_ZelDeviceProducer::registerProducer({41, 42}, KVR_Brane3AProducer::make) &&
    KVR_ZelDeviceProducer::registerProducer({44, 45, 46}, KVR_Pomel1AProducer::make) &&
    KVR_ZelDeviceProducer::registerProducer({48, 49}, KVR_Brane4AProducer::make) &&
    KVR_ZelDeviceProducer::registerProducer({54, 55}, KVR_Brane5AProducer::make);

}  // namespace

#pragma once

#include <kavrone/production/KVR_OldDeviceProducer.h>
#include <kavrone/production/KVR_ZelDeviceProducer.h>
#include <kavrone/runtime/KVR_Export.h>

#include <cstdint>
#include <string>
#include <vector>

// The producers of the maker's models. Each fixes the type id it produces,
// its serial-number range and its own order of post-production steps and
// tests; getProducerForDevice hands them out for the model's bootloader and
// normal type ids.
//
// KVR_ModelProducer holds what the models share: a step counter that
// announces each step at its index and reports the step's failure (or its
// success, where the model says so) at that same index, the pause before a
// test, and the closing "Close device" step.
// One test of a model's testDevice, in order.
enum class KVR_ProducerTest {
  StartDmxOutput,  // not announced; a failure ends the test without a text
  Clock,
  ClockFromFirmware16,  // "Clock Not Supported" below firmware 16
  DmxLoopback,
  DmxLoopbackRetry,
  DmxPattern,
  StandAlone,
  Ethernet,
  Buttons,
  ButtonsAndPorts,
  ReleaseDhcp,
};
struct KVR_API KVR_ProducerTestStep {
  KVR_ProducerTest test;
  const char* text = "";
  // Reports "X... OK" (X: the text before its "...") once the test passed.
  bool reportsOk = false;
  // Starts the test without the pause after its announcement.
  bool atOnce = false;
  // The buttons a button test asks for.
  unsigned int buttons = 0;
};

template <class Base>
class KVR_API KVR_ModelProducer : public Base {
 public:
  using Test = KVR_ProducerTest;
  using TestStep = KVR_ProducerTestStep;

 protected:
  KVR_ModelProducer() : KVR_Object("KVR_ModelProducer") {}

  // The step convention: announce at the counter and move on; a step's own
  // result text takes the index it was announced at.
  struct Steps {
    unsigned int index = 0;
    unsigned int total = 0;
  };
  void announce(Steps& steps, const std::string& text) { this->notifyProgress(steps.index++, steps.total, text); }
  void result(const Steps& steps, const std::string& text) { this->notifyProgress(steps.index - 1, steps.total, text); }
  // Announces the step, runs it and reports failText (when not empty) if
  // it fails.
  template <class Operation>
  bool step(Steps& steps, const std::string& text, const std::string& failText, Operation operation) {
    announce(steps, text);
    if (operation()) return true;
    if (!failText.empty()) result(steps, failText);
    return false;
  }

  // open(true); with onlyIfClosed a device already open is taken as it is.
  static bool openDevice(KVR_Device& device, bool onlyIfClosed);
  // The device's firmware version, 0 when it cannot be read.
  static unsigned int deviceFirmwareVersion(KVR_Device& device);

  // A model's testDevice: false without a message unless the device is
  // Open; then the tests in turn, stopping at the first failure; then
  // "Close device", the pause (unless skipped) and the close.
  bool runTests(KVR_Device& device, unsigned int total, const std::vector<TestStep>& tests, bool pauseBeforeClose);

  // The post-production of the models that keep their show on an SD card:
  // open, set the clock, check and format the card, write the show, check
  // the MAC address (macBase 0: no check) and close; withPauses waits 200 ms
  // before and after the open.
  bool postProductionOnSdCard(KVR_Device& device, int showId, unsigned int total, bool withPauses,
                              unsigned int macBase);
  // The post-production of the models that keep their show in memory: open,
  // set the clock (withClock), write the show and close.
  bool postProductionInMemory(KVR_Device& device, int showId, unsigned int total, bool withClock);
  // The post-production of the models with peripherals and a Wi-Fi module:
  // open (a closed device only), set the clock (below firmware 16 only
  // where clockFromFirmware16 says so: "Not supported"), write the
  // peripherals, set up the Wi-Fi module, write the show, restart with the
  // two flags given and close.
  bool postProductionWithWifi(KVR_Device& device, int showId, unsigned int total, bool clockFromFirmware16,
                              bool restartFirst, bool restartSecond);
  // Announces text and closes the device.
  void closeStep(KVR_Device& device, Steps& steps, const std::string& text);

 private:
  bool pRunTest(KVR_Device& device, Steps& steps, const TestStep& test);
  bool pReleaseDhcp(KVR_Device& device, Steps& steps);
};

extern template class KVR_ModelProducer<KVR_ZelDeviceProducer>;
extern template class KVR_ModelProducer<KVR_OldDeviceProducer>;

// The per-model classes: each its type id, its serial range and its two
// sequences.

// The Kelto7A and Brane1A: the library's own image through the plain
// bootloader, then the serial number with the factory settings block.
class KVR_API KVR_Kelto7AProducer : public KVR_ModelProducer<KVR_OldDeviceProducer> {
 public:
  KVR_Kelto7AProducer();
  static KVR_ZelDeviceProducer* make() { return new KVR_Kelto7AProducer(); }
  bool postProduction(KVR_Device& device, int showId) override;
  bool testDevice(KVR_Device& device) override;
  KVR_DeviceTypeId getProducedDeviceTypeId() const override;
  unsigned int getMinSerialNumber() const override;
  unsigned int getMaxSerialNumber() const override;
  uint16_t getOldDeviceModelCode() const override;
  // Only into a KVR_Kelto7A.
  bool writeSerialNumber(KVR_Device* producedDevice, unsigned int serial) override;
  int64_t getFirmwareDate() const override;
  uint16_t getFirmwareVersion() const override;
};
class KVR_API KVR_Kelto7BProducer : public KVR_ModelProducer<KVR_ZelDeviceProducer> {
 public:
  KVR_Kelto7BProducer();
  static KVR_ZelDeviceProducer* make() { return new KVR_Kelto7BProducer(); }
  bool postProduction(KVR_Device& device, int showId) override;
  bool testDevice(KVR_Device& device) override;
  KVR_DeviceTypeId getProducedDeviceTypeId() const override;
  unsigned int getMinSerialNumber() const override;
  unsigned int getMaxSerialNumber() const override;
};
class KVR_API KVR_Kelto8AProducer : public KVR_ModelProducer<KVR_ZelDeviceProducer> {
 public:
  KVR_Kelto8AProducer();
  static KVR_ZelDeviceProducer* make() { return new KVR_Kelto8AProducer(); }
  bool postProduction(KVR_Device& device, int showId) override;
  bool testDevice(KVR_Device& device) override;
  KVR_DeviceTypeId getProducedDeviceTypeId() const override;
  unsigned int getMinSerialNumber() const override;
  unsigned int getMaxSerialNumber() const override;
};
class KVR_API KVR_Kelto8CProducer : public KVR_ModelProducer<KVR_ZelDeviceProducer> {
 public:
  KVR_Kelto8CProducer();
  static KVR_ZelDeviceProducer* make() { return new KVR_Kelto8CProducer(); }
  bool postProduction(KVR_Device& device, int showId) override;
  bool testDevice(KVR_Device& device) override;
  KVR_DeviceTypeId getProducedDeviceTypeId() const override;
  unsigned int getMinSerialNumber() const override;
  unsigned int getMaxSerialNumber() const override;
};
class KVR_API KVR_Kelto9AProducer : public KVR_ModelProducer<KVR_ZelDeviceProducer> {
 public:
  KVR_Kelto9AProducer();
  static KVR_ZelDeviceProducer* make() { return new KVR_Kelto9AProducer(); }
  bool postProduction(KVR_Device& device, int showId) override;
  bool testDevice(KVR_Device& device) override;
  KVR_DeviceTypeId getProducedDeviceTypeId() const override;
  unsigned int getMinSerialNumber() const override;
  unsigned int getMaxSerialNumber() const override;
};
class KVR_API KVR_Kelto9BProducer : public KVR_ModelProducer<KVR_ZelDeviceProducer> {
 public:
  KVR_Kelto9BProducer();
  static KVR_ZelDeviceProducer* make() { return new KVR_Kelto9BProducer(); }
  bool postProduction(KVR_Device& device, int showId) override;
  bool testDevice(KVR_Device& device) override;
  KVR_DeviceTypeId getProducedDeviceTypeId() const override;
  unsigned int getMinSerialNumber() const override;
  unsigned int getMaxSerialNumber() const override;
};
class KVR_API KVR_Kelto9CProducer : public KVR_ModelProducer<KVR_ZelDeviceProducer> {
 public:
  KVR_Kelto9CProducer();
  static KVR_ZelDeviceProducer* make() { return new KVR_Kelto9CProducer(); }
  bool postProduction(KVR_Device& device, int showId) override;
  bool testDevice(KVR_Device& device) override;
  KVR_DeviceTypeId getProducedDeviceTypeId() const override;
  unsigned int getMinSerialNumber() const override;
  unsigned int getMaxSerialNumber() const override;
};
class KVR_API KVR_Kelto9MProducer : public KVR_ModelProducer<KVR_ZelDeviceProducer> {
 public:
  KVR_Kelto9MProducer();
  static KVR_ZelDeviceProducer* make() { return new KVR_Kelto9MProducer(); }
  bool postProduction(KVR_Device& device, int showId) override;
  bool testDevice(KVR_Device& device) override;
  KVR_DeviceTypeId getProducedDeviceTypeId() const override;
  unsigned int getMinSerialNumber() const override;
  unsigned int getMaxSerialNumber() const override;
};
class KVR_API KVR_Kelto9SProducer : public KVR_ModelProducer<KVR_ZelDeviceProducer> {
 public:
  KVR_Kelto9SProducer();
  static KVR_ZelDeviceProducer* make() { return new KVR_Kelto9SProducer(); }
  bool postProduction(KVR_Device& device, int showId) override;
  bool testDevice(KVR_Device& device) override;
  KVR_DeviceTypeId getProducedDeviceTypeId() const override;
  unsigned int getMinSerialNumber() const override;
  unsigned int getMaxSerialNumber() const override;
};
class KVR_API KVR_Kelto10AProducer : public KVR_ModelProducer<KVR_ZelDeviceProducer> {
 public:
  KVR_Kelto10AProducer();
  static KVR_ZelDeviceProducer* make() { return new KVR_Kelto10AProducer(); }
  bool postProduction(KVR_Device& device, int showId) override;
  bool testDevice(KVR_Device& device) override;
  KVR_DeviceTypeId getProducedDeviceTypeId() const override;
  unsigned int getMinSerialNumber() const override;
  unsigned int getMaxSerialNumber() const override;
};
class KVR_API KVR_Brane1AProducer : public KVR_ModelProducer<KVR_OldDeviceProducer> {
 public:
  KVR_Brane1AProducer();
  static KVR_ZelDeviceProducer* make() { return new KVR_Brane1AProducer(); }
  bool postProduction(KVR_Device& device, int showId) override;
  bool testDevice(KVR_Device& device) override;
  KVR_DeviceTypeId getProducedDeviceTypeId() const override;
  unsigned int getMinSerialNumber() const override;
  unsigned int getMaxSerialNumber() const override;
  uint16_t getOldDeviceModelCode() const override;
  // Only into a KVR_Brane1AUsb.
  bool writeSerialNumber(KVR_Device* producedDevice, unsigned int serial) override;
  int64_t getFirmwareDate() const override;
  uint16_t getFirmwareVersion() const override;
};
class KVR_API KVR_Brane1BProducer : public KVR_ModelProducer<KVR_ZelDeviceProducer> {
 public:
  KVR_Brane1BProducer();
  static KVR_ZelDeviceProducer* make() { return new KVR_Brane1BProducer(); }
  bool postProduction(KVR_Device& device, int showId) override;
  bool testDevice(KVR_Device& device) override;
  KVR_DeviceTypeId getProducedDeviceTypeId() const override;
  unsigned int getMinSerialNumber() const override;
  unsigned int getMaxSerialNumber() const override;
};
class KVR_API KVR_Brane2AProducer : public KVR_ModelProducer<KVR_ZelDeviceProducer> {
 public:
  KVR_Brane2AProducer();
  static KVR_ZelDeviceProducer* make() { return new KVR_Brane2AProducer(); }
  bool postProduction(KVR_Device& device, int showId) override;
  bool testDevice(KVR_Device& device) override;
  KVR_DeviceTypeId getProducedDeviceTypeId() const override;
  unsigned int getMinSerialNumber() const override;
  unsigned int getMaxSerialNumber() const override;
};
class KVR_API KVR_Brane2BProducer : public KVR_ModelProducer<KVR_ZelDeviceProducer> {
 public:
  KVR_Brane2BProducer();
  static KVR_ZelDeviceProducer* make() { return new KVR_Brane2BProducer(); }
  bool postProduction(KVR_Device& device, int showId) override;
  bool testDevice(KVR_Device& device) override;
  KVR_DeviceTypeId getProducedDeviceTypeId() const override;
  unsigned int getMinSerialNumber() const override;
  unsigned int getMaxSerialNumber() const override;
};
class KVR_API KVR_Brane2CProducer : public KVR_ModelProducer<KVR_ZelDeviceProducer> {
 public:
  KVR_Brane2CProducer();
  static KVR_ZelDeviceProducer* make() { return new KVR_Brane2CProducer(); }
  bool postProduction(KVR_Device& device, int showId) override;
  bool testDevice(KVR_Device& device) override;
  KVR_DeviceTypeId getProducedDeviceTypeId() const override;
  unsigned int getMinSerialNumber() const override;
  unsigned int getMaxSerialNumber() const override;
};
// The Brane3A: its touch keys are set sensitive from serial 653001 on and
// its peripheral firmware is written from serial 656001 on.
class KVR_API KVR_Brane3AProducer : public KVR_ModelProducer<KVR_ZelDeviceProducer> {
 public:
  KVR_Brane3AProducer();
  static KVR_ZelDeviceProducer* make() { return new KVR_Brane3AProducer(); }
  bool postProduction(KVR_Device& device, int showId) override;
  bool testDevice(KVR_Device& device) override;
  KVR_DeviceTypeId getProducedDeviceTypeId() const override;
  unsigned int getMinSerialNumber() const override;
  unsigned int getMaxSerialNumber() const override;

 protected:
  // Sets the setting item "S High sense" by the device's serial number and
  // stores the settings without a restart; a device without the item
  // records 54.
  bool setTouchKeySensitivity(KVR_Device& device);
};
class KVR_API KVR_Brane4AProducer : public KVR_ModelProducer<KVR_ZelDeviceProducer> {
 public:
  KVR_Brane4AProducer();
  static KVR_ZelDeviceProducer* make() { return new KVR_Brane4AProducer(); }
  bool postProduction(KVR_Device& device, int showId) override;
  bool testDevice(KVR_Device& device) override;
  KVR_DeviceTypeId getProducedDeviceTypeId() const override;
  unsigned int getMinSerialNumber() const override;
  unsigned int getMaxSerialNumber() const override;
};
class KVR_API KVR_Brane5AProducer : public KVR_ModelProducer<KVR_ZelDeviceProducer> {
 public:
  KVR_Brane5AProducer();
  static KVR_ZelDeviceProducer* make() { return new KVR_Brane5AProducer(); }
  bool postProduction(KVR_Device& device, int showId) override;
  bool testDevice(KVR_Device& device) override;
  KVR_DeviceTypeId getProducedDeviceTypeId() const override;
  unsigned int getMinSerialNumber() const override;
  unsigned int getMaxSerialNumber() const override;
};
class KVR_API KVR_Pomel1AProducer : public KVR_ModelProducer<KVR_ZelDeviceProducer> {
 public:
  KVR_Pomel1AProducer();
  static KVR_ZelDeviceProducer* make() { return new KVR_Pomel1AProducer(); }
  bool postProduction(KVR_Device& device, int showId) override;
  bool testDevice(KVR_Device& device) override;
  KVR_DeviceTypeId getProducedDeviceTypeId() const override;
  unsigned int getMinSerialNumber() const override;
  unsigned int getMaxSerialNumber() const override;
};

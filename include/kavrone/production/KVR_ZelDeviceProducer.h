#pragma once

#include <kavrone/core/KVR_Device.h>
#include <kavrone/facets/KVR_BootloaderInterface.h>
#include <kavrone/facets/KVR_FirmwareManagementInterface.h>
#include <kavrone/runtime/KVR_ApiObject.h>
#include <kavrone/runtime/KVR_Export.h>
#include <kavrone/runtime/KVR_Listener.h>
#include <kavrone/runtime/KVR_ListenerManager.h>
#include <kavrone/runtime/values/KVR_WString.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class KVR_CsaShow;
class KVR_IoPortInterface;

// Turns a freshly assembled device of the maker's families into a finished
// product: loads its production firmware through the bootloader, waits for
// it to come back under its final identity, configures it, tests it with
// the operator's help and finalizes it. Each produced model supplies a small
// subclass that fixes its type id, its serial-number range and its own order
// of post-production steps and tests.
//
// A host takes a producer from getProducerForDevice, drives it on one thread
// for one device at a time and deletes it. Listener callbacks run on that
// thread, inside the producer's operations (progress relayed from a
// bootloader or a firmware-management facet runs on the thread that facet
// reports from); a listener must not delete the producer. Every pause and
// wait goes through the library clock.
class KVR_API KVR_ZelDeviceProducer : public KVR_BootloaderInterface::CallBackOnProgress,
                                      public KVR_FirmwareManagementInterface::CallBackOnProgress,
                                      public KVR_ApiObject {
 public:
  class CallBackOnProductionProgress : public KVR_Listener {
   public:
    ~CallBackOnProductionProgress() override = default;
    // A main step (isSubStep false) or a sub step scaled into the current
    // main step.
    virtual void onProducerProgress(KVR_ZelDeviceProducer* producer, unsigned int step, unsigned int total,
                                    const KVR_WString& text, bool isSubStep) = 0;
    // The operator is asked to do something (press a button, release all
    // buttons); the producer goes on at once and reads the answer from the
    // device.
    virtual void onAskUserAction(const std::string& text) = 0;
  };

  // Implemented by the host: builds the production image and its companion
  // block (whose first 128 bytes go to the bootloader as key block) for
  // exactly this device.
  class IFirmwareBuilder {
   public:
    virtual ~IFirmwareBuilder() = default;
    virtual bool buildProductionFirmware(std::vector<uint8_t>& image, std::vector<uint8_t>& companion,
                                         unsigned int serial, const unsigned int hardwareUid[4],
                                         bool configurationSectorOnly) = 0;
  };

  // Makes a new producer, owned by the caller.
  using Factory = KVR_ZelDeviceProducer* (*)();
  // Gives the demo show of an id, or null when there is none.
  using DemoShowProvider = std::function<std::unique_ptr<KVR_CsaShow>(int showId)>;

  // The highest device type id.
  static constexpr KVR_DeviceTypeId MaxDeviceTypeId = 57;
  // Bytes of the companion block that the bootloader takes as key block.
  static constexpr size_t KeyBlockSize = 128;

  ~KVR_ZelDeviceProducer() override;
  KVR_ZelDeviceProducer(const KVR_ZelDeviceProducer&) = delete;
  KVR_ZelDeviceProducer& operator=(const KVR_ZelDeviceProducer&) = delete;

  // Progress of a bootloader or of a firmware-management facet, reported as
  // a sub range of the current main step.
  void onFirmwareUpdatingProgress(KVR_Device* source, int step, int total, const KVR_WString& text) override;

  // Loads the production firmware: through the bootloader of a device in
  // normal mode (entered and released here), or straight into a device
  // already in bootloader mode. The device restarts into its new firmware.
  virtual bool writeFirmwareProduction(KVR_Device* device, IFirmwareBuilder* builder, unsigned int serial,
                                       bool configurationSectorOnly);
  virtual bool postProduction(KVR_Device& device, int showId) = 0;
  virtual bool testDevice(KVR_Device& device) = 0;
  // Releases DHCP where supported and closes the device.
  virtual void finalize(KVR_Device& device);
  virtual KVR_DeviceTypeId getProducedDeviceTypeId() const = 0;
  // "ZEL:" + the produced type name + ":" + the decimal serial number: the
  // UID of the device once it runs its production firmware.
  virtual std::string getProducedDeviceUID(unsigned int serial) const;
  virtual unsigned int getMinSerialNumber() const = 0;
  virtual unsigned int getMaxSerialNumber() const = 0;
  virtual std::string getVersionInformation() const;

  // A new producer for a device found with that type id, in bootloader or
  // normal mode; null for a model that is not produced here.
  static KVR_ZelDeviceProducer* getProducerForDevice(KVR_DeviceTypeId typeId);
  // Every produced type id once, in the order of the type ids that lead to
  // it.
  static std::vector<KVR_DeviceTypeId> getSupportedProducedDevicesIds();
  // The version of the production interface.
  static unsigned int getVersionNumber() { return 19; }
  // Enters a producer factory for type ids from 0 to MaxDeviceTypeId (a
  // model's bootloader and normal ids); any other id, or no factory, is
  // refused with error 28 and nothing is entered. Returns the factories replaced, id by id
  // (null where there was none), for unregisterProducer.
  static bool registerProducer(std::initializer_list<KVR_DeviceTypeId> typeIds, Factory factory,
                               std::vector<std::pair<KVR_DeviceTypeId, Factory>>* replaced = nullptr);
  // Puts back what a registration replaced.
  static void unregisterProducer(const std::vector<std::pair<KVR_DeviceTypeId, Factory>>& replaced);

  bool isSerialNumberValid(unsigned int serial) const;

  // Not owned; removal during an emission is allowed.
  void addCallBackOnProgress(CallBackOnProductionProgress* callback);
  void removeCallBackOnProgress(CallBackOnProductionProgress* callback);

  // Waits up to timeoutMs for the produced device under its UID; null after
  // the time-out. With lockDevice the caller holds the device's mutex on
  // return.
  KVR_Device* getProducedDevice(unsigned int timeoutMs, bool lockDevice);
  // The bootloader's hardware UID read by the last writeFirmwareProduction.
  const unsigned int* getNxpUID() const { return m_hardwareUid; }
  // The hint the last failed button test left for the operator.
  const std::string& getHintText() const { return m_hintText; }

  // Where postProductionWriteShow takes a demo show from; none set: no demo
  // show is available.
  void setDemoShowProvider(DemoShowProvider provider) { m_demoShowProvider = std::move(provider); }

  // Post-production steps a model's postProduction is made of; step and
  // total are the caller's step counter and count.
  bool postProductionWritePeripheral(KVR_Device& device, unsigned int& step, const unsigned int& total);
  bool postProductionConfigureWifi(KVR_Device& device, unsigned int& step, const unsigned int& total);
  bool postProductionWriteShow(KVR_Device& device, int showId);

 protected:
  KVR_ZelDeviceProducer();

  // Main progress (isSubStep false) or sub progress scaled main x sub.
  void notifyProgress(unsigned int step, unsigned int total, const KVR_WString& text, bool isSubStep);
  void notifyProgress(unsigned int step, unsigned int total, const std::string& text, bool isSubStep = false);
  void notifyProgress(unsigned int step, unsigned int total, const char* text, bool isSubStep = false) {
    notifyProgress(step, total, std::string(text), isSubStep);
  }
  void askUserAction(const std::string& text);
  // The host's current time, seconds since 1970, that the clock is set to
  // and checked against.
  virtual int64_t getHostTime() const;
  // The serial number the produced device is awaited by.
  void setProducedSerial(unsigned int serial) { m_producedSerial = serial; }

  bool setClock(KVR_Device& device);
  bool checkSdAndFormat(KVR_Device& device);
  bool checkMacAddress(KVR_Device& device, unsigned int macBase);

  bool startDmxOutput(KVR_Device& device);
  bool testDmxLoopback(KVR_Device& device);
  bool testDmxLoopbackRetry(KVR_Device& device);
  bool testDmxPattern(KVR_Device& device);
  bool testDeviceClock(KVR_Device& device);
  bool testStandAlone(KVR_Device& device);
  bool testButtons(KVR_Device& device, unsigned int maxButtons);
  bool testButtonsAndPorts(KVR_Device& device, unsigned int maxButtons);
  bool testEthernet(KVR_Device& device);

 private:
  // The release phase of the button tests: true once one scan finds
  // everything up within the operator's time.
  bool pAwaitAllReleased(KVR_IoPortInterface& io, unsigned int buttons, bool withPorts, const std::string& prompt);
  bool pWriteThroughBootloader(KVR_Device& bootloaderDevice, IFirmwareBuilder* builder, unsigned int serial,
                               bool configurationSectorOnly);

  std::vector<uint8_t> m_companion;
  std::vector<uint8_t> m_image;
  unsigned int m_hardwareUid[4] = {0, 0, 0, 0};
  unsigned int m_producedSerial = 0;
  KVR_WString m_mainText;
  unsigned int m_mainStep = 0;
  unsigned int m_mainTotal = 0;
  unsigned int m_scaledStep = 0;
  unsigned int m_scaledTotal = 0;
  KVR_ListenerManager<CallBackOnProductionProgress> m_listeners;
  std::string m_hintText;
  DemoShowProvider m_demoShowProvider;
};

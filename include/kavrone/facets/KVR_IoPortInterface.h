#pragma once

#include <kavrone/core/KVR_Interface.h>
#include <kavrone/runtime/KVR_Export.h>

#include <cstdint>
#include <string>

// Buttons, contact ports and peripherals (such as a colour wheel) on a
// device. The device families that have them supply every operation.
class KVR_API KVR_IoPortInterface : public KVR_Interface {
 public:
  ~KVR_IoPortInterface() override = default;

  std::string getInterfaceName() const override { return "IoPortInterface"; }

  // The current state of the input ports as a bit mask; false when the
  // device could not be read.
  virtual bool getInputStates(uint32_t& states) = 0;
  // Which bits of the input states the model uses.
  virtual uint32_t getInputMask() = 0;
  // The named functions of the ports and buttons ("On/Off", "Scene", ...).
  virtual unsigned int getFunctionCount() = 0;
  virtual std::string getFunctionName(unsigned int index) = 0;
  // Whether function index is active; false when the device could not be read.
  virtual bool getFunctionState(unsigned int index, bool& active) = 0;
  // Peripherals plugged into the ports (such as "Color-Wheel").
  virtual unsigned int getIoPeripheralCount() = 0;
  virtual std::string getIoPeripheralName(unsigned int index) = 0;
  virtual uint32_t getIoPeripheralFirmwareVersion(unsigned int index) = 0;
  virtual bool getIoPeripheralState(unsigned int index, bool& present, uint32_t& value) = 0;

 protected:
  KVR_IoPortInterface() : KVR_Interface(KVR_InterfaceType_IoPort) {}
};

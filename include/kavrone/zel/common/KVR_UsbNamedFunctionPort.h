#pragma once

#include <kavrone/zel/usb/KVR_UsbIoPortDevice.h>

#include <cstdint>
#include <iterator>
#include <string>

// A USB port whose functions are a fixed list of names: Model::FunctionNames
// (the texts in index order) gives their count and their names, an index
// past them an empty name without an error; Model::InputMask is the mask of
// the port's inputs. Reading the state bytes and the function states is
// Port's (a KVR_UsbIoPortDevice).
template <class Model, class Port>
class KVR_UsbNamedFunctionPort : public Port {
 public:
  using Port::Port;

  uint32_t getInputMask() override { return Model::InputMask; }
  unsigned int getFunctionCount() override { return static_cast<unsigned int>(std::size(Model::FunctionNames)); }
  std::string getFunctionName(unsigned int index) override {
    return index < std::size(Model::FunctionNames) ? Model::FunctionNames[index] : std::string();
  }
};

#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/zelnet/SimZelNetAt.h"
#include "sim/zelnet/SimZelNetDevice.h"
#include "sim/zelnet/SimZelNetDmx.h"
#include "sim/zelnet/SimZelNetRemote.h"

// A simulated network device with the Wi-Fi module, the enciphered DMX
// channel and remote control, as the Kelto10A and Brane5A are: a
// SimZelNetDevice of the model's family row with 600-byte frames and a
// settings block of the model's size (serial number in its header), whose
// extension hands each datagram to the DMX side, the module and the remote
// control, and each session frame to the side that serves its opcode.
//
// The test model key: registerTestKeys puts the DMX side's fixed public key
// and vector into the key data under the model's holder (as the device key
// and vector of its channel cipher) and the destructor takes them out again.
class SimZelNetWifiModel : public SimZelNetDevice::Extension {
 public:
  struct Options {
    int row = 7;
    // The record's firmware in decimal digits (22 is version 0x22).
    uint16_t firmware = 22;
    uint32_t serial = 180000;
    uint32_t blockSize = 200;
    std::string password = "pw";
    // The byte size of the DMX information reply (44, 42 for old firmware).
    uint32_t dmxInfoReplySize = 44;
  };

  ~SimZelNetWifiModel() override;
  SimZelNetWifiModel(const SimZelNetWifiModel&) = delete;
  SimZelNetWifiModel& operator=(const SimZelNetWifiModel&) = delete;

  // The key data items of the holder from the DMX side's test key; false
  // when the registry refuses them.
  bool registerTestKeys(const std::string& holder);
  // The settings block the device holds now.
  std::vector<uint8_t> block() { return device.settingsBlock(); }
  // The session frames to the device of that opcode and size, counted.
  size_t sessionRequests(uint16_t opcode);

  void onDatagram(const std::vector<uint8_t>& datagram, uint32_t fromAddress, uint16_t fromPort) override;
  size_t sessionFrameSize(uint16_t opcode) const override;
  bool onSessionFrame(const std::vector<uint8_t>& frame, std::vector<uint8_t>& reply) override;

  const Options options;
  SimZelNetDevice device;
  SimZelNetDmx dmx;
  SimZelNetAt module;
  SimZelNetRemote remote;

 protected:
  // The model class installs this extension in its own constructor and
  // takes it out in its own destructor.
  SimZelNetWifiModel(uint8_t host, const Options& options);

 private:
  std::string m_holder;
};

// The Kelto10A: family row 7 "KELTO10A", a 200-byte block.
class SimZelNetKelto10A final : public SimZelNetWifiModel {
 public:
  explicit SimZelNetKelto10A(uint8_t host, uint16_t firmware = 22, uint32_t serial = 180000)
      : SimZelNetWifiModel(host, optionsOf(firmware, serial)) {
    device.setExtension(this);
  }
  ~SimZelNetKelto10A() override { device.setExtension(nullptr); }
  SimZelNetKelto10A(const SimZelNetKelto10A&) = delete;
  SimZelNetKelto10A& operator=(const SimZelNetKelto10A&) = delete;

  static Options optionsOf(uint16_t firmware, uint32_t serial) {
    Options options;
    options.row = 7;
    options.firmware = firmware;
    options.serial = serial;
    options.blockSize = 200;
    options.dmxInfoReplySize = firmware >= 10 ? 44 : 42;
    return options;
  }
};

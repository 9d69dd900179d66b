#pragma once

#include <kavrone/artnet/KVR_ArtNetTypesAndConstants.h>
#include <kavrone/core/KVR_Interface.h>
#include <kavrone/runtime/KVR_Export.h>
#include <kavrone/runtime/KVR_Listener.h>

#include <cstdint>
#include <string>

class KVR_Device;
class KVR_DmxSecuredBuffer;

// The Art-Net facet (interface type 2) of an Art-Net node: its identity,
// switches and ports. A remote node answers from its last ArtPollReply and
// programs the node; a node the library presents itself answers from its own
// settings.
//
// Beside the facet, the class carries a process-wide ArtDmx broadcast sender
// that needs no node object: initSendArtNetDmxOldWay, sendArtNetDmxOldWay,
// finalyzeSendArtNetDmxOldWay. Any thread may call them.
class KVR_API KVR_ArtNetInterface : public KVR_Interface, public KVR_ArtNetTypesAndConstants {
 public:
  class ConfigurationChangedListener : public KVR_Listener {
   public:
    ~ConfigurationChangedListener() override = default;
    // Called after the node's configuration changed.
    virtual void onConfigurationChanged(KVR_Device* device) = 0;
  };

  KVR_ArtNetInterface() : KVR_Interface(KVR_InterfaceType_ArtNet) {}
  ~KVR_ArtNetInterface() override = default;

  std::string getInterfaceName() const override { return "KVR_ArtNetInterface"; }
  virtual bool setInput(uint32_t inputs) = 0;
  virtual uint16_t getOem() = 0;
  virtual std::string getOemName() = 0;
  virtual std::string getEstaName() = 0;
  virtual std::string getShortName() = 0;
  virtual bool setShortName(const std::string& name) = 0;
  virtual std::string getLongName() = 0;
  virtual bool setLongName(const std::string& name) = 0;
  virtual std::string getNodeReport() = 0;
  virtual bool setAddress(uint8_t net, uint8_t sub, const uint8_t swIn[4], const uint8_t swOut[4]) = 0;
  virtual bool setAddressNodeConfig(uint8_t command) = 0;
  // The 239-byte ArtPollReply image, or null.
  virtual const uint8_t* getDeviceInfo() = 0;
  virtual unsigned int getPortCount() = 0;
  virtual uint8_t getNetSwitch() = 0;
  virtual uint8_t getSubSwitch() = 0;
  virtual uint8_t getPortInAddress(unsigned int port) = 0;
  virtual uint8_t getPortOutAddress(unsigned int port) = 0;
  virtual uint16_t getCommonPortAddress() = 0;
  virtual uint16_t getCompletPortInAddress(unsigned int port) = 0;
  virtual uint16_t getCompletPortOutAddress(unsigned int port) = 0;
  virtual PortType getPortType(unsigned int port) = 0;
  virtual bool canOuputDataFromArtNet(unsigned int port) = 0;
  virtual bool canInputDataOntoArtNet(unsigned int port) = 0;
  // 2 or 3.
  virtual int getArtNetProtocol() = 0;
  virtual StyleCode getStyleCode() = 0;
  virtual std::string getStyleName() { return StyleName(getStyleCode()); }
  virtual void addConfigurationChangedListener(ConfigurationChangedListener* listener) = 0;
  virtual void removeConfigurationChangedListener(ConfigurationChangedListener* listener) = 0;
  // True for a node whose ArtPollReply was shorter than the standard's.
  virtual bool isCrappyArtNetDevice() = 0;
  virtual uint16_t getUdpPort() = 0;
  virtual void setPerformPeriodicPool(bool on) = 0;
  virtual bool getPerformPeriodicPool() = 0;
  virtual void setBrodcastSending(bool on) = 0;
  virtual bool getBrodcastSending() = 0;

  // Opens the process-wide broadcast socket. False with error 11 when it
  // cannot be allocated, or with the system error when it cannot be opened.
  static bool initSendArtNetDmxOldWay();
  // Broadcasts one ArtDmx (sequence 0, physical 0) of the buffer's first
  // slots (at most 512) to the port address. False with error 24 before
  // initSendArtNetDmxOldWay.
  static bool sendArtNetDmxOldWay(uint16_t portAddress, const KVR_DmxSecuredBuffer& buffer);
  // Releases the broadcast socket; harmless when there is none.
  static void finalyzeSendArtNetDmxOldWay();
};

#pragma once

#include <kavrone/core/KVR_BusConfiguration.h>
#include <kavrone/runtime/KVR_Export.h>

#include <string>

class KVR_Device;
class KVR_HostAddress;
class KVR_Network;

// The host's configuration face of the Art-Net bus: the virtual Art-Net nodes
// the library presents on the network (controllers, broadcast listeners and
// plain virtual nodes) and the enumeration delay. The bus implements it on
// its own lists; a host gets it from KVR_Kavrone::getBusConfiguration<3>().
//
// A new node is appended to the virtual node list; when the software profile
// answers updateDeviceListOnManualChange(3) true it also enters the bus's
// device list at once (device-list-changed is emitted), otherwise at the next
// enumeration, which re-announces every virtual node as found. The add
// operations wait for an enumeration in progress to end. A removed node is
// destroyed (state 12, then deleted): a pointer to it is no longer valid.
class KVR_API KVR_ArtNetBusConfiguration : public KVR_BusConfiguration {
 public:
  KVR_ArtNetBusConfiguration();
  ~KVR_ArtNetBusConfiguration() override;

  virtual unsigned int getVirtualDeviceCount() = 0;
  // Null when index is not below the count.
  virtual KVR_Device* getVirtualDevice(unsigned int index) = 0;
  // A node that is not a virtual node of this bus, or an index not below the
  // count, is left alone.
  virtual void removeVirtualDevice(KVR_Device* node) = 0;
  virtual void removeVirtualDevice(unsigned int index) = 0;
  // Destroys every virtual node; no event.
  virtual void removeAllVirtualDevice() = 0;

  // A virtual node on address with mask, named "Virtual Device"; null with
  // error 11 when it cannot be made.
  virtual KVR_Device* addVirtualDevice(const KVR_HostAddress& address, const KVR_HostAddress& mask) = 0;
  // A controller (style 1) on the adapter's address and MAC that answers
  // ArtPoll and sends by broadcast. An empty long name becomes the short name,
  // a blank and the adapter's name. With createPorts, four DMX512 ports that
  // input and output on ((net * 16) | subNet) * 16 + 0..3.
  virtual KVR_Device* addController(const KVR_Network& adapter, const std::string& shortName,
                                    const std::string& longName, unsigned int net, unsigned int subNet,
                                    bool createPorts) = 0;
  // addController(adapter, shortName, longName, 0, 0, true) on every adapter
  // in use but the loopback one.
  virtual void addControllerForAllNetworkAdapter(const std::string& shortName, const std::string& longName) = 0;
  // A silent listener on the adapter's broadcast address that creates a port
  // for each universe reaching it.
  virtual KVR_Device* addVirtualBrodcastNode(const KVR_Network& adapter) = 0;
  // addVirtualBrodcastNode on every adapter in use but the loopback one.
  virtual void addVirtualBordcastNodeForAllNetworkAdapter() = 0;

  // Milliseconds an enumeration keeps listening after its ArtPoll passes;
  // 3000 unless set, stored unbounded.
  virtual void setEnumerationDelayTime(unsigned int milliseconds) = 0;
  virtual unsigned int getEnumerationDelayTime() = 0;
};

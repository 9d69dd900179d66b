#pragma once

#include <kavrone/artnet/KVR_BasicArtNetDevice.h>
#include <kavrone/artnet/KVR_VirtualArtNetInterface.h>
#include <kavrone/dmx/KVR_DmxMerger.h>
#include <kavrone/dmx/KVR_DmxSecuredBuffer.h>
#include <kavrone/runtime/KVR_Export.h>
#include <kavrone/runtime/KVR_Mutex.h>
#include <kavrone/runtime/KVR_ReadWriteLock.h>
#include <kavrone/runtime/values/KVR_HostAddress.h>

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

// An Art-Net node that the library presents itself on one local network, so
// that lighting controllers there find it and send it DMX. It answers ArtPoll
// (once setReplyToPool(true)) with an ArtPollReply built from its own
// settings, unicast to the poller (broadcast when broadcast sending is on),
// takes ArtDmx from its own network on its input ports, merges the frames of
// several controllers per port and hands the result to the port's universe
// callbacks on the bus receive thread. A universe that arrives without a port
// gets one when automatic port creation is on (the NewPortListeners are told;
// that first frame itself is not delivered), while the node has fewer than
// MaxAutomaticPorts ports; past that, new universes are ignored (logged once
// until a port is removed). A frame finds its port through an index of the
// input ports by port address.
//
// The address is a local adapter's (or, for a listener of broadcasts, that
// network's broadcast address), the mask that adapter's.
class KVR_API KVR_VirtualArtNetDevice : public KVR_BasicArtNetDevice, public KVR_VirtualArtNetInterface {
 public:
  static constexpr uint16_t DefaultOemCode = 0x00FF;
  static constexpr const char* DefaultEstaName = "ZE";
  static constexpr size_t MaxShortNameLength = 17;
  static constexpr size_t MaxLongNameLength = 63;
  static constexpr size_t MaxEstaNameLength = 2;
  static constexpr uint32_t PortInput = 0x40;
  static constexpr uint32_t PortOutput = 0x80;
  // Automatic port creation stops at this many ports. Any host on the
  // network can name any of the 32,768 port addresses, and each port keeps a
  // universe with its frames and merger; 512 universes (262,144 channels)
  // cover a large show, and the ports of the host's own making are not
  // limited.
  static constexpr size_t MaxAutomaticPorts = 512;

  struct Port {
    uint16_t inAddress = 0;   // full 15-bit port address taken from Art-Net
    uint16_t outAddress = 0;  // full 15-bit port address sent to
    uint32_t flags = 0;       // bits 0-5 PortType, PortInput, PortOutput
  };

  // A port's universe: frames from Art-Net go through its merger (its own
  // latest-takes-precedence merger unless the host put another, or none, in
  // place) to the DMX-in callbacks, in every I/O mode.
  class KVR_VirtualArtNetDeviceDmxUniverse : public KVR_ArtNetDeviceDmxUniverse {
   public:
    KVR_VirtualArtNetDeviceDmxUniverse(KVR_VirtualArtNetDevice* device, unsigned int port, bool canInput,
                                       bool canOutput);
    ~KVR_VirtualArtNetDeviceDmxUniverse() override;
    // The slots of one ArtDmx from sender. Receive thread.
    void receiveArtDmx(const uint8_t* slots, unsigned int count, const KVR_HostAddress& sender);
    KVR_DmxMerger<KVR_HostAddress>* getMerger();
    // Deletes the universe's own merger; merger stays the caller's.
    void setMerger(KVR_DmxMerger<KVR_HostAddress>* merger);

   protected:
    // Every I/O mode stores the frame and calls the callbacks.
    KVR_DmxInAction pDmxInAction(KVR_IoMode) const override { return KVR_DmxInAction::StoreAndCall; }

   private:
    std::unique_ptr<KVR_DmxMerger<KVR_HostAddress>> m_ownMerger;
    KVR_DmxMerger<KVR_HostAddress>* m_merger;
    // Keeps setMerger from replacing a merger while a frame goes through it.
    KVR_Mutex m_mergerMutex{KVR_Mutex::Mode1};
    KVR_DmxSecuredBuffer m_frame{512};   // the received slots; receive thread only
    KVR_DmxSecuredBuffer m_output{512};  // the merged frame the callbacks get; receive thread only
  };

  KVR_VirtualArtNetDevice(KVR_ArtNetBus* bus, const KVR_HostAddress& address, const KVR_HostAddress& mask,
                          bool performPeriodicPool);
  ~KVR_VirtualArtNetDevice() override;

  // Device
  using KVR_Device::getInterface;
  bool isInterfaceSupported(KVR_InterfaceType type) const override;
  KVR_Interface* getInterface(KVR_InterfaceType type) override;
  std::string getFamily() const override { return "ARTNET(virtual)"; }
  std::string getConnectionName() const override;
  std::string getPathUid() const override { return pGetUID(); }
  std::string pGetUID() const override;
  // The number in the UID: 1 for the first virtual node of the process.
  uint32_t getNumber() const { return m_number; }

  // Bus node
  void handlePacket(const Datagram& datagram, const KVR_HostAddress& sender) override;
  // Sends the ArtPollReply to destination (broadcast when broadcast sending
  // is on).
  bool sendArtPollReply(const KVR_HostAddress& destination);

  // Art-Net facet
  bool setInput(uint32_t inputs) override;
  uint16_t getOem() override;
  std::string getEstaName() override;
  std::string getShortName() override;
  bool setShortName(const std::string& name) override;
  std::string getLongName() override;
  bool setLongName(const std::string& name) override;
  std::string getNodeReport() override { return ""; }
  bool setAddress(uint8_t net, uint8_t sub, const uint8_t swIn[4], const uint8_t swOut[4]) override;
  bool setAddressNodeConfig(uint8_t command) override;
  const uint8_t* getDeviceInfo() override { return nullptr; }
  unsigned int getPortCount() override;
  uint8_t getNetSwitch() override;
  uint8_t getSubSwitch() override;
  uint8_t getPortInAddress(unsigned int port) override;
  uint8_t getPortOutAddress(unsigned int port) override;
  uint16_t getCompletPortInAddress(unsigned int port) override;
  uint16_t getCompletPortOutAddress(unsigned int port) override;
  PortType getPortType(unsigned int port) override;
  bool canOuputDataFromArtNet(unsigned int port) override;
  bool canInputDataOntoArtNet(unsigned int port) override;
  int getArtNetProtocol() override;
  StyleCode getStyleCode() override;
  uint16_t getUdpPort() override { return 6454; }

  // Virtual node facet
  void setReplyToPool(bool on) override { m_replyToPool = on; }
  bool isReplyingToPool() override { return m_replyToPool.load(); }
  void setOemCode(uint16_t oemCode) override;
  void setEstaName(const std::string& estaName) override;
  void setStyle(StyleCode style) override;
  void setArtNetProtocol(uint32_t protocol) override;
  unsigned int addNewPort(uint32_t portType, bool input, uint16_t inAddress, bool output, uint16_t outAddress) override;
  void removePort(unsigned int index) override;
  void setPortAddress(unsigned int index, uint32_t portType, bool input, uint16_t inAddress, bool output,
                      uint16_t outAddress) override;
  void setAutomaticPortCreation(bool on) override;
  bool getAutomaticPortCreation() override { return m_automaticPortCreation.load(); }
  KVR_DmxMerger<KVR_HostAddress>* getMerger(unsigned int index) override;
  void setMerger(unsigned int index, KVR_DmxMerger<KVR_HostAddress>* merger) override;

  // Ethernet facet: one adapter (index 0; others give error 23).
  bool canModifyIpConf(uint32_t adapter) override;
  bool getIpConfUsedField(uint32_t adapter, bool& enableUsed, bool& dhcpUsed, bool& gatewayUsed,
                          uint32_t& dnsUsed) override;
  // Takes an IPv4 address and mask as the node's own; nothing is sent.
  bool setIpConf(uint32_t adapter, bool enable, bool dhcp, const KVR_HostAddress& address, const KVR_HostAddress& mask,
                 const KVR_HostAddress& gateway, const std::vector<uint8_t>& mac,
                 const std::list<KVR_HostAddress>& dns) override;
  bool getIpConf(uint32_t adapter, bool& enable, bool& dhcp, KVR_HostAddress& address, KVR_HostAddress& mask,
                 KVR_HostAddress& gateway, std::vector<uint8_t>& mac, std::list<KVR_HostAddress>& dns) override;

  // DMX facet
  KVR_DmxUniverse* pCreateDmxUniverse(unsigned int index) override;

 private:
  friend class KVR_ArtNetBus;

  bool isFromOwnNetwork(const KVR_HostAddress& sender);
  // The port addresses of the input ports, each once (the bus's receiver
  // table).
  void pInputPortAddresses(std::vector<uint16_t>& addresses);
  // Tells the bus that the ports it routes ArtDmx by changed, and the
  // universes that their output port addresses may have.
  void pPortsChanged();
  void handleArtDmx(const Datagram& datagram, const KVR_HostAddress& sender);
  KVR_VirtualArtNetDeviceDmxUniverse* portUniverse(unsigned int index);
  // Sets a text field when it differs; true when it changed.
  bool pSetText(std::string& field, const std::string& value, size_t maxLength);
  static uint32_t portFlags(uint32_t portType, bool input, bool output);
  bool readPort(unsigned int index, Port& port);
  enum class Append { Added, Known, Full, FullFirstTime };
  // Appends the port; with automatic, only while no input port takes its
  // address and the node has fewer than MaxAutomaticPorts ports.
  Append pAppendPort(const Port& port, bool automatic, unsigned int& index);
  // Rebuilds the input-port index from the ports; under the port write lock.
  void pReindexPorts();

  // Guards the identity fields and the mask (the receive thread reads them).
  mutable KVR_Mutex m_settingsMutex{KVR_Mutex::Mode1};
  uint16_t m_oemCode = DefaultOemCode;
  std::string m_estaName = DefaultEstaName;
  std::string m_shortName;
  std::string m_longName;
  uint8_t m_netSwitch = 0;
  uint8_t m_subSwitch = 0;
  std::vector<Port> m_ports;
  // Port address to the lowest index of an input port on it; under the port
  // lock, in step with m_ports.
  std::unordered_map<uint16_t, unsigned int> m_inputPorts;
  bool m_portLimitReported = false;  // under the port write lock
  // The universe of each port index once made (universes live as long as
  // the node, by index); the receive thread's alone.
  std::vector<KVR_VirtualArtNetDeviceDmxUniverse*> m_dmxInUniverses;
  KVR_ReadWriteLock m_portLock;
  uint32_t m_styleCode = 0;
  std::atomic<bool> m_automaticPortCreation{true};
  std::atomic<bool> m_replyToPool{false};
  uint32_t m_artNetProtocol = 2;
  uint32_t m_number;
};

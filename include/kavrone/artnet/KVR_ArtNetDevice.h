#pragma once

#include <kavrone/artnet/KVR_BasicArtNetDevice.h>
#include <kavrone/facets/KVR_FirmwareManagementInterface.h>
#include <kavrone/runtime/KVR_Export.h>
#include <kavrone/runtime/KVR_ReadWriteLock.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <list>
#include <string>
#include <vector>

// An Art-Net node of any maker that answered an ArtPoll, at the address the
// reply came from. It keeps the node's last ArtPollReply as a 239-byte image
// and answers every Art-Net query from it; a newer, different reply from
// that address with the same MAC replaces the image and tells the
// configuration-changed listeners (on the bus receive thread). The IP field
// of a reply never moves the node; an ArtIpProgReply from it does. ArtDmx from
// the node reaches its input universes; ArtAddress, ArtInput and ArtIpProg
// program it. Its UID is "ARTNET:" and the MAC of its reply.
//
// A complete port address is the common net/sub-net OR the low four bits of
// the port's SwIn/SwOut, so a reply can never claim another net or sub-net.
class KVR_API KVR_ArtNetDevice : public KVR_BasicArtNetDevice, public KVR_FirmwareManagementInterface {
 public:
  static constexpr size_t ReplySize = 239;
  using Reply = std::array<uint8_t, ReplySize>;

  // Built by the bus's node factory from a received reply image and the
  // address it came from; the mask is that of the adapter that reaches it.
  KVR_ArtNetDevice(KVR_ArtNetBus* bus, const Reply& reply, const KVR_HostAddress& sender, const KVR_HostAddress& mask);
  ~KVR_ArtNetDevice() override;

  // Every datagram the bus kept; only those from the node's own address are
  // looked at. Receive thread.
  void handlePacket(const Datagram& datagram, const KVR_HostAddress& sender) override;
  // Replaces the image when it differs and carries the node's MAC, and then
  // tells the listeners. The node's address stays.
  void updateFromPollReply(const Reply& image);

  // Device
  using KVR_BasicArtNetDevice::getInterface;
  bool isInterfaceSupported(KVR_InterfaceType type) const override;
  KVR_Interface* getInterface(KVR_InterfaceType type) override;
  std::string getConnectionName() const override;
  // "ArtNet-", the address, "-" and the UID.
  std::string getPathUid() const override;
  std::string pGetUID() const override;
  // Item "ArtNet.svg" of the resource file "images.xrc", shared by every
  // node once it has been read.
  std::string getSVG() const override;
  virtual bool isDhcpConfigured();
  // The header, two zero bytes and the five given bytes.
  virtual bool sendIpProgCommand(const std::array<uint8_t, 5>& command);

  // Art-Net facet, answered from the reply image
  bool setInput(uint32_t inputs) override;
  uint16_t getOem() override;
  std::string getEstaName() override;
  std::string getShortName() override;
  bool setShortName(const std::string& name) override;
  std::string getLongName() override;
  bool setLongName(const std::string& name) override;
  std::string getNodeReport() override;
  bool setAddress(uint8_t net, uint8_t sub, const uint8_t swIn[4], const uint8_t swOut[4]) override;
  // The same, leaving swIn and swOut holding the bytes sent.
  bool setAddress(uint8_t net, uint8_t sub, uint8_t swIn[4], uint8_t swOut[4]);
  bool setAddressNodeConfig(uint8_t command) override;
  // The image itself; it changes under the node's feet on the receive thread.
  const uint8_t* getDeviceInfo() override { return m_reply.data(); }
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
  uint16_t getUdpPort() override;

  // Ethernet facet
  bool getMac(std::vector<uint8_t>& mac) override;
  bool canModifyIpConf(uint32_t adapter) override;
  bool getIpConfUsedField(uint32_t adapter, bool& enableUsed, bool& dhcpUsed, bool& gatewayUsed,
                          uint32_t& dnsUsed) override;
  // Sends ArtIpProg; enable, gateway, MAC and DNS are not used.
  bool setIpConf(uint32_t adapter, bool enable, bool dhcp, const KVR_HostAddress& address, const KVR_HostAddress& mask,
                 const KVR_HostAddress& gateway, const std::vector<uint8_t>& mac,
                 const std::list<KVR_HostAddress>& dns) override;
  bool getIpConf(uint32_t adapter, bool& enable, bool& dhcp, KVR_HostAddress& address, KVR_HostAddress& mask,
                 KVR_HostAddress& gateway, std::vector<uint8_t>& mac, std::list<KVR_HostAddress>& dns) override;

  // Firmware facet: the version of the reply; nothing can be updated.
  unsigned int getDeviceFirmwareVersion() override;
  unsigned long long getDeviceFirmwareDate() override { return 0; }
  bool updateFirmware(KVR_FirmwareChannel channel) override;
  bool isDeviceFirmwareCompatible(bool& compatible) override;
  bool enterBootloaderMode(bool flag) override;
  KVR_Device* enterBootloaderModeAndGetDevice(bool flag) override;
  std::string getUserFirmwareChannelName(KVR_FirmwareChannel channel) override;
  unsigned int pGetLibraryFirmareVersion(KVR_FirmwareChannel channel) const override;
  unsigned long long pGetLibraryFirmareDate(KVR_FirmwareChannel channel) const override;
  bool pCanUpdatefirmware() const override { return false; }

 private:
  // Whether the poll reply carries the node's MAC.
  bool pCarriesIdentity(const Datagram& datagram) const;
  uint8_t pReplyByte(size_t offset) const;
  std::string pReplyText(size_t offset, size_t size) const;
  // Sends under the device mutex after checkOpenAndThread(false).
  bool pSendGuarded(const uint8_t* data, size_t size);
  // An ArtAddress that repeats the reply's stored fields.
  bool pSendAddress(bool guarded, int net, int sub, const uint8_t* swIn, const uint8_t* swOut,
                    const std::string* shortName, const std::string* longName, uint8_t command);

  Reply m_reply{};
  // The MAC of the first reply, the node's identity: later replies keep it.
  std::array<uint8_t, 6> m_identity{};
  mutable KVR_ReadWriteLock m_replyLock;
  // The universes of the announced ports once made (they live as long as
  // the node); the receive thread's alone.
  std::array<KVR_ArtNetDeviceDmxUniverse*, 4> m_dmxInUniverses{};
  mutable std::array<uint8_t, 8> m_randomId{};
  mutable std::atomic<uint32_t> m_randomIdSet{0};
  mutable KVR_Mutex m_randomIdMutex{KVR_Mutex::Mode0};
};

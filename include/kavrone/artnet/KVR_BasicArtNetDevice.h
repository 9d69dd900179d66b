#pragma once

#include <kavrone/artnet/KVR_ArtNetBus.h>
#include <kavrone/artnet/KVR_ArtNetInterface.h>
#include <kavrone/core/KVR_Device.h>
#include <kavrone/dmx/KVR_DmxIoInterface.h>
#include <kavrone/dmx/KVR_DmxUniverse.h>
#include <kavrone/facets/KVR_EthernetInterface.h>
#include <kavrone/net/KVR_OutgoingDatagram.h>
#include <kavrone/runtime/KVR_Export.h>
#include <kavrone/runtime/KVR_ListenerManager.h>
#include <kavrone/runtime/KVR_Mutex.h>
#include <kavrone/runtime/KVR_ThreadPool.h>
#include <kavrone/runtime/values/KVR_HostAddress.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

// What a remote Art-Net node and a node the library presents itself have in
// common: a device of the Art-Net bus (type id 43, "ART NET DEVICE") with the
// Art-Net facet (2), the Ethernet facet (1) and the DMX facet (3); its
// address and the mask of the local network that reaches it, its MAC, its
// configuration-changed listeners and a periodic unicast ArtPoll.
//
// Every packet goes through the bus's one socket. Operations that reach the
// node refuse with error 12 while its communication is closed and with 63 on
// the bus receive thread. Sends, DMX input and the periodic-poll switch run
// under the device mutex. Configuration-changed listeners run on the thread
// that noticed the change (the bus receive thread for remote nodes).
class KVR_API KVR_BasicArtNetDevice : public KVR_Device,
                                      public virtual KVR_ArtNetInterface,
                                      public KVR_EthernetInterface,
                                      public KVR_DmxIoInterface {
 public:
  static constexpr KVR_DeviceTypeId TypeId = 43;
  static constexpr unsigned long long PeriodicPollMs = 30000;
  static constexpr int PeriodicPollPriority = 10;
  static constexpr uint8_t TalkToMe = 6;

  using Datagram = KVR_ArtNetBus::Datagram;

  // One DMX port of the node: sendDmx sends ArtDmx to the port's output
  // address, in any I/O mode (the ports have no I/O switching); ArtDmx for
  // the port's input address reaches the DMX-in callbacks on the bus receive
  // thread, in the Input and Event input modes, and is counted.
  class KVR_ArtNetDeviceDmxUniverse : public KVR_DmxUniverse {
   public:
    KVR_ArtNetDeviceDmxUniverse(KVR_BasicArtNetDevice* device, unsigned int port, bool canInput, bool canOutput);
    ~KVR_ArtNetDeviceDmxUniverse() override;
    // Input and Event input need an input port, Output an output port; every
    // other mode is refused.
    bool setIoMode(KVR_IoMode mode) override;
    int getPortGender() override { return -1; }
    unsigned int getFrameChannelsCount() override { return 512; }
    // The slots of an ArtDmx for this port, taken while the node is open.
    // Receive thread, under the device mutex.
    void receiveArtDmx(const uint8_t* slots, unsigned int count);
    // The sequence number of the last ArtDmx sent (0 before the first).
    uint8_t getLastSequence() const { return static_cast<uint8_t>(m_sequence); }
    // The universes of one node share a key: a run of them sends its ArtDmx
    // in one batch through the bus socket, under the node's mutex, each
    // frame with the steps and the result of its own sendDmx. A node sending
    // to broadcast addresses, or without an IPv4 address, sends frame by
    // frame.
    const void* seriesKey() const override { return m_device; }
    size_t sendDmxSeries(KVR_DmxOut* const* outputs, const KVR_DmxSecuredBuffer* const* frames,
                         size_t count) override;

   protected:
    // A destroyed node (14), then its open and thread test (errors 12 and
    // 63).
    bool pCanCarryDmx() override;
    bool pHasIoSwitching() const override { return false; }
    // One ArtDmx with the next sequence number. A send that fails because
    // the network is unreachable (38) or there is no route (41) closes the
    // device (state 10, error 38).
    bool pWriteDmx(const KVR_DmxSecuredBuffer& frame, unsigned int count) override;
    // The node's send fields (bus, switches, address word, route version),
    // and the first lines of the node's next port's universe.
    void pPrefetchTransportForSend() const override;
    // Input and Event input store the frame and call the callbacks.
    KVR_DmxInAction pDmxInAction(KVR_IoMode mode) const override;
    bool pCountsReceivedFrames() const override { return true; }

   private:
    friend class KVR_BasicArtNetDevice;

    // Puts the next ArtDmx together in packet (530 bytes): the header, the
    // first count slots, zeros past them, the next sequence and the Length.
    void pBuildArtDmx(const KVR_DmxSecuredBuffer& frame, unsigned int count, uint8_t* packet);
    // After a send that failed with the last error recorded: the shared
    // failure rule with close error 38 (pCloseOwnerWhenUnreachable).
    void pSendFailed();

    // What the send reads, on the line of the universe's own configuration,
    // which it follows.
    KVR_BasicArtNetDevice* m_device;
    unsigned int m_sequence = 0;  // guarded by the device mutex
    uint64_t m_routeBuilt = 0;    // the node's route version m_header's port address is of
    // The ArtDmx header, written once with the port's physical number and
    // its output port address; each send fills in the sequence and length
    // on a copy. The datagram itself is put together on the sending
    // thread's stack: its slots written into a packet of the universe's own
    // would touch eight more cache lines of an object last used a frame ago.
    // The port address is read again only when the node's send route version
    // moved (a remote node's newer ArtPollReply, a change of a virtual
    // node's ports or switches). Guarded by the device mutex.
    std::array<uint8_t, 18> m_header{};
    // The universe of the node's next port, once made right after this one
    // (null otherwise). A host sending every universe of a frame usually
    // sends a node's ports in order, and a universe sent a frame ago is out
    // of the cache: its first lines are asked for while this datagram is in
    // the system. Only ever prefetched, never read through.
    std::atomic<const KVR_ArtNetDeviceDmxUniverse*> m_nextPort{nullptr};
  };

  ~KVR_BasicArtNetDevice() override;

  // Device
  using KVR_Device::getInterface;
  bool isInterfaceSupported(KVR_InterfaceType type) const override;
  KVR_Interface* getInterface(KVR_InterfaceType type) override;
  KVR_DeviceTypeId getDeviceTypeId() const override { return TypeId; }
  KVR_BusType getOwnerBusType() const override;
  KVR_WString getDeviceName() override;
  // Opening takes the bus socket; closing leaves it to the bus.
  bool pOpenTransport(bool fullOpen) override;
  void setDeviceState(KVR_DeviceState state, KVR_ErrorCode error) override;
  // True while the node is open and the bus socket is open.
  bool pIsCommunicationOpen() const override;
  virtual std::string getFamily() const { return "ARTNET"; }
  // Error 12 when the communication is closed; the bus's thread check. A
  // caller that holds the device mutex (every send) reads the communication
  // state without taking it again.
  virtual bool checkOpenAndThread(bool allowedOnBusThread);
  // A 14-byte ArtPoll to the node's address. No device mutex.
  virtual bool sendArtPoll(uint8_t talkToMe);
  // One datagram to the node's address, or to the broadcast addresses when
  // broadcast sending is on. Error 1 without a socket.
  bool sendToNode(const void* data, unsigned int length);
  KVR_ArtNetBus* getBus() const { return m_bus; }
  // Every datagram of nine bytes or more the bus receives, with its sender
  // (of ArtDmx, only those the bus's receiver table gives the node); the
  // node filters by sender and OpCode itself. Runs on the bus receive
  // thread, with no lock of the bus held; the bus destroys no node while it
  // handles a datagram.
  virtual void handlePacket(const Datagram& datagram, const KVR_HostAddress& sender) = 0;

  // Art-Net facet, shared part
  std::string getOemName() override;
  uint16_t getCommonPortAddress() override;
  void addConfigurationChangedListener(ConfigurationChangedListener* listener) override;
  void removeConfigurationChangedListener(ConfigurationChangedListener* listener) override;
  bool isCrappyArtNetDevice() override { return m_crappy.load(); }
  void setCrappyArtNetDevice(bool on) { m_crappy = on; }
  // On: the job runs every 30,000 ms from the library pool while the node is
  // open; switching it on again after it stopped needs off, then on.
  void setPerformPeriodicPool(bool on) override;
  bool getPerformPeriodicPool() override { return m_performPeriodicPool.load(); }
  void setBrodcastSending(bool on) override { m_broadcastSending = on; }
  bool getBrodcastSending() override { return m_broadcastSending.load(); }

  // Ethernet facet, shared part. The address reference stays valid for the
  // node's life; its value changes when the node moves (receive thread).
  const KVR_HostAddress& getLocalNetworkAddress() override { return m_address; }
  const KVR_HostAddress& getNetworkMask() override { return m_mask; }
  bool getMac(std::vector<uint8_t>& mac) override;
  bool checkNetworkConnection(uint32_t value) override;
  bool isDhcpReleaseSupported() override { return false; }
  bool canModifyMac(uint32_t adapter) const override;
  bool setMac(uint32_t adapter, const std::vector<uint8_t>& mac) override;
  bool getDiscoveryRecordFlag() override { return false; }

  // DMX facet
  KVR_DmxUniverse* pCreateDmxUniverse(unsigned int index) override;
  unsigned int getUniversesCount() override { return getPortCount(); }
  bool setDmxIoMode() override { return false; }
  bool applyDmxTunings() override;

  // The node's address and network mask, read under the address lock (the
  // receive thread moves a remote node); the address orders the bus's node
  // list.
  KVR_HostAddress getNodeAddress();
  KVR_HostAddress getNodeMask();
  // Moves each time an output port address of the node may have changed;
  // a universe reads its port address again only then.
  uint64_t getSendRouteVersion() const { return m_sendRouteVersion.load(std::memory_order_acquire); }

 protected:
  KVR_BasicArtNetDevice(KVR_ArtNetBus* bus, const KVR_HostAddress& address, const KVR_HostAddress& mask,
                        bool performPeriodicPool);

  // Moves the node; the bus's node list follows. Call it without the bus's
  // list locks and the node's own locks.
  void pSetAddress(const KVR_HostAddress& address);
  void pSetMask(const KVR_HostAddress& mask);
  // The receive path's tests, on plain copies of the address and mask (no
  // lock): sender is the node's address; sender is an IPv4 address on the
  // node's network (the address and mask ANDed), or the node's address.
  bool pIsNodeAddress(const KVR_HostAddress& sender) const;
  bool pIsOnNodeNetwork(const KVR_HostAddress& sender) const;
  void pEmitConfigurationChanged();
  // Call it after the output port addresses (getCompletPortOutAddress)
  // changed, once the new values are readable.
  void pSendRouteChanged() { m_sendRouteVersion.fetch_add(1, std::memory_order_acq_rel); }
  // Withdraws the periodic poll and waits for a run in progress; the most
  // derived destructor calls it first. Harmless twice.
  void pStopPeriodicPool();
  // Every universe pCreateDmxUniverse makes (not null) goes through here,
  // under the universe creation mutex: one made for the port after the
  // universe made before it becomes that one's next port.
  void pUniverseMade(KVR_ArtNetDeviceDmxUniverse* universe);

 private:
  // Where a batch of this node's ArtDmx goes: the bus socket, with the
  // node's IPv4 address and the bus's peer port put in target. Null when
  // the node sends to broadcast addresses, has no IPv4 address or the bus
  // no socket.
  KVR_UdpSocket* pSeriesTarget(KVR_OutgoingDatagram& target);
  // sendToNode's steps, defined inline with the ArtDmx send, which calls
  // them directly.
  bool pSendToNode(const void* data, unsigned int length);

  class KVR_PeriodicPoolJob : public KVR_ThreadPool::Job {
   public:
    explicit KVR_PeriodicPoolJob(KVR_BasicArtNetDevice* device);
    void run() override;

   private:
    KVR_BasicArtNetDevice* m_device;
    KVR_Mutex* m_deviceMutex;
  };

  // What every send reads comes first, side by side.
  KVR_ArtNetBus* m_bus;
  std::atomic<bool> m_broadcastSending{false};
  std::atomic<bool> m_transportOpen{false};
  std::atomic<bool> m_crappy{false};
  std::atomic<bool> m_performPeriodicPool{false};
  // The address as one word (IPv4Flag set when it is IPv4, the host-order
  // address below) and the mask as a host-order integer, written with the
  // objects under the address lock. A send reads the word alone: never an
  // address with the flag of another.
  static constexpr uint64_t IPv4Flag = uint64_t{1} << 32;
  static uint64_t pAddressWord(const KVR_HostAddress& address);
  std::atomic<uint64_t> m_ipv4Address{0};
  std::atomic<uint64_t> m_sendRouteVersion{1};
  std::atomic<uint32_t> m_ipv4Mask{0};
  KVR_PeriodicPoolJob m_periodicPoolJob;
  KVR_HostAddress m_address;
  KVR_HostAddress m_mask;
  mutable KVR_Mutex m_addressMutex{KVR_Mutex::Mode0};
  std::array<uint8_t, 6> m_mac{};
  KVR_ListenerManager<ConfigurationChangedListener> m_configurationChangedListeners;
  KVR_ArtNetDeviceDmxUniverse* m_lastMadeUniverse = nullptr;  // under the universe creation mutex
};

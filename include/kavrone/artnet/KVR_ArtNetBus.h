#pragma once

#include <kavrone/artnet/KVR_ArtNetBusConfiguration.h>
#include <kavrone/artnet/KVR_ArtNetTypesAndConstants.h>
#include <kavrone/core/KVR_Bus.h>
#include <kavrone/runtime/KVR_Delayer.h>
#include <kavrone/runtime/KVR_Export.h>
#include <kavrone/net/KVR_UdpBusThread.h>
#include <kavrone/runtime/KVR_Mutex.h>
#include <kavrone/runtime/KVR_ReadWriteLock.h>
#include <kavrone/runtime/KVR_WaitCondition.h>
#include <kavrone/runtime/values/KVR_HostAddress.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <unordered_map>
#include <vector>

class KVR_ArtNetDevice;
class KVR_BasicArtNetDevice;
class KVR_Device;
class KVR_UdpSocket;
class KVR_VirtualArtNetDevice;

// The Art-Net bus (bus type 3, "ArtNet"): the one UDP socket on the Art-Net
// port through which every node sends, the thread that receives every
// datagram and hands it to the nodes, and the node list in ascending order of
// the nodes' IPv4 addresses.
//
// The socket is bound on first use (getSocket) to every local address with
// 160 KiB buffers; the receive thread starts with it (both come from the
// UDP bus base, which the ZelNet bus shares). The bus sends apart: from a
// second socket on the same port, with the same buffers, which the system
// lets share the port while it hands every datagram that arrives to the
// receiving one (from the receiving socket itself where it refuses that).
// Teardown asks the thread to stop, shuts the socket down (which wakes the
// blocked receive), joins the thread and only then closes both sockets. A
// datagram longer than the longest Art-Net packet (LargestDatagram) is
// dropped and counted.
//
// Discovery: enumerate() destroys the remote nodes of the previous one,
// broadcasts ArtPoll in up to three passes and listens for the enumeration
// delay; every reply from an unknown MAC becomes a node and is reported to
// the device-found listeners. A reply outside an enumeration is offered to
// the hot-plug listeners and kept only when one accepts it. Device-found,
// arrival and list-changed listeners run on the receive thread; they must
// not call node operations refused there (error 63).
//
// Outside traffic cannot grow the node list without end: replies from new
// MACs stop making nodes once MaxRemoteNodes remote nodes are listed. The
// list is indexed by MAC (remote nodes) and by address (every node), in step
// with it under the node-list lock. A node's address is the address its
// datagrams come from, never the one a reply claims.
//
// Virtual nodes (the configuration face) live in their own list, owned by
// the bus; each enumeration takes them out of the node list during its
// ArtPoll passes and announces them again afterwards. Meanwhile the ones
// that were listed keep taking ArtDmx (a controller's input loses no frame
// to an enumeration) but no other datagram: they neither hear nor answer
// the enumeration's ArtPolls.
//
// Locks, in order: bus mutex, then virtual-list lock, then node-list lock.
// The node-list lock is never held while a listener runs or while an ArtPoll
// is sent: the receive thread takes the nodes of a datagram under it and
// hands them the datagram after releasing it, so a DMX-in or other callback
// may read the bus (getDevice, getDeviceCount, isValidDevice, which take only
// the node-list lock) or call into it while another thread enumerates.
//
// A node taken out of the list while a datagram is being handed to it is
// not destroyed under that delivery: removeVirtualDevice and
// removeAllVirtualDevice wait for it to end (so that afterwards no callback
// of the node runs), and the removals the bus makes itself under its mutex
// (enumeration, pruning) as well as every removal made on the receive thread
// leave the node to the receive thread, which destroys it as soon as the
// delivery has ended; a delivery may be waiting for that mutex.
class KVR_API KVR_ArtNetBus : public KVR_Bus,
                              public KVR_ArtNetBusConfiguration,
                              public KVR_ArtNetTypesAndConstants,
                              private KVR_UdpBusThread,
                              private KVR_Delayer {
 public:
  static constexpr unsigned short DefaultPort = 6454;
  static constexpr unsigned int SocketBufferSize = 0x28000;
  static constexpr unsigned int LargestDatagram = 1022;
  // The pause of the receive thread after a failed receive (library clock).
  static constexpr unsigned int FailurePauseMs = 10;
  static constexpr size_t PollReplyRecordSize = 239;
  // The most remote nodes the bus keeps. Every node is handed every
  // datagram but ArtDmx (which goes through the receiver table), so the
  // list's length is the cost of each of those, and any host can send
  // replies with made-up MACs; a large show network has a few hundred
  // nodes. Replies from new MACs past it are ignored, logged once until the
  // list has room again.
  static constexpr size_t MaxRemoteNodes = 512;

  // One received datagram as the bus parsed it, once, for every node: the
  // bytes, whether they are Art-Net and their OpCode, and for a well-formed
  // ArtDmx its port address and slots (pointing into the bytes, valid for the
  // call only).
  struct Datagram {
    const uint8_t* data = nullptr;
    size_t size = 0;
    bool artNet = false;
    uint16_t opCode = 0;  // 0 unless artNet
    bool dmx = false;     // an ArtDmx whose Length fits the datagram
    uint16_t portAddress = 0;
    const uint8_t* slots = nullptr;
    unsigned int slotCount = 0;
  };

  KVR_ArtNetBus();
  ~KVR_ArtNetBus() override;

  bool enumerate(bool keepTooOld, bool keepTooNew, bool third) override;
  unsigned int getDeviceCount() override;
  using KVR_Bus::getDevice;
  KVR_Device* getDevice(unsigned int index) override;
  void closeAndCleanDeviceList() override;
  KVR_BusType getBusType() const override { return KVR_BusType_ArtNet; }
  bool isValidDevice(const KVR_Device* device) const override;
  KVR_BusConfiguration* getBusConfiguration() override;
  // With false (the library re-read its adapters): remote nodes that no
  // adapter in use reaches are closed (state 10, error 14) and offered to
  // the hot-plug listeners as left; accepted ones leave the bus and stay
  // readable in state 12 until purgeDevices. Each offer is followed by a
  // new ArtPoll. With true: nothing. Always true.
  bool networksChanged(bool flag) override;

  // False with error 63 when called on the receive thread without
  // allowedOnBusThread; true otherwise.
  virtual bool checkThread(KVR_Device* node, bool allowedOnBusThread);
  // True on the receive thread.
  bool isOwnThread() const override;

  // The UDP port the bus binds to, DefaultPort unless set. Set it before the
  // socket is first opened; 0 takes a free port chosen by the system, kept
  // for later rebinds.
  void setPort(unsigned short port);
  unsigned short getPort() const;
  // The UDP port nodes and broadcasts are sent to; DefaultPort unless set
  // (a loopback harness points it at its own peers).
  void setPeerPort(unsigned short port);
  unsigned short getPeerPort() const;

  // Configuration face
  unsigned int getVirtualDeviceCount() override;
  KVR_Device* getVirtualDevice(unsigned int index) override;
  void removeVirtualDevice(KVR_Device* node) override;
  void removeVirtualDevice(unsigned int index) override;
  void removeAllVirtualDevice() override;
  KVR_Device* addVirtualDevice(const KVR_HostAddress& address, const KVR_HostAddress& mask) override;
  KVR_Device* addController(const KVR_Network& adapter, const std::string& shortName, const std::string& longName,
                            unsigned int net, unsigned int subNet, bool createPorts) override;
  void addControllerForAllNetworkAdapter(const std::string& shortName, const std::string& longName) override;
  KVR_Device* addVirtualBrodcastNode(const KVR_Network& adapter) override;
  void addVirtualBordcastNodeForAllNetworkAdapter() override;
  void setEnumerationDelayTime(unsigned int milliseconds) override { m_enumerationDelay = milliseconds; }
  unsigned int getEnumerationDelayTime() override { return m_enumerationDelay; }

  // Sends one datagram through the bus socket to the peer port on the
  // broadcast address and the directed broadcast of every network in use
  // (or the explicit broadcast target of a harness), with the delayer's
  // pause after each send. False (error 1 without a socket) on failure.
  bool broadcast(const void* data, unsigned int length, KVR_Delayer* delayer = nullptr);

  // The socket the bus sends from (see above), opened, bound and with the
  // receive thread running; null (with the error recorded) when it cannot
  // be made or bound, or once the bus is being destroyed.
  KVR_UdpSocket* getSocket();
  // Whether the socket exists and is open; opens nothing.
  bool hasOpenSocket() const;
  // Datagrams dropped for being longer than LargestDatagram.
  uint64_t getOversizeDatagrams() const { return KVR_UdpBusThread::getOversizeDatagrams(); }

 protected:
  // Adds an Art-Net node (a KVR_BasicArtNetDevice) in ascending order of its
  // address and to the bus's and the library's device maps. Null, and a
  // device of another kind, are ignored. Discovery and the configuration
  // face add their nodes through it.
  void pAddDevice(KVR_Device* node);

  // An ArtPollReply as the 239-byte record; shortReply when the datagram was
  // shorter. The first while an enumeration runs, the second otherwise.
  virtual void pOnEnumerationPollReply(const std::array<uint8_t, PollReplyRecordSize>& record,
                                       const KVR_HostAddress& sender, bool shortReply);
  virtual void pOnPollReply(const std::array<uint8_t, PollReplyRecordSize>& record, const KVR_HostAddress& sender,
                            bool shortReply);
  // Handles one received datagram: drops it under 9 bytes, counts own polls,
  // passes poll replies on, then hands a well-formed ArtDmx to the nodes that
  // take it (see DmxRoute) and anything else to every node.
  // Short of memory, the datagram is dropped, counted and logged.
  void pHandleDatagram(const std::vector<uint8_t>& data, const KVR_HostAddress& sender);
  void pHandleDatagram(const uint8_t* data, size_t size, const KVR_HostAddress& sender);
  void pAboutToBeDestroyed() override;

  // Discovery steps. The node is built at the sender's address.
  virtual KVR_ArtNetDevice* factoryArtNetDevice(const std::array<uint8_t, PollReplyRecordSize>& record,
                                                const KVR_HostAddress& sender, bool shortReply);
  // enumerate under the bus mutex; std::bad_alloc when memory runs out.
  bool pEnumerate();
  // Three ArtPoll passes; false when one could not be sent.
  bool pBroadcastArtPoll();
  void pAnnounceVirtualDevices();
  void pReportUnreachableNode(const std::string& shortName, const KVR_HostAddress& sender);
  // Closes the node, offers it as left; accepted: detached from the bus's
  // maps (and its list when removeFromList) and kept in state 12 until
  // purgeDevices. Then a new ArtPoll. Call it without the node-list lock.
  bool pRemoveNode(KVR_Device* node, bool notify, bool removeFromList);
  void pDetachNode(KVR_Device* node, bool notify, bool removeFromList);

  std::atomic<bool> m_enumerating{false};
  std::atomic<uint32_t> m_ownPollCount{0};
  std::atomic<uint32_t> m_acknowledgedOwnPollCount{0};
  std::atomic<uint32_t> m_enumerationDelay{3000};

 private:
  friend class KVR_BasicArtNetDevice;
  friend class KVR_VirtualArtNetDevice;

  // Which ArtDmx a listed node is handed. A node of the library's own
  // classes takes ArtDmx only from its own address (a remote node) or on the
  // port addresses of its input ports (a virtual node; every ArtDmx while it
  // makes ports automatically); a node of any other class is handed every
  // datagram.
  enum class DmxRoute : uint8_t { Every, BySender, ByPort };

  // What the bus keeps of a listed node, under the node-list lock.
  struct NodeKeys {
    uint32_t address;  // IPv4, host order: the list order and the address index
    uint64_t mac;      // the six bytes, first one highest; remote nodes only
    bool remote;
    DmxRoute route;
  };
  struct ListEntry {
    uint32_t address;
    KVR_BasicArtNetDevice* node;
    DmxRoute route;
  };
  // A node that takes an ArtDmx, with its place in the node list.
  struct DmxReceiver {
    size_t rank;
    KVR_BasicArtNetDevice* node;
  };

  // True when a listed node has the record's MAC (remote nodes through the
  // index, the few virtual nodes one by one: the host may change their MAC);
  // full, when it has none and MaxRemoteNodes remote nodes are listed.
  bool pIsKnownMac(const std::array<uint8_t, PollReplyRecordSize>& record, bool& full);
  // Logs, once until the list has room again, that a new node was ignored.
  void pReportFullNodeList();
  // Lists the node and indexes it. Call it without the list locks. Short of
  // memory (std::bad_alloc) the node is in no list or index.
  void pAddNode(KVR_BasicArtNetDevice* node, bool remote);
  // A new node that could not be added for want of memory: out of every
  // list and map, then freed (or left to the receive thread while a datagram
  // is being handed to it). Call it without the list locks.
  void pDiscardNode(KVR_Device* node);
  // Takes the node out of the list and the indexes (and of the nodes an
  // enumeration keeps taking ArtDmx); true when it was listed. Call it under
  // the node-list write lock.
  bool pUnlistNode(const KVR_Device* node);
  // Into the list at its address's place and into the address index, and
  // out of both again. Call them under the node-list write lock.
  void pPlaceNode(KVR_BasicArtNetDevice* node, uint32_t address);
  void pDisplaceNode(const KVR_Device* node, uint32_t address);
  static uint64_t pMacKey(const uint8_t* mac);
  // A listed node's address changed: the list order and the address index
  // follow it. A node calls it without the list locks.
  void pNodeAddressChanged(KVR_BasicArtNetDevice* node);
  // Appends a new virtual node; into the node list at once when the
  // software profile asks for it. Short of memory the node is discarded:
  // false, error 11.
  bool pRegisterVirtualDevice(KVR_VirtualArtNetDevice* node);
  void pEmitListChangedIfMemoryAllows();
  // A new node never shown, freed for want of memory: null, error 11.
  KVR_Device* pDropNewNode(KVR_VirtualArtNetDevice* node);
  void pSetUpController(KVR_VirtualArtNetDevice* node, const KVR_Network& adapter, const std::string& shortName,
                        const std::string& longName, unsigned int net, unsigned int subNet, bool createPorts);
  // Takes the virtual node at index out of the virtual list and, when it is
  // there, out of the node list and the device maps; true when it was in the
  // node list. Call it under the virtual-list write lock.
  bool pUnlistVirtualDevice(size_t index);
  // State 12, then deletion. Call it without the list locks.
  void pDestroyVirtualDevice(KVR_Device* node);
  // For a node just taken out of the node list: true when no datagram is
  // being handed to it (any more), so the caller destroys it; false when the
  // receive thread destroys it (state 12, then deletion when purge) once its
  // delivery ends. With wait, a thread other than the receive thread waits
  // for the delivery instead. Call it without the list locks.
  bool pSettleDelivery(KVR_Device* node, bool wait, bool purge);
  // An enumeration is about to empty the node list: the virtual nodes listed
  // go on taking ArtDmx until pAnnounceVirtualDevices lists them again.
  void pKeepVirtualNodesTakingDmx();
  // The node list or a virtual node's input ports or automatic port
  // creation changed: the next ArtDmx rebuilds the receiver table first.
  void pDmxReceiversChanged() { m_dmxReceiversVersion.fetch_add(1, std::memory_order_acq_rel); }
  // Rebuilds the receiver table when it is out of date. Receive thread,
  // under the node-list lock.
  void pUpdateDmxReceivers();
  // Puts the nodes that take this well-formed ArtDmx into m_delivering, in
  // list order. Receive thread, under the node-list lock and the delivery
  // mutex.
  void pCollectDmxReceivers(const Datagram& datagram, const KVR_HostAddress& sender);
  // Hands the datagram to the nodes of the list, called without the list
  // lock, then destroys the nodes left to the receive thread meanwhile.
  void pDeliverToNodes(const Datagram& datagram, const KVR_HostAddress& sender);

  bool isBusClosing() const override { return isAboutToBeDestroyed(); }
  void onDatagram(const uint8_t* data, unsigned int size, const KVR_HostAddress& sender) override {
    pHandleDatagram(data, size, sender);
  }
  const char* logName() const override { return "KVR_ArtNetBus"; }
  void pParseAndDeliver(const uint8_t* data, size_t size, const KVR_HostAddress& sender);
  void pDropForMemory();
  // The pacing of the ArtPoll broadcast: waits until the bus heard its own
  // ArtPoll come back, 100 ms at most.
  uint32_t delay() override;
  void pStopReceiveThread();

  std::atomic<unsigned short> m_peerPort{DefaultPort};
  // The node list in ascending address order, and its indexes; all under
  // the node-list lock.
  std::vector<ListEntry> m_nodes;
  std::unordered_map<const KVR_Device*, NodeKeys> m_nodeKeys;
  std::unordered_multimap<uint64_t, KVR_BasicArtNetDevice*> m_remoteNodesByMac;
  std::unordered_multimap<uint32_t, KVR_BasicArtNetDevice*> m_nodesByAddress;
  std::vector<KVR_BasicArtNetDevice*> m_listedVirtualNodes;
  // The virtual nodes an enumeration took out of the list until it lists
  // them again: they still take ArtDmx meanwhile (a node still listed is
  // handed it through the list only). Under the node-list lock.
  std::vector<ListEntry> m_enumeratedVirtualNodes;
  size_t m_remoteNodeCount = 0;
  std::atomic<bool> m_fullListReported{false};
  mutable KVR_ReadWriteLock m_nodesLock;
  std::vector<KVR_VirtualArtNetDevice*> m_virtualNodes;
  KVR_ReadWriteLock m_virtualNodesLock;

  struct Retired {
    KVR_Device* node;
    bool purge;
  };
  // The nodes the receive thread is handing the current datagram to (an
  // entry is cleared once its node has it), and the nodes it destroys after
  // the delivery; both under the delivery mutex, which is never held while a
  // node runs.
  std::vector<KVR_BasicArtNetDevice*> m_delivering;
  std::vector<Retired> m_retired;

  // The receiver table for ArtDmx, built from the node list by the receive
  // thread, which alone reads it: the virtual nodes of the library's class
  // by input port address, those making ports automatically (every ArtDmx),
  // and the nodes of other classes (every datagram), each in list order.
  // Rebuilt only after a change, so a datagram allocates nothing.
  std::unordered_map<uint16_t, std::vector<DmxReceiver>> m_dmxReceivers;
  std::vector<DmxReceiver> m_everyDmxReceivers;
  std::vector<uint16_t> m_portScratch;
  std::atomic<uint64_t> m_dmxReceiversVersion{1};
  uint64_t m_dmxReceiversBuilt = 0;
  KVR_Mutex m_deliveryMutex{KVR_Mutex::Mode0};
  KVR_WaitCondition m_deliveryEnded;
  unsigned int m_deliveryWaiters = 0;  // threads waiting for a delivery to end; under the delivery mutex
  std::atomic<uint64_t> m_droppedForMemory{0};  // datagrams (or a node's share) lost for want of memory
};

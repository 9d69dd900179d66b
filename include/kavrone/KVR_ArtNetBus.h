#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

#include "KVR_ArtNetTypesAndConstants.h"
#include "KVR_Bus.h"
#include "KVR_HostAddress.h"
#include "KVR_ReadWriteLock.h"
#include "KVR_Thread.h"

class KVR_Device;
class KVR_UdpSocket;

// The Art-Net bus (bus type 3, "ArtNet"): the one UDP socket on the Art-Net
// port through which every node sends, the thread that receives every
// datagram and hands it to the nodes, and the node list in ascending order of
// the nodes' IPv4 addresses.
//
// The socket is bound on first use (getSocket) to every local address with
// 160 KiB buffers; the receive thread starts with it. Teardown asks the
// thread to stop, shuts the socket down (which wakes the blocked receive),
// joins the thread and only then closes the socket.
class KVR_ArtNetBus : public KVR_Bus, public KVR_ArtNetTypesAndConstants, private KVR_Thread {
 public:
  static constexpr unsigned short DefaultPort = 6454;
  static constexpr unsigned int SocketBufferSize = 0x28000;
  static constexpr size_t PollReplyRecordSize = 239;

  // What a node of this bus offers the receive thread.
  class Node {
   public:
    virtual ~Node() = default;
    // Every datagram the bus kept, with its sender; the node filters by
    // sender and OpCode itself. Runs on the receive thread.
    virtual void handlePacket(const std::vector<uint8_t>& data, const KVR_HostAddress& sender) = 0;
    // The node's IPv4 address, the key of the node list's order.
    virtual KVR_HostAddress getLocalNetworkAddress() = 0;
    // A node the library presents itself: it outlives closeAndCleanDeviceList.
    virtual bool isVirtualNode() const { return false; }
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
  bool networksChanged(bool flag) override;

  // False with error 63 when called on the receive thread without
  // allowedOnBusThread; true otherwise.
  virtual bool checkThread(KVR_Device* node, bool allowedOnBusThread);

  // The UDP port the bus binds to, DefaultPort unless set. Set it before the
  // socket is first opened; 0 takes a free port chosen by the system, kept
  // for later rebinds.
  void setPort(unsigned short port);
  unsigned short getPort() const;

  // The bus socket, opened, bound and with the receive thread running; null
  // (with the error recorded) when it cannot be made or bound, or once the
  // bus is being destroyed.
  KVR_UdpSocket* getSocket();

  // Adds a node (a KVR_Device that is also a Node) in address order and to
  // the bus's and the library's device maps. Null is ignored.
  void pAddDevice(KVR_Device* node);

 protected:
  // An ArtPollReply as the 239-byte record; shortReply when the datagram was
  // shorter. The first while an enumeration runs, the second otherwise.
  virtual void pOnEnumerationPollReply(const std::array<uint8_t, PollReplyRecordSize>& record,
                                       const KVR_HostAddress& sender, bool shortReply);
  virtual void pOnPollReply(const std::array<uint8_t, PollReplyRecordSize>& record, const KVR_HostAddress& sender,
                            bool shortReply);
  // Handles one received datagram: drops it under 9 bytes, counts own polls,
  // passes poll replies on, then hands it to every node.
  void pHandleDatagram(const std::vector<uint8_t>& data, const KVR_HostAddress& sender);
  void pAboutToBeDestroyed() override;

  std::atomic<bool> m_enumerating{false};
  std::atomic<uint32_t> m_ownPollCount{0};
  std::atomic<uint32_t> m_acknowledgedOwnPollCount{0};
  uint32_t m_enumerationDelay = 3000;

 private:
  void* run() override;
  void pStopReceiveThread();

  std::atomic<KVR_UdpSocket*> m_socket{nullptr};
  std::atomic<unsigned short> m_port{DefaultPort};
  std::vector<KVR_Device*> m_nodes;
  mutable KVR_ReadWriteLock m_nodesLock;
  std::vector<uint8_t> m_receiveBuffer;
  KVR_HostAddress m_lastSender;
};

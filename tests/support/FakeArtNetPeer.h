#pragma once

#include <arpa/inet.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "artnet/KVR_ArtNetPackets.h"
#include "kavrone/artnet/KVR_ArtNetBus.h"
#include "kavrone/net/KVR_UdpSocket.h"
#include "kavrone/runtime/values/KVR_HostAddress.h"

// An Art-Net node on a loopback address (127.0.0.x): it records every
// datagram it receives and, when given a reply, answers each ArtPoll with it
// (as many times as it is polled, like a real node). Its thread stops in
// the destructor (the socket is shut down to wake it).
class FakeArtNetPeer {
 public:
  explicit FakeArtNetPeer(const KVR_HostAddress& address) : m_address(address) {
    m_open = m_socket.bind(0, address, false) && m_socket.setTimeout(200);
    m_port = m_socket.getLocalPort();
    if (m_open) m_thread = std::thread([this] { loop(); });
  }
  ~FakeArtNetPeer() {
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
  }
  FakeArtNetPeer(const FakeArtNetPeer&) = delete;
  FakeArtNetPeer& operator=(const FakeArtNetPeer&) = delete;

  bool isOpen() const { return m_open; }
  unsigned short port() const { return m_port; }
  const KVR_HostAddress& address() const { return m_address; }

  // Answer ArtPoll with this reply (empty: stay silent).
  void answerPollsWith(const std::vector<uint8_t>& reply) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_reply = reply;
  }
  // One datagram to the bus.
  bool send(const std::vector<uint8_t>& data, unsigned short busPort) {
    return m_socket.sendTo(data.data(), static_cast<unsigned int>(data.size()), KVR_HostAddress(127, 0, 0, 1), busPort);
  }
  // Waits (bounded) until count datagrams with the OpCode came; returns them.
  std::vector<std::vector<uint8_t>> waitFor(uint16_t opCode, size_t count,
                                            std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait_for(lock, timeout, [&] { return pCount(opCode) >= count; });
    std::vector<std::vector<uint8_t>> found;
    for (const auto& d : m_received)
      if (KVR_ArtNetPackets::opCode(d.data(), d.size()) == opCode) found.push_back(d);
    return found;
  }
  size_t count(uint16_t opCode) {
    std::lock_guard<std::mutex> lock(m_mutex);
    return pCount(opCode);
  }

 private:
  size_t pCount(uint16_t opCode) const {
    size_t n = 0;
    for (const auto& d : m_received) n += KVR_ArtNetPackets::opCode(d.data(), d.size()) == opCode;
    return n;
  }
  void loop() {
    std::vector<uint8_t> data;
    KVR_HostAddress from;
    while (!m_stop) {
      if (!m_socket.receiveFrom(data, from)) continue;  // time-outs let the loop see m_stop
      std::vector<uint8_t> reply;
      {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_received.push_back(data);
        if (KVR_ArtNetPackets::opCode(data.data(), data.size()) == KVR_ArtNetPackets::OpPoll) reply = m_reply;
        m_changed.notify_all();
      }
      if (!reply.empty())
        m_socket.sendTo(reply.data(), static_cast<unsigned int>(reply.size()), from, ntohs(from.getPort()));
    }
  }

  KVR_HostAddress m_address;
  KVR_UdpSocket m_socket;
  bool m_open = false;
  unsigned short m_port = 0;
  std::atomic<bool> m_stop{false};
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::vector<std::vector<uint8_t>> m_received;
  std::vector<uint8_t> m_reply;
  std::thread m_thread;
};

// A bus that takes a test's nodes as discovery adds its own, and gives one
// back with release (state 12, freed with the bus). It goes as the library
// lets a bus go, told first: its receive thread has stopped before the bus's
// own parts are destroyed.
class FakeArtNetBus : public KVR_ArtNetBus {
 public:
  FakeArtNetBus() : KVR_Object("FakeArtNetBus") {}
  ~FakeArtNetBus() override { pAboutToBeDestroyed(); }
  using KVR_ArtNetBus::pAddDevice;
  void release(KVR_Device* node) { pDetachNode(node, false, true); }
};

// A hot-plug listener that answers accept to every arrival and departure and
// counts the arrivals.
class ArtNetHotPlugAnswer : public KVR_Bus::CallBackHotPlug {
 public:
  bool onDeviceArrival(KVR_Device*, int, const KVR_BusType&, const std::string&, const std::string&) override {
    ++arrivals;
    return accept;
  }
  bool onDeviceLeft(KVR_Device*, const KVR_BusType&) override { return accept; }
  void onDeviceListChanged() override {}
  std::atomic<bool> accept{true};
  std::atomic<size_t> arrivals{0};
};

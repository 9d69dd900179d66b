#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sim/zelnet/SimZelNetDevice.h"
#include "sim/zelnet/SimZelNetLog.h"

// The remote-control side of a simulated device, beside its session: a TCP
// server of its own on the device's address (one connection at a time, a
// newer one replaces the older) and, through the device's extension hook,
// the remote-control datagrams.
//
// On the connection it answers opcode 9 with the back-end version, 18 with
// an alive answer, a zone request (37) with the zone's record (zones 0 to
// n-1, then 0xFFFF), the salt request (71) with a fresh salt and the login
// (72) as "remote" with status 0 when its HMAC (the prefix and password of
// the identity) and salt are right, 10 otherwise; it serves file parts (31,
// 512 bytes at most) from its file store: the first request (flag 0) starts
// at the beginning, each further one (a whole fixed frame) goes on; an
// unknown file gets flag 0. By UDP it answers zone requests to the sender
// and takes scene triggers (109) without an answer. A frame it cannot size
// closes the connection. Everything is logged both ways; "tcp:" peers for
// the connection.
//
// The destructor stops and joins its thread within a bounded time.
class SimZelNetRemote : public SimZelNetDevice::Extension {
 public:
  struct Identity {
    int row = 3;
    std::string password;
    std::string loginKeyPrefix = "test-login-key1";
    // The byte size of a further file request (the model's fixed frame).
    size_t frameSize = 600;
  };

  SimZelNetRemote(SimZelNetDevice& device, Identity identity);
  ~SimZelNetRemote() override;
  SimZelNetRemote(const SimZelNetRemote&) = delete;
  SimZelNetRemote& operator=(const SimZelNetRemote&) = delete;

  bool isUp() const { return m_server >= 0; }
  uint16_t port() const { return m_port; }
  SimZelNetLog& log() { return m_log; }
  int acceptedConnections() const { return m_accepted.load(); }
  bool waitForConnection(bool up, unsigned int limitMs = 5000);

  // The zone count; each record's data is 20 bytes of (zone + 1).
  std::atomic<int> zones{0};
  // Answers left out per opcode (-1: always), and a forced login status
  // (-1: by the HMAC).
  void silence(uint16_t opcode, int times = -1);
  std::atomic<int64_t> loginStatus{-1};
  // The salt reply's stamp minus one.
  std::atomic<bool> staleSaltStamp{false};
  // Foreign bytes sent before the next answer.
  std::atomic<size_t> strayBytes{0};
  // The length field of every file part is this when not 0.
  std::atomic<uint16_t> partLengthOverride{0};
  // The byte size of a model's event frame (opcode 101), taken without an
  // answer; 0: such a frame closes the connection like any unknown one.
  std::atomic<size_t> eventFrameSize{0};
  // The first part says flag 0 even for a known file.
  std::atomic<bool> firstPartMissing{false};

  void setFile(const std::string& name, std::vector<uint8_t> bytes);
  // The user of the last login and whether it was valid.
  std::string lastLoginUser();
  bool lastLoginValid() const { return m_lastLoginValid.load(); }
  // Sends bytes unasked on the connection; false without one.
  bool sendUnasked(const std::vector<uint8_t>& bytes);
  // A zone record: the family word, 37, the stamp, the zone and its data.
  std::vector<uint8_t> zoneRecord(uint64_t stamp, uint16_t zone) const;
  // A frame of the family word, opcode and size; the rest the filler.
  std::vector<uint8_t> frame(uint16_t opcode, size_t size, uint8_t filler = 0) const;

  // Extension.
  void onDatagram(const std::vector<uint8_t>& datagram, uint32_t fromAddress, uint16_t fromPort) override;
  size_t sessionFrameSize(uint16_t) const override { return 0; }
  bool onSessionFrame(const std::vector<uint8_t>&, std::vector<uint8_t>&) override { return false; }

 private:
  void run();
  // Handles the complete frames at the start of the stream; false closes.
  bool handleFrames();
  bool handleFrame(const std::vector<uint8_t>& frame);
  bool send(const std::vector<uint8_t>& bytes);
  void closeConnection();
  bool takeSilence(uint16_t opcode);

  SimZelNetDevice& m_device;
  Identity m_identity;
  SimZelNetLog m_log;
  int m_server = -1;
  uint16_t m_port = 0;
  std::atomic<bool> m_stopping{false};
  std::atomic<int> m_accepted{0};
  std::mutex m_mutex;  // the connection, the state below
  std::condition_variable m_changed;
  int m_connection = -1;
  std::string m_peer;
  std::vector<uint8_t> m_stream;  // the session thread's
  std::map<uint16_t, int> m_silences;
  std::map<std::string, std::vector<uint8_t>> m_files;
  std::string m_readName;
  size_t m_readOffset = 0;
  std::array<uint8_t, 32> m_salt{};
  std::string m_lastUser;
  std::atomic<bool> m_lastLoginValid{false};
  std::thread m_thread;
};

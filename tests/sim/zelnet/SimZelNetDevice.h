#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <thread>
#include <vector>

#include "sim/zelnet/SimZelNetLog.h"
#include "sim/zelnet/SimZelNetModel.h"
#include "sim/zelnet/SimZelNetWire.h"

// A simulated network device of the maker on its own loopback address
// (127.0.0.N, which Linux answers without set-up).
//
// Datagram side: a UDP socket with its own thread. It answers a probe of its
// family or of row 0 with its record to the sender, confirms an opcode-48
// subscription with an opcode-48 datagram to the subscribed port, and answers
// an opcode-7 request by connecting back to the host words and port it
// carries, from its own address.
//
// Session side: a TCP server on the record's port with its own thread, one
// session at a time (a newer connection replaces the older). A session the
// device accepted must log in first (salt, then the login whose HMAC is
// checked with OpenSSL against the prefix and password of the identity;
// status 10 when it is wrong); one it opened itself by the reverse connection
// needs none. It answers the probe with its record (opcode 201), opcode 9 with
// its back-end version, the settings block write and read (opcodes 10 and 11,
// 512 bytes a frame, over a block store), the DMX information queries
// (opcodes 26 and 123, with counters a test sets) and tunnelled USB requests
// (124, with the IN data a test sets); it takes DMX data chunks
// (27) without an answer and closes on a close notice (60). A frame of an
// opcode it does not know closes the session, as its stream cannot be framed
// any more.
//
// Both sides log every datagram and frame both ways and misbehave per opcode
// as a test asks. The destructor stops and joins both threads within a bounded
// time (they poll their sockets every 20 ms).
class SimZelNetDevice {
 public:
  // The forms a record is sent in: the 32-byte one of an opcode-1 reply and
  // the 41-, 46- and 48-byte ones of an opcode-201 reply.
  enum class RecordForm { Old32, Short41, Medium46, Full48 };

  struct Identity {
    SimZelNetModel model;
    std::string password;  // up to 10 characters
    // The address words of the record; by default the device's own address.
    bool ownAddressWords = true;
    uint16_t addressHigh = 0;
    uint16_t addressLow = 0;
    RecordForm form = RecordForm::Full48;
    // The 15-character login key prefix the device expects (a test value).
    std::string loginKeyPrefix = "test-login-key1";
    // Serve a session server (on the record's port; 0 takes a free one,
    // which the record then reports).
    bool sessionServer = true;
  };

  enum class FaultKind {
    Silence,      // no answer
    Delay,        // answer after delayMs of the library clock
    ShortReply,   // answer cut by `bytes` bytes
    WrongWord,    // the family word's last byte made "#"
    WrongOpcode,  // the opcode field plus one
    StaleStamp,   // the stamp at offset 10 minus one
    Status,       // the u32 at offset 18 set to `status`
    Oversized,    // answer padded to `bytes` bytes
    StrayBytes,   // `bytes` foreign bytes sent before the answer
    Doubled,      // answer sent twice
    // Session only: the connection is closed in place of the answer; under
    // AcceptKey, right after it was accepted.
    ClosedConnection,
    // Session only, under AcceptKey: the connection is accepted and never
    // read or answered.
    SilentAccept,
  };
  // The fault key of what the session server does with a new connection.
  static constexpr uint16_t AcceptKey = 0xFFFF;
  struct Fault {
    FaultKind kind = FaultKind::Silence;
    int times = -1;  // -1: always
    uint64_t delayMs = 0;
    uint32_t status = 0;
    size_t bytes = 1;
  };

  // Binds UDP on 127.0.0.<host> at port (0: a free one).
  SimZelNetDevice(uint8_t host, uint16_t port, Identity identity);
  // The same on any IPv4 address of the calling thread's network (host
  // order), e.g. the address of a network namespace's interface.
  struct At {
    uint32_t address;
  };
  SimZelNetDevice(At where, uint16_t port, Identity identity);
  ~SimZelNetDevice();
  SimZelNetDevice(const SimZelNetDevice&) = delete;
  SimZelNetDevice& operator=(const SimZelNetDevice&) = delete;

  bool isUp() const { return m_socket >= 0 && (!m_identity.sessionServer || m_server >= 0); }
  uint16_t port() const { return m_port; }
  // 127.0.0.<host> in host order.
  uint32_t address() const { return m_address; }
  // The session server's port (0 without one).
  uint16_t sessionPort() const { return m_sessionPort; }
  SimZelNetLog& log() { return m_log; }

  // Who the device is: its model's constants among them.
  const Identity& identity() const { return m_identity; }
  // The record in the 48-byte form, and the reply datagram of the form.
  SimZelNetWire::Record record() const;
  std::vector<uint8_t> discoveryReply(RecordForm form) const;

  // The next answers to requests of this opcode misbehave.
  void setFault(uint16_t opcode, Fault fault);
  void clearFaults();

  // Sends bytes unasked from the device's socket to an IPv4 address (host
  // order, e.g. 0x7F000001) and port; logged like any answer.
  bool sendTo(const std::vector<uint8_t>& bytes, uint32_t hostOrderAddress, uint16_t port);
  // Sends bytes unasked on the current session; false without one.
  bool sendOnSession(const std::vector<uint8_t>& bytes);
  // Waits (real time, bounded) until a session is up, or down.
  bool waitForSession(bool up, unsigned int limitMs = 5000);
  // Sessions accepted by the server, and opened by a reverse connection.
  int acceptedSessions() const { return m_accepted.load(); }
  int reverseSessions() const { return m_reversed.load(); }

  // The settings block store, 1024 bytes of zero at first.
  void setSettingsBlock(std::vector<uint8_t> block);
  std::vector<uint8_t> settingsBlock();
  // The counters of a universe's DMX information: frames lost (at 8 of the
  // 22-byte block) and frames received (at 12).
  void setDmxCounters(uint16_t universe, uint32_t lost, uint64_t received);
  // The 16 bytes of the opcode-123 answer.
  void setDmxInfoTcp(const std::array<uint8_t, 16>& info);
  // The IN data of every tunnelled USB request (opcode 124), at most 255
  // bytes; the reply's count is its size.
  void setUsbAnswer(std::vector<uint8_t> answer);
  // The user name of the last login, and whether its HMAC was right.
  std::string lastLoginUser();
  bool lastLoginValid() const { return m_lastLoginValid.load(); }
  // The 32 bytes of the salt last handed out.
  std::array<uint8_t, 32> lastSalt();

  // A capability added in a file of its own: it also sees every datagram,
  // and serves the session frames of the opcodes the device does not know.
  class Extension {
   public:
    virtual ~Extension() = default;
    virtual void onDatagram(const std::vector<uint8_t>& datagram, uint32_t fromAddress, uint16_t fromPort) = 0;
    // The frame size of a session opcode it serves; 0 for none.
    virtual size_t sessionFrameSize(uint16_t opcode) const = 0;
    // Its answer (empty for none; faults apply); false closes the session.
    virtual bool onSessionFrame(const std::vector<uint8_t>& frame, std::vector<uint8_t>& reply) = 0;
    // A restart request (45 or 47) came; the session closes after it.
    virtual void onRestart(uint16_t /*opcode*/) {}
    // Whether the session server turns a new connection away now (the
    // device is away, installing its firmware).
    virtual bool refusesSession() { return false; }
    // Whether it serves this opcode in place of the device (a model whose
    // frames of a known opcode have another size); its frame size then
    // comes from sessionFrameSize.
    virtual bool claimsOpcode(uint16_t) const { return false; }
  };
  // Not owned: set it before the traffic starts and clear it before it goes.
  // Clearing waits for calls into the old one that are still running.
  void setExtension(Extension* extension) {
    std::unique_lock<std::shared_mutex> exclusive(m_extensionMutex);
    m_extension = extension;
  }

  // Liveness (SimZelNetLiveness.cpp). The alive request (opcode 0, 42
  // bytes) is answered with the model's alive reply size: family word,
  // opcode 201, the record from byte 10. The mode request (5) is echoed, or
  // answered with echoMode when it is set. The DMX session start (70) has
  // no answer. A restart (45, 47) closes the session; refusing accepts
  // (the AcceptKey fault) keeps the device away meanwhile.
  std::atomic<int> echoMode{-1};
  // Whether alive requests are answered (the rest of the session is).
  std::atomic<bool> answersAlive{true};
  std::atomic<int> restarts{0};
  // An unasked frame of the given size: family word, opcode, the rest zero.
  std::vector<uint8_t> unaskedFrame(uint16_t opcode, size_t size) const;
  // Record byte 40 (held by another program) as the device reports it now;
  // -1: the model's.
  std::atomic<int> busyFlag{-1};
  // The firmware the record reports once the device came back from a
  // restart (its new record); 0: the model's.
  std::atomic<uint16_t> firmwareAfterRestart{0};

 private:
  void run();
  void handle(const std::vector<uint8_t>& datagram, uint32_t fromAddress, uint16_t fromPort);
  // Waits (real time, bounded) until the session has handled what the host
  // sent on it before this datagram came: one device takes its requests in
  // the order they arrive, so that a datagram sent right after a restart
  // request meets the restarted device.
  void awaitEarlierSessionInput();
  void answer(uint16_t opcode, std::vector<uint8_t> reply, uint32_t toAddress, uint16_t toPort);
  bool takeFault(uint16_t opcode, Fault& fault);
  // The answer as a fault turns it: the byte strings to send in order, empty
  // for none; close set when the connection is to close instead.
  std::vector<std::vector<uint8_t>> faulted(uint16_t opcode, std::vector<uint8_t> reply, bool& close);

  // Session side.
  struct Session;
  bool openServer();
  void runSessions();
  // Makes the socket the current session, closing the older one.
  void startSession(Session& session, int socket, bool loggedIn, bool silent);
  // Handles the complete frames at the start of the session's buffer; false
  // when the session is to close.
  bool handleFrames(Session& session);
  bool handleFrame(Session& session, const std::vector<uint8_t>& frame);
  bool sendFrame(Session& session, const std::vector<uint8_t>& bytes);
  void closeSession();
  void closeSession(Session& session);
  size_t frameSizeOf(uint16_t opcode) const;
  // The extension when it claims the opcode, else null; the caller holds
  // m_extensionMutex shared while it uses the answer.
  Extension* claimingExtension(uint16_t opcode) const;
  static constexpr size_t kAliveRequestSize = 42;
  size_t livenessFrameSize(uint16_t opcode) const;
  // The answer to a liveness frame (empty: none); false closes the session.
  bool livenessReply(uint16_t opcode, const std::vector<uint8_t>& frame, std::vector<uint8_t>& reply);
  std::vector<uint8_t> replyHeader(uint16_t opcode, const std::vector<uint8_t>& request, size_t size) const;
  // The record fields the liveness switches above change.
  void applyLivenessRecord(SimZelNetWire::Record& record) const;

  Identity m_identity;
  SimZelNetLog m_log;
  int m_socket = -1;
  uint32_t m_address = 0;
  uint16_t m_port = 0;
  std::atomic<bool> m_stopping{false};
  std::mutex m_faultMutex;
  std::map<uint16_t, Fault> m_faults;  // guarded by m_faultMutex
  std::thread m_thread;

  int m_server = -1;
  uint16_t m_sessionPort = 0;
  // The current session; its socket and flags under m_sessionMutex, its
  // stream read by the session thread only.
  std::mutex m_sessionMutex;
  std::condition_variable m_sessionChanged;
  int m_session = -1;
  bool m_sessionSilent = false;
  std::string m_sessionPeer;
  // Set by the session thread from before it reads the session until it has
  // handled what it read.
  std::atomic<bool> m_sessionInput{false};
  // A reverse connection asked for (host order address, port), taken by the
  // session thread.
  bool m_reverseAsked = false;
  bool m_connecting = false;
  uint32_t m_reverseHost = 0;
  uint16_t m_reversePort = 0;
  std::atomic<int> m_accepted{0};
  std::atomic<int> m_reversed{0};
  std::mutex m_stateMutex;  // the store, counters, salt and last user
  std::vector<uint8_t> m_settings = std::vector<uint8_t>(1024, 0);
  std::map<uint16_t, std::pair<uint32_t, uint64_t>> m_dmxCounters;
  std::array<uint8_t, 16> m_dmxInfoTcp{};
  std::vector<uint8_t> m_usbAnswer;
  std::array<uint8_t, 32> m_salt{};
  std::string m_lastUser;
  std::atomic<bool> m_lastLoginValid{false};
  std::thread m_sessionThread;
  std::atomic<Extension*> m_extension{nullptr};
  // Held shared by every call into the extension.
  mutable std::shared_mutex m_extensionMutex;
};

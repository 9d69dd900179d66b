#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kavrone/zel/net/KVR_ZelNetConstant.h"
#include "sim/zelnet/TestNetModel.h"
#include "sim/zelnet/ZelNetSimLog.h"

// A simulated network device of the maker, datagram side: a UDP socket on its
// own loopback address (127.0.0.N, which Linux answers without set-up) with
// its own thread. It logs every datagram both ways, answers a probe of its
// family or of row 0 with its record to the sender, and misbehaves per opcode
// as a test asks. The destructor stops and joins the thread within a bounded
// time (the thread polls its socket every 20 ms).
class ZelNetSimDevice {
 public:
  // The forms a record is sent in: the 32-byte one of an opcode-1 reply and
  // the 41-, 46- and 48-byte ones of an opcode-201 reply.
  enum class RecordForm { Old32, Short41, Medium46, Full48 };

  struct Identity {
    TestNetModel model;
    std::string password;  // up to 10 characters
    // The address words of the record; by default the device's own address.
    bool ownAddressWords = true;
    uint16_t addressHigh = 0;
    uint16_t addressLow = 0;
    RecordForm form = RecordForm::Full48;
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
  };
  struct Fault {
    FaultKind kind = FaultKind::Silence;
    int times = -1;  // -1: always
    uint64_t delayMs = 0;
    uint32_t status = 0;
    size_t bytes = 1;
  };

  // Binds UDP on 127.0.0.<host> at port (0: a free one).
  ZelNetSimDevice(uint8_t host, uint16_t port, Identity identity);
  ~ZelNetSimDevice();
  ZelNetSimDevice(const ZelNetSimDevice&) = delete;
  ZelNetSimDevice& operator=(const ZelNetSimDevice&) = delete;

  bool isUp() const { return m_socket >= 0; }
  uint16_t port() const { return m_port; }
  // 127.0.0.<host> in host order.
  uint32_t address() const { return m_address; }
  ZelNetSimLog& log() { return m_log; }

  // The record in the 48-byte form, and the reply datagram of the form.
  KVR_ZelNetConstant::Record record() const;
  std::vector<uint8_t> discoveryReply(RecordForm form) const;

  // The next answers to requests of this opcode misbehave.
  void setFault(uint16_t opcode, Fault fault);
  void clearFaults();

  // Sends bytes unasked from the device's socket to an IPv4 address (host
  // order, e.g. 0x7F000001) and port; logged like any answer.
  bool sendTo(const std::vector<uint8_t>& bytes, uint32_t hostOrderAddress, uint16_t port);

 private:
  void run();
  void handle(const std::vector<uint8_t>& datagram, uint32_t fromAddress, uint16_t fromPort);
  void answer(uint16_t opcode, std::vector<uint8_t> reply, uint32_t toAddress, uint16_t toPort);
  bool takeFault(uint16_t opcode, Fault& fault);

  Identity m_identity;
  ZelNetSimLog m_log;
  int m_socket = -1;
  uint32_t m_address = 0;
  uint16_t m_port = 0;
  std::atomic<bool> m_stopping{false};
  std::mutex m_faultMutex;
  std::map<uint16_t, Fault> m_faults;  // guarded by m_faultMutex
  std::thread m_thread;
};

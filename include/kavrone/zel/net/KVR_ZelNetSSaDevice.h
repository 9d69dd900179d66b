#pragma once

#include <kavrone/runtime/KVR_Export.h>
#include <kavrone/shows/KVR_SSAForFileManagerDevices.h>
#include <kavrone/zel/net/KVR_ZelNetDevice.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <istream>

class KVR_ZelNetOldFileManagerInterface;

// Base of the network models that keep their sampled stand-alone show as a
// set of files in their own storage. The show's files go through the
// device's file manager (the old file protocol by default, see
// KVR_ZelNetOldFileManagerInterface); this class adds what the device does
// itself: its storage size from every device record, erasing the show
// (opcode 33), and the switch between host-driven (DMX I/O mode 2) and
// stand-alone (mode 3) playback with the universes' modes saved around it.
//
// Every operation holds the device mutex for its whole run, and the
// communication mutex while it talks on the session, so a transfer never
// interleaves with the device's other TCP users; datagrams routed to the
// device wait for the device mutex meanwhile.
class KVR_API KVR_ZelNetSSaDevice : public KVR_ZelNetDevice, public KVR_SSAForFileManagerDevices {
 public:
  static constexpr uint32_t EraseTimeoutMs = 10000;
  // Receive attempts of the erase acknowledgement, each up to the socket's
  // time-out; the wait ends early once the device is closing.
  static constexpr uint32_t EraseAckAttempts = 28800;
  static constexpr uint64_t UnacknowledgedEraseMs = 100;
  static constexpr int32_t HostDrivenMode = 2;
  static constexpr int32_t StandAloneMode = 3;

  ~KVR_ZelNetSSaDevice() override;

  // Model constants.
  // Receive attempts for the acknowledgement of a file's first block, and
  // for every later one.
  virtual uint32_t getFirstAckAttempts() const = 0;
  virtual uint32_t getAckAttempts() const = 0;

  // The storage size in bytes of the latest device record; 0 when the
  // device announced none (no card).
  uint64_t getMemorySize() const { return m_memorySize.load(); }
  // Whether the device may report its storage size now; true here.
  virtual bool pCheckStatus(bool flag);

  // Datagrams under 9 bytes are dropped; the others go to the base with the
  // device mutex held.
  void onDatagram(const uint8_t* data, size_t size, const KVR_HostAddress& sender) override;
  // The storage size (KiB at offset 36, kept in bytes), then the base's.
  void applyDeviceRecord(const Record& record) override;

  // The storage size of the device's file manager; 0 without one.
  uint64_t readShowMemorySize() override;
  // Opcode 33 with the two-byte opcode; a device with acknowledgements
  // answers the family word and the u16 33 (10 bytes). With a FAT-based
  // file manager the show directory is removed on the host first, whatever
  // that gives.
  bool eraseShow() override;
  // The same request for the older generations, whose acknowledgement is
  // the family word and the single byte 33 (9 bytes); no host-side step.
  bool eraseShow_BugOpCode();
  // Saves the universes' I/O modes and marks them not set (whatever the
  // switch gives), then mode 3.
  bool enterStandAloneMode() override;
  // Mode 2; once it succeeded the universes get their saved modes back.
  bool leaveStandAloneMode() override;
  // The stored DMX I/O mode is 3.
  bool isInStandAloneMode() override { return getDmxIoMode() == StandAloneMode; }

  // File-writing helpers of the old file protocol.
  //
  // Zero-fills n bytes of buffer, then keeps bytes taken from the stream
  // while it stays good, up to n; the count kept.
  static size_t readStreamBlock(std::istream& data, size_t n, uint8_t* buffer);
  // The written-progress report of the device's own old-protocol file
  // manager (nothing with another one).
  void emitFileWriteProgress(uint64_t written, uint64_t total);
  // Waits for the 14-byte acknowledgement of a written block (the family
  // word, the u16 32, four zero bytes) on the held session. A time-out (6,
  // 29, 30) uses up one of *tries; another error sets *tries to 0.
  bool writeFile_receiveAck(KVR_TcpSocket* socket, uint32_t attempts, int* tries);

  // A reading report to the stand-alone interface's progress listeners.
  void emitStandAloneReadingProgress(uint32_t done, uint32_t total, const KVR_WString& text) {
    pCallProgressListeners2(this, done, total, text);
  }

  // Reads exactly readLength bytes from the held session's socket, up to
  // attempts times while a receive ends with 6, 29 or 30 and the device is
  // not closing, and compares the first compareLength with expected (34
  // when they differ). A receive that failed for good goes to the
  // communication-error rule, time-outs only with timeoutIsFailure (a
  // caller that sends again keeps the session). With release the session
  // is let go once the reading ends. The bytes read go to reply when given.
  bool receiveAndCheckReply(KVR_TcpSocket* socket, const uint8_t* expected, size_t compareLength, size_t readLength,
                            uint32_t attempts, bool release, bool timeoutIsFailure,
                            std::vector<uint8_t>* reply = nullptr);

 protected:
  KVR_ZelNetSSaDevice(const KVR_ZelNetManualDeviceReference& reference, KVR_ZelNetBus* bus);
  KVR_ZelNetSSaDevice(const KVR_HostAddress& deviceAddress, const KVR_HostAddress& networkMask, uint16_t tcpPort,
                      KVR_ZelNetBus* bus);

  // An old-protocol file manager with its default settings.
  KVR_FileManagerInterface* pCreateFileManager() override;
  // A storage size the model learnt otherwise (a settings block), in bytes.
  void pSetMemorySize(uint64_t bytes) { m_memorySize = bytes; }

 private:
  // The opcode-33 exchange; ackLength 10 (u16 opcode) or 9 (one byte).
  bool pEraseShow(size_t ackLength);

  std::atomic<uint64_t> m_memorySize{0};
};

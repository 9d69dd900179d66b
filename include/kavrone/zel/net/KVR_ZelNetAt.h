#pragma once

#include <kavrone/facets/KVR_AtInterface.h>
#include <kavrone/runtime/KVR_Export.h>
#include <kavrone/zel/net/KVR_ZelNetConstant.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

class KVR_TcpSocket;
class KVR_ZelNetDevice;

// The AT channel of the maker's network devices with a Wi-Fi module, over
// the device's TCP session. A command line goes out as one 278-byte opcode-127
// frame (u32 time-out in ms at 18, the text at 22); the device acknowledges it
// with a 22-byte opcode-128 frame (u32 status at 18) and then sends the
// module's answer as a 278-byte opcode-127 frame whose text (at 22, up to its
// first NUL) goes to the reply listeners. Lines the module prints by itself
// reach the listeners through the device's poll thread. Opcode 125 switches
// the device's serial bridge (answered by opcode 126). The module's flash mode
// is not available over the network: every flash-mode operation answers
// false and sends nothing.
//
// Commands and bridge switches run under the device's mutex and hold the
// device's TCP-socket lock for the whole exchange, so that the poll thread
// does not take the reply; the listeners run on the calling thread with both
// held. Neither the command text nor the reply text is ever logged: station
// and access-point passwords travel in them.
class KVR_API KVR_ZelNetAt : public KVR_AtInterface, public KVR_ZelNetConstant {
 public:
  static constexpr size_t CommandFrameSize = AtLineRequest::Size;
  static constexpr size_t AckFrameSize = 22;
  static constexpr size_t ReplyFrameSize = 278;
  static constexpr size_t ReplyTextOffset = 22;
  static constexpr size_t MaxText = AtLineRequest::MaxText;
  static constexpr uint32_t BridgeTimeoutMs = 2000;

  enum State : uint32_t { Stopped = 0, Started = 1 };

  // The device is not owned (the model owns this object).
  explicit KVR_ZelNetAt(KVR_ZelNetDevice* device);
  ~KVR_ZelNetAt() override;
  KVR_ZelNetAt(const KVR_ZelNetAt&) = delete;
  KVR_ZelNetAt& operator=(const KVR_ZelNetAt&) = delete;

  bool startAt() override;
  void stopAt() override;
  bool isAtStarted() override;

  // No flash mode over the network.
  bool startFlashSlip() override;
  bool resetModule() override;
  bool stopFlashSlip() override;
  bool sendSlipEnd() override;
  bool sendSlipData(const uint8_t* data, uint32_t length) override;
  bool flushSlip() override;
  bool clearSlipPackets() override;
  bool waitForSlipPacket(uint64_t timeoutMs) override;
  bool takeSlipPacket(std::vector<uint8_t>& packet) override;
  void purgeSlipPackets() override;
  void pushSlipPacket(const std::vector<uint8_t>& packet) override;
  bool isAsynchronousReceiveSupported() override;

  // The serial bridge (opcode 125, 2,000 ms): switching on needs a started
  // channel (else 24), switching off is allowed also when stopped; 14 while
  // the device does not communicate, 34 without a TCP socket or for a reply
  // of another family, opcode or stamp; a non-zero status becomes the error
  // by the status rule (155 or more: 1 with a warning).
  bool pEnableSerialToUsb(bool enable) override;
  // One command line: the device's readiness check (which refuses the
  // network bus's receive thread), then the frame, its acknowledgement and
  // the reply line, with the socket's time-out set to timeoutMs (it stays so
  // for later exchanges of the session). Frames the device sent unasked
  // before or in between are handed to the device as the poll thread would. A non-zero
  // acknowledgement status fails the command by the status rule, but the
  // reply line is still read and handed to the listeners. No reply line
  // within the time-out: error 6, nothing emitted.
  bool pSendAtCommand(const std::vector<uint8_t>& command, uint32_t timeoutMs) override;

  // Frame builders and readers, over received bytes (nothing read past them).
  //
  // The command frame: the command made printable (bytes up to the first
  // NUL; printable and control characters as they are, another byte as "#"
  // and its decimal value), cut to 256 bytes, the rest zero.
  static AtLineRequest commandFrame(int row, uint64_t stamp, const std::vector<uint8_t>& command, uint32_t timeoutMs);
  // An acknowledgement (or bridge reply) of exactly 22 bytes with the row's
  // family word, that opcode and the stamp; its status.
  static bool parseAcknowledgement(const uint8_t* frame, size_t size, int row, uint16_t opcode, uint64_t stamp,
                                   uint32_t& status);
  // A reply line: 278 bytes of opcode 127; its text from offset 22 up to the
  // first NUL within the 256-byte field.
  static bool parseReplyLine(const uint8_t* frame, size_t size, std::vector<uint8_t>& text);

 protected:
  KVR_ZelNetDevice* getNetDevice() const { return m_device; }
  uint32_t getState() const { return m_state.load(); }

 private:
  // Reads one whole frame the device sent: in an exchange an opcode-127
  // frame is a reply line (278 bytes), outside one a line the module printed
  // by itself (274); 34 for an opcode of no size known.
  bool pReadFrame(KVR_TcpSocket& socket, bool inExchange, std::vector<uint8_t>& frame);
  // Hands on the frames that wait on the session before a request goes out
  // (a line the module printed just before), so that the request's answer is
  // read in step.
  bool pTakeWaitingFrames(KVR_TcpSocket& socket);
  // Reads frames until the reply line; false with the read's error.
  bool pReadReplyLine(KVR_TcpSocket& socket, uint32_t timeoutMs, std::vector<uint8_t>& text);
  // A flash-mode operation: the device's mutex taken and let go, false.
  bool pNoFlashMode();

  KVR_ZelNetDevice* const m_device;
  std::atomic<uint32_t> m_state{Stopped};
};

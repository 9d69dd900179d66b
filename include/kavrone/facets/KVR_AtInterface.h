#pragma once

#include <kavrone/core/KVR_Interface.h>
#include <kavrone/runtime/KVR_Export.h>
#include <kavrone/runtime/KVR_Listener.h>
#include <kavrone/runtime/KVR_ListenerManager.h>

#include <cstdint>
#include <string>
#include <vector>

class KVR_Device;

// The channel to a device's Wi-Fi module: text AT commands and, for
// reflashing, SLIP-framed packets to the module's ROM bootloader. The
// concrete channel (USB vendor pipe, network connection) supplies the
// transport. Replies are not returned by the send calls: the channel hands
// each one to the registered reply listeners.
//
// The owner device's mutex serialises the module's traffic. Replies reach
// the listeners on whichever thread the channel receives them (for a network
// channel, possibly inside a send with the device mutex held): a listener
// hands the reply to its waiting sender itself, must not block and must not
// wait for the device mutex.
class KVR_API KVR_AtInterface : public KVR_Interface {
 public:
  class AtReplyListener : public KVR_Listener {
   public:
    ~AtReplyListener() override = default;
    // One complete reply of the module.
    virtual void onAtReply(std::vector<uint8_t> reply) = 0;
  };

  // SLIP frame bytes (RFC 1055).
  static constexpr uint8_t SlipEnd = 0xC0;
  static constexpr uint8_t SlipEscape = 0xDB;
  static constexpr uint8_t SlipEscapedEnd = 0xDC;
  static constexpr uint8_t SlipEscapedEscape = 0xDD;

  ~KVR_AtInterface() override = default;

  std::string getInterfaceName() const override { return "AT"; }
  virtual bool startAt() = 0;
  virtual void stopAt() = 0;
  // Switches the module's serial bridge through setSerialToUsb.
  virtual bool enableSerialToUsb(bool enable);
  virtual bool isAtStarted() = 0;
  // Enters the mode in which the ROM bootloader is spoken to; error 24
  // unless the channel is idle (neither AT nor SLIP mode).
  virtual bool startFlashSlip() = 0;
  // Pulses the module's reset so that its ROM bootloader starts again.
  virtual bool resetModule() = 0;
  // Leaves the SLIP mode (error 24 when it is not active).
  virtual bool stopFlashSlip() = 0;
  // Queues one END byte.
  virtual bool sendSlipEnd() = 0;
  // Queues the bytes escaped: END becomes ESC ESC_END, ESC becomes ESC
  // ESC_ESC.
  virtual bool sendSlipData(const uint8_t* data, uint32_t length) = 0;
  // Sends what is queued.
  virtual bool flushSlip() = 0;
  // Drops every received packet not yet taken.
  virtual bool clearSlipPackets() = 0;
  // True as soon as a received packet waits; false with error 17 on time-out.
  virtual bool waitForSlipPacket(uint64_t timeoutMs) = 0;
  // Moves the oldest received packet out; false when none waits.
  virtual bool takeSlipPacket(std::vector<uint8_t>& packet) = 0;
  virtual void purgeSlipPackets() = 0;
  // Hands the reply to every registered listener, on the calling thread.
  virtual void emitAtReply(std::vector<uint8_t> reply);
  // The receive side stores a packet and wakes a waiter of
  // waitForSlipPacket.
  virtual void pushSlipPacket(const std::vector<uint8_t>& packet) = 0;
  // pEnableSerialToUsb under the owner device's mutex.
  virtual bool setSerialToUsb(bool enable);
  virtual bool isAsynchronousReceiveSupported() = 0;
  virtual bool pEnableSerialToUsb(bool enable) = 0;
  // Writes the command bytes within the time-out; error 105 while the
  // channel is not started.
  virtual bool pSendAtCommand(const std::vector<uint8_t>& command, uint32_t timeoutMs) = 0;

  // The command byte for byte under the owner device's mutex; the caller
  // supplies the line end.
  bool sendAtCommand(const std::vector<uint8_t>& command, unsigned int timeoutMs);
  // The text's bytes without the device mutex, for callers that hold it.
  bool sendAtCommand(const std::string& command, unsigned int timeoutMs);
  // sendSlipData of the packet; the END bytes and the flush are the caller's.
  bool sendSlipPacket(const std::vector<uint8_t>& packet);

  // A null listener is ignored. A listener may remove itself from inside its
  // callback.
  void addAtReplyListener(AtReplyListener* listener);
  void removeAtReplyListener(AtReplyListener* listener);

 protected:
  explicit KVR_AtInterface(KVR_Device* owner);

  KVR_Device* getOwnerDevice() const { return m_owner; }

 private:
  KVR_Device* m_owner;
  KVR_ListenerManager<AtReplyListener> m_replyListeners;
};

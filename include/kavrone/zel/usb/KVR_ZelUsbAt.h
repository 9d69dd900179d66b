#pragma once

#include <kavrone/facets/KVR_AtInterface.h>
#include <kavrone/runtime/KVR_Export.h>
#include <kavrone/runtime/KVR_Mutex.h>
#include <kavrone/zel/usb/KVR_UsbTransfert.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class KVR_ZelUsbDevice;
class KVR_SlipPacketStore;

// The AT channel of the maker's USB devices that carry a Wi-Fi module: the
// device bridges the module's serial line to one pair of bulk endpoints and
// controls the module with vendor request 0x48.
//
// AT mode: command lines go out on the bulk OUT endpoint as the caller gives
// them; one asynchronous IN transfer of 2048 bytes is always pending, and
// each chunk it brings goes to the reply listeners as it came (the driver
// splits the lines). SLIP mode: the module waits in its ROM bootloader and
// the pipe carries SLIP frames both ways; sent bytes are escaped and go out
// in bulk writes of 64 bytes, received frames are decoded and queued.
//
// Threads: startAt, stopAt, flushSlip, the SLIP appenders and (through
// sendAtCommand) the command sends hold the owner's device mutex; the SLIP
// mode operations and the bridge switch expect the caller to hold it. The
// completions arrive on the transport's completion thread, which runs the
// reply listeners and queues the frames while holding no device lock.
class KVR_API KVR_ZelUsbAt : public KVR_AtInterface, public KVR_UsbTransfert::AsynchronousTransferCallback {
 public:
  static constexpr uint32_t ReceiveBufferSize = 2048;
  // A bulk write of SLIP output leaves as soon as this many bytes wait.
  static constexpr size_t SlipChunkSize = 64;
  // SLIP output kept while the writes fail, and the longest frame decoded.
  static constexpr size_t MaxSlipBytes = 64 * 1024;
  // wIndex values of request 0x48.
  static constexpr uint16_t ModuleRomLoader = 0;
  static constexpr uint16_t ModuleNormalStart = 1;
  static constexpr uint16_t ModuleSerialBridge = 2;
  static constexpr uint32_t ModuleRestartTimeoutMs = 50000;
  static constexpr uint32_t ModuleBridgeTimeoutMs = 1000;
  static constexpr uint32_t SlipWriteTimeoutMs = 1000;

  enum State { Stopped = 0, AtMode = 1, FlashSlipMode = 2, Stopping = 3 };

  explicit KVR_ZelUsbAt(KVR_ZelUsbDevice* owner);
  ~KVR_ZelUsbAt() override;
  KVR_ZelUsbAt(const KVR_ZelUsbAt&) = delete;
  KVR_ZelUsbAt& operator=(const KVR_ZelUsbAt&) = delete;

  // Starts AT mode: 12 when the owner does not communicate, 54 ("usb
  // transfer is null") without a pipe, 19 on a pipe without asynchronous
  // transfers, 24 when a mode is already active.
  bool startAt() override;
  // Ends AT mode (nothing in the other states): the bridge goes off and the
  // pending IN transfer is aborted.
  void stopAt() override;
  bool isAtStarted() override;
  State getState() const;

  // SLIP mode; the caller holds the owner's device mutex.
  bool startFlashSlip() override;
  // Restarts the module into its ROM bootloader (12 without an open pipe).
  bool resetModule() override;
  // Back to a normal module start; 54 without a pipe, 24 outside SLIP mode.
  bool stopFlashSlip() override;
  bool sendSlipEnd() override;
  bool sendSlipData(const uint8_t* data, uint32_t length) override;
  // One bulk write of everything buffered, even of nothing. A failed write
  // keeps the bytes for the next flush.
  bool flushSlip() override;
  bool clearSlipPackets() override;
  bool waitForSlipPacket(uint64_t timeoutMs) override;
  bool takeSlipPacket(std::vector<uint8_t>& packet) override;
  void purgeSlipPackets() override;
  void pushSlipPacket(const std::vector<uint8_t>& packet) override;
  // The SLIP bytes waiting for the next write.
  std::vector<uint8_t> getPendingSlipOutput() const;

  // The owner's pipe exists and has asynchronous transfers.
  bool isAsynchronousReceiveSupported() override;
  // The device's serial bridge between the module and the pipe; allowed in
  // any mode, and switching off also when stopped (else 24). 14 when the
  // owner does not communicate, 54 without a pipe; false when the device
  // refused.
  bool pEnableSerialToUsb(bool enable) override;
  // 12 when the owner does not communicate, 105 ("At not started") outside
  // AT mode.
  bool pSendAtCommand(const std::vector<uint8_t>& command, uint32_t timeoutMs) override;

  // The bulk pair of the model.
  virtual uint8_t getAtOutEndpoint() = 0;
  virtual uint8_t getAtInEndpoint() = 0;

  void onAsynchronousTransferDone(uint8_t endpoint, KVR_ErrorCode error, uint32_t transferred) override;

 protected:
  KVR_ZelUsbDevice* getAtOwner() const { return m_owner; }

 private:
  // With m_stateLock held: registers, clears the buffer and starts the IN
  // transfer on the held pipe.
  bool pArmReceive();
  // Starts the IN transfer again while a mode is active.
  void pRearm();
  // Lets the held pipe go after the callbacks finished.
  void pDropTransfer();
  // Restarts the module into its ROM bootloader on the held pipe.
  bool pRequestRomLoader();
  bool pAppendSlip(uint8_t byte);
  void pReceiveSlip(const uint8_t* data, uint32_t length);

  KVR_ZelUsbDevice* const m_owner;
  // The state and the held pipe, also read by the completion thread.
  mutable KVR_Mutex m_stateLock{KVR_Mutex::Mode0};
  State m_state = Stopped;
  KVR_UsbTransfert* m_transfer = nullptr;
  // The IN endpoint of the pending transfer, kept for the destructor.
  uint8_t m_armedEndpoint = 0;
  std::vector<uint8_t> m_receive;
  // Under the owner's device mutex.
  std::vector<uint8_t> m_slipOut;
  // The frame being decoded; only the completion thread touches it once the
  // SLIP mode runs.
  std::vector<uint8_t> m_frame;
  bool m_inFrame = false;
  bool m_escapePending = false;
  std::unique_ptr<KVR_SlipPacketStore> m_packets;
};

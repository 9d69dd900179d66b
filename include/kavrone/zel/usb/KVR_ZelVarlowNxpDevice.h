#pragma once

#include <kavrone/dmx/KVR_DmxUniverse.h>
#include <kavrone/runtime/KVR_Export.h>
#include <kavrone/runtime/KVR_Mutex.h>
#include <kavrone/runtime/values/KVR_Variant.h>
#include <kavrone/zel/usb/KVR_ZelUsbDevice.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

class KVR_DmxTuning;

// Base of the maker's second-generation USB interfaces (NXP
// microcontroller). A model supplies its frame size, the cipher of its DMX
// stream and the bulk endpoints of each universe; this class drives the DMX
// ports: frames out on the universe's bulk OUT endpoint (blocking or
// overlapped, with a device-wide count of overlapped writes still pending),
// frames in by a blocking read or by overlapped reads that re-arm
// themselves (event input, RDM replies), the universes' I/O modes and the
// dropped-frame counts the device keeps.
//
// Transfer modes (getDmxOutTransferMode): 0 every frame is a blocking write;
// 1 overlapped, each frame first waits (up to 5000 ms) until no overlapped
// write of the device is pending; 2 and above overlapped, a frame that finds
// its endpoint still busy is dropped (29). A pipe without overlapped
// transfers makes every mode behave as 0.
//
// Threads: every universe operation that talks to the device holds the
// device mutex; a blocking read lets go of it between slices of about one
// second, so the device's other universes and a close get their turn. The
// completions arrive on the transport's completion thread without the device
// mutex: they touch the atomic pending count, the frame buffer of a universe
// in mode 3 or 4, and hand frames to the DMX-in callbacks and RDM replies to
// the universe's RDM engine on that thread.
class KVR_API KVR_ZelVarlowNxpDevice : public KVR_ZelUsbDevice {
 public:
  class KVR_ZelVarlowNxpDmxUniverse;

  ~KVR_ZelVarlowNxpDevice() override;

  // Device.
  // Open, with a firmware dated 2013-11-20 10:10:21 UTC or later.
  bool canRestart() override;
  bool isBackEndVersionCheckSupported() override;
  // The choices of a start-scene setting: "Last scene played" first when the
  // device has a clock, then the English name of every scene of its computed
  // stand-alone facet; empty without that facet.
  std::vector<KVR_Variant> getStartSceneChoices();
  bool isInterfaceSupported(KVR_InterfaceType type) const override;
  using KVR_ZelUsbDevice::getInterface;
  KVR_Interface* getInterface(KVR_InterfaceType type) override;
  // 1 for the generation; a model may answer 0 or 2.
  uint32_t getDmxOutTransferMode() override { return 1; }
  // Whether the firmware knows request 0x30 (probed once, then kept); an
  // inconclusive probe leaves the question open for the next call.
  virtual bool isUniverseConfigurationSupported();
  void onAsynchronousTransferDone(uint8_t endpoint, KVR_ErrorCode error, uint32_t transferred) override;
  bool pSetDmxIoMode(int32_t mode) override;
  // The settings block in 64-byte pieces of request 0x02.
  bool readSettingsBlock(uint8_t* block, uint32_t length) override;
  // The device-wide mode 2: driven over DMX from the host.
  bool setDmxIoMode() override { return KVR_ZelDevice::setDmxIoMode(2); }
  using KVR_ZelDevice::setDmxIoMode;
  bool waitForPendingDmxOut(unsigned long long milliseconds) override;

  // Overlapped DMX writes started and not yet completed, all universes.
  uint32_t getPendingDmxOutCount() const { return m_pendingDmxOut.load(); }

 protected:
  KVR_ZelVarlowNxpDevice(KVR_UsbTransfert* transfer, KVR_ZelUsbBus* bus);

  // The base initialisation; a USB descriptor whose serial number was
  // unreadable or wrong fails it with 29 "Usb descriptor not ready".
  bool initialize(bool full) override;
  // Opens as the base does; a pipe opened with no write pending starts the
  // pending count again at 0 (the completions of a dropped pipe never come).
  bool pOpenTransport(bool fullOpen) override;
  // With the device mutex held: waits until no overlapped DMX write of the
  // device is pending; false with 17 when the time runs out.
  bool pWaitForPendingDmxOut(uint64_t milliseconds);
  bool pHasRecentFirmwareUnlocked();
  // Closes the device, then stops listening to the pipe's completions, so
  // none reaches the model while it is being destroyed.
  void pAboutToBeDestroyed() override;

 private:
  friend class KVR_ZelVarlowNxpDmxUniverse;

  // 0 not yet known, 1 request 0x30 known, 2 not known; under the device mutex.
  int32_t m_universeConfigurationSupport = 0;
  std::atomic<uint32_t> m_pendingDmxOut{0};
};

// One DMX port of the generation. The model gives the frame size, the cipher
// and, through the constructor, the bulk endpoints (0x02/0x82, 0x05/0x85,
// 0x08/0x88 for universes 0, 1, 2).
class KVR_API KVR_ZelVarlowNxpDevice::KVR_ZelVarlowNxpDmxUniverse : public KVR_DmxUniverse {
 public:
  ~KVR_ZelVarlowNxpDmxUniverse() override;

  // A frame goes out through the shared send (the send steps below): its
  // slots, zero-padded to the frame size, enciphered, written to the OUT
  // endpoint. Errors: 24 when the device mode is not 2 or the port is not in
  // Output, 29 a frame dropped (the endpoint still busy), 17 the pending
  // writes did not end (mode 1), 54 no pipe, 11 no frame buffer. Frames are
  // counted from the hand-over on.
  // Zeroes the counters and the device's dropped-frame count (request 0x20).
  bool pResetFramesStatistics() override;
  // Event input also needs overlapped transfers.
  bool isIoModeSupported(KVR_IoMode mode) const override;
  // Switches the port (request 0x30, or 0x11 on firmware without it: Input
  // and Output only, 25 for the others) and arms the overlapped read of
  // modes 3 and 4.
  bool setIoMode(KVR_IoMode mode) override;
  // The generation's timing set (KVR_DmxTuningV1 unless the model makes
  // another in pCreateTuning).
  bool isDmxTuningSupported() const override { return true; }
  KVR_DmxTuning* getTuning() override;
  int getPortGender() override { return 1; }
  // The host's count plus the device's (request 0x20); a firmware that stalls
  // the request is not asked again.
  unsigned long long getDroppedFramesCount() override;
  bool resetFramesStatistics() override;
  unsigned int getFrameChannelsCount() override { return getFrameSize(); }
  // 512, or 128 for the small models.
  virtual unsigned int getFrameSize() = 0;
  // Enciphers the buffer in place with the device's channel cipher; a model
  // without cipher leaves it and answers true.
  virtual bool encryptDmxBuffer(uint8_t* buffer, uint32_t length) = 0;

  // One frame by a blocking read of up to 600 s, in slices of about one
  // second between which the device mutex is free; stops when the device
  // closes. 1 for a frame of another size than the frame size.
  bool receiveDmx(KVR_DmxSecuredBuffer& frame) override;

  // RDM: the owner's serial number; frames go out unchanged on the OUT
  // endpoint, replies come back through the overlapped read of mode 4.
  uint32_t getRdmDeviceId() override;
  bool sendRdmFrame(const std::vector<uint8_t>& frame) override;

  uint8_t getOutEndpoint() const { return m_outEndpoint; }
  uint8_t getInEndpoint() const { return m_inEndpoint; }

 protected:
  // Keeps its own copy of the capability record, or uses the one given.
  KVR_ZelVarlowNxpDmxUniverse(uint16_t index, KVR_ZelVarlowNxpDevice* owner,
                              const KVR_DmxUniverseConfiguration& configuration, uint8_t outEndpoint,
                              uint8_t inEndpoint, bool channelCountByTuning);
  KVR_ZelVarlowNxpDmxUniverse(uint16_t index, KVR_ZelVarlowNxpDevice* owner,
                              const KVR_DmxUniverseConfiguration* configuration, uint8_t outEndpoint,
                              uint8_t inEndpoint, bool channelCountByTuning);

  // The send steps: the bus check; the path (mode 2, Output, frame buffer,
  // the mode 1 wait); a busy endpoint in the overlapped modes; the frame
  // zero-padded, the channel count following the frame's size, enciphered
  // (a refusal goes through the USB error handling), a pipe (54); the
  // asynchronous or bulk write.
  bool pCanCarryDmx() override;
  bool pCheckSendPath() override;
  bool pIsPreviousFramePending() override;
  bool pBuildDmx(const KVR_DmxSecuredBuffer& frame, unsigned int count) override;
  bool pWriteDmx(const KVR_DmxSecuredBuffer& frame, unsigned int count) override;
  // Whether frames go out asynchronously (a transfer mode other than 0 on a
  // transfer that has them).
  bool pSendsOverlapped();

  // The completion of this universe's overlapped read, on the completion
  // thread without the device mutex. A frame of Event input goes to the
  // shared receive step, with the transfer's error as its status.
  virtual void pDmxInTransferDone(KVR_ErrorCode error, uint32_t count);
  // Event input stores the frame and calls the callbacks; every other mode
  // drops it (Input reads the device itself, RDM replies go to the RDM
  // engine before the step).
  KVR_DmxInAction pDmxInAction(KVR_IoMode mode) const override;
  // A delivered frame of Event input adds 1 to the frames count.
  bool pCountsReceivedFrames() const override { return true; }
  // The universe's timing set, made once by getTuning: the generation's
  // fixed-count set of the frame size.
  virtual KVR_DmxTuning* pCreateTuning();

 private:
  friend class KVR_ZelVarlowNxpDevice;

  bool pEnsureFrameBuffer();
  // Starts the overlapped read on the IN endpoint into the frame buffer: the
  // first of a mode, or the next after a completion (none once aborted or
  // with the pipe closed).
  bool pArmRead(KVR_UsbTransfert* transfer, bool first);
  bool pAbortRead(KVR_UsbTransfert* transfer);
  // The checks every DMX operation starts with: the device usable from this
  // thread and in mode 2, the port in the mode given.
  bool pCheckDmxPath(KVR_IoMode requiredMode);

  KVR_DmxTuning* m_tuning = nullptr;
  KVR_ZelVarlowNxpDevice* const m_owner;
  bool m_armInput = true;
  bool m_deviceDroppedCount = true;
  const uint8_t m_outEndpoint;
  const uint8_t m_inEndpoint;
  // The outgoing frame, and the incoming one while a read is armed.
  std::unique_ptr<uint8_t[]> m_frameBuffer;
  // A frame of event input, copied out before the read is re-armed.
  std::unique_ptr<uint8_t[]> m_deliveredFrame;
  // Whether the overlapped read may be re-armed: a completion does not
  // start a read again once a mode change aborted it.
  bool m_readArmed = false;  // guarded by m_armLock
  KVR_Mutex m_armLock{KVR_Mutex::Mode0};
};

#pragma once

#include <kavrone/dmx/KVR_DmxInEvent.h>
#include <kavrone/dmx/KVR_DmxOut.h>
#include <kavrone/dmx/KVR_DmxUniverseConfiguration.h>
#include <kavrone/dmx/rdm/KVR_Rdm.h>
#include <kavrone/runtime/KVR_ApiObject.h>
#include <kavrone/runtime/KVR_Export.h>

#include <atomic>
#include <cstdint>
#include <string>

class KVR_Device;
class KVR_DmxTuning;
class KVR_Mutex;

// What a send reads of its universe, a base of its own so that it follows
// the two vtable pointers before it on the universe's first line: a
// universe sent once a frame is out of the cache by its next send, and the
// call reads that line anyway. Only KVR_DmxUniverse uses it.
class KVR_API KVR_DmxUniverseSendFields {
 protected:
  KVR_DmxUniverseSendFields(KVR_Device* owner, KVR_Mutex* ownerMutex,
                            const KVR_DmxUniverseConfiguration* configuration, uint16_t universeNumber,
                            bool channelCountByTuning)
      : m_ownerDevice(owner),
        m_ownerMutex(ownerMutex),
        m_configuration(configuration),
        m_universeNumber(universeNumber),
        m_channelCountByTuning(channelCountByTuning) {}

  std::atomic<unsigned long long> m_framesCount{0};

 private:
  friend class KVR_DmxUniverse;
  friend class KVR_DmxIoInterface;

  KVR_Device* m_ownerDevice;
  // The owner's mutex, found once when the universe is made (the owner is
  // whole by then): reaching it through the owner would read the owner's
  // first line before the mutex's could be asked for. Null without an
  // owner.
  KVR_Mutex* m_ownerMutex;
  // The caller's configuration, or the universe's own copy.
  const KVR_DmxUniverseConfiguration* m_configuration;
  std::atomic<int32_t> m_ioMode{-1};  // KVR_DmxUniverse::IoMode_NotSet
  uint16_t m_universeNumber;
  bool m_channelCountByTuning;
};

// One DMX port of a device: frames go out through sendDmx, received frames
// come back through receiveDmx and the DMX-in callbacks, and the port is an
// RDM controller. Every transport (USB, network, Art-Net) derives from it.
//
// Sending. sendDmx first asks for the lines the call reads (the universe's,
// the owner's state and mutex, pPrefetchTransportForSend()), takes the owner
// device's mutex for the whole call (none without an owner) and runs these
// steps, each a protected hook a transport may replace; the first that
// refuses ends the send with its error:
//   1. pPrepareDmx(): a model's own check before anything else (a wrapped
//      USB model refuses after a partial open). Here: true.
//   2. pCanCarryDmx(): whether the device can carry a frame now. Here: a
//      destroyed owner refuses with KVR_Error_DeviceDisconnected, an owner
//      not open with KVR_Error_DeviceNotOpened. A universe whose owner asks
//      its bus for the device puts that check here instead (a destroyed
//      device answers KVR_Error_DeviceNotOpened there).
//   3. pSkipForPacing(): true skips a frame that comes too soon after the
//      previous one; sendDmx answers true, nothing is sent or counted as
//      sent, and the hook has recorded KVR_Error_TryAgain (and counted a drop
//      if its transport does). Here: false.
//   4. pCheckSendPath(): the rest of what must hold before the frame is
//      built (the device's DMX mode, the port in Output, a frame buffer, a
//      pipe, the wait for writes still pending). Here: when
//      pHasIoSwitching(), the I/O mode must be Output (else
//      KVR_Error_UsageError).
//   5. pIsPreviousFramePending(): true (only ever in a transfer mode that
//      drops frames) refuses the frame with KVR_Error_TryAgain and counts it
//      as dropped.
//   6. pBuildDmx(frame, n), n = min(frame size, getChannelsCount()): a
//      transport that builds its packet before the hand-over does it here; a
//      refusal is not counted. Here: true.
//   7. the frame is counted, then pWriteDmx(frame, n) hands it over; a
//      failure it reports (last error recorded) is sendDmx's answer, and the
//      frame stays counted. A std::bad_alloc from the hand-over becomes
//      KVR_Error_OutOfMemory.
// pAcceptFrame runs steps 1 to 6 and counts the frame, for a transport that
// hands several frames over together (a paced frame is left out there).
// Every hook runs on the thread that called sendDmx, with the owner device's
// mutex held, so the sends of one device are serialised. A network
// transport whose hand-over fails because the network is unreachable closes
// its device through pCloseOwnerWhenUnreachable. Every universe of the
// library sends through these steps; sendDmx stays virtual for test and
// bench doubles, which replace it.
//
// Receiving. The network transports and the Varlow USB generation hand each
// frame that came in to pFrameReceived (bytes with status 0 or the
// transfer's status, or a buffer with the transfer's status), on their
// delivering thread. The step asks pDmxInAction(I/O mode) what to
// do: drop it, store it for receiveDmx only, or store it and call the DMX-in
// callbacks on that thread; a frame not dropped is counted when
// pCountsReceivedFrames(). The step itself takes no lock (the DMX-in store
// takes its own and releases it before the callbacks); whatever lock the
// transport holds when it calls the step (the Art-Net node holds its device
// mutex) stays held while the hooks and the callbacks run. The other USB
// universes call no DMX-in callbacks: their receiveDmx reads a frame from
// the device, or (Kelto5) from its receiving thread's own buffer.
//
// The counters are atomic, written by the send and receive steps and read
// without a lock.
//
// Layout. A send reads the universe's first line (its vtable pointer and the
// send fields) and the line its own configuration starts, which the
// transport's send fields share; the universe is aligned to a cache line so
// that each is one line.
class KVR_API KVR_DmxUniverse : public KVR_ApiObject,
                                public KVR_DmxOut,
                                protected KVR_DmxUniverseSendFields,
                                public KVR_DmxInEvent,
                                public KVR_Rdm {
 public:
  using KVR_IoMode = int32_t;
  enum : KVR_IoMode {
    IoMode_NotSet = -1,
    IoMode_Input = 0,
    IoMode_Output = 1,
    IoMode_SelfTest = 2,
    IoMode_EventInput = 3,
    IoMode_Rdm = 4,
  };

  // The send steps above, through the transport's hooks.
  bool sendDmx(const KVR_DmxSecuredBuffer& frame) override;
  ~KVR_DmxUniverse() override;
  // Sets both counters to 0.
  virtual bool pResetFramesStatistics();
  // Goes through the timing set when the channel count is held there;
  // otherwise changes nothing and answers true.
  virtual bool setChannelsCount(unsigned int count);
  virtual bool isIoModeSupported(KVR_IoMode mode) const;
  virtual KVR_IoMode getIoMode() { return m_ioMode.load(); }
  // Stores the mode and resets the counters; transports switch the port
  // first.
  virtual bool setIoMode(KVR_IoMode mode);
  virtual bool isDmxTuningSupported() const { return false; }
  // Error 19 and null here; transports with timing support hand out theirs.
  virtual KVR_DmxTuning* getTuning();
  // The configuration's count, at most getFrameChannelsCount(); 0 without a
  // configuration.
  virtual unsigned int getChannelsCount() const;
  // 1 female, 0 male, -1 undetermined.
  virtual int getPortGender() = 0;
  virtual unsigned long long getDroppedFramesCount() { return m_droppedFramesCount.load(); }
  virtual unsigned long long getFramesCount() const { return m_framesCount.load(); }
  // The ratio is dropped / (dropped + frames) in the input modes, dropped /
  // frames in the output mode, 0 otherwise or for a zero divisor.
  virtual bool getFramesStatistics(unsigned long long& frames, unsigned long long& dropped, float& ratio);
  virtual bool resetFramesStatistics() { return pResetFramesStatistics(); }
  virtual KVR_Device* getOwnerDevice() const { return m_ownerDevice; }
  // The universe's first line and the line of its own configuration, with
  // the transport's send fields that follow it.
  void prefetchForSend() const override;
  // Slot values one frame of the transport carries.
  virtual unsigned int getFrameChannelsCount() = 0;

  unsigned int getUniverseNumber() const { return m_universeNumber; }
  // "Not set", "Input", "Output", "Self Test", "Event input", "Rdm" or
  // "UNKNOWN".
  static std::string ioModeToString(KVR_IoMode mode);

 protected:
  // Keeps its own copy of the configuration.
  KVR_DmxUniverse(const KVR_DmxUniverseConfiguration& configuration, KVR_Device* owner, uint16_t universeNumber,
                  bool channelCountByTuning);
  // Uses the caller's configuration (may be null), which must outlive the
  // universe.
  KVR_DmxUniverse(const KVR_DmxUniverseConfiguration* configuration, KVR_Device* owner, uint16_t universeNumber,
                  bool channelCountByTuning);

  const KVR_DmxUniverseConfiguration* getConfiguration() const { return m_configuration; }

  // sendDmx's steps 1 to 6 up to the hand-over (the frame counted, n put in
  // count), for a transport that hands several frames over together; the
  // caller holds the owner device's mutex. False when the frame is refused
  // or paced, with the error recorded.
  bool pAcceptFrame(const KVR_DmxSecuredBuffer& frame, unsigned int& count);
  // Send hooks: the caller's thread, under the owner device's mutex.
  //
  // A model's check before anything else; false with its error recorded.
  // Here: true.
  virtual bool pPrepareDmx() { return true; }
  // Whether the device can carry a frame now; false with the transport's
  // error recorded. Here: pOwnerNotDestroyed(), then the owner is open
  // (KVR_Error_DeviceNotOpened); true without an owner.
  virtual bool pCanCarryDmx();
  // True when the frame comes too soon and is skipped: the hook records
  // KVR_Error_TryAgain (and counts a drop where its transport does), and
  // sendDmx answers true. Here: false.
  virtual bool pSkipForPacing() { return false; }
  // What must hold before the frame is built; false with the error
  // recorded. Here: Output when pHasIoSwitching() (KVR_Error_UsageError).
  virtual bool pCheckSendPath();
  // Whether the port switches between input and output, so that a frame is
  // sent only in the Output mode. Here: true.
  virtual bool pHasIoSwitching() const { return true; }
  // Whether the port's transfer mode drops frames and the previous frame
  // has not left yet. Here: false.
  virtual bool pIsPreviousFramePending() { return false; }
  // Builds the transport's packet from the first count values before the
  // frame is counted; false with the error recorded, and the frame is not
  // counted. Here: true.
  virtual bool pBuildDmx(const KVR_DmxSecuredBuffer& frame, unsigned int count) {
    (void)frame;
    (void)count;
    return true;
  }
  // Puts the first count values of frame into the transport's packet (count
  // is already clipped to getChannelsCount()) and hands it over; false with
  // the last error recorded on failure. Here: KVR_Error_NotSupported.
  virtual bool pWriteDmx(const KVR_DmxSecuredBuffer& frame, unsigned int count);
  // False with KVR_Error_DeviceDisconnected when the owner is destroyed.
  bool pOwnerNotDestroyed();
  // The network transports' failure rule, for a failed hand-over: when the
  // last error is KVR_Error_NetworkUnreachable or KVR_Error_NoRouteToHost,
  // closes the owner (KVR_DeviceState_ErrorDisconnected, closeError, each
  // transport its own) and records the send's error again, unlogged. True
  // when it closed.
  bool pCloseOwnerWhenUnreachable(KVR_ErrorCode closeError);
  // Asks the processor for the transport's own lines the send reads beyond
  // the universe's fields and the owner's state and mutex, so that they
  // arrive together rather than one miss after another. Reads and changes
  // nothing; may run without the owner's mutex. Here: nothing.
  virtual void pPrefetchTransportForSend() const {}

  // Receive side: the transport's delivering thread, with whatever lock the
  // transport holds.
  //
  // What the receive step does with a frame that came in.
  enum class KVR_DmxInAction { Drop, Store, StoreAndCall };
  // The transport's rule by I/O mode. Here the network transports' rule:
  // Event input stores and calls the callbacks, Input only stores, every
  // other mode drops.
  virtual KVR_DmxInAction pDmxInAction(KVR_IoMode mode) const;
  // Whether a received frame that is not dropped adds 1 to the frames
  // count. Here: false.
  virtual bool pCountsReceivedFrames() const { return false; }
  // The receive step for a frame that came in as bytes (status 0, or the
  // transfer's status) or as a buffer with the transfer's status.
  void pFrameReceived(const unsigned char* bytes, unsigned int count) { pFrameReceived(0, bytes, count); }
  void pFrameReceived(unsigned int status, const unsigned char* bytes, unsigned int count);
  void pFrameReceived(unsigned int status, const KVR_DmxSecuredBuffer& frame);

  // The frames count is with the send fields.
  std::atomic<unsigned long long> m_droppedFramesCount{0};

 private:
  friend class KVR_DmxIoInterface;

  enum class SendStep { Refused, Paced, Accepted };
  SendStep pRunSendSteps(const KVR_DmxSecuredBuffer& frame, unsigned int& count);
  // Asks for the owner's lines a send reads: its state and call count and
  // its mutex (the system mutex inside it), from the addresses kept with the
  // send fields (no read of the owner itself).
  void pPrefetchOwnerForSend() const;

  // Last, at the start of a line: a transport's send fields follow it there.
  alignas(64) KVR_DmxUniverseConfiguration m_ownConfiguration;
};

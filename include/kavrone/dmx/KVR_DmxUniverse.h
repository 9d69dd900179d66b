#pragma once

#include <kavrone/runtime/KVR_Export.h>

#include <atomic>
#include <cstdint>
#include <string>

#include <kavrone/runtime/KVR_ApiObject.h>
#include <kavrone/dmx/KVR_DmxInEvent.h>
#include <kavrone/dmx/KVR_DmxOut.h>
#include <kavrone/dmx/KVR_DmxUniverseConfiguration.h>
#include <kavrone/dmx/rdm/KVR_Rdm.h>

class KVR_Device;
class KVR_DmxTuning;

// One DMX port of a device: frames go out through sendDmx, received frames
// come back through receiveDmx and the DMX-in callbacks, and the port is an
// RDM controller. Every transport (USB, network, Art-Net) derives from it.
//
// What a transport's sendDmx does, in order: take the owner device's mutex
// for the whole call; refuse when the device cannot carry DMX now (its own
// test and error); refuse with 24 unless the I/O mode is 1 (transports
// without I/O switching skip this); put at most getChannelsCount() values of
// the frame into its packet; hand the packet over. A frame that finds the
// previous one still pending in a dropping transfer mode is refused with 29
// and counted as dropped; any other frame handed over is counted, also when
// the transport then fails.
//
// The counters are written by the sending transport and read without a lock.
class KVR_API KVR_DmxUniverse : public KVR_ApiObject, public KVR_DmxOut, public KVR_DmxInEvent, public KVR_Rdm {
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

  bool sendDmx(const KVR_DmxSecuredBuffer& frame) override = 0;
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

  std::atomic<unsigned long long> m_framesCount{0};
  std::atomic<unsigned long long> m_droppedFramesCount{0};

 private:
  friend class KVR_DmxIoInterface;

  std::atomic<KVR_IoMode> m_ioMode{IoMode_NotSet};
  bool m_ownsConfiguration;
  const KVR_DmxUniverseConfiguration* m_configuration;
  KVR_Device* m_ownerDevice;
  uint16_t m_universeNumber;
  bool m_channelCountByTuning;
};

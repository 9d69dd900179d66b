#pragma once

#include <kavrone/dmx/KVR_DmxSecuredBuffer.h>
#include <kavrone/dmx/KVR_DmxUniverse.h>
#include <kavrone/facets/KVR_IoPortInterface.h>
#include <kavrone/runtime/KVR_Export.h>
#include <kavrone/runtime/KVR_Mutex.h>
#include <kavrone/runtime/KVR_Thread.h>
#include <kavrone/zel/models/kelto5/KVR_ZelLegacyUsbDevice.h>

#include <cstdint>
#include <memory>
#include <string>


// Base of the oldest USB generation the library drives (Kelto5A, Kelto5C,
// Kelto5D). It sits on the USB device base without a settings block, a
// cipher or a bootloader: the parameters (the serial number) are read from
// the device's memory (request 0x24, addressed in 16-bit words, wIndex 1)
// at the parameter area the device names with request 0x23; the two port
// bytes come from requests 0x17 and 0x19; the device-wide DMX mode is set
// with request 0x22. The firmware version the descriptor carries is a
// decimal number, reported in its BCD form (136 reads as 0x136).
//
// Universe 0 sends on bulk OUT 0x02, universe 1 receives on bulk IN 0x86
// (0x82 and 0x06 are the other halves). A universe sends its frames itself,
// one blocking transfer each, at most one every 25 ms; an input universe
// has a receiving thread that polls its IN endpoint into a double buffer
// that receiveDmx reads. No DMX-in callbacks are called.
//
// Threads: every operation that talks to the device runs on the caller's
// thread under the device mutex. The receiving thread takes the device mutex
// only for its check of each cycle, never blocks on it once its stop is
// asked, and transfers without it; so a stop asked under the device mutex
// (a mode change, a close) ends within one cycle. Lock order: device mutex,
// universe lock, buffer lock.
class KVR_API KVR_Kelto5 : public KVR_ZelLegacyUsbDevice, public KVR_IoPortInterface {
 public:
  class KVR_Kelto5DmxUniverse;

  // The vendor requests of the generation.
  static constexpr uint8_t RequestPort0 = 0x17;
  static constexpr uint8_t RequestPort1 = 0x19;
  static constexpr uint8_t RequestDeviceIoMode = 0x22;
  static constexpr uint8_t RequestParameterArea = 0x23;
  static constexpr uint8_t RequestMemory = 0x24;
  // wIndex of the memory request that selects the device memory.
  static constexpr uint16_t MemoryIndex = 1;
  static constexpr uint32_t MemoryChunk = 1024;
  // The last byte address the word addressing reaches.
  static constexpr uint32_t MemoryEnd = 0x1FFFF;
  // Where the serial number lies in the parameter area.
  static constexpr uint32_t SerialOffsetInParameters = 32;

  ~KVR_Kelto5() override;

  // The I/O ports while open when the model offers them.
  bool isInterfaceSupported(KVR_InterfaceType type) const override;
  using KVR_ZelLegacyUsbDevice::getInterface;
  KVR_Interface* getInterface(KVR_InterfaceType type) override;
  // Stops the receiving threads before the base closes into state 0, 9 or
  // 10 (and when the device is destroyed).
  void setDeviceState(KVR_DeviceState state, KVR_ErrorCode error) override;

  // The raw settings block does not exist either (19).
  bool writeSettingsBlock(const uint8_t* block, uint32_t length) override;
  bool readSettingsBlock(uint8_t* block, uint32_t length) override;

  // The parameters, once per open: the parameter-area address, the serial
  // number, then the model's own (pLoadModelParameters). A failed read
  // leaves them to be read again on the next call.
  bool updateParameters(bool full) override;

  // The device-wide DMX mode through request 0x22.
  bool pSetDmxIoMode(int32_t mode) override;
  unsigned int getUniversesCount() override { return 2; }
  // Universes 0 (output) and 1 (input); 24 and null for another index.
  KVR_DmxUniverse* pCreateDmxUniverse(unsigned int index) override;

  // Device memory, under the device mutex: 1024-byte chunks of request 0x24
  // (wValue = byte address / 2, wIndex 1), 10 ms apart, and one request for
  // the rest. 12 when not open, 23 for a range past 0x1FFFF (nothing is
  // sent); a failed transfer goes to the USB error handler.
  bool readMemory(uint32_t address, uint32_t length, uint8_t* buffer);
  bool writeMemory(uint32_t address, uint32_t length, const uint8_t* data);
  // Request 0x23: the parameter area's address, big endian; 0 on failure.
  uint32_t readParameterAreaAddress();
  // The four bytes at the parameter area + 32, little endian as the device
  // stores its numbers.
  bool readSerialNumber(uint32_t& serial);
  uint32_t getParameterAreaAddress() const { return m_parameterArea; }

  // The two port bytes, read again at every call (0x17 then 0x19).
  bool refreshIoPorts(uint8_t& port0, uint8_t& port1);

  // I/O-port facet: inputs from port byte 0, function i active when bit i of
  // port byte 1 is clear.
  bool getInputStates(uint32_t& states) override;
  uint32_t getInputMask() override { return 0xFF; }
  unsigned int getFunctionCount() override { return 3; }
  // "Next", "Previous", "Zone"; empty past them.
  std::string getFunctionName(unsigned int index) override;
  bool getFunctionState(unsigned int index, bool& active) override;
  unsigned int getIoPeripheralCount() override { return 0; }
  std::string getIoPeripheralName(unsigned int index) override;
  uint32_t getIoPeripheralFirmwareVersion(unsigned int index) override;
  bool getIoPeripheralState(unsigned int index, bool& present, uint32_t& value) override;

 protected:
  KVR_Kelto5(KVR_UsbTransfert* transfer, KVR_ZelUsbBus* bus);

  // Whether the model offers its I/O-port facet.
  virtual bool hasIoPortFacet() const { return true; }
  // The model's parameters after the serial number, under the device mutex.
  virtual bool pLoadModelParameters() { return true; }
  // Asks every receiving thread to stop and waits for those that are not the
  // calling thread; with the device mutex held.
  void pStopAllReceiving();
  void pAboutToBeDestroyed() override;

 private:
  friend class KVR_Kelto5DmxUniverse;

  // One memory request per chunk, as readMemory and writeMemory describe.
  bool pMemoryTransfer(bool in, uint32_t address, uint32_t length, uint8_t* buffer);
  bool pReadPort(uint8_t request, uint8_t& value);

  // Written by updateParameters under the device mutex.
  uint32_t m_parameterArea = 0;
};

// One DMX port of the generation: 512 slots without start code, sent by the
// calling thread, received by the universe's own thread.
class KVR_API KVR_Kelto5::KVR_Kelto5DmxUniverse : public KVR_LegacyDmxUniverse {
 public:
  class KVR_ReceivingThread;

  static constexpr unsigned int FrameSize = 512;
  static constexpr uint32_t ReceiveTimeoutMs = 10;
  // The pause after an IN transfer that timed out.
  static constexpr uint64_t IdlePauseMs = 30;

  KVR_Kelto5DmxUniverse(uint16_t number, KVR_Kelto5* owner, const KVR_DmxUniverseConfiguration& configuration);
  ~KVR_Kelto5DmxUniverse() override;

  // The frame's first slots (the rest zero) in one blocking bulk OUT of 512
  // bytes, 5000 ms. A frame less than 25 ms after the previous one is
  // skipped: true with 29, not counted. 24 when the device is not in mode 2
  // or the universe not in Output; 11 without memory. Every frame sent is
  // counted, whether its transfer succeeded or not (the send steps below).
  // The last frame the receiving thread completed (512 zero slots before
  // the first); 24 outside Input.
  bool receiveDmx(KVR_DmxSecuredBuffer& frame) override;
  // Under the device mutex, with the device in mode 2 (else 24). Leaving
  // Input stops the receiving thread, entering it starts one (Input again
  // starts a thread that a refused change had stopped). An
  // unsupported mode gives 19 and keeps the mode (a receiving thread is
  // stopped all the same).
  bool setIoMode(KVR_IoMode mode) override;
  // Never Event input; otherwise the capability record.
  bool isIoModeSupported(KVR_IoMode mode) const override;
  // 0 (male) for universe 0, 1 (female) for universe 1.
  int getPortGender() override;
  unsigned int getFrameChannelsCount() override { return FrameSize; }
  bool isDmxTuningSupported() const override { return false; }

  uint8_t getOutEndpoint() const;
  uint8_t getInEndpoint() const;
  // Whether a receiving thread object exists and runs.
  bool isReceiving();

 protected:
  // The send steps: those of the generations (KVR_LegacyDmxUniverse), the
  // bulk OUT on the universe's endpoint.
  bool pWriteDmx(const KVR_DmxSecuredBuffer& frame, unsigned int count) override;
  // Makes and starts the receiving thread when none runs (11 when it cannot
  // be made).
  bool pStartReceiving();
  // Stops the receiving thread and deletes it once it ended. Called on the
  // receiving thread itself (a transfer failure that closes the device) it
  // only asks it to stop; the next start, stop or the universe's
  // destruction deletes it. The wait runs without the universe lock.
  void pStopReceiving();

 private:
  friend class KVR_Kelto5;
  friend class KVR_ReceivingThread;

  // The receiving thread's side: publishes the n bytes of the input
  // scratch as the last completed frame.
  void pPublishFrame(uint32_t count);
  // Under the universe lock: hands the thread object over for ending (only
  // one that ended or was asked to stop, with onlyEnded); on the receiving
  // thread itself only asks it to stop and hands nothing over.
  KVR_ReceivingThread* pTakeThread(bool onlyEnded);
  // Stops, waits for and deletes a thread handed over.
  static void pEndThread(KVR_ReceivingThread* thread);
  bool pIsOnReceivingThread() const;

  KVR_Kelto5* const m_owner;
  KVR_Mutex m_universeLock{KVR_Mutex::Mode1};
  KVR_Mutex m_bufferLock{KVR_Mutex::Mode0};
  uint32_t m_writeIndex = 0;  // guarded by m_bufferLock
  KVR_DmxSecuredBuffer m_input[2];
  uint8_t m_inputScratch[FrameSize] = {};
  KVR_ReceivingThread* m_thread = nullptr;  // guarded by m_universeLock
};

// Polls the universe's IN endpoint until asked to stop or until the device
// can no longer be used.
class KVR_API KVR_Kelto5::KVR_Kelto5DmxUniverse::KVR_ReceivingThread : public KVR_Thread {
 public:
  explicit KVR_ReceivingThread(KVR_Kelto5DmxUniverse* universe);

 protected:
  void* run() override;

 private:
  // Takes the device mutex unless a stop is asked first.
  bool pLockDevice(KVR_Kelto5* device);

  KVR_Kelto5DmxUniverse* const m_universe;
};

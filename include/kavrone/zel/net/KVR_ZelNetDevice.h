#pragma once

#include <kavrone/runtime/KVR_Export.h>
#include <kavrone/runtime/KVR_Mutex.h>
#include <kavrone/runtime/KVR_MutexLocker.h>
#include <kavrone/runtime/KVR_WaitCondition.h>
#include <kavrone/runtime/values/KVR_HostAddress.h>
#include <kavrone/zel/base/KVR_ZelNetTunnelSession.h>
#include <kavrone/zel/net/KVR_ZelNetBusDevice.h>
#include <kavrone/zel/net/KVR_ZelNetConstant.h>
#include <kavrone/zel/net/KVR_ZelNetManualDeviceReference.h>
#include <kavrone/zeldevice/KVR_ZelDmxDevice.h>
#include <kavrone/zeldevice/KVR_ZelEthernetInterface.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

class KVR_DmxUniverseConfiguration;
class KVR_TcpSocket;
class KVR_UdpSocket;
class KVR_ZelCryptography;
class KVR_ZelNetBus;

// Base of every device of the maker that the library reaches over the
// network with ZelNet: a device the bus found by discovery, or one the host
// named by a manual reference. It owns the device's addresses and ports, the
// TCP session with its request stamps and request/reply helpers, and the UDP
// path of the DMX universes, and it takes the datagrams the bus routes to it.
//
// The session: a manual device is reached directly (the device's session
// server, a salted HMAC login as "software" with the device's credential as
// password); a discovered one is asked by UDP to connect back to the host's
// TCP server (no login). Either way the session is torn down by every state
// change other than to 2, 3 or 5.
//
// Requests: one request and its reply at a time under the communication
// mutex, with the TCP busy flag set meanwhile; another sender that finds the
// flag set refuses with 29 rather than wait. A reply must carry the family
// word, the opcode and the stamp of its request (else 34); a non-zero status
// becomes the error by setErrorFromStatus. A failed send or read is handed
// to pHandleCommunicationError; a close it decides is carried out once the
// communication mutex is let go (unlockTcpSocket), so the device lock is
// never taken under it.
//
// Locks, in order: the device lock, the communication mutex; the stamp and
// notice mutexes are taken alone. Nothing here is called with a bus lock
// held. Records, settings blocks, salts and passwords are never logged.
class KVR_API KVR_ZelNetDevice : public virtual KVR_Object,
                                 public virtual KVR_ZelDmxDevice,
                                 public KVR_ZelEthernetInterface,
                                 public KVR_ZelNetBusDevice,
                                 public KVR_ZelNetTunnelSession,
                                 public KVR_ZelNetConstant {
 public:
  // The holder of the login key prefix in the key data.
  static constexpr const char* LoginKeyHolder = "KVR_ZelNetDevice";
  // The user name of every direct login.
  static constexpr const char* LoginUser = "software";
  static constexpr uint32_t SettingsFrameData = 512;
  static constexpr uint64_t DmxInfoTimeoutMs = 10000;
  static constexpr uint64_t SubscribeWaitMs = 500;
  // Liveness.
  static constexpr uint64_t DefaultAlivePeriodMs = 10000;
  static constexpr uint64_t AliveRetryMs = 1000;
  static constexpr uint64_t AliveTimeoutMs = 5000;
  static constexpr int AlivePriority = 7;
  static constexpr uint32_t AliveRequestLength = 42;
  static constexpr uint32_t ModeFrameSize = 12;
  static constexpr uint32_t DmxSessionStartSize = 14;
  static constexpr uint32_t RestartForUpdateSize = 42;
  static constexpr uint64_t PingStepMs = 100;
  static constexpr uint64_t RestartDiscoveryStepMs = 1000;
  static constexpr uint64_t RestartLimitMs = 60000;
  static constexpr uint64_t RestartSettleMs = 500;
  static constexpr uint64_t ReconnectFirstMs = 12000;
  static constexpr uint64_t ReconnectStepMs = 6000;

  ~KVR_ZelNetDevice() override;

  // Model constants.
  // The model's family row (0 to 7).
  virtual int getFamilyIndex() const = 0;
  // The byte size of the fixed frames (the close notice among them).
  virtual uint32_t getFrameSize() const = 0;
  // The byte size of the opcode-26 reply: 44, or 42 for older firmware.
  virtual uint32_t getAliveRequestSize() const { return 44; }
  // The byte size of the device's alive reply (42 to 58).
  virtual uint32_t getAliveReplySize() const { return 42; }
  // Whether the device echoes a mode request.
  virtual bool isModeAcknowledged() const { return true; }

  // Liveness. While send-alive is enabled a job on the library pool runs the
  // alive exchange every period (10,000 ms unless changed); after 4 or 29
  // (socket not ready, device busy) it comes again in 1,000 ms. A device
  // that stops answering (6, 7, 13, 40, 52) is closed with state 10 and
  // error 14; 12 and 30 are ignored; another error closes it with state 9.
  void enabledSendAlive(bool enable) override;
  bool isSendAliveEnabled() const { return m_sendAlive.load(); }
  // Taken at the next rescheduling.
  void setSendAlivePeriod(uint64_t ms) override { m_alivePeriod = ms; }
  uint64_t getSendAlivePeriod() const override { return m_alivePeriod.load(); }
  // One alive exchange: try-locks the device (29 when held elsewhere), 29
  // while another exchange runs; a 42-byte request, then a reply of
  // getAliveReplySize bytes that starts with the family word and 201.
  virtual bool sendAlive();
  // The alive request without waiting for its reply (the models whose
  // device answers it later): try-locks the device and the communication
  // mutex (29 when either is held elsewhere) and sends the 42 bytes. The
  // reply, when it comes, is dropped by the poll thread or by the next
  // exchange on the session before it sends; a device that answers none
  // stays open as long as the requests can be sent.
  bool sendAlive_Async();
  // The family's probe by UDP to the device's address; error 3 without any
  // socket.
  virtual bool sendPool();
  // Probes every 100 ms until a record of the device arrives (17 when none
  // came in timeoutMs); the round trip in microseconds to roundTripUs. 63
  // when the calling thread holds the device lock already.
  virtual bool pingDevice(uint32_t timeoutMs, uint64_t* roundTripUs);
  // A discovery answer of this device; try-locks the device (29) unless a
  // restart or presence wait runs.
  bool updateFromDeviceRecord(const Record& record);
  // Takes the record's fields; byte 40 moves a closed device to 13 (busy
  // by another program) and back.
  virtual void applyDeviceRecord(const Record& record);

  // Poll thread: reads one frame the device sent unasked (the device lock
  // held): a universe's RDM answer (27), an AT reply line (127), an alive
  // reply nobody waits for (201); another opcode gives 34.
  bool dispatchTcpFrame();
  // Hands one whole unasked frame on: 27 to rdmReceive of its universe (a
  // length above 256: 34; a universe the device lacks: 23), 127 to the AT
  // facet (dropped without one), 201 dropped; others 34.
  bool pDispatchUnaskedFrame(const uint8_t* frame, size_t size);
  // One unasked frame taken apart: a universe's RDM answer (27: universe,
  // RDM status, data of at most 256 bytes), an AT reply line (127: the
  // bytes up to the first NUL) or an alive reply (201). False with 34 for a
  // frame of no family, another opcode, one cut short or an RDM length
  // above 256.
  struct UnaskedFrame {
    uint16_t opcode = 0;
    uint16_t universe = 0;
    uint16_t rdmStatus = 0;
    std::vector<uint8_t> data;
  };
  static bool parseUnaskedFrame(const uint8_t* frame, size_t size, UnaskedFrame& out);
  bool isPollThreadRunning() const;

  // Control.
  // The DMX session start (opcode 70) on the session; without a session the
  // device is closed (state 0).
  bool startDmxSession();
  // Asks the device to restart for a firmware update (opcode 47); the device
  // is closed with state 11 whatever the send gave. The argument is unused.
  bool restartForFirmwareUpdate(uint32_t argument);
  // After a restart: probes every 1,000 ms until the device answers (then
  // it is opened again) or 60,000 ms passed (17, state 0 with 14).
  virtual bool waitForRestartByDiscovery();
  // After a restart of a manual device: opens again after 12,000 ms, then
  // every 6,000 ms until 60,000 ms have passed.
  virtual bool waitForRestartByReconnect();

  // Identity. The addresses change only through setAddresses, which closes
  // the device first; getCurrentAddress copies under a lock.
  const KVR_HostAddress& getDeviceAddress() const { return m_deviceAddress; }
  const KVR_HostAddress& getNetworkMask() const { return m_networkMask; }
  uint16_t getTcpPort() const { return m_tcpPort; }
  bool isManual() const { return m_manual; }
  // "NET-", the address, ":" and the TCP port.
  std::string getConnectionName() const override;
  uint8_t getRecordFlag41() const { return m_recordFlag41.load(); }
  uint32_t getCompatibilityWord() const { return m_compatibilityWord.load(); }
  bool isInUse() const { return m_inUse.load() == 1; }
  // Whether a discovery answer is this device's: the same family row,
  // serial number and record byte 41.
  virtual bool isSameDevice(int row, const Record& record) const;
  // Takes the fields of a device record the base keeps: in-use flag, flag
  // 41, compatibility word, serial number and firmware version.
  void pTakeRecord(const Record& record);

  // Bus device.
  KVR_Device& zelNetDevice() override { return *this; }
  KVR_HostAddress getCurrentAddress() const override;
  // Opcode 48 sets the notice and wakes its waiters; a DMX input datagram
  // (opcode 21, at least 528 bytes) goes to the universe its u16 at 12
  // names, once that universe was made; other opcodes are ignored. The
  // opcode is its low byte, as the bus reads it.
  void onDatagram(const uint8_t* data, size_t size, const KVR_HostAddress& sender) override;
  // onDatagram under the device mutex, taken without waiting: false when
  // another thread holds it (open, close, a mode change or a send in
  // progress, which may wait for the bus's receive thread).
  bool onDmxInputDatagram(const uint8_t* data, size_t size, const KVR_HostAddress& sender) override;

  // UDP path: to the device's address, on its TCP port for a manual device,
  // else on the devices' UDP port. Error 4 before the session took the bus
  // socket.
  bool sendUdp(const uint8_t* data, uint32_t length);
  // Subscribes the host's UDP port (opcode 48) until the device confirms,
  // re-sending every 500 ms; 34 when no confirmation came in timeoutMs.
  virtual bool pSubscribeUdpPort(uint64_t timeoutMs);

  // DMX information of a universe (opcode 26): try-locks the device (29
  // when held elsewhere), 29 while another exchange runs.
  virtual bool getDmxInfo(uint16_t parameter, std::array<uint8_t, 22>& info);
  // The same for a caller that holds the device lock.
  virtual bool pGetDmxInfo(uint16_t parameter, std::array<uint8_t, 22>& info);
  // The device's DMX information over TCP (opcode 123).
  bool getDmxInfo(std::array<uint8_t, 16>& info);

  // DMX ports. The DMX input/output facet makes each universe on first use
  // through pCreateDmxUniverse and frees it with the device; a universe
  // pointer stays valid as long as the device. The model says how many ports
  // it has (getUniversesCount) and gives each port's capability record; with
  // a channel cipher its ports encipher their frames (opcode 25), else they
  // send them plain (opcode 23). The universe number is the port index.
  //
  // The capability record of a port, kept by pointer by its universe (so
  // it lives as long as the device); null for a port the model lacks.
  virtual const KVR_DmxUniverseConfiguration* getUniverseConfiguration(unsigned int index) const;
  // The cipher of an enciphered DMX stream (not owned, living as long as
  // the device), or null for plain frames.
  virtual KVR_ZelCryptography* getDmxCipher();
  // A plain or enciphered universe for the port; null with 23 without a
  // capability record.
  KVR_DmxUniverse* pCreateDmxUniverse(unsigned int index) override;
  // Facets: DMX input/output (3) while the device is open and has ports;
  // Ethernet (1), the device itself; Internet (21) when the model is one
  // (else not supported: 19).
  bool isInterfaceSupported(KVR_InterfaceType type) const override;
  KVR_Interface* getInterface(KVR_InterfaceType type) override;
  using KVR_Device::getInterface;

  // A universe's data block (opcode 27, at most 256 bytes of data), sent
  // under the communication mutex without a reply; 29 while another exchange
  // runs.
  bool sendRdmFrame(uint16_t universe, const std::vector<uint8_t>& data);

  // Settings facet: the block in frames of 512 bytes (opcodes 11 and 10); a
  // write whose reply carries a non-zero status fails with that status's
  // error.
  bool readSettingsBlock(uint8_t* block, uint32_t length) override;
  bool writeSettingsBlock(const uint8_t* block, uint32_t length) override;
  using KVR_ZelDevice::writeSettingsBlock;

  // Maker's device base.
  bool checkDeviceFirmwareCompatible(bool& compatible) override;
  bool pSendBackEndVersion() override;
  // Open, with an open TCP socket and the bus socket (12, 4); 63 on the
  // bus's receive thread unless allowBusThread.
  bool pAskBusForDevice(bool allowBusThread) override;
  bool pIsCommunicationOpen() const override;
  void setDeviceState(KVR_DeviceState state, KVR_ErrorCode error) override;
  // The close notice (opcode 60) in a whole fixed frame.
  bool sendCloseNotice();

  // A network device has no bootloader device of its own: 19.
  KVR_Device* enterBootloaderModeAndGetDevice(bool closeOnRemoval) override;
  // The mode of a running DMX session.
  bool setDmxIoMode() override { return KVR_ZelDevice::setDmxIoMode(2); }
  using KVR_ZelDevice::setDmxIoMode;

  // Tunnel session.
  FamilyWord getFamilyWord() const override;
  uint64_t newStamp() override;
  KVR_TcpSocket* lockTcpSocket() override;
  void unlockTcpSocket() override;
  // 6 and 14 close the device (state 10, error 14); 13 reopens the session
  // once in place (then 29: try again), and 13 that cannot be mended and 52
  // close it with that error; others change nothing. Carried out at
  // unlockTcpSocket.
  void pHandleCommunicationError(KVR_ErrorCode error) override;
  bool isCommunicationOpen() const override { return KVR_Device::isCommunicationOpen(); }
  bool isTcpBusy() const { return m_tcpBusy.load(); }

  // The fixed-frame buffer, sized to getFrameSize and zeroed.
  std::vector<uint8_t>& getFrameBuffer();

  // Ethernet facet: the addresses and liveness are the device's; the IP
  // configuration is kept in the settings (KVR_ZelEthernetInterface, whose
  // setting items the family adds).
  const KVR_HostAddress& getLocalNetworkAddress() override { return m_deviceAddress; }
  const KVR_HostAddress& getNetworkMask() override { return m_networkMask; }
  // The device does not tell its hardware address over the network: 19.
  bool getMac(std::vector<uint8_t>& mac) override;
  // pingDevice with a 1,000 ms limit; the value is not used.
  bool checkNetworkConnection(uint32_t value) override;
  bool isDhcpReleaseSupported() override { return false; }
  bool isSendAliveEnabled() override { return m_sendAlive.load(); }
  // Record flag 41.
  bool getDiscoveryRecordFlag() override { return m_recordFlag41.load() != 0; }

  // Network facets and session helpers.
  // The DMX I/O mode a device with a stand-alone show (facet 5 or 6) is
  // left in when it is closed.
  static constexpr int32_t ShowMode = 3;
  // A new address or mask for the device: nothing when both are the stored
  // ones or either is invalid. Otherwise, under the device lock, an open
  // device is closed (state 0, error 0), both are stored, the settings are
  // marked changed and a device that was open is opened again.
  virtual void setAddresses(const KVR_HostAddress& deviceAddress, const KVR_HostAddress& networkMask);
  // The session's socket when no exchange runs on it (the communication
  // mutex is free), else null; the mutex is only tried.
  KVR_TcpSocket* getTcpSocketIfIdle();
  // Called with the communication mutex held (lockTcpSocket): reads
  // exactly replyLength bytes into reply, again after 6, 29 or 30 while the
  // device is not closing, tries reads in all; with releaseLock the mutex is
  // let go (unlockTcpSocket) after the reads. No socket: 54. A failed read
  // goes to pHandleCommunicationError; the first compareLength bytes must
  // equal expected, else 34.
  bool receiveAndCheckReply(uint8_t* reply, const uint8_t* expected, uint32_t compareLength, uint32_t replyLength,
                            bool releaseLock, uint32_t tries);

  // Session functions.
  // Salt (up to three times while the reply is out of step: 34), then the
  // login; status 10 gives 100, another through setErrorFromStatus. The
  // family of the reply's word goes to familyOut, the salt's round trip in
  // ms to saltMsOut. Error 19 naming the item without the login key prefix.
  static bool authenticate(KVR_TcpSocket* socket, const std::string& name, const KVR_WString& password, int* familyOut,
                           float* saltMsOut);
  // One salt exchange into reply (54 bytes): 34 when out of step, after
  // which the stream is flushed.
  static bool getSalt(KVR_TcpSocket* socket, std::array<uint8_t, 54>& reply, float* msOut);
  // The record over the session (the family's probe, a 58-byte opcode-201
  // reply); 34 for another reply.
  static bool requestDeviceRecordOverTcp(KVR_TcpSocket* socket, int familyIndex, Record& record);
  // A reply status as the thread's error: below 155 that code, else 1 with
  // a warning.
  static void setErrorFromStatus(uint32_t status);

  // Reachability (liveness). The network side's own check: pingDevice with
  // a NetworkCheckLimitMs limit, the round trip in microseconds to
  // roundTripUs (may be null); a model's Ethernet facet slot forwards to
  // it. The value is unused.
  static constexpr uint32_t NetworkCheckLimitMs = 1000;
  bool checkNetworkConnection(uint32_t value, uint64_t* roundTripUs);
  // The network form of the firmware facet's bootloader entry:
  // restartForFirmwareUpdate (the flag is unused).
  bool enterBootloaderMode(bool closeOnRemoval) override;

 protected:
  // A device of a manual reference: its session is opened directly.
  KVR_ZelNetDevice(const KVR_ZelNetManualDeviceReference& reference, KVR_ZelNetBus* bus);
  // A discovered device: its session is opened by the reverse connection.
  KVR_ZelNetDevice(const KVR_HostAddress& deviceAddress, const KVR_HostAddress& networkMask, uint16_t tcpPort,
                   KVR_ZelNetBus* bus);

  // Marks the settings to be read again (the next updateParameters reads
  // the device).
  virtual void pInvalidateSettingsCache() { pSettingsChanged(); }
  // Opens the session (direct or reverse) and takes the bus socket; a
  // discovered device opened without its full initialisation opens nothing.
  // A discovered device another program holds is refused (16) once its
  // settings, read again, still say so.
  bool pOpenTransport(bool fullOpen) override;
  // The base initialisation; when it fails in state 1 the session is
  // closed and the device goes to state 9 with the failure's error.
  // Full: the DMX session start first, then the base initialisation and
  // send-alive.
  bool initialize(bool full) override;
  // Sends the mode (opcode 5); a device that echoes reads the echo, and an
  // echo of another mode gives 34 and keeps the stored mode.
  bool pSetDmxIoMode(int32_t mode) override;
  // The same request during a full open, before the device is open: the
  // session must be up (12 otherwise).
  bool pSetModeDuringOpen(int32_t mode);
  // Sends the restart frame (opcode 45), closes with state 11 and, when
  // asked to wait, waits for the device to come back.
  bool pRestart(bool first, bool wait) override;
  void pAboutToBeDestroyed() override;
  // The poll thread reads the device through its virtual functions: it is
  // ended before the model's destructor runs.
  void pBeforeDelete() override { pStopPollThread(); }
  KVR_ZelNetBus* getNetBus() const { return m_bus; }
  // The record-seen flag, for a model that waits itself for its device to
  // answer discovery (the bus's receive thread sets it).
  void pClearSeen() {
    KVR_MutexLocker presence(m_presenceMutex);
    m_seen = false;
  }
  bool pIsSeen() {
    KVR_MutexLocker presence(m_presenceMutex);
    return m_seen;
  }
  // Waits up to ms of the library clock, or until a record of the device
  // arrives.
  void pWaitForRecord(uint64_t ms);
  // Probes every 100 ms until a record of the device arrives (17 when none
  // came in limitMs of the library clock). Records are taken meanwhile
  // without the device lock, so the caller may hold it.
  bool pProbeForRecord(uint64_t limitMs);
  // The name and password of a record (bytes 0 to 19) into the device's
  // records, unless they repeat the ones the last record gave; after
  // pForgetRecordNames the next record's are taken whatever they are.
  void pTakeRecordNames(const Record& record);
  void pForgetRecordNames();

  // The remote-control facet sends its datagrams on the bus's socket.
  friend class KVR_ZelNetRemoteControl;

 private:
  class PeriodicAliveJob;
  class PollThread;
  friend class PeriodicAliveJob;
  friend class PollThread;

  bool startAliveJob();
  void stopAliveJob();
  // The reaction of the alive job to a failed exchange; the interval of the
  // next run.
  uint64_t pAfterAliveFailure(uint64_t interval);
  // The family word and opcode in a zeroed frame of the given size.
  std::vector<uint8_t> pFixedFrame(uint16_t opcode, size_t size) const;
  // Sends a whole frame under the communication mutex; a failure goes to
  // the error handler.
  bool pSendFrame(const std::vector<uint8_t>& frame);
  // Reopens the session after the device closed it (13), once.
  bool pRecoverCommunication();
  // The mode request (opcode 5) and, when the model's device echoes it, the
  // echo; a sent (and echoed) mode is stored.
  bool pSendModeRequest(int32_t mode);
  // Puts the names a record left into the device's records; the caller
  // holds the device lock.
  void pApplyRecordNames();
  // Reads and drops the owed alive replies that wait whole on the socket;
  // the communication mutex is held.
  void pDropWaitingAliveReplies(KVR_TcpSocket& socket);
  // Waits for the seen flag in steps, sending probes, until limitMs of the
  // library clock passed; the presence mutex is held.
  bool pWaitSeen(uint64_t limitMs, uint64_t stepMs, bool broadcast);
  bool pOnPollThread() const;
  void pStartPollThread();
  void pStopPollThread();
  // The opcode-26 exchange; unless locked, entered with the device lock
  // taken once, which it lets go after the send.
  bool pDmxInfo(uint16_t parameter, std::array<uint8_t, 22>& info, bool locked);
  // Closes and frees the TCP socket once no exchange uses it.
  void pDropTcpSocket();

  // Written by setAddresses under this mutex while the device is closed.
  mutable KVR_Mutex m_addressMutex{KVR_Mutex::Mode0};
  KVR_HostAddress m_deviceAddress;
  KVR_HostAddress m_networkMask;
  const uint16_t m_tcpPort;
  const bool m_manual;
  KVR_ZelNetManualDeviceReference m_reference;
  KVR_ZelNetBus* const m_bus;
  std::atomic<KVR_UdpSocket*> m_udpSocket{nullptr};
  std::atomic<uint32_t> m_inUse{0};
  std::atomic<uint8_t> m_recordFlag41{0};
  std::atomic<uint32_t> m_compatibilityWord{0};

  KVR_Mutex m_stampMutex{KVR_Mutex::Mode0};
  StampClock m_stampClock;

  KVR_Mutex m_noticeMutex{KVR_Mutex::Mode0};
  KVR_WaitCondition m_noticeCondition;
  bool m_notice = false;

  // Changed under the device lock and the communication mutex together;
  // read under either.
  std::atomic<KVR_TcpSocket*> m_tcpSocket{nullptr};
  // The session is up; read without any lock.
  std::atomic<bool> m_sessionOpen{false};
  KVR_Mutex m_communicationMutex{KVR_Mutex::Mode0};
  std::atomic<bool> m_tcpBusy{false};
  // Alive requests sent without waiting whose reply was not read yet.
  std::atomic<uint32_t> m_aliveRepliesOwed{0};
  // A close decided under the communication mutex, done after it.
  std::atomic<bool> m_closeAsked{false};
  std::atomic<KVR_ErrorCode> m_closeError{KVR_Error_NoError};
  std::vector<uint8_t> m_frameBuffer;

  // Liveness.
  KVR_Mutex m_aliveMutex{KVR_Mutex::Mode0};
  KVR_WaitCondition m_aliveCondition;
  PeriodicAliveJob* m_aliveJob = nullptr;  // under m_aliveMutex
  std::atomic<uint32_t> m_aliveThread{0xFFFFFFFFu};
  std::atomic<bool> m_sendAlive{false};
  std::atomic<uint64_t> m_alivePeriod{DefaultAlivePeriodMs};
  KVR_Mutex m_presenceMutex{KVR_Mutex::Mode0};
  KVR_WaitCondition m_presenceCondition;
  bool m_seen = false;  // under m_presenceMutex
  KVR_Mutex m_recordMutex{KVR_Mutex::Mode0};
  std::atomic<bool> m_restartWait{false};
  std::atomic<bool> m_recovering{false};
  // The names of the last record taken, and whether they still wait for the
  // device's records.
  KVR_Mutex m_recordNamesMutex{KVR_Mutex::Mode0};
  std::array<uint8_t, RecordField::NameSize + RecordField::PasswordSize> m_recordNames{};
  bool m_recordNamesTaken = false;
  bool m_recordNamesPending = false;
  // Made and freed under the device lock; read by the poll thread itself.
  std::atomic<PollThread*> m_pollThread{nullptr};
};

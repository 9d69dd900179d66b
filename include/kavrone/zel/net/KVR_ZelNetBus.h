#pragma once

#include <kavrone/runtime/KVR_Delayer.h>
#include <kavrone/runtime/KVR_Export.h>
#include <kavrone/net/KVR_UdpBusThread.h>
#include <kavrone/runtime/KVR_Mutex.h>
#include <kavrone/runtime/KVR_WaitCondition.h>
#include <kavrone/runtime/values/KVR_HostAddress.h>
#include <kavrone/zel/base/KVR_ZelBus.h>
#include <kavrone/zel/net/KVR_ZelNetBusConfiguration.h>
#include <kavrone/zel/net/KVR_ZelNetConstant.h>

#include <kavrone/core/KVR_Device.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

class KVR_TcpServer;
class KVR_TcpSocket;
class KVR_UdpSocket;
class KVR_ZelNetBusDevice;
class KVR_ZelNetDevice;
struct KVR_ZelNetManualDeviceReference;

// The ZelNet bus (bus type 2, "ZelNet"): the one object per process through
// which the library reaches the maker's network devices. It owns the UDP
// socket on port 2430 that every ZelNet datagram of the host passes through,
// the thread that receives on it and the list of known network devices.
//
// The socket is bound on first use (getSocket), with address reuse,
// broadcast on and 160 KiB buffers; the receive thread starts with it (both
// come from the UDP bus base, which the Art-Net bus shares). The
// receive thread delivers DMX input (opcode byte 21) itself: of a family and
// from a listed device's address, the datagram goes to that device's
// onDmxInputDatagram on the receive thread, so its DMX-in callbacks run
// there, and nothing is allocated for it. Only when the device is busy on
// another thread (its mutex held) does the datagram go the dispatch way
// below, so that the receive thread never waits for a device; one that no
// dispatch job can take then is dropped and counted. Every other datagram is
// copied into a job on the library pool (priority 10) and the thread goes
// back to receiving; at most MaxWaitingDispatchJobs jobs wait at a time,
// later datagrams are dropped until the pool catches up. A DMX-in callback
// that takes long delays every datagram of the bus behind it. A datagram
// longer than ReceiveSize is dropped and counted at once. After a failed
// receive it pauses FailurePauseMs (library clock) before the next, so a
// broken socket cannot spin a core.
//
// Dispatch (a pool worker): datagrams under 10 bytes, of no family, or whose
// opcode byte is above 201 are dropped. Opcode byte 0 from one of the host's
// own addresses counts an own probe; 1 (42 bytes or more) and 201 (51 or
// more) are discovery replies, widened to the 48-byte record; 21 (when its
// device was busy), 37 and 48 go to the listed device with the sender's
// address, or nowhere. The bus never answers a datagram.
//
// Devices: kept in ascending IPv4 order under the devices mutex; the bus owns
// them. A device handed a datagram is held (KVR_Device::CallGuard) for the
// hand-over, which runs without any bus lock, so a device freed meanwhile
// lives until its last delivery ends.
//
// Locks, in order: the bus mutex, the devices mutex, a device's own mutex.
// Operations that wait for the receive thread must not run on it (a DMX-in
// callback runs there): checkThread refuses them there with error 63, and so
// do enumerate and findDevice.
//
// Lifetime: getInstance makes the bus once; deleting it stops the receive
// thread, withdraws its pending dispatch jobs, waits for the running ones,
// frees the devices and forgets the instance, so that the next getInstance
// makes a fresh bus. The bus factory builds bus type 2 through getInstance.
//
// Discovery: an enumeration broadcasts the probes and, for the enumeration
// delay time, collects the replies in a queue that a check thread turns into
// devices (each probed once, listed when kept, announced as found); with a
// delay of 0 the replies go the hot-plug way. Outside an enumeration or a
// search a reply of an unknown device makes a device that is offered to the
// hot-plug listeners; one they refuse is not offered again. Host callbacks
// run with no bus or list lock held; enumerations and searches are serialised
// by a lock of their own. The seen and rejected lists are bounded and keep no
// password.
//
// Probes (the open and close that decide whether a found device is kept)
// run on at most ProbeSlots probe threads of the bus, side by side, never on
// the receive thread or a pool worker, and hold no bus lock or the devices
// mutex while they wait; at most ProbesPerSender of them serve the replies
// of one sender, so a peer that floods forged replies cannot keep the others
// waiting. Records wait for a probe in a queue of MaxWaitingProbes (the
// sender with the most waiting gives its oldest way; the drops are counted
// in one log line at a time). A reverse connection made for a probe gives up
// after ProbeLimitMs. An address nobody answered for is not probed again for
// FailedProbeHoldMs (a table of MaxFailedProbes). An enumeration takes
// replies for its delay time; what then waits for a slot is dropped, so it
// ends within its delay plus one probe.
//
// A listed device moves to the address a record names only once the device
// there proved itself: it connected back from that address when asked and
// handed over, on that connection, its own record. A claim not proved, or
// for an address no adapter reaches, is ignored with a log line; the device
// stays where it is, and only its liveness check lets it go.
class KVR_API KVR_ZelNetBus : public KVR_ZelBus,
                              public KVR_ZelNetBusConfiguration,
                              private KVR_UdpBusThread,
                              private KVR_Delayer,
                              public KVR_ZelNetConstant {
 public:
  static constexpr unsigned int SocketBufferSize = 0x28000;
  static constexpr uint32_t MaxWaitingDispatchJobs = 4096;
  static constexpr uint64_t FailurePauseMs = 10;
  static constexpr int DispatchPriority = 10;

  // One discovered device: its family row, its record in the 48-byte form and
  // its address.
  struct DiscoveryEntry {
    int row = -1;
    Record record{};
    KVR_HostAddress address;
    // Where the reply came from (IPv4, host order); 0 when not from the
    // network.
    uint32_t sender = 0;
  };

  // Makes the bus on the first call and answers it on every call; null
  // (error 11) when it cannot be made, and a later call tries again. A bus
  // installed as KVR_Seam<KVR_ZelNetBus> is answered instead.
  static KVR_ZelNetBus* getInstance();
  // The search other parts of the library make for a device's network side
  // (the Ethernet facet of a USB device, a Wi-Fi module's): findDevice on
  // the process-wide bus; false with the error of getInstance when there is
  // none.
  static bool findOnNetwork(uint32_t serial, uint64_t* responseTimeUs);
  // A stamp of the process-wide request clock (the login exchange uses it
  // before any device object exists).
  static uint64_t newStamp();

  ~KVR_ZelNetBus() override;

  // Most entries the seen and the rejected lists keep; past it the oldest
  // goes.
  static constexpr size_t MaxListedRecords = 1024;
  static constexpr uint32_t DefaultEnumerationDelayMs = 4000;
  static constexpr uint64_t FindDeviceLimitMs = 4000;
  // The alive thread looks every AliveTickMs whether more than
  // RebroadcastAfterMs (in whole seconds) passed since its last look that
  // found a hot-plug listener on the bus; it then broadcasts when the host
  // asked the library for hot-plug callbacks.
  static constexpr uint64_t AliveTickMs = 5000;
  static constexpr uint64_t RebroadcastAfterMs = 30000;
  // The longest datagram taken; a longer one is dropped.
  static constexpr size_t ReceiveSize = 1022;
  // Probing (see above).
  static constexpr uint32_t ProbeSlots = 8;
  static constexpr uint32_t ProbesPerSender = 2;
  static constexpr size_t MaxWaitingProbes = 64;
  static constexpr uint64_t ProbeLimitMs = 5000;
  static constexpr size_t MaxFailedProbes = 256;
  static constexpr uint64_t FailedProbeHoldMs = 60000;
  // At most one line about dropped records per this many milliseconds.
  static constexpr uint64_t DropLogPeriodMs = 5000;

  // The device models of the family rows. Row 2 splits by serial number.
  enum NetModel { Tov1, Brane1A, Brane1B, Brane3A, Kelto7B, Brane5A, Kelto10A, NetModelCount };
  using DiscoveryCreator = KVR_ZelNetDevice* (*)(const DiscoveryEntry& entry, const KVR_HostAddress& mask,
                                                 KVR_ZelNetBus* bus);
  using ManualCreator = KVR_ZelNetDevice* (*)(const KVR_ZelNetManualDeviceReference& reference, KVR_ZelNetBus* bus,
                                              const Record& record);
  // Sets how a model is built (null: not in this build); a model registers
  // itself while the library loads. Only Brane3A, Brane5A and Kelto10A take a
  // manual creator.
  static void registerNetModel(NetModel model, DiscoveryCreator discovery, ManualCreator manual);
  // What registerNetModel last set for the model (null: nothing).
  static DiscoveryCreator registeredDiscoveryCreator(NetModel model);
  static ManualCreator registeredManualCreator(NetModel model);
  // The model of a row and serial number: -1 for a row-2 serial of 1000 or
  // less, -2 for a row no model answers for.
  static int netModelOf(int row, uint32_t serial);

  // One enumeration: broadcast, collect for the delay time, probe the manual
  // devices. True at once without a LAN; false without the socket. Asked
  // from a found callback of the running enumeration or search (the only
  // caller that would wait for itself): false with 57; on the receive thread
  // (a DMX-in callback), false with 63.
  bool enumerate(bool keepTooOld, bool keepTooNew, bool third) override;
  unsigned int getDeviceCount() override;
  using KVR_Bus::getDevice;
  // Null when index >= count.
  KVR_Device* getDevice(unsigned int index) override;
  // clearDevices.
  void closeAndCleanDeviceList() override;
  KVR_BusType getBusType() const override { return KVR_BusType_ZelNet; }
  // hasDevice.
  bool isValidDevice(const KVR_Device* device) const override;
  // The configuration face comes with the configuration operations; null
  // until then.
  KVR_BusConfiguration* getBusConfiguration() override { return this; }
  bool networksChanged(bool) override { return true; }

  // Three passes of the probes of rows 0 to 4 to the limited broadcast and
  // every directed broadcast, each pass followed by a pause of 20 to 43 ms.
  // A send that finds the network unreachable goes on with the next; a
  // broken socket is re-opened; any other failure stops. The last send's
  // result.
  bool sendDiscoveryBroadcast();
  // Whether a device with that serial number answers within 4000 ms; the
  // time to its reply in microseconds to responseTimeUs. Makes no device.
  // False with 38 without a LAN.
  // False with 17 when none answered, with 57 from a found callback of the
  // running enumeration or search, with 63 on the receive thread.
  bool findDevice(uint32_t serial, uint64_t* responseTimeUs);
  // Lets the devices no used network reaches leave (unless keepUnreachable),
  // then broadcasts. Always true.
  bool refreshDevices(bool keepUnreachable);
  // The device of a discovery reply, or null: 14 when no adapter reaches
  // it, 19 for a row or model this build has none for.
  KVR_ZelNetDevice* factoryNetDevice(const DiscoveryEntry& entry);
  // The device of a manual reference after a login and a record over TCP;
  // null with the failure's error.
  KVR_ZelNetDevice* factoryNetDevice(const KVR_ZelNetManualDeviceReference& reference);
  // A listed device lost its connection: closed (state 10, 14) and, when a
  // hot-plug listener accepts, unlisted and freed. callerErases (in: the
  // caller erases the list entry itself; out: whether it left) may be null.
  void deviceLeft(KVR_Device* device, bool announce, bool* callerErases);
  // The host itself gave a listed device a new address (its IP
  // configuration): the next record of the device naming that address moves
  // it without further proof. One expectation a device, for
  // FailedProbeHoldMs.
  void expectAddressChange(KVR_Device* device, const KVR_HostAddress& address);
  // A device found it lost its connection (state 10) on one of its own
  // threads: deviceLeft runs for it on a pool job of the bus, so that the
  // device's threads never wait for its lock or the listeners.
  void reportDeviceLost(KVR_Device* device);
  // Stops what runs for the bus: the receive and alive threads, the dispatch
  // and device-lost jobs, and the threads and jobs of its devices (closed
  // with state 0). The destructor runs it first; a subclass calls it at the
  // start of its own destructor, so that none of them reaches it half
  // destroyed. Idempotent; the devices stay listed.
  void shutdown();

  // Configuration.
  uint16_t getTcpServerPort() override;
  uint32_t getManualDeviceCount() override { return m_manualCount.load(); }
  KVR_Device* getManualDevice(uint32_t index) override;
  void removeManualDevice(uint32_t index) override;
  void removeManualDevice(KVR_Device* device) override;
  void removeAllManualDevices() override;
  bool checkManualDeviceReference(const ManualDeviceReference& reference, KVR_DeviceTypeId* typeOut,
                                  float* responseMsOut) override;
  KVR_Device* addManualDevice(const ManualDeviceReference& reference) override;
  void setEnumerationDelayTime(uint32_t milliseconds) override { m_enumerationDelayMs = milliseconds; }
  uint32_t getEnumerationDelayTime() override { return m_enumerationDelayMs.load(); }

  // Whether the device is listed, under the devices mutex.
  bool hasDevice(const KVR_Device* device) const;
  // Closes (state 0, error 0) and destroys every listed device and empties
  // the list.
  void clearDevices();
  // Lists a device in address order and registers it; the bus owns it from
  // then on. False (error 24) for null or a device listed already.
  bool listDevice(KVR_ZelNetBusDevice* device);
  // The first listed device at that address; null for none.
  KVR_ZelNetBusDevice* getDeviceByAddress(const KVR_HostAddress& address) const;

  // The bus socket, opened, bound and with the receive thread running; null
  // with the error recorded when it cannot be made or bound, or once the bus
  // is being destroyed.
  KVR_UdpSocket* getSocket();
  // The UDP port the socket is bound to (or will be).
  unsigned short getPort() const { return KVR_UdpBusThread::getPort(); }

  // False with error 63 when allowBusThread is false and the caller is the
  // receive thread; true otherwise. The device is not used.
  bool checkThread(KVR_Device* device, bool allowBusThread);
  // True on the receive thread.
  bool isOwnThread() const override;

  // Classifies one received datagram and hands it on; a pool worker calls it
  // (for DMX input, the receive thread first tries its own delivery).
  void dispatchDatagram(const uint8_t* data, size_t size, const KVR_HostAddress& sender);

  // Session functions.
  //
  // Connects to the reference's address and port (5 s), then logs in with
  // its name and password (KVR_ZelNetDevice::authenticate). Null with the
  // connection's or the login's error.
  KVR_TcpSocket* createDirectCommunication(const KVR_ZelNetManualDeviceReference& reference, int* familyOut,
                                           float* saltMsOut);
  // Asks the device (opcode 7 to its UDP port) to connect back to the host's
  // TCP server, from the host address of the used network that reaches it.
  // Four requests, each followed by a wait of 2, 3, 4 and 5 s for the
  // device and, when nobody came, a pause of 0.6, 0.9, 1.2 and 1.5 s. Only a
  // peer with the device's address is kept; any other is closed and the
  // wait goes on. Null with 14 when the device did not connect or is not
  // reachable, with the server's error when there is no server.
  KVR_TcpSocket* createReverseCommunication(int familyIndex, const KVR_HostAddress& deviceAddress);
  // The host's TCP server, listening on the first free port of 2430, 24300
  // to 24309 (a port in use moves on; the choice stays with the bus); null
  // once the ports are used up or on another listen failure.
  KVR_TcpServer* getTcpServer();

  // Own probes heard so far.
  uint32_t getOwnProbeCount() const { return m_ownProbeCount.load(); }
  // Dispatch jobs made and not yet finished.
  uint32_t getWaitingDispatchJobs() const { return m_waitingJobs.load(); }
  // Datagrams dropped for being longer than ReceiveSize.
  uint64_t getOversizeDatagrams() const { return KVR_UdpBusThread::getOversizeDatagrams(); }
  // DMX-input datagrams dropped because their device was busy on another
  // thread and no dispatch job could take them (see above), or because
  // their delivery ran out of memory.
  uint64_t getDroppedDmxInput() const { return m_droppedDmxInput.load(); }
  // Discovery records dropped unprobed: the probe queue was full, or the
  // enumeration they came for ended before a probe slot was free.
  uint64_t getDroppedProbeRecords() const { return m_droppedProbeTotal.load(); }
  // Records waiting for a probe or being probed now.
  uint32_t getProbesInProgress();
  // Claims of a listed device's new address that were not proved, and
  // records of a listed device sent from another address than its own
  // (they change nothing of it).
  uint64_t getIgnoredAddressClaims() const { return m_ignoredClaims.load(); }

 protected:
  KVR_ZelNetBus();

  // The receive thread: one datagram into a dispatch job on the library
  // pool. False when it was dropped (no pool, too many jobs waiting, no
  // memory).
  virtual bool pQueueDatagram(const uint8_t* data, size_t size, const KVR_HostAddress& sender);
  // A discovery reply, on a pool worker without bus locks: queued during an
  // enumeration or search, else the hot-plug way; then the listed device it
  // belongs to takes the record.
  virtual void pOnDiscoveryReply(const DiscoveryEntry& entry);
  // Whether a software profile lists a manual device at once.
  virtual bool pListsManualDevicesAtOnce() const;
  // Whether someone listens for hot-plug arrivals, so that the alive thread
  // rebroadcasts for them.
  virtual bool pWantsHotPlugRebroadcast();
  void pAboutToBeDestroyed() override;
  // Stops the receive thread, withdraws the waiting dispatch jobs and waits
  // for the running ones; shutdown does it first.
  void pStopDispatch();

 private:
  class DispatchDataGramJob;
  class DeviceLostJob;
  class ProbeThread;
  // A discovery record waiting for a probe: for a running enumeration (its
  // number), a listed device's address claim (move), or the hot-plug way.
  struct ProbeRequest {
    DiscoveryEntry entry;
    uint32_t sender = 0;
    uint64_t enumeration = 0;
    KVR_Device* move = nullptr;
  };
  struct FailedProbe {
    uint32_t address;
    uint64_t untilUs;
  };
  struct ExpectedMove {
    const KVR_Device* device;
    uint32_t address;
    uint64_t untilUs;
  };
  // Whether the host expects this move (and forgets it once taken).
  bool pTakeExpectedMove(const KVR_Device* device, uint32_t address);
  // A thread waiting for a reverse connection from an address.
  struct ReverseWaiter {
    uint32_t address = 0;
    KVR_TcpSocket* socket = nullptr;
  };

  class WorkerThread;
  // A queued reply and the library clock at its arrival.
  struct QueuedEntry {
    DiscoveryEntry entry;
    uint64_t receivedUs = 0;
  };

  bool isBusClosing() const override { return isAboutToBeDestroyed(); }
  void onDatagram(const uint8_t* data, unsigned int size, const KVR_HostAddress& sender) override;
  void onReceiveThreadStarted() override { pStartAlive(); }
  void onReceiveThreadStopped() override { pStopAlive(); }
  const char* logName() const override { return "KVR_ZelNetBus"; }
  // The alive thread: started with the receive thread, stopped with it.
  void pStartAlive();
  void pStopAlive();
  void pRunAlive();
  // The discovery steps.
  void pHandleEnumeratedEntry(const DiscoveryEntry& entry);
  void pHandleHotPlugEntry(const DiscoveryEntry& entry);
  void pHandleNewHotPlugEntry(const DiscoveryEntry& entry);
  // A record of listed devices: taken by each only when it came from the
  // device's own address; one naming another address is a claim to prove.
  void pUpdateListedDevices(const DiscoveryEntry& entry);
  void pReportUnreachableDevice(const DiscoveryEntry& entry);
  void pProbeManualDevices();
  void pPurgeClosedDevices();
  // Takes the newest queued entry; false when none.
  bool pTakeQueued(QueuedEntry& out);
  // Probing. pQueueProbe files a request (or drops it: held address, full
  // queue); the probe threads take them by pTakeProbe.
  void pQueueProbe(ProbeRequest request);
  bool pTakeProbe(ProbeRequest& out);
  void pRunProbe(const ProbeRequest& request);
  void pProbeEnded(const ProbeRequest& request);
  void pStopProbes();
  // Ends the enumeration's intake: keeps what a free slot takes now, drops
  // the rest, and waits for its probes.
  void pCloseEnumeration(uint64_t enumeration);
  bool pIsHeldAddress(uint32_t address);
  // The running probe's limit for a reverse connection on this thread, in
  // ms; UINT64_MAX outside a probe.
  static uint64_t pProbeLimitMs();
  // Waits up to waitMs for the waiter's reverse connection, accepting for
  // every waiter while no other does; whether the server was ready.
  bool pAwaitReverse(ReverseWaiter& me, KVR_TcpServer& server, uint64_t waitMs);
  void pHoldAddress(uint32_t address);
  // Counts a dropped record; writes the count at most once a period.
  void pCountDropped(uint64_t count);
  // The proof of a listed device's address claim, on a probe thread.
  void pProveMove(const ProbeRequest& request);
  // One log line for an address claim that was not proved.
  void pIgnoreClaim(KVR_ZelNetDevice* device, const KVR_HostAddress& claimed, const char* why);
  // The listed device at the sender's address for a datagram, held; null
  // when none. Through the address table.
  KVR_ZelNetBusDevice* pHoldDeviceAt(uint32_t address, std::optional<KVR_Device::CallGuard>& hold);
  void pAddressesChanged() { m_addressTableVersion.fetch_add(1, std::memory_order_acq_rel); }
  // A DMX-input datagram on the receive thread (see the class comment).
  void pDeliverDmxInput(const uint8_t* data, size_t size, const KVR_HostAddress& sender);
  // Whether the calling thread runs the current enumeration or search (or
  // its collecting thread), so that waiting for the search lock would wait
  // for itself.
  bool pInsideSearch() const;
  // Whether a listed device answers for the entry.
  bool pIsListed(const DiscoveryEntry& entry) const;
  // Marks the address seen; false when it was already.
  bool pMarkSeen(const DiscoveryEntry& entry);
  void pForgetSeen(KVR_ZelNetBusDevice* device);
  void pClearSeen();
  // Inserts in address order, maps and registers.
  void pInsertListed(KVR_ZelNetBusDevice* device);
  // Unlists (when erase), unmaps, unregisters and frees a non-manual device.
  void pUnlistDevice(KVR_ZelNetBusDevice* device, bool announce, bool erase);
  bool pIsManual(const KVR_Device* device) const;
  // Frees a device object that was never listed.
  void pDestroyUnlisted(KVR_Device* device);
  // Waits until a probe of this host came back since the previous wait,
  // polling every 10 ms for at most 100 ms.
  uint32_t delay() override;
  void pStopReceiveThread();
  // Queues no more device-lost jobs, waits for the running ones and frees
  // those the pool gave back unrun.
  void pStopLostJobs();
  std::vector<KVR_ZelNetBusDevice*> m_devices;  // ascending IPv4 order
  mutable KVR_Mutex m_devicesMutex;
  std::atomic<uint32_t> m_ownProbeCount{0};
  std::atomic<uint32_t> m_lastOwnProbeCount{0};
  std::atomic<uint32_t> m_waitingJobs{0};
  std::atomic<uint64_t> m_droppedDmxInput{0};
  // The listed devices by address (the first listed wins), rebuilt under the
  // devices mutex when the list or an address changed.
  std::unordered_map<uint32_t, KVR_ZelNetBusDevice*> m_addressTable;
  std::atomic<uint64_t> m_addressTableVersion{1};
  uint64_t m_addressTableBuilt = 0;
  // The dispatch jobs alive, newest first.
  DispatchDataGramJob* m_jobs = nullptr;
  KVR_Mutex m_jobsMutex{KVR_Mutex::Mode0};
  // The host's TCP server and the index of its port in the port list.
  KVR_TcpServer* m_server = nullptr;
  size_t m_serverPortIndex = 0;
  unsigned short m_serverPort = 0;
  KVR_Mutex m_serverMutex;

  // Discovery state.
  KVR_Mutex m_searchMutex;  // one enumeration or search at a time
  // The threads of the running enumeration or search: its caller and its
  // collecting thread.
  std::atomic<uint32_t> m_searchThread{0xFFFFFFFFu};
  std::atomic<uint32_t> m_searchWorker{0xFFFFFFFFu};
  // No device-lost job is queued once set; under the lost mutex.
  KVR_Mutex m_lostMutex{KVR_Mutex::Mode0};
  bool m_lostStopped = false;
  std::vector<DeviceLostJob*> m_lostJobs;  // queued or running, under the lost mutex
  std::atomic<bool> m_reportFlag{false};
  std::atomic<bool> m_queueFlag{false};
  std::atomic<bool> m_probeTooOld{false};
  std::atomic<bool> m_probeTooNew{false};
  std::atomic<bool> m_probeThird{false};
  std::atomic<uint32_t> m_enumerationDelayMs{DefaultEnumerationDelayMs};
  std::vector<QueuedEntry> m_queued;
  KVR_Mutex m_queueMutex{KVR_Mutex::Mode0};
  // Seen and rejected entries, oldest first, without the password bytes.
  std::vector<DiscoveryEntry> m_seen;
  // The addresses a pool worker is turning into a hot-plug device now, so
  // that a second reply of the same device waits for no second device.
  std::vector<uint32_t> m_hotPlugInProgress;
  KVR_Mutex m_seenMutex{KVR_Mutex::Mode0};
  std::vector<DiscoveryEntry> m_rejected;
  KVR_Mutex m_rejectedMutex{KVR_Mutex::Mode0};
  // The probe threads, their queue, what runs on them and the held
  // addresses; under the probe mutex.
  std::vector<ProbeThread*> m_probeThreads;
  std::vector<ProbeRequest> m_probeQueue;  // oldest first
  std::vector<ProbeRequest> m_probing;
  std::vector<FailedProbe> m_failedProbes;
  std::vector<ExpectedMove> m_expectedMoves;
  bool m_probeStop = false;
  uint64_t m_openEnumeration = 0;
  uint64_t m_enumerations = 0;
  uint64_t m_droppedSinceLog = 0;
  uint64_t m_lastDropLogUs = 0;
  bool m_dropLogged = false;
  KVR_Mutex m_probeMutex{KVR_Mutex::Mode0};
  KVR_WaitCondition m_probeCondition;
  std::atomic<uint64_t> m_droppedProbeTotal{0};
  std::atomic<uint64_t> m_ignoredClaims{0};
  // Reverse connections being waited for, and whether one of the waiters
  // is accepting for all; under the reverse mutex.
  std::vector<ReverseWaiter*> m_reverseWaiters;
  bool m_accepting = false;
  KVR_Mutex m_reverseMutex{KVR_Mutex::Mode0};
  KVR_WaitCondition m_reverseCondition;
  WorkerThread* m_alive = nullptr;
  KVR_Mutex m_aliveMutex{KVR_Mutex::Mode0};
  KVR_WaitCondition m_aliveCondition;
  bool m_aliveStop = false;  // under the alive mutex
  // The manual devices, owned here; taken after the devices mutex.
  std::vector<KVR_ZelNetDevice*> m_manual;
  mutable KVR_Mutex m_manualMutex;
  std::atomic<uint32_t> m_manualCount{0};
};

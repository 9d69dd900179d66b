#pragma once

#include <kavrone/dmx/KVR_DmxUniverse.h>
#include <kavrone/dmx/KVR_DmxUniverseConfiguration.h>
#include <kavrone/runtime/KVR_Export.h>
#include <kavrone/runtime/values/KVR_SettingItemChanger.h>
#include <kavrone/shows/KVR_CsaForCsaDevices.h>
#include <kavrone/shows/KVR_CsaSpecificationTemplate.h>
#include <kavrone/shows/KVR_RtcInterface.h>
#include <kavrone/zel/common/KVR_NetModel.h>
#include <kavrone/zel/models/tov1/KVR_Tov1NetFacts.h>
#include <kavrone/zel/net/KVR_ZelNetBus.h>
#include <kavrone/zel/net/KVR_ZelNetDevice.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <list>
#include <string>
#include <vector>

// The Tov1 (family word "Corvade_", device type 3 "TOV1"): a one-universe
// DMX output node on the LAN that keeps a computed stand-alone show in its
// flash, has a real-time clock and keeps its name, password, clock and IP
// configuration in one 62-byte settings block. Only the network bus builds it,
// from a discovery reply; it is reached by the reverse connection to the
// host's TCP server, which must run on the first port of its list.
//
// Every TCP frame to and from the device is 1022 bytes long. The settings
// block moves whole (opcode 11 asks, 12 answers, 10 writes without a reply);
// the device refuses exchanges closer than 300 ms, so the model refuses them
// itself (29). The show moves in 792-byte blocks (opcodes 30, 31, 32). DMX
// leaves as 526-byte opcode-20 datagrams.
//
// Settings block (little endian): name record (0), password record (10),
// serial number minus 3604480 (22, u16), address (28 and 30), mask (32 and
// 34), clock (36 day of week, 38 day, 40 month, 42 year minus 2000, 44 hour,
// 46 minute, 48 second) and gateway (58 and 60); an address is two u16
// values a * 256 + b and c * 256 + d. The block and the records hold the
// password: none of them is logged.
//
// Locks: every exchange runs under the device mutex and, on the socket, the
// communication mutex of the network base; setIpConf lets the device mutex go
// before it waits for the device at its new address.
//
// Its identity, ranges, frame size and facets are its row
// (kvr_tov1_facts::Tov1), which KVR_NetModel answers.
class KVR_API KVR_Tov1 : public KVR_NetModel<KVR_Tov1, KVR_ZelNetDevice>,
                         public KVR_CsaSpecificationTemplate<KVR_Tov1>,
                         public KVR_CsaForCsaDevices,
                         public KVR_SettingItemChanger,
                         public KVR_RtcInterface {
 public:
  class KVR_Tov1DmxUniverse;

  static constexpr const KVR_NetModelFacts& Facts = kvr_tov1_facts::Tov1;
  static constexpr int FamilyRow = Facts.familyRow;
  static constexpr KVR_DeviceTypeId TypeId = Facts.typeId;
  static constexpr uint32_t FrameSize = Facts.frameSize;
  static constexpr uint32_t SerialBase = 3604480;
  static constexpr uint32_t MinSerialNumber = Facts.serials.min;
  static constexpr uint32_t MaxSerialNumber = Facts.serials.max;
  static constexpr uint32_t MinFirmware = Facts.firmware.min;
  static constexpr uint32_t MaxFirmware = Facts.firmware.max;
  static constexpr uint32_t LibraryFirmware = 0x134;
  static constexpr uint32_t ShowPageSize = 264;
  static constexpr uint32_t ShowVersion = 0x102;
  static constexpr int32_t HostDmxMode = 2;
  static constexpr int32_t StandAloneMode = 3;

  // Frames.
  static constexpr uint16_t OpAlive = 0;
  static constexpr uint16_t OpBlockWrite = 10;
  static constexpr uint16_t OpBlockRead = 11;
  static constexpr uint16_t OpBlockReply = 12;
  static constexpr uint16_t OpDmx = 20;
  static constexpr uint8_t OpShowWrite = 30;
  static constexpr uint8_t OpShowRead = 31;
  static constexpr uint8_t OpShowReply = 32;
  static constexpr uint32_t DataOffset = 10;

  // Settings block.
  static constexpr uint32_t BlockSize = Facts.settingsBlockSize;
  static constexpr uint32_t NameOffset = 0;
  static constexpr uint32_t PasswordOffset = 10;
  static constexpr uint32_t SerialOffset = 22;
  static constexpr uint32_t AddressOffset = 28;
  static constexpr uint32_t MaskOffset = 32;
  static constexpr uint32_t GatewayOffset = 58;
  static constexpr uint32_t DayOfWeekOffset = 36;
  static constexpr uint32_t DayOffset = 38;
  static constexpr uint32_t MonthOffset = 40;
  static constexpr uint32_t YearOffset = 42;
  static constexpr uint32_t HourOffset = 44;
  static constexpr uint32_t MinuteOffset = 46;
  static constexpr uint32_t SecondOffset = 48;
  static constexpr uint64_t ExchangeSpacingMs = 300;
  static constexpr uint64_t ReadRetryPauseMs = 500;
  static constexpr uint32_t ReadTries = 5;
  static constexpr uint64_t ExchangeTimeoutMs = 1000;

  // Show blocks.
  static constexpr uint32_t ShowBlockSize = 792;
  static constexpr uint32_t ShowDataOffset = 12;
  static constexpr uint32_t ShowWriteAttempts = 5;
  // Reads of one acknowledgement while they time out.
  static constexpr uint32_t ShowAckReads = 10;
  static constexpr uint64_t ShowWriteTimeoutMs = 1000;
  static constexpr uint64_t ShowReadTimeoutMs = 10000;

  // The open and DMX-session pauses; the rediscovery of setIpConf.
  static constexpr uint64_t OpenPauseMs = 100;
  static constexpr uint64_t IpConfPauseMs = 500;
  static constexpr uint32_t RediscoveryRounds = 6;
  static constexpr uint64_t RediscoveryStepMs = 250;

  // Setting ids.
  static constexpr uint32_t SUID_Name = 0;
  static constexpr uint32_t SUID_Password = 1;

  // The device at the address the reply came from, with the mask of the
  // network that reaches it; the record is applied at once.
  KVR_Tov1(const KVR_HostAddress& deviceAddress, const KVR_HostAddress& networkMask, KVR_ZelNetBus* bus,
           const Record& record);
  ~KVR_Tov1() override;

  // The bus's builder of a discovered device.
  static KVR_ZelNetDevice* createFromDiscovery(const KVR_ZelNetBus::DiscoveryEntry& entry, const KVR_HostAddress& mask,
                                               KVR_ZelNetBus* bus);

  // Network model.
  // A 1022-byte opcode-0 frame under the communication mutex; the device
  // does not answer it.
  bool sendAlive() override;
  // Name and password records, firmware (decimal digits, kept as BCD),
  // serial number (3604480 plus the u32 at 26), show memory (pages at 36
  // times 264 bytes) and the in-use byte (40). The device state is left as
  // it is.
  void applyDeviceRecord(const Record& record) override;
  // The same row, serial number (3604480 plus the record's) and byte 41.
  bool isSameDevice(int row, const Record& record) const override;

  // Device: DMX (3), stand-alone show (5) and clock (8) while open (the
  // row); those three facets are handed out in any state.
  KVR_WString getDeviceName() override { return KVR_ZelDevice::getDeviceName(); }

  // Maker's device base.
  bool isBackEndVersionCheckSupported() override { return false; }
  const uint8_t* getFirmwareImage(KVR_FirmwareChannel) override { return nullptr; }
  const uint8_t* getFirmwareHeader(KVR_FirmwareChannel) override { return nullptr; }
  uint32_t getFirmwareImageSize(KVR_FirmwareChannel) override { return 0; }
  // The open's settings read: loadSettingsCache.
  bool updateParameters(bool full) override;
  // Error 19.
  bool readHardwareUid(uint8_t* uid) override;
  // The settings cache from the device when it is not valid and force is
  // set; the block's serial number must be the device's (else 34). Takes
  // the block's password record.
  bool loadSettingsCache(bool force);
  bool isSettingsCacheValid() const { return m_cacheValid.load(); }

  // Firmware facet: no image, no update.
  unsigned long long getDeviceFirmwareDate() override { return 0; }
  bool updateFirmware(KVR_FirmwareChannel channel) override;
  std::string getUserFirmwareChannelName(KVR_FirmwareChannel) override { return "STABLE"; }
  unsigned int pGetLibraryFirmareVersion(KVR_FirmwareChannel) const override { return LibraryFirmware; }
  unsigned long long pGetLibraryFirmareDate(KVR_FirmwareChannel) const override;
  bool pCanUpdatefirmware() const override { return false; }

  // DMX: one output universe.
  KVR_DmxUniverse* pCreateDmxUniverse(unsigned int index) override;
  unsigned int getUniversesCount() override { return 1; }
  bool setUniverseTimings(unsigned int, const unsigned short*) override { return true; }
  uint64_t getShowMemorySize() const override { return m_showMemorySize.load(); }

  // Settings facet. Changing the name or the password makes the cache
  // invalid; the device sees them with storeSettings.
  void setName(std::string name) override;
  void setPassword(std::string password) override;
  std::string getPassword() override;
  // Reads the block, puts the name and password records in and writes it.
  bool storeSettings(bool noRestart) override;
  using KVR_ZelSettingsInterface::storeSettings;
  bool restoreDefaultSettings(bool noRestart) override;
  // Up to five exchanges, 500 ms apart, while they end with a time-out (6).
  bool readSettingsBlock(uint8_t* block, uint32_t length) override;
  // One opcode-10 frame; no reply.
  bool writeSettingsBlock(const uint8_t* block, uint32_t length) override;
  using KVR_ZelDevice::writeSettingsBlock;
  void createSettingItems() override;
  void getSettingValue(uint32_t id, KVR_Variant& value) override;
  bool setSettingValue(uint32_t id, const KVR_Variant& value) override;

  // Stand-alone show.
  uint64_t readShowMemorySize() override { return m_showMemorySize.load(); }
  bool enterStandAloneMode() override { return setDmxIoMode(StandAloneMode); }
  bool leaveStandAloneMode() override { return setDmxIoMode(HostDmxMode); }
  bool isInStandAloneMode() override { return getDmxIoMode() == StandAloneMode; }
  uint32_t getShowVersionIntoDevice() override { return ShowVersion; }
  bool writeBinaryShow(const std::vector<unsigned char>& image) override;
  // Error 19.
  bool readBinaryShowPart(uint64_t offset, uint8_t* buffer, uint32_t length) override;
  bool readBinaryShow(std::vector<unsigned char>& image) override;

  // Clock: the block's fields; every other clock operation gives 19.
  bool getRtc(RtcData& out) override;
  bool setRtc(const RtcData& date) override;
  int getDstRuleLevel() override { return 0; }
  bool getSunriseSunsetParam(int&, double&, double&) override;
  bool setSunriseSunsetParam(const int&, const double&, const double&) override;
  bool isWeekdayDstRule() override;
  bool getSimpleDstRule(uint8_t&, uint8_t&, uint8_t&, uint8_t&) override;
  bool getFullDstRule(FullDstParamStruct&) override;
  bool setSimpleDstRule(const uint8_t&, const uint8_t&, const uint8_t&, const uint8_t&) override;
  bool setFullDstRule(const FullDstParamStruct&) override;
  bool isNtpSupported() override { return false; }
  bool setNtp(bool, const std::string&) override;
  bool getNtp(bool&, std::string&) override;

  // Ethernet facet. The connection check is one settings exchange, up to
  // five times while it is refused for the spacing (29), each retry once
  // 300 ms have passed; the milliseconds of the last attempt to elapsedMs.
  bool checkNetworkConnection(uint32_t value) override;
  bool checkNetworkConnection(uint64_t* elapsedMs);
  bool releaseDhcp() override;
  bool canModifyIpConf(uint32_t adapter) override;
  bool getIpConfUsedField(uint32_t adapter, bool& enableUsed, bool& dhcpUsed, bool& gatewayUsed,
                          uint32_t& dnsUsed) override;
  // A fixed IPv4 configuration only (else 19): written to the block, then
  // the device is closed and opened again once it answers discovery from
  // its new address (34 after six rounds without an answer).
  bool setIpConf(uint32_t adapter, bool enable, bool dhcp, const KVR_HostAddress& address, const KVR_HostAddress& mask,
                 const KVR_HostAddress& gateway, const std::vector<uint8_t>& mac,
                 const std::list<KVR_HostAddress>& dns) override;
  bool getIpConf(uint32_t adapter, bool& enable, bool& dhcp, KVR_HostAddress& address, KVR_HostAddress& mask,
                 KVR_HostAddress& gateway, std::vector<uint8_t>& mac, std::list<KVR_HostAddress>& dns) override;
  uint32_t getNetworkAdaptersCount() const override { return 1; }

  // The address of a block's two u16 words, and back.
  static KVR_HostAddress addressFromBlock(const uint8_t* words);
  static void addressToBlock(const KVR_HostAddress& address, uint8_t* words);

 protected:
  // The host server must be on the first port of its list (else 19).
  bool pOpenTransport(bool fullOpen) override;
  // The DMX session start, the settings cache and DMX I/O mode 2.
  bool initialize(bool full) override;
  // The block's password record is zeroed too.
  void pClearSecrets(std::vector<unsigned char>& block) override;

 private:
  // One opcode-11 exchange into block (length bytes, at most 62); 29 without
  // a log line when the last one is less than 300 ms ago.
  bool pReadSettingsBlockOnce(uint8_t* block, uint32_t length);
  // The DMX I/O mode of the host's DMX (2) at the open, before the device
  // counts as open: sent and its echo checked here.
  bool pSendHostDmxMode();
  bool pSpacingElapsed() const;
  void pResetSpacing();
  // The communication mutex and the session socket, blocking with the
  // time-out; null, the mutex let go, with error 4 without a socket.
  KVR_TcpSocket* pLockSocket(uint64_t timeoutMs);
  // Sends on the locked socket; a failure goes to the error handler and
  // lets the mutex go.
  bool pSendOnLocked(KVR_TcpSocket* socket, const uint8_t* data, uint32_t length);
  // One show block exchange on the locked socket.
  bool pExchangeShowFrame(KVR_TcpSocket* socket, std::vector<uint8_t>& frame, std::vector<uint8_t>& reply);

  std::atomic<uint64_t> m_showMemorySize{0};
  std::array<uint8_t, BlockSize> m_cache{};  // under the device mutex
  std::atomic<bool> m_cacheValid{false};
  // The library clock's time of the last successful exchange (none yet: no
  // spacing to keep).
  std::atomic<bool> m_exchanged{false};
  std::atomic<uint64_t> m_lastExchangeUs{0};
  // The name and password records of the last record taken, so a repeated
  // record does not mark the settings changed.
  std::array<uint8_t, 20> m_recordNames{};
  bool m_recordNamesTaken = false;
  const KVR_DmxUniverseConfiguration m_universeConfiguration{512, true, true, false};
};

// The Tov1's universe: output only, each frame one 526-byte opcode-20
// datagram (family word, opcode, sequence number at 10, slot count at 12,
// slots from 14, zero after). The sequence starts at 0 and runs 1 to 65535
// after it, never 0 again.
class KVR_API KVR_Tov1::KVR_Tov1DmxUniverse : public KVR_DmxUniverse {
 public:
  static constexpr size_t DatagramSize = 526;
  static constexpr size_t SlotsOffset = 14;
  static constexpr unsigned int MaxSlots = 512;

  KVR_Tov1DmxUniverse(KVR_Tov1* owner, const KVR_DmxUniverseConfiguration* configuration);
  ~KVR_Tov1DmxUniverse() override;

  bool receiveDmx(KVR_DmxSecuredBuffer& frame) override;
  KVR_IoMode getIoMode() override { return IoMode_Output; }
  // True for Output only; nothing is stored.
  bool setIoMode(KVR_IoMode mode) override { return mode == IoMode_Output; }
  bool isIoModeSupported(KVR_IoMode mode) const override;
  int getPortGender() override { return -1; }
  unsigned int getFrameChannelsCount() override { return MaxSlots; }

 protected:
  // The send steps: the communication check only (a destroyed device is
  // not asked about apart), then DMX I/O mode 2 and Output (else 24). A
  // send that fails with 38 or 41 closes the device (state 10, error 0).
  // The frame is counted in every case past the checks.
  bool pCanCarryDmx() override;
  bool pCheckSendPath() override;
  bool pWriteDmx(const KVR_DmxSecuredBuffer& frame, unsigned int count) override;

 private:
  KVR_Tov1* const m_owner;
  uint16_t m_sequence = 0;                      // under the owner's mutex
  std::array<uint8_t, DatagramSize> m_frame{};  // under the owner's mutex
};

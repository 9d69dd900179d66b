#pragma once

#include <kavrone/facets/KVR_RemoteControlInterface.h>
#include <kavrone/runtime/KVR_Export.h>
#include <kavrone/runtime/KVR_Mutex.h>
#include <kavrone/runtime/KVR_Object.h>
#include <kavrone/runtime/KVR_WaitCondition.h>
#include <kavrone/runtime/values/KVR_HostAddress.h>
#include <kavrone/zel/net/KVR_ZelNetConstant.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class KVR_TcpSocket;
class KVR_ThreadPool;
class KVR_ZelNetDevice;

// The remote-control facet of the maker's network devices, chosen per start:
//
// TCP: a connection of its own to the device's session port (beside the
// device's session), the library's back-end version announced (opcode 9), a
// request for zone 0, a receive thread for what the device sends and an
// alive frame (opcode 18) every 10,000 ms on the library pool. The login as
// "remote" and the file read need this mode.
// UDP: requests go as datagrams to the device's port 2430 on the network
// bus's socket; zone records come back through the bus and the model
// (onRemoteDatagram).
//
// The receive thread reads frames of the device's family word (skipping
// stray bytes one at a time), reconnects after a time-out while the device
// still answers a ping (six times in a row at most) and stops remote control
// with the error of a dead connection. Zone records chain: a record that
// answers the pending chain's stamp and zone asks for the next zone, until
// the device answers 0xFFFF or 65,535 records came.
//
// Locks, in order: the stop flag (only tried: a stop inside a stop returns
// at once), the remote-control mutex, then the chain, alive or exchange
// mutex; sends on the connection are serialised by a send mutex taken last.
// The receive thread never takes the remote-control mutex, so a host call
// that holds it while waiting for the thread (a login) is never stalled.
// Zone records and properties reach the listeners with no lock held;
// onConnexionClosed runs under the remote-control mutex of the stop. The login password and the file name are
// wiped once their exchange ends and are never logged.
//
// The model stops remote control (stopIfStarted) while it is torn down,
// before this facet goes; the destructor stops it too and frees the socket
// and thread objects.
class KVR_API KVR_ZelNetRemoteControl : public KVR_RemoteControlInterface,
                                        public KVR_ZelNetConstant,
                                        public virtual KVR_Object {
 public:
  static constexpr uint16_t RemotePort = 2430;
  static constexpr uint64_t AlivePeriodMs = 10000;
  static constexpr uint64_t AliveRetryMs = 1000;
  static constexpr int AliveFirstPriority = 8;
  static constexpr int AlivePriority = 7;
  static constexpr unsigned int ConnectTimeoutMs = 5000;
  static constexpr unsigned int ReceiveTimeoutMs = 50000;
  static constexpr uint32_t PingTimeoutMs = 1000;
  static constexpr int ConnectAttempts = 3;
  static constexpr int MaxReconnections = 6;
  static constexpr uint64_t LoginTimeoutMs = 5000;
  static constexpr uint64_t FileStepMs = 500;
  static constexpr uint64_t FileSilenceMs = 2000;
  static constexpr uint64_t NextPartDelayMs = 10;
  static constexpr uint32_t MaxChainRecords = 65535;
  static constexpr uint16_t LastZone = 0xFFFF;
  static constexpr size_t MaxFileName = 31;
  static constexpr size_t FilePartData = 512;
  // A file may not grow past the device's storage; this much when the
  // device announces none.
  static constexpr size_t DefaultStorageSize = 16u * 1024u * 1024u;
  static constexpr const char* LoginUser = "remote";

  // Frame sizes.
  static constexpr size_t VersionFrameSize = 14;
  static constexpr size_t SceneFrameSize = 24;
  static constexpr size_t FileFrameSize = 560;
  static constexpr size_t ZoneFrameSize = 40;
  static constexpr size_t SaltReplySize = 54;
  static constexpr size_t LoginReplySize = 22;
  static constexpr size_t HeaderReadSize = 10;
  static constexpr size_t MaxFrameSize = FileFrameSize;

  // The framing of what the device sends on the connection, over any byte
  // source (the connection, or a fuzzer's buffer). Every read is bounded by
  // the frame table; nothing is read past what the source gives.
  class KVR_API FrameReader {
   public:
    // A source of bytes: reads exactly length bytes, or fails with the
    // thread's last error set.
    class Source {
     public:
      virtual ~Source() = default;
      virtual bool read(uint8_t* into, uint32_t length) = 0;
    };
    struct Frame {
      uint16_t opcode = 0;
      // The bytes read: the header only for an opcode of the model.
      size_t size = 0;
      std::array<uint8_t, MaxFrameSize> bytes{};
    };
    enum class Result { Frame, ModelFrame, HeaderFailed, BodyFailed };

    explicit FrameReader(const std::array<uint8_t, FamilyWordSize>& familyWord) : m_word(familyWord) {}
    // The next frame: 10 bytes, then one byte at a time until they start
    // with the family word, then the rest by the opcode (nothing more for
    // an opcode the table does not know: the model reads it).
    Result next(Source& source, Frame& frame);
    // Stray bytes skipped since the reader was made.
    uint64_t skippedBytes() const { return m_skipped; }
    // The whole size of a frame of that opcode; 0 when the model reads it.
    static size_t frameSizeOf(uint16_t opcode);

   private:
    std::array<uint8_t, FamilyWordSize> m_word;
    uint64_t m_skipped = 0;
  };

  // Fields of received frames, each checked against its size.
  struct ZoneRecordFields {
    uint64_t stamp = 0;
    uint16_t zone = 0;
    const uint8_t* record = nullptr;  // ZoneRecordSize bytes
  };
  static bool parseZoneRecord(const uint8_t* frame, size_t size, ZoneRecordFields& out);
  struct FilePartFields {
    uint8_t flag = 0;
    uint16_t length = 0;
    const uint8_t* data = nullptr;
  };
  // False with 34 for a length past 512 or a frame cut short.
  static bool parseFilePart(const uint8_t* frame, size_t size, FilePartFields& out);
  struct SaltReplyFields {
    uint16_t opcode = 0;
    uint64_t stamp = 0;
    const uint8_t* salt = nullptr;  // 32 bytes
  };
  static bool parseSaltReply(const uint8_t* frame, size_t size, SaltReplyFields& out);
  // The login status as an error: 0, the status below 155, else 1.
  static bool parseLoginReply(const uint8_t* frame, size_t size, KVR_ErrorCode& out);
  // The file part request (flag 0 for the first part) in a zeroed buffer of
  // at least 560 bytes.
  static void buildFileRequest(uint8_t* frame, const uint8_t* familyWord, const std::string& name, bool further);

  explicit KVR_ZelNetRemoteControl(KVR_ZelNetDevice* device);
  ~KVR_ZelNetRemoteControl() override;
  KVR_ZelNetRemoteControl(const KVR_ZelNetRemoteControl&) = delete;
  KVR_ZelNetRemoteControl& operator=(const KVR_ZelNetRemoteControl&) = delete;

  // stopRemoteControlling(0) when started.
  void stopIfStarted();
  // Sends a whole frame by the current protocol: TCP on the connection (4
  // without one), UDP to the device's port 2430; 19 for another protocol.
  bool sendRequest(const void* frame, uint32_t length);

  bool pTrigerScene(SceneAction action, unsigned int scene, unsigned short value1, unsigned short value2,
                    unsigned int value3) override;
  bool updateZone(unsigned short zone) override;
  // TCP: 31 for a device without a TCP port, the connect's error after three
  // attempts; 28 for a protocol other than TCP and UDP.
  bool startRemoteControlling(RemoteControlProtocol protocol) override;
  void stopRemoteControlling(KVR_ErrorCode code) override;
  bool pUpdateAllZone() override;
  // Salt, then the login as "remote" from the receive thread; 17 when no
  // answer came within 5,000 ms. True at once when started over UDP.
  bool authenticate(const std::string& password) override;
  // Part by part over TCP (19 otherwise); a name of 32 characters or more
  // gives 24, a missing file 33, a silence of 2 s 17, a part longer than 512
  // bytes 34, a file past the device's storage 11 (data then empty).
  bool readRemoteFile(const std::string& name, std::vector<unsigned char>& data) override;

  // Model hooks. A frame of an opcode the table does not know: the model
  // reads the rest from the socket and answers true; false here.
  virtual bool pHandleModelFrame(uint16_t opcode, const unsigned char* header, KVR_TcpSocket* socket);
  // A datagram the model received by UDP: a zone record (opcode 37, 40 bytes
  // or more) is handled; others are ignored.
  virtual void onRemoteDatagram(const std::vector<unsigned char>& datagram, const KVR_HostAddress& sender);

  KVR_ZelNetDevice* getNetDevice() const { return m_device; }
  bool isReceiveThreadRunning() const;

 protected:
  // The byte limit of a file read; the model may give its device's storage.
  virtual size_t pRemoteStorageSize() const { return DefaultStorageSize; }
  // Called by the model's frame handler on the receive thread: the thread
  // ends once the handler returns, and remote control stops with the
  // handler's error.
  void pEndReceiveThread() { m_endReceiveAsked = true; }

 private:
  class RemoteControlThread;
  class PeriodicAliveJob;
  class SocketSource;
  friend class RemoteControlThread;
  friend class PeriodicAliveJob;

  enum class Exchange { None, Login, File };

  std::array<uint8_t, FamilyWordSize> pFamilyWord() const;
  KVR_ThreadPool* pPool() const;
  // The connection, made if none is open: three attempts with a ping
  // between them. A failed start frees the socket object.
  bool pConnect(bool deleteOnFailure);
  void pDeleteSocket();
  bool pSendTcp(const void* frame, uint32_t length);
  bool pSendZoneRequest(uint16_t zone, uint64_t stamp);
  bool pStartAliveJob();
  void pStopAliveJob();
  // The receive loop of the thread; its exit code.
  int pReceiveLoop(RemoteControlThread& thread);
  void pHandleFrame(const FrameReader::Frame& frame);
  // A zone record by either transport: the listeners first, then the chain
  // under the chain mutex.
  void pHandleZoneRecord(const uint8_t* frame, size_t size);
  void pHandleSaltReply(const FrameReader::Frame& frame);
  void pHandleLoginReply(const FrameReader::Frame& frame);
  void pHandleFilePart(const FrameReader::Frame& frame);
  // Stores the result and wakes the waiting caller; the exchange mutex is
  // held.
  void pFinishExchange(KVR_ErrorCode result);
  void pWipeSecrets();

  mutable KVR_Mutex m_mutex{KVR_Mutex::Mode1};
  KVR_ZelNetDevice* const m_device;
  std::atomic<KVR_TcpSocket*> m_socket{nullptr};
  RemoteControlThread* m_thread = nullptr;  // under m_mutex

  // The exchange, under m_exchangeMutex.
  bool m_firstPart = false;
  std::vector<unsigned char>* m_destination = nullptr;
  std::string m_fileName;
  std::string m_password;
  uint64_t m_lastPartMs = 0;
  Exchange m_exchange = Exchange::None;
  uint64_t m_loginStamp = ~uint64_t{0};
  bool m_loginSent = false;
  KVR_ErrorCode m_exchangeResult = KVR_Error_NoError;
  KVR_Mutex m_exchangeMutex{KVR_Mutex::Mode1};
  KVR_WaitCondition m_exchangeCondition;

  // The pending zone chain, under m_chainMutex (taken after m_mutex).
  KVR_Mutex m_chainMutex{KVR_Mutex::Mode1};
  bool m_chainActive = false;
  uint64_t m_chainStamp = 0;
  uint16_t m_chainZone = 0;
  uint32_t m_chainRecords = 0;

  // A stop is running.
  std::atomic<bool> m_stopping{false};
  std::atomic<bool> m_endReceiveAsked{false};
  KVR_Mutex m_sendMutex{KVR_Mutex::Mode1};

  KVR_Mutex m_aliveMutex{KVR_Mutex::Mode1};
  KVR_WaitCondition m_aliveCondition;
  PeriodicAliveJob* m_aliveJob = nullptr;  // under m_aliveMutex
  std::atomic<uint32_t> m_aliveThread{0xFFFFFFFFu};
  uint64_t m_alivePeriod = AlivePeriodMs;
};

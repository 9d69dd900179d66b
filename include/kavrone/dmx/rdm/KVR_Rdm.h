#pragma once

#include <kavrone/dmx/rdm/KVR_RdmConstant.h>
#include <kavrone/runtime/KVR_Export.h>
#include <kavrone/runtime/KVR_Listener.h>
#include <kavrone/runtime/KVR_ListenerManager.h>
#include <kavrone/runtime/KVR_Mutex.h>
#include <kavrone/runtime/KVR_Object.h>
#include <kavrone/runtime/KVR_WaitCondition.h>
#include <kavrone/runtime/values/KVR_WString.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class KVR_RdmFixture;

// An unsigned 64-bit value from eight bytes, b0 most significant.
KVR_API uint64_t KVR_Uint64FromBytes(uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3, uint8_t b4, uint8_t b5, uint8_t b6,
                                     uint8_t b7);

// The RDM controller engine of one DMX universe: it encodes E1.20 requests,
// hands them to the universe's transport, and accepts or refuses what the
// transport hands back through rdmReceive.
//
// The controller UID is the manufacturer id 0x5A45 over the transport's
// 32-bit device id. A universe whose transport speaks RDM overrides
// getRdmDeviceId and sendRdmFrame; the defaults fail with error 19.
//
// Requests block the calling thread (about one second per silent attempt).
// The reply mutex serialises the exchanges of one universe and is released
// only while the requester waits; rdmReceive runs on the transport's
// receiving thread and takes one of the engine's mutexes at a time.
class KVR_API KVR_Rdm : public KVR_RdmConstant, public virtual KVR_Object {
 public:
  using RdmReplyState = uint32_t;
  enum : RdmReplyState {
    Waiting = 0,
    DiscoveryReply = 1,
    DiscoveryCollision = 2,
    Reply = 3,
    BadFrame = 7,
    NotForUs = 8,
    NoReply = 9,
    TransportError = 10,
  };

  // Most parameter data one frame carries.
  static constexpr unsigned int MaxParameterDataLength = 231;

  // Discovery progress, reported on the discovering thread with no engine
  // lock held.
  class RdmListerner : public KVR_Listener {
   public:
    ~RdmListerner() override = default;
    virtual void onDiscoveryProgress(uint32_t value, uint32_t total, const KVR_WString& text) = 0;
  };

  ~KVR_Rdm() override;

  // Clears the fixture stack and finds every responder on the line by binary
  // search. False when the transport refused a frame (its error stands), when
  // a responder keeps answering without ever being muted (error 17), or when
  // the search used up its budget of frames or of time (error 17; a line
  // that answers every branch with noise would otherwise be split down to
  // each of its 2^48 UIDs); the fixtures found so far stay on the stack.
  bool rdmDiscovery();
  void rdmClearFixtureStack();
  // The stack is not locked: no reads from other threads during discovery.
  uint32_t getFixtureCount();
  KVR_RdmFixture* getFixture(uint32_t index);
  void addRdmListener(RdmListerner* listener);
  void removeRdmListener(RdmListerner* listener);

  // The lower 32 bits of the controller UID; stable while the universe lives.
  virtual uint32_t getRdmDeviceId();
  // Puts one encoded frame on the line; the outcome comes later through
  // rdmReceive. A failure recorded as error 17 counts as a frame sent.
  virtual bool sendRdmFrame(const std::vector<uint8_t>& frame);
  // Waits until the transport reported it is ready for the next frame; after
  // 1000 ms without a report it records 17 and lets the caller go on.
  virtual bool waitRdmTransportReady();

  // One request to one responder and its reply. The reply's parameter data
  // is appended to replyData (also the NACK reason code). Data longer than
  // MaxParameterDataLength bytes is refused with error 28. Only a reply that
  // answers this very frame is taken: same transaction number and parameter
  // id, the response command class of the request, from the UID asked (any
  // UID for a broadcast, one of the manufacturer's for its group); any other
  // is dropped and the request waits and retries as if nothing came.
  bool rdmSendAndReceive(uint64_t uid, RdmCommandClass commandClass, RdmPid pid, const std::vector<uint8_t>& data,
                         RdmCommandClass& replyCommandClass, RdmPid& replyPid, std::vector<uint8_t>& replyData);

  std::vector<uint8_t> getLastFrameSent();
  std::vector<uint8_t> getLastFrameReceived();

  // The command class name, or "Unknown Command Class".
  static std::string getCommandClassName(RdmCommandClass commandClass);
  // The parameter name, or "Unknown PID".
  static std::string getParameterName(RdmPid pid);

  // The transport's report of one line event: status 0 with what came off
  // the line, 1 ready for the next frame, 2 nothing answered, any other
  // value a transport failure.
  void rdmReceive(uint16_t status, std::vector<uint8_t> bytes);

 protected:
  KVR_Rdm();

  // A request before it is encoded.
  struct RdmMessage {
    uint32_t state = 0;  // 1 filled, 2 encoded
    uint8_t startCode = 0;
    uint8_t subStartCode = 0;
    uint8_t messageLength = 0;
    uint64_t destinationUid = 0;
    uint64_t sourceUid = 0;
    uint8_t transactionNumber = 0;
    uint8_t portId = 0;
    uint8_t messageCount = 0;
    uint8_t subDevice = 0;
    uint8_t commandClass = 0;
    uint16_t parameterId = 0;
    uint8_t parameterDataLength = 0;
    uint8_t parameterData[232] = {};
  };

  // The manufacturer id over getRdmDeviceId().
  uint64_t getControllerUid();
  // Fills a request from this controller with the next transaction number;
  // false (error 28) when data is too long to carry.
  bool pFillRequest(RdmMessage& message, uint64_t destination, RdmCommandClass commandClass, RdmPid pid,
                    const std::vector<uint8_t>& data);
  // Encodes a filled message into frame and keeps it as the last frame sent.
  bool pEncode(RdmMessage& message, std::vector<uint8_t>& frame);
  // Waits, with the reply mutex held once, until the reply state leaves
  // Waiting or the time is up; true when it left Waiting.
  bool pWaitForReply(unsigned long long milliseconds);
  // A transport that keeps one frame at a time on the line clears the ready
  // flag before writing; rdmReceive(1) sets it again.
  void pClearTransportReady();

  KVR_Mutex m_replyMutex{KVR_Mutex::Mode0};
  KVR_WaitCondition m_replyCondition;
  RdmReplyState m_replyState = Waiting;  // guarded by the reply mutex
  uint8_t m_replyBuffer[257] = {};       // guarded by the reply mutex
  uint32_t m_replyLength = 0;            // guarded by the reply mutex

 private:
  struct ReplyFields;
  // What the frame on the line waits for; guarded by the reply mutex.
  struct Expected {
    bool active = false;
    // A unique branch, which only discovery responses answer.
    bool uniqueBranch = false;
    uint8_t transactionNumber = 0;
    uint64_t uid = 0;
    uint8_t responseClass = 0;
    RdmPid pid = 0;
  };
  // Notes what the encoded request may be answered by.
  void pExpectAnswerTo(const RdmMessage& message);
  void pExpectNothing();
  bool pAnswersRequest(const std::vector<uint8_t>& bytes) const;
  // One request with its attempts; on Reply, the reply's fields.
  bool pExchange(uint64_t uid, RdmCommandClass commandClass, RdmPid pid, const std::vector<uint8_t>& data,
                 ReplyFields& reply);
  // Both run with the reply mutex held.
  void pAcceptFrame(const std::vector<uint8_t>& bytes, uint64_t controllerUid);
  void pAcceptDiscoveryResponse(const std::vector<uint8_t>& bytes);
  void pSetLastFrameReceived(const std::vector<uint8_t>* bytes);

  // Discovery exchanges: false when the frame could not be sent.
  bool pUniqueBranch(uint64_t lower, uint64_t upper, RdmReplyState& state, uint64_t& uid);
  bool pMute(uint64_t uid, bool& muted);
  bool pUnMute();
  bool pSendDiscoveryMessage(uint64_t destination, RdmPid pid, const std::vector<uint8_t>& data);
  bool pSearch(uint64_t lower, uint64_t upper);
  // Mutes a responder that answered alone; false ends the discovery.
  bool pTakeFound(uint64_t uid);
  void pAddFixture(uint64_t uid);
  void pReportProgress(uint32_t value, bool force);

  uint32_t m_fixtureCount = 0;
  std::vector<KVR_RdmFixture*> m_fixtureStack;
  std::map<uint64_t, KVR_RdmFixture*> m_uidMap;
  std::map<uint64_t, unsigned int> m_foundAgain;  // during one discovery
  // The budget of the discovery that runs (its thread only).
  uint32_t m_discoveryFrames = 0;
  uint64_t m_discoveryStartMs = 0;
  Expected m_expected;  // guarded by the reply mutex
  KVR_ListenerManager<RdmListerner> m_rdmListeners;
  uint32_t m_progressValue = 0;
  uint32_t m_progressTotal = 0;

  KVR_Mutex m_framesMutex{KVR_Mutex::Mode0};
  uint32_t m_transactionCounter = 0;         // guarded by the frames mutex
  std::vector<uint8_t> m_lastFrameSent;      // guarded by the frames mutex
  std::vector<uint8_t> m_lastFrameReceived;  // guarded by the frames mutex

  KVR_Mutex m_readyMutex{KVR_Mutex::Mode0};
  KVR_WaitCondition m_readyCondition;
  bool m_transportReady = true;  // guarded by the ready mutex
};

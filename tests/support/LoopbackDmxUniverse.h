#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "kavrone/dmx/KVR_DmxUniverse.h"

// What the line reports for one RDM frame: (status, bytes) events handed to
// rdmReceive in order.
using RdmLineEvents = std::vector<std::pair<uint16_t, std::vector<uint8_t>>>;

// A responder on the line that answers each request frame by the next entry
// of its script; with the script empty it stays silent.
class FakeRdmResponder {
 public:
  using Answer = std::function<RdmLineEvents(const std::vector<uint8_t>& request)>;

  explicit FakeRdmResponder(uint64_t uid) : m_uid(uid) {}

  uint64_t uid() const { return m_uid; }
  void script(Answer answer);
  // Common answers, built with the tests' own encoder.
  void ack(std::vector<uint8_t> data);
  void nack(uint16_t reason);
  void overflow(std::vector<uint8_t> data);
  void timer(uint16_t hundredsOfMs);
  void silent();
  void noReply();  // status 2
  void raw(uint16_t status, std::vector<uint8_t> bytes);
  // Once the script is used up, answers every request at once with this
  // status (2 nothing answered, 3 or more a transport failure); -1 stays
  // silent.
  void reportWhenUnscripted(int status);

  RdmLineEvents answer(const std::vector<uint8_t>& request);

 private:
  uint64_t m_uid;
  std::mutex m_mutex;
  std::deque<Answer> m_script;
  int m_unscriptedStatus = -1;
};

// A universe without hardware: sent frames loop back into a universe's
// input as a network transport delivers them, and RDM frames go to a
// scripted responder whose answers come back on the universe's own line
// thread, so the engine's real paths run end to end.
class LoopbackDmxUniverse : public KVR_DmxUniverse {
 public:
  LoopbackDmxUniverse(const KVR_DmxUniverseConfiguration& configuration, KVR_Device* owner, uint16_t number,
                      bool channelCountByTuning = false);
  ~LoopbackDmxUniverse() override;

  // DMX. Sends go through the universe's own send steps; the device test is
  // the default one (open, else error 12). Received frames follow the
  // network transports' rule and are not counted.
  int getPortGender() override { return m_gender; }
  unsigned int getFrameChannelsCount() override { return m_frameChannels; }
  void setPortGender(int gender) { m_gender = gender; }
  void setFrameChannelsCount(unsigned int count) { m_frameChannels = count; }
  // Sent frames arrive at target's input (null: nowhere).
  void loopTo(LoopbackDmxUniverse* target) { m_loopTarget = target; }
  // The dropping transfer mode, and whether the previous frame is pending.
  void setDropping(bool dropping, bool pending) {
    m_dropping = dropping;
    m_pending = pending;
  }
  // Runs inside sendDmx, under the device mutex, with the packet.
  std::function<void(const std::vector<uint8_t>&)> onSend;
  std::vector<std::vector<uint8_t>> sentPackets();
  // A frame that came in, by the receive contract of the network
  // transports (mode 3: callbacks; mode 0: stored only; else dropped).
  void deliver(const std::vector<uint8_t>& bytes);
  // A frame that came in by the USB transports' buffer form.
  void deliverBuffer(const KVR_DmxSecuredBuffer& frame, unsigned int status);
  void storeOnly(const std::vector<uint8_t>& bytes);

  // RDM
  uint32_t getRdmDeviceId() override { return m_rdmDeviceId; }
  bool sendRdmFrame(const std::vector<uint8_t>& frame) override;
  void setRdmDeviceId(uint32_t id) { m_rdmDeviceId = id; }
  FakeRdmResponder& responder() { return m_responder; }
  // Whether the line reports "ready" (status 1) after each frame, as a
  // transport that keeps one frame at a time on the line does.
  void setReportsReady(bool on) { m_reportsReady = on; }
  // The next frames are refused with this error (0: accepted).
  void failRdmSendsWith(KVR_ErrorCode error) { m_rdmSendError = error; }
  std::vector<std::vector<uint8_t>> rdmFramesSent();
  // Hands events to rdmReceive on the line thread, as if the line produced
  // them.
  void lineEvents(RdmLineEvents events);
  // Waits until the line thread has handed over everything queued.
  void drainLine();

  using KVR_Rdm::getControllerUid;

 protected:
  bool pIsPreviousFramePending() override { return m_dropping && m_pending; }
  bool pWriteDmx(const KVR_DmxSecuredBuffer& frame, unsigned int count) override;

 private:
  void lineLoop();

  int m_gender = -1;
  unsigned int m_frameChannels = 512;
  LoopbackDmxUniverse* m_loopTarget = nullptr;
  bool m_dropping = false;
  bool m_pending = false;
  std::vector<std::vector<uint8_t>> m_sentPackets;  // guarded by m_recordMutex

  uint32_t m_rdmDeviceId = 1;
  FakeRdmResponder m_responder{0x123456789ABCULL};
  bool m_reportsReady = false;
  KVR_ErrorCode m_rdmSendError = 0;
  std::vector<std::vector<uint8_t>> m_rdmFrames;  // guarded by m_recordMutex
  std::mutex m_recordMutex;

  std::mutex m_lineMutex;
  std::condition_variable m_lineChanged;
  std::deque<RdmLineEvents> m_lineQueue;
  bool m_lineBusy = false;
  bool m_stopLine = false;
  std::thread m_line;
};

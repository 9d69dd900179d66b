#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "support/LoopbackDmxUniverse.h"

// An RDM line with several responders that follow E1.20 discovery: they
// answer DISC_UNIQUE_BRANCH when their UID is in the range and they are not
// muted, obey DISC_MUTE / DISC_UN_MUTE, and collide when several answer.
// Answers come back on the loop-back universe's line thread, or at once on
// the sender's thread (answerInline), which a test on a hand-set clock needs;
// a frame that nobody answers is reported at once as "nothing answered"
// (status 2) unless the transport is set to stay silent.
class SimRdmLine : public LoopbackDmxUniverse {
 public:
  enum Behaviour : unsigned int {
    Normal = 0,
    NeverMutes = 1,       // never acknowledges its mute, keeps answering
    AnswersTwice = 2,     // every discovery response comes twice
    CorruptChecksum = 4,  // its discovery response has a bad checksum
    Silent = 8,           // answers nothing at all
    IgnoresMute = 16,     // acknowledges the mute but keeps answering
    Loud = 32,            // drowns the others: its answer survives a clash
    Noise = 64,           // answers every unique branch with 24 bytes 0x55
  };

  SimRdmLine();

  void addResponder(uint64_t uid, unsigned int behaviour = Normal);
  bool sendRdmFrame(const std::vector<uint8_t>& frame) override;
  void answerInline(bool on) { m_inline = on; }
  // Whether nothing answering is reported (status 2) or left to the
  // engine's time-outs.
  void reportSilence(bool on) { m_reportSilence = on; }

  // Frames sent, by discovery parameter id.
  unsigned int countSent(uint16_t pid);

 private:
  struct Responder {
    uint64_t uid;
    unsigned int behaviour;
    bool muted = false;
  };
  RdmLineEvents answer(const std::vector<uint8_t>& frame);

  std::mutex m_mutex;
  std::vector<Responder> m_responders;
  std::vector<uint16_t> m_sentPids;
  bool m_inline = false;
  bool m_reportSilence = true;
};

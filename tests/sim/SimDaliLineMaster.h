#pragma once

#include <cstdint>
#include <vector>

#include "kavrone/dmx/dali/KVR_Dali.h"
#include "kavrone/runtime/KVR_MutexLocker.h"
#include "sim/SimDaliLine.h"

// A DALI master with simulated control gear behind the sendFrame contract: a
// frame no gear answers is still a successful transaction with answer byte 0.
class SimDaliLineMaster : public KVR_Dali {
 public:
  using Gear = SimDaliLine::Gear;
  static constexpr uint8_t NoAddress = SimDaliLine::NoAddress;

  SimDaliLineMaster() : KVR_Object("SimDaliLineMaster") {}

  Gear& addGear(uint32_t drawnRandom, uint8_t shortAddress = NoAddress) {
    return m_line.addGear(drawnRandom, shortAddress);
  }
  std::vector<Gear>& gear() { return m_line.gear(); }
  std::vector<uint16_t> frames() {
    KVR_MutexLocker locker(&m_deviceMutex);
    return m_frames;
  }
  void clearFrames() {
    KVR_MutexLocker locker(&m_deviceMutex);
    m_frames.clear();
  }
  // Every transaction fails with this error from now on (0: none).
  void failWith(KVR_ErrorCode error) { m_failure = error; }

  KVR_Mutex* getSequenceMutex() override { return &m_deviceMutex; }

  bool sendFrame(uint16_t frame, uint8_t& reply) override {
    KVR_MutexLocker locker(&m_deviceMutex);
    m_frames.push_back(frame);
    if (m_failure != 0) {
      setErrorD(m_failure, "", true, __FILE__, __LINE__);
      return false;
    }
    int answer = m_line.transact(frame);
    reply = answer < 0 ? 0 : static_cast<uint8_t>(answer);
    return true;
  }

 private:
  KVR_Mutex m_deviceMutex;
  SimDaliLine m_line;
  std::vector<uint16_t> m_frames;  // guarded by m_deviceMutex
  KVR_ErrorCode m_failure = 0;
};

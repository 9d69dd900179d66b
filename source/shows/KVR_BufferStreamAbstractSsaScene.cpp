/*
 * Renders a scene frame by frame and serves the result as a read-only stream of records, each a
 * 16-bit repeat count followed by one byte per channel. The constructor checks the show, sizes the
 * buffers and renders frame 0; after that each underflow call builds one record in m_record and
 * exposes it as the get area. m_previous holds the frame still to be written, and m_current the
 * one it is compared with. With compression, a run of equal frames shares one record.
 */
#include "kavrone/shows/KVR_BufferStreamAbstractSsaScene.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "kavrone/runtime/KVR_ErrorCode.h"
#include "kavrone/shows/KVR_AbstractSsaScene.h"
#include "kavrone/shows/KVR_SsaShow.h"

namespace {

constexpr uint32_t MaxRepeat = 65535;
constexpr uint32_t MaxSteps = 4294967295U;

}  // namespace

KVR_BufferStreamAbstractSsaScene::KVR_BufferStreamAbstractSsaScene(KVR_AbstractSsaScene* scene, bool compression)
    : KVR_Object("KVR_BufferStreamAbstractSsaScene"), m_scene(scene), m_compression(compression) {
  const KVR_SsaShow* show = scene ? scene->getSsaShow() : nullptr;
  if (!show || show->getFrequency() == 0) {
    // Frame times divide by the frequency.
    setErrorD(KVR_Error_InvalidArgument, "", true, __FILE__, __LINE__);
    return;
  }
  m_channels = show->getChannelsCount();
  m_frequency = show->getFrequency();
  try {
    m_current.assign(m_channels, 0);
    m_previous.assign(m_channels, 0);
    m_record.reserve(static_cast<size_t>(m_channels) + 2);
  } catch (const std::bad_alloc&) {
    // Reported as a failed write instead of an exception leaving the library.
    setErrorD(KVR_Error_OutOfMemory, "", true, __FILE__, __LINE__);
    return;
  }
  // 1500 ms at 40 frames per second gives 60 frames; a cycle too short for one frame still exports
  // one.
  uint64_t total = static_cast<uint64_t>(m_frequency) * scene->getDurationCycle() / 1000;
  m_totalFrames = total == 0 ? 1 : total;
  pRender(0, m_previous.data());
  m_ready = true;
}

KVR_BufferStreamAbstractSsaScene::~KVR_BufferStreamAbstractSsaScene() = default;

void KVR_BufferStreamAbstractSsaScene::pRender(uint64_t frame, uint8_t* values) {
  // Turns a frame number into milliseconds: frame 3 at 40 frames per second is 75.
  m_scene->getValuesAt(values, frame * 1000 / m_frequency);
}

KVR_BufferStreamAbstractSsaScene::int_type KVR_BufferStreamAbstractSsaScene::underflow() {
  if (gptr() && gptr() < egptr()) return traits_type::to_int_type(*gptr());
  // When m_nextFrame equals m_totalFrames the last frame is still waiting in m_previous, so the
  // stream ends only beyond that.
  if (!m_ready || m_nextFrame > m_totalFrames) return traits_type::eof();
  if (m_stepCount == MaxSteps) {
    logErrorLine("[KVR_BufferStreamAbstractSsaScene::underflow()]stepCount reach " + std::to_string(m_stepCount) +
                 ", Scene export is interrupted");
    return traits_type::eof();
  }
  uint32_t repeat = 1;
  // Looks ahead while frames match m_previous. For frames A, A, B with m_nextFrame at 1, the first
  // record is 2 x A; B then moves to m_previous and m_nextFrame becomes 3, so the next call writes
  // 1 x B and sets it to 4, the end.
  while (m_nextFrame < m_totalFrames) {
    pRender(m_nextFrame, m_current.data());
    if (!m_compression) break;
    if (!std::equal(m_current.begin(), m_current.end(), m_previous.begin())) break;
    // The count must fit two bytes, so a longer run goes on in a new record.
    if (repeat == MaxRepeat) break;
    ++repeat;
    ++m_nextFrame;
    if (m_nextFrame >= m_totalFrames) break;
  }
  ++m_stepCount;
  m_record.clear();
  // Low byte first: a repeat of 300 is written as 0x2C, 0x01.
  m_record.push_back(static_cast<uint8_t>(repeat));
  m_record.push_back(static_cast<uint8_t>(repeat >> 8));
  m_record.insert(m_record.end(), m_previous.begin(), m_previous.end());
  m_previous.swap(m_current);
  ++m_nextFrame;
  char* begin = reinterpret_cast<char*>(m_record.data());
  setg(begin, begin, begin + m_record.size());
  return traits_type::to_int_type(*gptr());
}

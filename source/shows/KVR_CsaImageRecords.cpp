/*
 * Turns scenes and their steps into the byte records of a show image, and back, in layout version
 * 2 or 3. A scene writes a head of 6 bytes followed by its steps, and the loader hands one index
 * from step to step so that each begins where the one before ended. The number of values in a step
 * is not stored: the size the new step already has decides how many bytes are taken. Version 2
 * uses the byte order of the caller, version 3 is little-endian.
 */
#include <new>
#include <string>

#include "kavrone/shows/KVR_CsaScene.h"
#include "kavrone/shows/KVR_CsaStep.h"
#include "runtime/KVR_Fail.h"
#include "shows/KVR_CsaImageBytes.h"

using namespace KVR_CsaImageBytes;

namespace {

// Largest time that fits the 16-bit tick fields of version 2.
constexpr unsigned MaxTicks = 65535;
// Largest time that fits the 24-bit millisecond fields of version 3.
constexpr unsigned MaxMilliseconds = 0xFFFFFF;

}  // namespace

// Version 2 stores fade and wait as two ticks of 2 bytes, version 3 as two times of 3 bytes: 70000
// ms becomes 70 11 01 in hexadecimal. Times too long for their field are refused before anything
// is appended, since cutting them would change the show.
bool KVR_CsaStep::exportToByteArray(std::vector<uint8_t>& out, KVR_CSA_ShowVersion version, Endianness order) const {
  if (version == 2) {
    if (m_fadeTime / getTimeGranularity() > MaxTicks || m_waitTime / getTimeGranularity() > MaxTicks) {
      return KVR_FAIL(KVR_Error_CsaTimeTooLong, "");
    }
    put16(out, getFadeTick(), order);
    put16(out, getWaitTick(), order);
  } else if (version == 3) {
    if (m_fadeTime > MaxMilliseconds || m_waitTime > MaxMilliseconds) {
      return KVR_FAIL(KVR_Error_CsaTimeTooLong, "");
    }
    put24(out, m_fadeTime);
    put24(out, m_waitTime);
  } else {
    return KVR_FAIL(KVR_Error_InternalError, "");
  }
  out.insert(out.end(), m_values.begin(), m_values.end());
  return true;
}

// Checks times and values together before reading, so a refused record changes neither the step
// nor the index. On success the index stands just past the record.
bool KVR_CsaStep::loadFromByteArray(const std::vector<uint8_t>& in, KVR_CSA_ShowVersion version, Endianness order,
                                    unsigned& index) {
  unsigned head = version == 2 ? 4 : 6;
  if ((version != 2 && version != 3) || !fits(in, index, uint64_t{head} + m_values.size())) {
    KVR_SET_ERROR(KVR_Error_ShowLoadFailed, "");
    logErrorLine("[KVR_CsaStep::loadFromByteArray] parse error index:" + std::to_string(index) +
                 " ,data.size:" + std::to_string(in.size()));
    return false;
  }
  if (version == 2) {
    setFadeTick(get16(in, index, order));
    setWaitTick(get16(in, index + 2, order));
  } else {
    setFadeTime(get24(in, index));
    setWaitTime(get24(in, index + 3));
  }
  index += head;
  std::copy(in.begin() + index, in.begin() + index + m_values.size(), m_values.begin());
  index += static_cast<unsigned>(m_values.size());
  return true;
}

// Refusals for the step list or version come before the first byte, but a failing step leaves the
// head and earlier steps in out.
bool KVR_CsaScene::exportToByteArray(std::vector<uint8_t>& out, KVR_CSA_ShowVersion version, Endianness order) const {
  if (m_steps.empty()) {
    logErrorLine("[KVR_CsaScene::exportToByteArray] a scene without steps cannot be stored");
    return false;
  }
  if (version != 2 && version != 3) {
    return KVR_FAIL(KVR_Error_InternalError, "");
  }
  if (m_steps.size() > 65535) {
    return KVR_FAIL(KVR_Error_OutOfBounds, "too many steps in a scene");
  }
  Endianness fieldOrder = version == 2 ? order : LittleEndian;
  put16(out, static_cast<unsigned>(m_steps.size()), fieldOrder);
  put8(out, getLoopCount());
  // Bit 0 is use of the next scene, bit 1 a jumped scene, bit 2 the fade transition: a fading
  // scene that uses its next scene stores 5.
  put8(out, (getUseNextScene() ? 1 : 0) | (isJumpedScene() ? 2 : 0) | (m_fadeTransition ? 4 : 0));
  // Version 2 counts scenes from 0, so next scene 3 is stored as 2. A value of 0 wraps to 65535,
  // and the loader's added 1 turns it back into 0.
  put16(out, version == 2 ? static_cast<uint16_t>(getNextSceneIndex() - 1) : getNextSceneIndex(), fieldOrder);
  for (const KVR_CsaStep* step : m_steps) {
    if (!step || !step->exportToByteArray(out, version, fieldOrder)) return false;
  }
  return true;
}

bool KVR_CsaScene::loadFromByteArray(const std::vector<uint8_t>& in, KVR_CSA_ShowVersion version, Endianness order,
                                     unsigned index) {
  if ((version != 2 && version != 3) || !fits(in, index, 6)) {
    KVR_SET_ERROR(KVR_Error_ShowLoadFailed, "");
    logErrorLine("[KVR_CsaScene::loadFromByteArray] parse error index:" + std::to_string(index) +
                 ", data.size:" + std::to_string(in.size()));
    return false;
  }
  Endianness fieldOrder = version == 2 ? order : LittleEndian;
  unsigned count = get16(in, index, fieldOrder);
  setLoopCount(in[index + 2]);
  uint8_t flags = in[index + 3];
  setUseNextScene((flags & 1) != 0);
  setJumpedScene((flags & 2) != 0);
  m_fadeTransition = (flags & 4) != 0;
  uint16_t next = get16(in, index + 4, fieldOrder);
  setNextSceneIndex(version == 2 ? static_cast<uint16_t>(next + 1) : next);
  m_steps.clear();
  pStepsChanged();
  index += 6;
  for (unsigned i = 0; i < count; ++i) {
    KVR_CsaStep* step = new (std::nothrow) KVR_CsaStep(pShow());
    if (!step) {
      return KVR_FAIL(KVR_Error_OutOfMemory, "");
    }
    if (!step->loadFromByteArray(in, version, fieldOrder, index)) {
      // This step is not in the list yet, so it is freed here; steps read before it stay in the
      // scene and are freed with its contents.
      delete step;
      return false;
    }
    m_steps.push_back(step);
    pStepsChanged();
  }
  return true;
}

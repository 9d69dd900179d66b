#pragma once

#include <kavrone/runtime/KVR_Export.h>
#include <kavrone/runtime/KVR_Object.h>
#include <kavrone/runtime/values/KVR_StreamBuffer.h>

#include <cstdint>
#include <vector>

class KVR_AbstractSsaScene;

// Renders the frames of a sampled scene on demand as a read stream of value
// records: a 16-bit repeat count (least significant byte first) and one byte
// per channel. With compression a record stands for up to 65535 identical
// consecutive frames; without it every record is one frame. Holds two frames
// and one record whatever the scene's length.
class KVR_API KVR_BufferStreamAbstractSsaScene : public virtual KVR_Object, public KVR_StreamBuffer {
 public:
  // The scene must outlive the stream. Allocation failure is reported by
  // isReady() (error 11), not thrown.
  KVR_BufferStreamAbstractSsaScene(KVR_AbstractSsaScene* scene, bool compression);
  ~KVR_BufferStreamAbstractSsaScene() override;

  bool isReady() const { return m_ready; }
  // Value records handed out so far.
  unsigned getStepCount() const { return m_stepCount; }
  uint64_t getTotalFrames() const { return m_totalFrames; }

 protected:
  int_type underflow() override;

 private:
  void pRender(uint64_t frame, uint8_t* values);

  KVR_AbstractSsaScene* m_scene;
  unsigned m_channels = 0;
  unsigned m_frequency = 0;
  std::vector<uint8_t> m_current;
  std::vector<uint8_t> m_previous;
  uint64_t m_nextFrame = 1;
  uint64_t m_totalFrames = 1;
  std::vector<uint8_t> m_record;
  uint32_t m_stepCount = 0;
  bool m_compression;
  bool m_ready = false;
};

#pragma once

#include <kavrone/runtime/KVR_Export.h>
#include <kavrone/shows/KVR_Scene.h>
#include <kavrone/shows/KVR_SsaSpecification.h>

#include <cstdint>
#include <vector>

class KVR_SsaPage;
class KVR_SsaShow;
class KVR_Writer;
struct _xmlNode;

// A scene of a sampled show: stored on the device as a run of finished DMX
// frames at the show's frequency (value file), a parameter record and, in
// the newer file sets, a picture. A subclass supplies the values and the
// duration. The scene refers to its show and page and owns neither.
class KVR_API KVR_AbstractSsaScene : public KVR_Scene {
 public:
  explicit KVR_AbstractSsaScene(KVR_SsaShow* show);
  ~KVR_AbstractSsaScene() override;

  // A scene of no duration has nothing to write.
  bool isValid() const override { return getDurationCycle() != 0; }

  virtual unsigned getFadeIn() const { return m_fadeIn; }
  virtual void setFadeIn(unsigned ms) { m_fadeIn = ms; }
  virtual bool isStoppedAtEnd() const { return m_stoppedAtEnd; }
  virtual void setStoppedAtEnd(bool stopped) { m_stoppedAtEnd = stopped; }
  virtual KVR_SsaPage* getAffectedPage() const { return m_page; }
  virtual void setAffectedPage(KVR_SsaPage* page) { m_page = page; }
  virtual void beginExport() {}
  virtual void endExport() {}
  // Writes the value file, the parameter record and (versions 2 and 3) the
  // picture of the scene under number index, three progress steps; an
  // invalid scene writes nothing and takes no step.
  virtual bool writeTo(KVR_Writer& writer, unsigned index, KVR_SsaFileVersion version, unsigned& progress, unsigned max,
                       bool compression);
  // The page's position in the show; 0 without page, 0 with error 23 when
  // the show does not hold the page, 4294967295 with error 24 when the
  // scene's show is not a sampled show.
  virtual unsigned _getAffectedPageIndex() const;
  virtual unsigned long getMemorySize() const { return 0; }

  // The scene's show when it is a sampled show, else null.
  const KVR_SsaShow* getSsaShow() const;
  // Bit 0 use next scene, bit 1 jumped scene, bit 3 stopped at end.
  uint8_t getBitFieldSceneParam() const;
  // Appends the variable parameter record (file versions 2 and 3).
  bool exportParametersToByteArray(std::vector<uint8_t>& data, unsigned stepCount) const;
  // Replaces data with the fixed parameter record of 540 bytes (version 0,
  // 512 channel bytes) or 1,056 bytes (version 1, 1,024 channel bytes).
  // False (error 23) when the show has more channels than the record holds.
  bool buildParameterRecord(std::vector<uint8_t>& data, unsigned stepCount, KVR_SsaFileVersion version) const;
  // Appends the "Scene" element to parent.
  bool exportParametersToXmlNode(_xmlNode* parent) const;

 protected:
  unsigned _frequency() const;

 private:
  unsigned pFadeInFrames() const;
  uint16_t pNextScene() const;
  bool pWriteParameters(KVR_Writer& writer, unsigned index, KVR_SsaFileVersion version, unsigned stepCount,
                        unsigned& progress, unsigned max);

  unsigned m_fadeIn = 0;
  bool m_stoppedAtEnd = false;
  KVR_SsaPage* m_page = nullptr;
};

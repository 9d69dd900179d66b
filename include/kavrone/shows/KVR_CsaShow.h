#pragma once

#include <kavrone/runtime/KVR_Export.h>
#include <kavrone/runtime/values/KVR_Endian.h>
#include <kavrone/runtime/values/KVR_XmlTools.h>
#include <kavrone/shows/KVR_CsaScene.h>
#include <kavrone/shows/KVR_Show.h>

#include <cstdint>
#include <map>
#include <set>
#include <vector>

class KVR_CsaSpecification;
class KVR_SceneIndex;

// The computed stand-alone show: computed scenes kept under their scene
// numbers, the scene a device plays after power-up and an optional blackout
// scene under 0xFFFE. It is turned into a device image of version 2 or 3 and
// read back from one, and saved to and read from the project file.
//
// The show deletes its scenes only in deleteAndCleanContents; setScene,
// setBlackoutScene, removeScene and the destructor leave them to their owner.
// An entry may hold a null scene; such entries are kept, skipped by the
// writers and counted as scenes.
class KVR_API KVR_CsaShow : public KVR_Show, public KVR_XmlTools {
 public:
  using SceneMap = std::map<uint32_t, KVR_CsaScene*>;

  KVR_CsaShow(unsigned channelsCount, unsigned firstChannel);
  KVR_CsaShow(const KVR_CsaShow&) = delete;
  KVR_CsaShow& operator=(const KVR_CsaShow&) = delete;
  ~KVR_CsaShow() override;

  // One scene of one 40 ms step of zeros under the model's first scene
  // number, which is also the start scene. Null with error 54 (no numbering)
  // or 11. The caller deletes it after deleteAndCleanContents.
  static KVR_CsaShow* buildEmptyShow(const KVR_CsaSpecification& spec);

  KVR_CsaScene* operator[](unsigned index) override { return getScene(index); }
  KVR_CsaScene* getScene(unsigned index) const;
  // Replaces (without deleting) the scene of that number; null keeps an
  // empty entry.
  void setScene(unsigned index, KVR_CsaScene* scene);
  void removeScene(unsigned index) { m_scenes.erase(index); }
  SceneMap::const_iterator begin() const { return m_scenes.begin(); }
  SceneMap::const_iterator end() const { return m_scenes.end(); }

  // Entries, the blackout left out.
  unsigned getSceneCount() const override;
  unsigned getMaxSceneIndex() const override;
  bool hasBlackoutScene() const;
  KVR_CsaScene* getBlackoutScene() const;
  void setBlackoutScene(KVR_CsaScene* scene) { m_scenes[BlackoutSceneIndex] = scene; }
  unsigned getStartScene() const { return m_startScene; }
  void setStartScene(unsigned scene) { m_startScene = scene; }
  // Reports on the error stream a scene made for another show.
  void checkScene(KVR_CsaScene* scene) const;

  // True (error 51) when the ordinary scene numbers are not the numbering's
  // first, second, ... numbers, or a scene is null or has no steps.
  bool containsEmptyScenes(KVR_SceneIndex* index) const;
  // Renumbers the ordinary scenes with the numbering from where it stands;
  // the blackout stays under 0xFFFE.
  void reIndexScenes(KVR_SceneIndex* index);

  // Resizes the channel settings and every step of every scene.
  void setChannelsCount(unsigned count) override;
  // Deletes every scene; the start scene and channels count stay.
  void deleteAndCleanContents() override;
  std::vector<KVR_TimeTrigger*> getTimeTriggerList() override;
  std::multimap<uint16_t, uint16_t> getPortTriggerListV3() override;

  // Bytes of the device image for the model limits' image version; 0 with
  // error 19 for another version.
  virtual unsigned getMemorySize(const KVR_CsaSpecification& spec);
  unsigned getMemorySizeV2();
  unsigned getMemorySizeV3(const KVR_CsaSpecification& spec);
  // Steps of `channels` values that fit memorySize bytes beside `scenes`
  // scene headers; 0 for a version other than 0x102 and 0x103.
  static unsigned getMaxStepCount(unsigned memorySize, const KVR_CsaSpecification* spec, unsigned channels,
                                  unsigned scenes);

  // Appends the device image of the model limits' version to out (which
  // is empty). False on failure; out then holds a partial image. Version 2
  // makes an odd channels count even on the show itself.
  bool exportToByteArray(std::vector<uint8_t>& out, const KVR_CsaSpecification& spec);
  bool exportToByteArray_V2(std::vector<uint8_t>& out, const KVR_CsaSpecification& spec);
  bool exportToByteArray_V3(std::vector<uint8_t>& out, const KVR_CsaSpecification& spec);
  // Reads the image starting at index into this show, which is new. False
  // (error 27 for data not of the form written) leaves what was read so far.
  bool loadFromByteArray(const std::vector<uint8_t>& in, const KVR_CsaSpecification& spec, unsigned index);
  bool loadFromByteArray_V2(const std::vector<uint8_t>& in, Endianness order, unsigned index);
  bool loadFromByteArray_V3(const std::vector<uint8_t>& in, KVR_SceneIndex* sceneIndex, unsigned index);

  // The "show" element of the project file, type "CsaShow".
  _xmlNode* toXmlNode() override;
  // Reads a "show" element; false (error 27) for content not of the form
  // written, the scenes read so far staying in the show.
  bool fromXmlNode(_xmlNode* node) override;

 private:
  // Reads the scenes of one "scenes" element; made holds the numbers of
  // the scenes this read of the show has made so far.
  bool pReadScenes(_xmlNode* scenes, std::set<uint64_t>& made);
  bool pExportV3(std::vector<uint8_t>& out, const KVR_CsaSpecification& spec);
  unsigned pMemorySizeV3(const KVR_CsaSpecification& spec, bool withAutomaticBlackout);

  SceneMap m_scenes;
  unsigned m_startScene = 0;
};

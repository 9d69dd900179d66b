#pragma once

#include <kavrone/runtime/KVR_Export.h>
#include <kavrone/shows/KVR_Show.h>
#include <kavrone/shows/KVR_SsaSpecification.h>

#include <cstdint>
#include <list>
#include <map>
#include <vector>

class KVR_AbstractSsaScene;
class KVR_CsaScene;
class KVR_CsaShow;
class KVR_SceneIndex;
class KVR_SsaPage;
class KVR_SsaZone;
class KVR_Writer;

// A show that a device plays without computation: every scene is a run of
// finished DMX frames at the show's frequency; scenes are grouped in pages
// that play on the channels of their zone. Produces the file set that the
// device keeps in its show directory.
//
// The scene map, the page and zone vectors may hold nulls and own nothing;
// the show deletes exactly the objects it created itself (from a computed
// show, setScene over a computed scene, setNoZone). Used by one thread at a
// time.
class KVR_API KVR_SsaShow : public KVR_Show {
 public:
  using SceneMap = std::map<unsigned, KVR_AbstractSsaScene*>;
  static constexpr unsigned NotFound = 4294967295U;

  explicit KVR_SsaShow(unsigned frequency = 25, unsigned channelsCount = 512, unsigned firstChannel = 1);
  // The base copied from show, its scenes (but special indexes) bound under
  // their numbers on the pages the scene index gives, one zone over every
  // channel.
  KVR_SsaShow(const KVR_CsaShow& show, const KVR_SceneIndex& index, unsigned frequency);
  ~KVR_SsaShow() override;

  KVR_Scene* operator[](unsigned index) override;
  // Zones are resized (new channels outside them) and bound computed scenes
  // follow.
  void setChannelsCount(unsigned count) override;
  unsigned getSceneCount() const override { return static_cast<unsigned>(m_scenes.size()); }
  unsigned getMaxSceneIndex() const override { return m_scenes.empty() ? 0 : m_scenes.rbegin()->first; }
  // Deletes every scene, page and zone held, the host's included.
  void deleteAndCleanContents() override;
  unsigned long getMemorySize() const { return 0; }

  KVR_AbstractSsaScene* getScene(unsigned index) const;
  // The show does not take ownership; a scene already there is not deleted.
  void setScene(unsigned index, KVR_AbstractSsaScene* scene);
  // Binds the computed scene (owned by the show) on page.
  void setScene(unsigned index, KVR_CsaScene* scene, KVR_SsaPage* page);
  void removeScene(unsigned index);
  const SceneMap& getScenes() const { return m_scenes; }

  void addPage(KVR_SsaPage* page) { m_pages.push_back(page); }
  void addZone(KVR_SsaZone* zone) { m_zones.push_back(zone); }
  // Grows the vector with nulls to i + 1 when needed; the old object stays.
  void setPage(unsigned i, KVR_SsaPage* page);
  void setZone(unsigned i, KVR_SsaZone* zone);
  KVR_SsaPage* getPage(unsigned i) const { return i < m_pages.size() ? m_pages[i] : nullptr; }
  KVR_SsaZone* getZone(unsigned i) const { return i < m_zones.size() ? m_zones[i] : nullptr; }
  unsigned getPagesCount() const { return static_cast<unsigned>(m_pages.size()); }
  unsigned getZonesCount() const { return static_cast<unsigned>(m_zones.size()); }
  // i below the count; the object is not deleted.
  void removePage(unsigned i);
  void removeZone(unsigned i);
  // NotFound when absent.
  unsigned getIndexOfPage(const KVR_SsaPage* page) const;
  unsigned getIndexOfZone(const KVR_SsaZone* zone) const;
  // The page at i gets the zone at i, for every i below both counts.
  void setIdentityPageAndZone();
  // Every scene on the page the index gives (created when missing), every
  // page on zone 0 (one over all channels created when there is none).
  bool setNoZone(const KVR_SceneIndex& index);

  unsigned getFrequency() const { return m_frequency; }
  void setFrequency(unsigned frequency) { m_frequency = frequency; }
  bool getDataCompression() const { return m_compression; }
  void setDataCompression(bool on) { m_compression = on; }

  // Writes the file set of the model limits' version, then the
  // limits' own files; the limits object is required.
  bool writeShow(KVR_Writer& writer, KVR_SsaSpecification* spec);
  bool writeShow(KVR_Writer& writer, KVR_SsaSpecification* spec, unsigned& progress, unsigned max);
  bool writeShow(KVR_Writer& writer, KVR_SsaFileVersion version);
  unsigned writeShowMaxProgress(KVR_SsaSpecification* spec);

  // The records of the file set; false with the error recorded.
  bool exportParameterToByteArray_Rev1(std::vector<uint8_t>& data) const;
  bool exportParameterToByteArray_Rev2(std::vector<uint8_t>& data) const;
  bool exportTimeTriggerToByteArray(std::vector<uint8_t>& data) const;
  // "Show.sdp" of version 0 (2,882 bytes) or 1 (3,416 bytes); data is
  // replaced. Shows that do not fit the fixed regions fail before anything
  // is written past them.
  bool exportParameterToByteArrayWithStaticFormat(std::vector<uint8_t>& data, KVR_SsaFileVersion version) const;
  bool exportColorToByteArray(std::vector<uint8_t>& data) const;
  bool exportAreaToByteArray(std::vector<uint8_t>& data, KVR_SsaFileVersion version) const;
  std::vector<uint8_t> exportSyncToByteArray() const;

 private:
  bool pWriteShowFiles(KVR_Writer& writer, KVR_SsaFileVersion version, unsigned& progress, unsigned max);
  bool pWriteBytes(KVR_Writer& writer, const char* name, const std::vector<uint8_t>& bytes, unsigned& progress,
                   unsigned max);
  bool pWriteShowMap(KVR_Writer& writer, int64_t time);
  bool pPageZoneBytes(std::vector<uint8_t>& data, unsigned maxPages) const;
  std::vector<uint16_t> pPortTriggers() const;
  KVR_SsaPage* pPageAt(unsigned position, bool& failed);
  void pForget(KVR_Object* object);

  unsigned m_frequency;
  SceneMap m_scenes;
  std::vector<KVR_SsaPage*> m_pages;
  std::vector<KVR_SsaZone*> m_zones;
  std::list<KVR_Object*> m_owned;
  bool m_compression = true;
};

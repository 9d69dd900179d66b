#pragma once

#include <kavrone/runtime/KVR_ApiObject.h>
#include <kavrone/runtime/KVR_Export.h>
#include <kavrone/runtime/values/KVR_WString.h>

#include <cstdint>
#include <vector>

class KVR_SsaShow;
class KVR_SsaZone;
class KVR_Writer;
struct _xmlNode;

// A named group of scenes of a sampled show that plays on the channels of
// its zone, with its synchronisation settings. The page refers to its show
// and zone and owns neither.
class KVR_API KVR_SsaPage : public KVR_ApiObject {
 public:
  explicit KVR_SsaPage(KVR_SsaShow* show);
  ~KVR_SsaPage() override;

  // Replaces data with the page record. False (error 23) when the lowest
  // scene index does not fit 16 bits or the zone is not among the show's
  // first 256 positions; the bytes built so far stay in data.
  virtual bool exportToByteArray(std::vector<uint8_t>& data);
  // Writes "page_<index>.sdp2", advancing progress by one.
  virtual bool writeTo(KVR_Writer& writer, unsigned index, unsigned& progress, unsigned max);
  // count = the show's scenes on this page, first = the lowest of their
  // indexes; first is left alone when there is none.
  virtual bool getSceneRange(unsigned& firstSceneIndex, unsigned& sceneCount);

  KVR_WString getName() const { return m_name; }
  void setName(const KVR_WString& name) { m_name = name; }
  KVR_SsaZone* getAffectedZone() const { return m_zone; }
  void setAffectedZone(KVR_SsaZone* zone) { m_zone = zone; }
  bool isSynchronisationEnabled() const { return m_syncEnabled; }
  void setSynchronisationEnabled(bool enabled) { m_syncEnabled = enabled; }
  unsigned getSynchronisationID() const { return m_syncId; }
  void setSynchronisationID(unsigned id) { m_syncId = id; }
  bool isUserActionAllowed() const { return m_userAction; }
  void setUserActionAllowed(bool allowed) { m_userAction = allowed; }

  // 0x80 without synchronisation, else the low byte of the id with bit 7
  // set when user action is not allowed.
  uint8_t getAreaIniFileParameter() const;
  // The zone's position in the show, 0 without zone; 0 with error 23 when
  // the show does not hold the zone, 4294967295 with error 24 without show.
  unsigned _getAffectedZoneIndex() const;
  // Appends the "Page" element to parent.
  bool exportParametersToXmlNode(_xmlNode* parent);

 private:
  KVR_SsaZone* m_zone = nullptr;
  KVR_WString m_name;
  KVR_SsaShow* m_show;
  bool m_syncEnabled = false;
  unsigned m_syncId = 0;
  bool m_userAction = true;
};

#pragma once

#include <kavrone/runtime/KVR_ApiObject.h>
#include <kavrone/runtime/KVR_Export.h>
#include <kavrone/runtime/values/KVR_WString.h>

#include <cstdint>
#include <vector>

class KVR_SsaShow;
class KVR_Writer;
struct _xmlNode;

// A set of channels of a sampled show on which the scenes of a page play.
// One flag per channel of the show; the show keeps the list at its channel
// count. The zone refers to its show and owns only its name and flags.
class KVR_API KVR_SsaZone : public KVR_ApiObject {
 public:
  // The list is cut or filled with false to the show's channel count.
  KVR_SsaZone(KVR_SsaShow* show, std::vector<bool> affectedChannels);
  // Every channel of the show set to allChannels.
  KVR_SsaZone(KVR_SsaShow* show, bool allChannels);
  ~KVR_SsaZone() override;

  // Appends the zone record: header, name length, one byte per channel of
  // the show, the Latin-1 name and a zero.
  virtual bool exportToByteArray(std::vector<uint8_t>& data);
  // Writes "zone_<index>.sdp2", advancing progress by one.
  virtual bool writeTo(KVR_Writer& writer, unsigned index, unsigned& progress, unsigned max);

  KVR_WString getName() const { return m_name; }
  void setName(const KVR_WString& name) { m_name = name; }
  // channel below the list's length.
  bool isAffectedChannel(unsigned channel) const { return m_channels[channel]; }
  void setAffectedChannel(unsigned channel, bool affected) { m_channels[channel] = affected; }
  unsigned getListLength() const { return static_cast<unsigned>(m_channels.size()); }
  // New channels are not part of the zone.
  void setChannelsCount(unsigned count) { m_channels.resize(count, false); }

  // Appends <Zone name="..."/> to parent.
  bool exportParametersToXmlNode(_xmlNode* parent);

 private:
  KVR_SsaShow* m_show;
  std::vector<bool> m_channels;
  KVR_WString m_name;
};

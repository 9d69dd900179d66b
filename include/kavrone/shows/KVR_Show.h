#pragma once

#include <kavrone/runtime/KVR_ApiObject.h>
#include <kavrone/runtime/KVR_Export.h>
#include <kavrone/runtime/values/KVR_WString.h>
#include <kavrone/shows/KVR_ChannelSetting.h>
#include <kavrone/shows/KVR_TimeTrigger.h>

#include <cstdint>
#include <istream>
#include <map>
#include <string>
#include <utility>
#include <vector>

class KVR_Scene;

// Common base of the computed and the sampled stand-alone shows: the name,
// the DMX channels the show drives and their settings, the channel pairs that
// form 16-bit values, files stored beside the show, the synchronisation
// between devices, and the gathering of the scenes' port and time triggers.
//
// Channel positions are zero-based, 0 to getChannelsCount() - 1. A show, its
// scenes and steps are used by one thread at a time.
class KVR_API KVR_Show : public KVR_ApiObject {
 public:
  enum SyncMode : int32_t { NoSync = 0, SyncMaster = 1, SyncSlave = 2 };

  // Scene numbers with a meaning of their own (taken as 16 bits).
  enum SceneIndex : uint32_t {
    NotSetSceneIndex = 0xFFFD,
    BlackoutSceneIndex = 0xFFFE,
    LastPlayedSceneIndex = 0xFFFF,
  };

  // A distinct colour range of the type-31 channels, numbered for export.
  struct ColorRange {
    uint32_t colorMin = 0;
    uint32_t colorMax = 0;
    KVR_WString name;
  };

  // A file the host stores beside the show: a stream of size bytes, or a byte
  // vector. Both stay the host's and must live until the show is written.
  struct CustomFile {
    std::istream* stream = nullptr;
    uint64_t size = 0;
    const std::vector<uint8_t>* data = nullptr;
  };

  // firstChannel is stored as given; getFirstChannel() reports it plus one.
  explicit KVR_Show(unsigned channelsCount = 512, unsigned firstChannel = 1);
  // Copies the first channel, the channel settings, the synchronisation and
  // the custom-file entries; the copy has an empty name and no 16-bit pairs.
  KVR_Show(const KVR_Show& other);
  KVR_Show& operator=(const KVR_Show&) = delete;
  ~KVR_Show() override;

  // The scene of a scene number, or null.
  virtual KVR_Scene* operator[](unsigned index) = 0;
  // Resizes the channel settings: new ones are default settings.
  virtual void setChannelsCount(unsigned count);
  virtual unsigned getSceneCount() const = 0;
  virtual unsigned getMaxSceneIndex() const = 0;
  // Resets every channel setting and drops the 16-bit pairs.
  virtual void deleteAndCleanContents();
  // The time triggers of every scene in scene-number order, each stamped with
  // its scene's number; they stay owned by their scenes.
  virtual std::vector<KVR_TimeTrigger*> getTimeTriggerList();
  // (port trigger, scene number) for every scene with a port trigger, by
  // ascending trigger, then scene number.
  virtual std::multimap<uint16_t, uint16_t> getPortTriggerListV3();

  // Entry p - 1 holds the (highest) scene number of port trigger p, for
  // triggers 1 to 256; entries of unused triggers hold 0.
  std::vector<uint16_t> getPortTriggerList();

  std::string getName() const { return m_name; }
  void setName(const std::string& name) { m_name = name; }
  unsigned getChannelsCount() const { return m_channelsCount; }
  unsigned getFirstChannel() const { return m_firstChannel + 1; }
  void setFisrtChannel(int channel) { m_firstChannel = static_cast<unsigned>(channel - 1); }
  // i below getChannelsCount().
  KVR_ChannelSetting& channelSetting(unsigned i) { return m_channelSettings[i]; }
  const KVR_ChannelSetting& channelSetting(unsigned i) const { return m_channelSettings[i]; }

  // Makes msb and lsb a 16-bit pair when both are channels of the show.
  void addHighPrecisionChannel(unsigned msb, unsigned lsb);
  // Drops the pair of msb, when msb is an MSB channel.
  void removeHighPrecisionChannel(unsigned msb, unsigned lsb);
  void cleanHighPrecisionChannels();
  bool isMsbChannel(unsigned channel) const { return m_msbChannels.count(channel) > 0; }
  bool isLsbChannel(unsigned channel) const { return m_lsbChannels.count(channel) > 0; }
  bool isHighPrecisionChannel(unsigned channel) const { return isMsbChannel(channel) || isLsbChannel(channel); }
  // MSB channel to LSB channel, and LSB channel to MSB channel.
  const std::map<unsigned, unsigned>& getMsbMap() const { return m_msbChannels; }
  const std::map<unsigned, unsigned>& getLsbMap() const { return m_lsbChannels; }

  // An entry of the same name is replaced.
  void addCustomFile(const std::string& name, std::istream* stream, uint64_t size);
  void addCustomFile(const std::string& name, const std::vector<uint8_t>* data);
  bool hasCustomFile(const std::string& name) const { return m_customFiles.count(name) > 0; }
  unsigned getCustomFileCount() const { return static_cast<unsigned>(m_customFiles.size()); }
  const std::map<std::string, CustomFile>& getCustomFiles() const { return m_customFiles; }

  SyncMode getSyncMode() const { return m_syncMode; }
  unsigned getSyncGroupId() const { return m_syncGroupId; }
  void setSyncMode(SyncMode mode, unsigned groupId);

  // Whether a show read from XML may be renumbered for the target device.
  bool getAuthorizedReIndex_xmlSource() const { return m_reIndexAuthorized; }
  void setAuthorizedReIndex_xmlSource(bool authorized) { m_reIndexAuthorized = authorized; }

  static bool isSpecialIndex(unsigned index);
  // Sum of the record sizes of the non-null triggers in a format.
  static unsigned getTimeTriggersMemorySize(const std::vector<KVR_TimeTrigger*>& triggers,
                                            KVR_TimeTrigger::Format format);

  // Sets the extra channel ids (white-channel flag of types 25 to 27, colour
  // range index of type 31) and the 16-bit flags, and numbers the distinct
  // colour ranges in order of first appearance. False with error 54 when a
  // 65536th range would be numbered.
  bool prepareChannelsForExport();
  const std::vector<ColorRange>& getColorRangeList() const { return m_colorRangeList; }

 protected:
  // The children of a "show" element that belong to the base, in three groups
  // a derived show places around its own: "authorizedReIndex_xmlSource",
  // "kvrVersion", "name", "software", "channelCount" and "firstChannel";
  // "syncMode", "channelsSettings" and "highPrecisionChannels"; "triggers".
  void pAppendXmlHead(_xmlNode* show);
  void pAppendXmlChannels(_xmlNode* show);
  void pAppendXmlTriggers(_xmlNode* show);
  // Reads one child of a "show" element when it belongs to the base (handled
  // tells). False (error 27) for content that is not of the form written, a
  // count above 65534 channels, or triggers of scenes the show has not. The
  // triggers are read after the scenes and the channels after the count.
  bool pReadXmlChild(_xmlNode* child, bool& handled);

 private:
  bool pReadSyncMode(_xmlNode* node);
  bool pReadChannels(_xmlNode* node);
  bool pReadHighPrecisionChannels(_xmlNode* node);
  bool pReadTriggers(_xmlNode* node);
  bool pReadPortTriggers(_xmlNode* node);
  bool pReadTimeTriggers(_xmlNode* node);
  bool pNumberColorRange(unsigned channel, uint32_t& counter);

  unsigned m_firstChannel;
  unsigned m_channelsCount;
  std::vector<KVR_ChannelSetting> m_channelSettings;
  std::map<unsigned, unsigned> m_msbChannels;
  std::map<unsigned, unsigned> m_lsbChannels;
  std::map<std::pair<uint32_t, uint32_t>, uint16_t> m_colorRangeMap;
  std::vector<ColorRange> m_colorRangeList;
  SyncMode m_syncMode = NoSync;
  unsigned m_syncGroupId = 0;
  bool m_reIndexAuthorized = true;
  std::string m_name = "default";
  std::map<std::string, CustomFile> m_customFiles;
};

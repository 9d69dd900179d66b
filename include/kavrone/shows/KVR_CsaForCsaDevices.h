#pragma once

#include <kavrone/facets/KVR_FirmwareManagementInterface.h>
#include <kavrone/facets/KVR_ZelSettingsInterface.h>
#include <kavrone/runtime/KVR_Export.h>
#include <kavrone/runtime/values/KVR_SettingItem.h>
#include <kavrone/runtime/values/KVR_SettingItemChanger.h>
#include <kavrone/shows/KVR_DmxComputedStandAloneInterface.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class KVR_Device;

// The computed stand-alone interface of devices that keep the show as one
// binary image in their memory: the show becomes the model's image, is
// checked against the model and the memory, and is moved by the device class
// through three transfers. Also reads the image back, erases it, tells the
// version stored and migrates a stored show after a firmware change.
class KVR_API KVR_CsaForCsaDevices : public virtual KVR_DmxComputedStandAloneInterface {
 public:
  // device owns this object.
  explicit KVR_CsaForCsaDevices(KVR_Device* device);
  ~KVR_CsaForCsaDevices() override;

  // Stores the whole image from offset 0 of the show memory.
  virtual bool writeBinaryShow(const std::vector<unsigned char>& image) = 0;
  // Reads length bytes of the stored image from offset into buffer.
  virtual bool readBinaryShowPart(uint64_t offset, uint8_t* buffer, uint32_t length) = 0;
  // Reads the whole stored image.
  virtual bool readBinaryShow(std::vector<unsigned char>& image) = 0;

  // Checks the show, builds its image and stores it; error 20 when the image
  // is larger than the device memory. directory and erasePreviousShow are
  // not used: the image replaces the stored one.
  bool writeShow(KVR_CsaShow& show, const std::string& directory, bool erasePreviousShow) override;
  bool writeShow(const std::vector<unsigned char>& image) override { return writeBinaryShow(image); }
  // Error 19: these devices keep no project files.
  bool readProjectFile(const std::string& fileName, std::vector<unsigned char>& content,
                       const std::string& directory) override;
  bool readShow(KVR_CsaShow& show) override;
  bool readShow(std::vector<unsigned char>& image) override { return readBinaryShow(image); }
  // Fills 256 bytes with 0xFF on models erased so, else writes the empty show.
  bool eraseShow() override;
  // 0x102, 0x103, 0x1FF (erased) or 0x1FA from the first stored byte; 0 when
  // it cannot be read or (error 19) is none of those.
  uint32_t getShowVersionIntoDevice() override;

  // Renumbers a stored show of another version with the model's numbering
  // and stores it again, reporting progress through firmware.
  bool reIndexStoredShow(KVR_FirmwareManagementInterface* firmware);

  // The start-scene setting (id 9, "Starting Scene After Power Up") with the
  // names of the stored scenes as choices; settings takes it over.
  void addStartSceneSettingItem(KVR_ZelSettingsInterface& settings, KVR_SettingItemChanger* changer);
  // The cached start scene, read from the device while still 0xFFFD.
  uint16_t getStartScene();
  // Sets the cache only.
  void setStartScene(uint16_t scene) { m_startScene = scene; }
  // The u16 at offset 8 of a stored format 3 image; error 19 otherwise.
  bool readStartSceneFromDevice(uint16_t& scene);
  // Rewrites the stored format 3 show with another start scene.
  bool writeStartScene(uint16_t scene);
  bool writeStartSceneIfChanged();
  bool updateStartSceneSettingItem();
  // The scene's named choice, or KVR_Variant(false) for an unknown scene.
  KVR_Variant getStartSceneVariant(uint16_t scene);
  std::vector<KVR_Variant> getStartSceneChoices();

 protected:
  KVR_Device* pDevice() const { return m_device; }
  bool refreshSceneNames();
  bool setSceneNamesFromShow(const KVR_CsaShow& show);
  bool setDefaultSceneNames();
  KVR_SettingItem* getStartSceneSettingItem();
  void resetStartSceneSettingItem();

 private:
  void pAddSpecialNames();

  KVR_Device* m_device;
  std::map<uint16_t, KVR_WString> m_sceneNames;
  uint16_t m_startScene = 0xFFFD;
};

// Reports the read-then-write of a show migration as the second half of a
// firmware update's progress: reading p of m as p of 2m, writing p of m as
// m + p of 2m, the text prefixed with "Updating Show: ".
class KVR_API KVR_CallBackShowToFirmware : public KVR_DmxComputedStandAloneInterface::CallBackOnProgress {
 public:
  explicit KVR_CallBackShowToFirmware(KVR_FirmwareManagementInterface* firmware) : m_firmware(firmware) {}
  ~KVR_CallBackShowToFirmware() override = default;
  void onStandAloneWritingProgress(KVR_Device* sender, uint32_t progress, uint32_t maxProgress,
                                   const KVR_WString& text) override;
  void onStandAloneReadingProgress(KVR_Device* sender, uint32_t progress, uint32_t maxProgress,
                                   const KVR_WString& text) override;

 private:
  KVR_FirmwareManagementInterface* m_firmware;
};

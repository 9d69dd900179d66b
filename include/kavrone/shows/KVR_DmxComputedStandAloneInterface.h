#pragma once

#include <kavrone/core/KVR_Interface.h>
#include <kavrone/runtime/KVR_ApiObject.h>
#include <kavrone/runtime/KVR_Export.h>
#include <kavrone/runtime/KVR_Listener.h>
#include <kavrone/runtime/KVR_ListenerManager.h>
#include <kavrone/runtime/KVR_Mutex.h>
#include <kavrone/runtime/values/KVR_Variant.h>
#include <kavrone/runtime/values/KVR_WString.h>
#include <kavrone/shows/KVR_CsaSpecification.h>

#include <cstdint>
#include <istream>
#include <string>
#include <vector>

class KVR_CsaShow;
class KVR_Device;

// The facet through which a host stores a computed show on a device that
// plays it on its own, reads it back and erases it. It checks shows against
// the model's limits (its KVR_CsaSpecification base), builds the empty and
// demonstration shows and reports progress to listeners; the device transfers
// are supplied by a writer class.
class KVR_API KVR_DmxComputedStandAloneInterface : public virtual KVR_CsaSpecification,
                                                   public KVR_ApiObject,
                                                   public KVR_Interface,
                                                   public virtual KVR_Mutex {
 public:
  // Told how far a write or read has come; both counts 0 carry only a text.
  class CallBackOnProgress : public KVR_Listener {
   public:
    ~CallBackOnProgress() override = default;
    virtual void onStandAloneWritingProgress(KVR_Device* sender, uint32_t progress, uint32_t maxProgress,
                                             const KVR_WString& text) = 0;
    virtual void onStandAloneReadingProgress(KVR_Device* sender, uint32_t progress, uint32_t maxProgress,
                                             const KVR_WString& text) = 0;
  };

  KVR_DmxComputedStandAloneInterface();
  ~KVR_DmxComputedStandAloneInterface() override;

  std::string getInterfaceName() const override { return "DMX512 Computed Stand-Alone"; }
  // Bytes of show memory the device reports.
  virtual uint64_t readShowMemorySize() = 0;
  // False with the first limit the show breaks: 43 empty, 22 time triggers,
  // 21 scenes, 58 channels, 51 scene 0 on format 2 or a hole or empty scene
  // in the model's numbering, 54 no numbering.
  virtual bool checkShow(const KVR_CsaShow& show) const;
  virtual bool writeShow(KVR_CsaShow& show, const std::string& directory, bool erasePreviousShow) = 0;
  virtual bool writeShow(const std::vector<unsigned char>& image) = 0;
  // Adds the content to the show as a custom file, then writes the show.
  virtual bool writeShowAndProjectFile(KVR_CsaShow& show, const std::string& fileName,
                                       const std::vector<unsigned char>& content, const std::string& directory);
  virtual bool writeShowAndProjectFile(KVR_CsaShow& show, const std::string& fileName, std::istream& content,
                                       const std::string& directory);
  virtual bool readProjectFile(const std::string& fileName, std::vector<unsigned char>& content,
                               const std::string& directory) = 0;
  virtual bool readShow(KVR_CsaShow& show) = 0;
  virtual bool readShow(std::vector<unsigned char>& image) = 0;
  virtual bool eraseShow() = 0;
  // Writes the model's empty show.
  virtual bool writeEmptyShow();
  // Writes the eight-scene demonstration show.
  virtual bool writeDemoShow();
  virtual bool enterStandAloneMode() = 0;
  virtual bool leaveStandAloneMode() = 0;
  virtual bool isInStandAloneMode() = 0;
  virtual uint64_t getMaxShowSize() { return readShowMemorySize(); }
  // Version of the stored show, numbered as getVersion().
  virtual uint32_t getShowVersionIntoDevice() = 0;

  // Directory (project name) under which every show is written.
  static const char* DefaultProjectDirectory() { return "Show1"; }

  void addCallBackOnProgress(CallBackOnProgress* listener) { m_progressListeners.addListener(listener); }
  void removeCallBackOnProgress(CallBackOnProgress* listener) { m_progressListeners.removeListener(listener); }
  // Steps of channelCount values that fit the device memory beside
  // sceneCount scenes; error 19 and 0 on a sampled model.
  unsigned getMaxStepCount(unsigned channelCount, unsigned sceneCount);
  // Writes the six-scene demonstration show.
  bool buildDemoShow();

  // "Optimize Color Quality" (0) and "Optimize Lumen Output" (1); any other
  // choice an empty named variant.
  static KVR_Variant getOutputOptimizationVariant(unsigned choice);
  static std::vector<KVR_Variant> getOutputOptimizationChoices();

 protected:
  void pCallProgressListeners1(KVR_Device* sender, uint32_t progress, uint32_t maxProgress, const KVR_WString& text);
  void pCallProgressListeners2(KVR_Device* sender, uint32_t progress, uint32_t maxProgress, const KVR_WString& text);

 private:
  struct DemoScene;
  bool pWriteDemo(const std::vector<DemoScene>& scenes);

  KVR_ListenerManager<CallBackOnProgress> m_progressListeners;
};

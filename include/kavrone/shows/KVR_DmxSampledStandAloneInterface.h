#pragma once

#include <kavrone/runtime/KVR_Export.h>
#include <kavrone/shows/KVR_DmxComputedStandAloneInterface.h>
#include <kavrone/shows/KVR_SsaSpecification.h>

#include <cstdint>
#include <istream>
#include <string>
#include <vector>

class KVR_SsaShow;

// The stand-alone facet of the models that play sampled shows (handed out for
// interface type 6; its KVR_Interface base keeps type 5). A computed show is
// still accepted and converted by the writer; reading a show back and raw
// images have no meaning here and fail with error 24.
class KVR_API KVR_DmxSampledStandAloneInterface : public virtual KVR_DmxComputedStandAloneInterface,
                                                  public virtual KVR_SsaSpecification {
 public:
  KVR_DmxSampledStandAloneInterface();
  ~KVR_DmxSampledStandAloneInterface() override;

  std::string getInterfaceName() const override { return "DMX512 Sampled Stand-Alone"; }

  // A computed show that is to be converted: 43 empty, 22 time triggers, 21
  // scenes, 58 channels, 51 a scene numbered 0 or (when the model allows
  // none) an empty scene.
  bool checkShow(const KVR_CsaShow& show) const override;
  // The first limit the show breaks: 48 frequency, 43 empty, 21 scenes, 58
  // channels, 49 zones, 50 pages, 22 time triggers; 24 for a scene without
  // its page or a page without its zone.
  virtual bool checkShow(const KVR_SsaShow& show) const;

  // Error 24: not offered by sampled devices.
  bool writeShow(const std::vector<unsigned char>& image) override;
  bool readShow(KVR_CsaShow& show) override;
  bool readShow(std::vector<unsigned char>& image) override;
  // Error 24 and 0x200.
  uint32_t getShowVersionIntoDevice() override;

  using KVR_DmxComputedStandAloneInterface::writeShow;
  using KVR_DmxComputedStandAloneInterface::writeShowAndProjectFile;
  virtual bool writeSsaShow(KVR_SsaShow& show, const std::string& directory, bool erasePreviousShow) = 0;
  // Adds the content as a custom file unless the show already has one of
  // that name, then writes the show.
  virtual bool writeShowAndProjectFile(KVR_SsaShow& show, const std::string& fileName,
                                       const std::vector<unsigned char>& content, const std::string& directory,
                                       bool erasePreviousShow);
  virtual bool writeShowAndProjectFile(KVR_SsaShow& show, const std::string& fileName, std::istream& content,
                                       const std::string& directory, bool erasePreviousShow);
};

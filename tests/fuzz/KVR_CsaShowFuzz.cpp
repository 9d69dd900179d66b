// Reads computed show images and show project files made from the fuzzer's
// input: every count and offset of an image, and every element of a project
// file, comes from outside and must be checked against what is there.
//
// The first input byte chooses the reader: 0 and 1 a version-2 image in
// either byte order, 2 a version-3 image, 3 a project file; the rest of the
// input is the image or the document. A show read whole is written back, so
// the writers also meet what the readers let through.

#include <libxml/tree.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "kavrone/runtime/KVR_Object.h"
#include "kavrone/shows/KVR_CsaShow.h"
#include "kavrone/shows/KVR_CsaSpecification.h"
#include "kavrone/shows/KVR_SimpleSceneIndex.h"
#include "shows/KVR_ShowXml.h"

namespace {

struct FuzzSpecification : KVR_CsaSpecification {
  uint32_t format = 3;
  Endianness order = LittleEndian;
  uint32_t getStandAloneType() const override { return 1; }
  uint64_t getShowMemorySize() const override { return 256 * 1024; }
  uint32_t getMaxSceneCount() const override { return 999; }
  uint32_t getMaxTimeTriggerCount() const override { return 255; }
  uint32_t getMaxChannelCount() const override { return 1024; }
  uint32_t getMaxPortTriggerCount() const override { return 8; }
  Endianness getEndianness() const override { return order; }
  KVR_SceneIndex* createSceneIndex() const override { return new KVR_SimpleSceneIndex(999); }
  bool isShowErasedByFilling() const override { return false; }
  uint32_t getShowFormatVersion() const override { return format; }
  uint32_t getVersion() const override { return 0x100 + format; }
  bool hasAutomaticBlackoutScene() const override { return true; }
  bool canStartLastPlayedScene() const override { return false; }
};

struct FuzzShow : KVR_CsaShow {
  FuzzShow() : KVR_Object("KVR_CsaShow"), KVR_CsaShow(512, 1) {}
  ~FuzzShow() override { deleteAndCleanContents(); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  quietLibraryLogs();
  if (size == 0) return 0;
  FuzzSpecification spec;
  FuzzShow show;
  bool read = false;
  if (data[0] <= 2) {
    spec.format = data[0] == 2 ? 3 : 2;
    spec.order = data[0] == 1 ? BigEndian : LittleEndian;
    std::vector<uint8_t> image(data + 1, data + size);
    read = show.loadFromByteArray(image, spec, 0);
  } else if (data[0] == 3) {
    xmlDoc* document = KVR_ShowXml::parseDocument(std::string(reinterpret_cast<const char*>(data + 1), size - 1));
    if (document) {
      read = show.fromXmlNode(xmlDocGetRootElement(document));
      xmlFreeDoc(document);
    }
  }
  if (read) {
    std::vector<uint8_t> image;
    show.exportToByteArray(image, spec);
    xmlNode* element = show.toXmlNode();
    if (element) xmlFreeNode(element);
  }
  return 0;
}

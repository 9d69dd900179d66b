// Show project files as the computed-show readers take them: the document is
// parsed the way the library parses a project file, and its root element
// goes to the reader of its name ("show", "scene" or "step"; channels and
// triggers are read as parts of a show).
//
// Whatever a reader accepts is written again, and what the writer makes must
// be a document the same reader accepts: the writer and the reader of the
// project file agree on every value a file can bring in.

#include <libxml/tree.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/FuzzSupport.h"
#include "kavrone/shows/KVR_CsaScene.h"
#include "kavrone/shows/KVR_CsaShow.h"
#include "kavrone/shows/KVR_CsaStep.h"
#include "shows/KVR_ShowXml.h"

namespace {

struct FuzzShow : KVR_CsaShow {
  FuzzShow() : KVR_Object("KVR_CsaShow"), KVR_CsaShow(16, 1) {}
  ~FuzzShow() override { deleteAndCleanContents(); }
};

// The element (taken over) as a UTF-8 document.
std::string serialize(xmlNode* element) {
  xmlDoc* document = xmlNewDoc(BAD_CAST "1.0");
  xmlDocSetRootElement(document, element);
  xmlChar* text = nullptr;
  int length = 0;
  xmlDocDumpMemoryEnc(document, &text, &length, "UTF-8");
  std::string out(reinterpret_cast<const char*>(text), size_t(length));
  xmlFree(text);
  xmlFreeDoc(document);
  return out;
}

// Reads root into a fresh object of its kind; with again, also writes what
// was read, and aborts when that is refused.
bool read(xmlNode* root, bool again);

bool readBack(KVR_XmlTools& object) {
  xmlNode* written = object.toXmlNode();
  if (!written) abort();
  xmlDoc* document = KVR_ShowXml::parseDocument(serialize(written));
  if (!document) abort();
  const bool ok = read(xmlDocGetRootElement(document), false);
  xmlFreeDoc(document);
  if (!ok) abort();  // the reader refuses what its writer made
  return true;
}

bool read(xmlNode* root, bool again) {
  FuzzShow show;
  if (KVR_ShowXml::isElement(root, "show")) {
    if (!show.fromXmlNode(root)) return false;
    return !again || readBack(show);
  }
  if (KVR_ShowXml::isElement(root, "scene")) {
    KVR_CsaScene scene(&show);
    bool ok = scene.fromXmlNode(root) && (!again || readBack(scene));
    scene.deleteAndCleanContents();
    return ok;
  }
  if (KVR_ShowXml::isElement(root, "step")) {
    // A step reads itself only as the scene's part.
    KVR_CsaStep step(&show);
    KVR_XmlTools& tools = step;
    return tools.fromXmlNode(root) && (!again || readBack(tools));
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  quietLibraryLogs();
  xmlDoc* document = KVR_ShowXml::parseDocument(std::string(reinterpret_cast<const char*>(data), size));
  if (!document) return 0;
  read(xmlDocGetRootElement(document), true);
  xmlFreeDoc(document);
  return 0;
}

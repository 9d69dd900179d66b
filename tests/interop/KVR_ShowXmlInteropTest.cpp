/*
 * Builds a show in memory, writes it and some of its parts to files, and runs xmllint with the
 * project's schema on each of them. The whole show is put together by hand from the show's tree
 * and a scene list, while the parts go through the library's file writer. A deliberately bad
 * document at the end must be refused, which gives the acceptances their meaning.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "interop/InteropProcess.h"
#include "kavrone/shows/KVR_TtEveryDaySpecificHour.h"
#include "kavrone/shows/KVR_TtSpecificDayBetween2hourRepeatedly.h"
#include "support/shows/ShowXmlCheck.h"
#include "support/shows/TestShow.h"

namespace {

// Found from this source's directory: tests/interop/../../schemas folds to schemas at the project
// root. __FILE__ is fixed at compile time, so the source tree must still be in place when the test
// runs.
std::string schema() {
  return (std::filesystem::path(__FILE__).parent_path() / "../../schemas/kavrone-show.xsd").lexically_normal();
}

// The single quotes keep spaces in the two paths intact, and --nonet stops xmllint from fetching
// anything over the network.
bool xmllintAccepts(const std::string& file) {
  return interop::run("xmllint --noout --nonet --schema '" + schema() + "' '" + file + "'");
}

// The documents the library writes pass xmllint's check against the
// project's schema: a whole show, and each element written alone to a file
// by the library's own file writer.
TEST(KVR_ShowXmlInteropTest, XmllintAcceptsWhatTheLibraryWrites) {
  if (!interop::available("xmllint")) GTEST_SKIP() << "xmllint is not installed";
  interop::TempDir dir;
  ASSERT_FALSE(dir.path().empty());

  TestShow show(3);
  show.setName("Bühne & <Co>");
  show.setSyncMode(KVR_Show::SyncSlave, 2);
  show.channelSetting(1).setName(KVR_WString("R&D <1>"));
  show.addHighPrecisionChannel(0, 1);
  KVR_CsaScene* scene = show.addScene(1);
  KVR_WString name;
  name.fromUtf8String("Scène ☀ & <1>");
  scene->setName(name);
  scene->setPortTrigger(4);
  // The length 3 is needed because the first byte is zero; without it the string would end there
  // and the picture would be empty.
  scene->setPicture(new std::istringstream(std::string("\x00\xff\x10", 3)));
  auto* step = new KVR_CsaStep(&show);
  step->setFadeTime(1019);
  step->setWaitTime(10);
  step->setValue(2, 0xAB);
  scene->addStep(step);
  scene->addTimeTrigger(new KVR_TtEveryDaySpecificHour(KVR_TtEveryDaySpecificHour::AfterSunrise(1, 0)));
  auto* repeated = new KVR_TtSpecificDayBetween2hourRepeatedly;
  repeated->setTriggerDay(1225);
  repeated->setRepeatHour(30);
  scene->addTimeTrigger(repeated);

  // The scenes go between the channels and the triggers, as a computed show
  // places them.
  xmlNode* root = show.toXml();
  // Relies on the triggers being the last child of the root: the scene list is inserted just
  // before whatever stands there.
  xmlNode* triggers = root->last;
  xmlNode* scenes = xmlNewNode(nullptr, BAD_CAST "scenes");
  scene->setKey(1);
  xmlAddChild(scenes, scene->toXmlNode());
  xmlAddPrevSibling(triggers, scenes);
  std::string showFile = dir.path() + "/show.xml";
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // xmllint opens it.
  std::ofstream(showFile) << showxml::serialize(root);
  EXPECT_TRUE(xmllintAccepts(showFile)) << interop::readFile(showFile);

  struct Element {
    const char* file;
    KVR_XmlTools* object;
  } elements[] = {{"scene.xml", scene},
                  {"step.xml", static_cast<KVR_XmlTools*>(step)},
                  {"trigger.xml", repeated},
                  {"sun.xml", scene->getTimeTrigger(0)}};
  for (const Element& element : elements) {
    std::string file = dir.path() + "/" + element.file;
    ASSERT_GT(element.object->writeXMLFileFromNode(file), 0) << element.file;
    EXPECT_TRUE(xmllintAccepts(file)) << interop::readFile(file);
  }
  // The check is not a formality.
  std::ofstream(dir.path() + "/bad.xml") << "<timeTrigger type='EveryDay'><scene>1</scene><minute>75</minute>"
                                            "</timeTrigger>";
  // A schema that let everything through would pass all the checks above and fail here. A schema
  // that could not be loaded would also give false, but then the earlier files would not have been
  // accepted.
  EXPECT_FALSE(xmllintAccepts(dir.path() + "/bad.xml"));
}

}  // namespace

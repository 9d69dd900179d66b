#include <gtest/gtest.h>
#include <libxml/tree.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "kavrone/runtime/values/KVR_XmlTools.h"

namespace {

// Saves itself as <setting id="..."/>.
class Setting : public KVR_XmlTools {
 public:
  explicit Setting(int id, bool givesNode = true) : m_id(id), m_givesNode(givesNode) {}
  xmlNode* toXmlNode() override {
    if (!m_givesNode) return nullptr;
    xmlNode* node = xmlNewNode(nullptr, BAD_CAST "setting");
    xmlNewProp(node, BAD_CAST "id", BAD_CAST std::to_string(m_id).c_str());
    return node;
  }
  bool fromXmlNode(xmlNode*) override { return false; }

 private:
  int m_id;
  bool m_givesNode;
};

TEST(KVR_XmlToolsTest, WritesTheElementAsADocument) {
  std::filesystem::path file =
      std::filesystem::temp_directory_path() / ("kvr_xml_tools_" + std::to_string(getpid()) + ".xml");
  Setting setting(17);
  int written = setting.writeXMLFileFromNode(file.string());
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  std::filesystem::remove(file);
  EXPECT_EQ(text.str(), "<?xml version=\"1.0\"?>\n<setting id=\"17\"/>\n");
  EXPECT_EQ(written, static_cast<int>(text.str().size()));

  EXPECT_EQ(setting.writeXMLFileFromNode("/nonexistent-folder/x.xml"), -1);
  EXPECT_EQ(Setting(1, false).writeXMLFileFromNode(file.string()), -1);
  EXPECT_FALSE(std::filesystem::exists(file));
}

}  // namespace

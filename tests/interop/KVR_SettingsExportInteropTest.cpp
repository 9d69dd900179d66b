/*
 * Gives a fake settings device awkward texts and a password, exports it to an XML file, and has
 * xmllint judge that file from outside the library. One run checks that it parses, a second looks
 * up a single value by XPath, and a plain text search then covers the password.
 */
#include <gtest/gtest.h>

#include <string>

#include "interop/InteropProcess.h"
#include "support/SettingsFakes.h"

namespace {

// xmllint reads the settings export of a device as a well-formed document,
// with awkward texts included, and finds no password in it.
TEST(KVR_SettingsExportInteropTest, ExportIsWellFormedForXmllint) {
  if (!interop::available("xmllint")) GTEST_SKIP() << "xmllint not installed";
  interop::TempDir dir;
  ASSERT_FALSE(dir.path().empty());

  FakeSettingsZelDevice device(41);
  device.upnpSupported = true;
  device.builder = [](FakeSettingsZelDevice& d) {
    d.addSettingItem(new KVR_SettingItem(0, &d, "General", "Name", "", KVR_Variant::WStringType));
    d.addSettingItem(new KVR_SettingItem(31, &d, "General <raw> & \"quoted\"", "Label", "", KVR_Variant::StringType));
    d.addSettingItems(true, true, true, true, true);
    d.addUpnpSettingItems();
  };
  device.values[0] = KVR_Variant(KVR_WString(u"Sc\u00e8ne \u2603"));
  // XML 1.0 allows neither 0x01 nor 0x1F, even as a character reference, and the lone 0xFF byte is
  // not UTF-8, so the raw bytes copied as they are would fail the parse below.
  device.values[31] = KVR_Variant(std::string("bytes \x01\x1f\xff]]>"));
  device.values[20] = KVR_Variant(2431u);
  device.values[19] = KVR_Variant(KVR_WString("top-secret"));

  const std::string file = dir.path() + "/settings.xml";
  ASSERT_GT(static_cast<KVR_ZelSettingsInterface&>(device).writeXMLFileFromNode(file), 0);
  EXPECT_TRUE(interop::run("xmllint --noout '" + file + "'")) << interop::readFile(file);
  // xmllint exits with an error when the XPath matches no node, so the exit code alone tells
  // whether setting 20 holds 2431.
  EXPECT_TRUE(interop::run("xmllint --xpath '/settings[@deviceTypeId=\"41\"]/setting[@id=\"20\"]/value[.=\"2431\"]' '" +
                           file + "'"));
  EXPECT_EQ(interop::readFile(file).find("top-secret"), std::string::npos);
}

}  // namespace

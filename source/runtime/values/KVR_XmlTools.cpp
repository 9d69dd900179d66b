/*
 * Saves the XML element an object builds of itself as an XML file, returning -1 when no element or
 * document can be made.
 */
#include "kavrone/runtime/values/KVR_XmlTools.h"

#include <libxml/tree.h>

int KVR_XmlTools::writeXMLFileFromNode(const std::string& fileName) {
  xmlNodePtr node = toXmlNode();
  if (!node) return -1;
  xmlDocPtr document = xmlNewDoc(BAD_CAST "1.0");
  if (!document) {
    xmlFreeNode(node);
    return -1;
  }
  // The document owns the node from here, so xmlFreeDoc releases both.
  xmlDocSetRootElement(document, node);
  int written = xmlSaveFile(fileName.c_str(), document);
  xmlFreeDoc(document);
  return written;
}

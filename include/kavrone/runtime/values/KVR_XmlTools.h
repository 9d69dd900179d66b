#pragma once

#include <kavrone/runtime/KVR_Export.h>

#include <string>

// libxml2's element node (xmlNode); include <libxml/tree.h> to work on it.
struct _xmlNode;

// Mix-in of the classes that save themselves as an XML element.
class KVR_API KVR_XmlTools {
 public:
  virtual ~KVR_XmlTools() = default;

  // A new element describing the object; the caller owns it.
  virtual _xmlNode* toXmlNode() = 0;
  // Loads the object from such an element; true on success.
  virtual bool fromXmlNode(_xmlNode* node) = 0;

  // Writes the object's element as the root of a version "1.0" document to
  // the file; the bytes written, or -1 when the file cannot be written (or
  // the object gives no element).
  int writeXMLFileFromNode(const std::string& fileName);
};

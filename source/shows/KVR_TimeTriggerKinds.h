#pragma once

#include <string>

#include "kavrone/shows/KVR_TimeTrigger.h"

// A new trigger of the kind named by the "type" attribute of a "timeTrigger"
// element. Null with known false for a name outside the kinds, null with known
// true and error 11 when memory runs out.
KVR_TimeTrigger* KVR_CreateTimeTriggerForXmlType(const std::string& type, bool& known);

// Every test process speaks the InterCom link on a port of its own, so that
// test processes running side by side never hear each other.
#include <unistd.h>

#include "kavrone/intercom/KVR_InterCom.h"

namespace {

const bool g_portChosen = [] {
  KVR_InterCom::setPort(static_cast<unsigned short>(40000 + getpid() % 20000));
  return true;
}();

}  // namespace

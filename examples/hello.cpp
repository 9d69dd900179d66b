// Loads the library, prints its version and error-code table size, and shows
// one error line in the library's log format on standard error.
#include <iostream>

#include "kavrone/kavrone.h"

namespace {

class Greeter : public KVR_Object {
 public:
  Greeter() : KVR_Object("Greeter") {}
  void greet() const { logErrorLine("[Greeter::greet] this is what an error line looks like"); }
};

}  // namespace

int main() {
  std::cout << "Kavrone " << KVR_LibraryVersionString() << "\n";
  int described = 0;
  while (!KVR_Error::getErrorDescription(described).empty()) ++described;
  std::cout << "error codes: " << described << " (" << KVR_Error::getErrorDescription(0) << " .. "
            << KVR_Error::getErrorDescription(described - 1) << ")\n";
  KVR_Object::setClassErrorStream(&std::cerr);
  Greeter().greet();
  KVR_Object::setClassErrorStream(nullptr);
  return 0;
}

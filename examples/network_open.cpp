// Finds the maker's network interfaces by discovery on this machine's
// networks, opens the first one and prints its address. The optional
// argument is the resource folder, where the key data the login needs is.
#include <iostream>

#include "example_host.h"

int main(int argc, char** argv) {
  KVR_Kavrone& library = KVR_Kavrone::getInstance();
  if (argc > 1) library.setResourcesPath(argv[1]);
  library.setSoftware(1, "Kavrone network open", new ExampleHost{KVR_BusType_ZelNet});
  library.enumerate(true, true, true);
  KVR_Device* device = nullptr;
  for (unsigned int i = 0; !device && i < library.getDeviceCount(); ++i)
    if (library.getDevice(i)->getOwnerBusType() == KVR_BusType_ZelNet) device = library.getDevice(i);
  if (!device) {
    std::cout << "no network interface answered the discovery on this machine's networks\n";
  } else if (!device->open(true)) {
    std::cout << "cannot open " << device->getUID() << ": " << KVR_Object::getLastErrorDescription() << "\n";
  } else {
    auto* ethernet = device->getInterface<KVR_InterfaceType_Ethernet>();
    std::cout << "opened " << device->getUID() << " (" << device->getDeviceTypeName() << ")";
    if (ethernet) std::cout << " at " << ethernet->getLocalNetworkAddress().toString();
    std::cout << "\n";
    device->close(KVR_DeviceState_Closed, 0);
  }
  KVR_Kavrone::destroyInstance();
}

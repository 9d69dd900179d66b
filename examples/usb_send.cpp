// Finds the first USB interface of the maker, opens it and sends one DMX
// frame (channel 1 full) on its first universe. The optional argument is the
// resource folder, where the key data of models with an enciphered channel is.
#include <iostream>

#include "example_host.h"

int main(int argc, char** argv) {
  KVR_Kavrone& library = KVR_Kavrone::getInstance();
  if (argc > 1) library.setResourcesPath(argv[1]);
  library.setSoftware(1, "Kavrone USB send", new ExampleHost{KVR_BusType_ZelUsb});
  if (!library.enumerate(true, true, true))
    std::cout << "USB enumeration failed: " << KVR_Object::getLastErrorDescription() << "\n";
  KVR_Device* device = nullptr;
  for (unsigned int i = 0; !device && i < library.getDeviceCount(); ++i)
    if (library.getDevice(i)->getOwnerBusType() == KVR_BusType_ZelUsb) device = library.getDevice(i);
  if (!device) {
    std::cout << "no USB interface found (none plugged in, or no access: see udev/60-kavrone.rules)\n";
  } else if (!device->open(true)) {
    std::cout << "cannot open " << device->getUID() << ": " << KVR_Object::getLastErrorDescription() << "\n";
  } else {
    auto* dmx = device->getInterface<KVR_InterfaceType_DmxIo>();
    KVR_DmxUniverse* universe = dmx ? dmx->getDmxUniverse(0) : nullptr;
    KVR_DmxSecuredBuffer frame(512);
    frame.setValue(0, 255);
    const bool sent = universe && universe->setIoMode(KVR_DmxUniverse::IoMode_Output) && universe->sendDmx(frame);
    std::cout << device->getUID() << (sent ? ": frame sent" : ": no frame sent") << "\n";
    device->close(KVR_DeviceState_Closed, 0);
  }
  KVR_Kavrone::destroyInstance();
}

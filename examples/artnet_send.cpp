// Sends one DMX frame (channel 1 full) to universe 0 of every Art-Net node
// that answers the polls on this machine's networks.
#include <iostream>

#include "example_host.h"

int main() {
  KVR_Kavrone& library = KVR_Kavrone::getInstance();
  library.setSoftware(1, "Kavrone Art-Net send", new ExampleHost{KVR_BusType_ArtNet});
  library.enumerate(true, true, true);
  KVR_DmxSecuredBuffer frame(512);
  frame.setValue(0, 255);
  int sent = 0;
  for (unsigned int i = 0; i < library.getDeviceCount(); ++i) {
    KVR_Device* node = library.getDevice(i);
    if (!node || node->getOwnerBusType() != KVR_BusType_ArtNet || !node->open(true)) continue;
    auto* dmx = node->getInterface<KVR_InterfaceType_DmxIo>();
    KVR_DmxUniverse* universe = dmx ? dmx->getDmxUniverse(0) : nullptr;
    if (universe && universe->setIoMode(KVR_DmxUniverse::IoMode_Output) && universe->sendDmx(frame)) {
      std::cout << "sent a frame to " << node->getUID() << "\n";
      ++sent;
    }
    node->close(KVR_DeviceState_Closed, 0);
  }
  if (sent == 0) std::cout << "no Art-Net node answered on this machine's networks\n";
  KVR_Kavrone::destroyInstance();
}

// Builds a computed show (one scene that fades channel 1 up, then down) and
// writes it to the show memory of the first USB or network device that has
// one. The optional argument is the resource folder (key data).
#include <iostream>

#include "example_host.h"

int main(int argc, char** argv) {
  KVR_Kavrone& library = KVR_Kavrone::getInstance();
  if (argc > 1) library.setResourcesPath(argv[1]);
  library.setSoftware(1, "Kavrone show", new ExampleHost{KVR_BusType_ZelUsb, KVR_BusType_ZelNet});
  library.enumerate(true, true, true);
  KVR_CsaShow show(16, 1);  // 16 channels from channel 1
  auto* scene = new KVR_CsaScene(&show);
  for (uint8_t level : {255, 0}) {
    auto* step = new KVR_CsaStep(&show);
    step->setValue(0, level);
    step->setFadeTime(1000);
    step->setWaitTime(2000);
    scene->addStep(step);
  }
  show.setScene(1, scene);
  bool written = false;
  for (unsigned int i = 0; !written && i < library.getDeviceCount(); ++i) {
    KVR_Device* device = library.getDevice(i);
    if (!device->open(true)) {
      std::cout << device->getUID() << ": " << KVR_Object::getLastErrorDescription() << "\n";
      continue;
    }
    if (auto* shows = device->getInterface<KVR_InterfaceType_DmxComputedStandAlone>()) {
      written = shows->checkShow(show) &&
                shows->writeShow(show, KVR_DmxComputedStandAloneInterface::DefaultProjectDirectory(), true);
      std::cout << device->getUID() << ": " << (written ? "show written" : KVR_Object::getLastErrorDescription())
                << "\n";
    }
    device->close(KVR_DeviceState_Closed, 0);
  }
  if (!written) std::cout << "no device with show memory took the show\n";
  show.deleteAndCleanContents();  // the scenes and their steps
  KVR_Kavrone::destroyInstance();
}

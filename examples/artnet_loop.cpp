// Drives the library's Art-Net side on one machine with no lighting hardware:
// it hosts an Art-Net controller node of its own, enumerates the Art-Net bus
// (which lists its own node and every other node that answers the polls on
// the machine's networks, an olad for instance), broadcasts DMX as ArtDmx to
// its node's universe and prints what the node received through the network.
// DMX goes to every other node found as well.
#include <chrono>
#include <condition_variable>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kavrone/kavrone.h"

namespace {

// A host that uses the Art-Net bus only and sees the nodes it adds at once.
class ArtNetHost : public KVR_SoftwareProfile {
 public:
  bool enumerateUsedDevice() const override { return false; }
  bool enumerateCloseAllDevices() const override { return false; }
  bool getBusSupport(KVR_BusType type) const override { return type == KVR_BusType_ArtNet; }
  bool shouldBeDeletedByKVR() const override { return true; }
  bool updateDeviceListOnManualChange(KVR_BusType) const override { return true; }
  bool isInInternetOfflineMode() const override { return true; }
};

// Keeps the frames the library's own node receives.
class Received : public KVR_DmxInEvent::DmxInEventCallBack {
 public:
  void onDmxIn(KVR_Device*, unsigned int, unsigned int, const KVR_DmxSecuredBuffer& frame) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_frames.push_back({frame.getValue(0), frame.getValue(1), frame.getValue(2)});
    m_arrived.notify_all();
  }
  // The first frame equal to values, waiting at most two seconds.
  bool waitFor(const std::vector<unsigned int>& values) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_arrived.wait_for(lock, std::chrono::seconds(2), [&] {
      for (const auto& frame : m_frames)
        if (frame == values) return true;
      return false;
    });
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_arrived;
  std::vector<std::vector<unsigned int>> m_frames;
};

std::string text(const std::vector<unsigned int>& values) {
  std::string out;
  for (unsigned int v : values) out.append(out.empty() ? "" : ",").append(std::to_string(v));
  return out;
}

// The first network in use that is not the loopback one, else the loopback one.
const KVR_Network* pickNetwork(KVR_Kavrone& library) {
  const KVR_Network* loopback = nullptr;
  for (const KVR_Network* network : library.getNetworksManager().getUsedNetworks(true)) {
    if (!network->isLoopBack()) return network;
    if (!loopback) loopback = network;
  }
  return loopback;
}

int run(KVR_Kavrone& library) {
  library.setSoftware(1, "Kavrone Art-Net loop", new ArtNetHost);
  if (!library.enableBus(KVR_BusType_ArtNet)) {
    std::cout << "cannot make the Art-Net bus: " << KVR_Object::getLastErrorDescription() << "\n";
    return 1;
  }
  KVR_ArtNetBusConfiguration* configuration = library.getBusConfiguration<KVR_BusType_ArtNet>();
  const KVR_Network* network = pickNetwork(library);
  if (!configuration || !network) {
    std::cout << "no Art-Net bus configuration or no network in use\n";
    return 1;
  }
  std::cout << "network " << network->getName() << " " << network->getAddress().toString() << "\n";

  // Our own controller node: four ports on universes 0..3, answering polls.
  KVR_Device* own = configuration->addController(*network, "Kavrone loop", "", 0, 0, true);
  if (!own) {
    std::cout << "cannot add the controller node: " << KVR_Object::getLastErrorDescription() << "\n";
    return 1;
  }
  auto* ownDmx = own->getInterface<KVR_InterfaceType_DmxIo>();
  KVR_DmxUniverse* ownUniverse = ownDmx ? ownDmx->getDmxUniverse(0) : nullptr;
  if (!ownUniverse) {
    std::cout << "the controller node has no universe 0\n";
    return 1;
  }
  Received received;
  ownUniverse->addDmxInCallBack(&received);
  std::cout << "hosting " << own->getUID() << " (" << own->getDeviceTypeName() << ")\n";

  configuration->setEnumerationDelayTime(1000);
  library.enumerate(true, true, true);
  bool ownFound = false;
  std::vector<KVR_Device*> others;
  for (unsigned int i = 0; i < library.getDeviceCount(); ++i) {
    KVR_Device* device = library.getDevice(i);
    if (!device || device->getOwnerBusType() != KVR_BusType_ArtNet) continue;
    auto* artNet = device->getInterface<KVR_InterfaceType_ArtNet>();
    const bool ours = device == own;
    std::cout << "found " << device->getUID() << " \"" << (artNet ? artNet->getShortName() : std::string()) << "\""
              << (ours ? " (our own node)" : "") << "\n";
    if (ours) {
      ownFound = true;
    } else {
      others.push_back(device);
    }
  }
  int status = ownFound ? 0 : 1;
  if (!ownFound) std::cout << "our own node is missing from the device list\n";

  // Universe 0 of our node listens on port address 0.
  if (!KVR_ArtNetInterface::initSendArtNetDmxOldWay()) {
    std::cout << "cannot open the broadcast socket: " << KVR_Object::getLastErrorDescription() << "\n";
    status = 1;
  }
  for (KVR_Device* other : others) {
    if (!other->open(true)) continue;
    auto* dmx = other->getInterface<KVR_InterfaceType_DmxIo>();
    if (KVR_DmxUniverse* universe = dmx ? dmx->getDmxUniverse(0) : nullptr) {
      universe->setIoMode(KVR_DmxUniverse::IoMode_Output);
    }
  }
  for (const std::vector<unsigned int>& values : {std::vector<unsigned int>{11, 22, 33}, {44, 55, 66}}) {
    KVR_DmxSecuredBuffer frame(512);
    for (unsigned int k = 0; k < values.size(); ++k) frame.setValue(k, values[k]);
    const bool sent = KVR_ArtNetInterface::sendArtNetDmxOldWay(0, frame);
    std::cout << "sent " << text(values) << " to universe 0 by broadcast" << (sent ? "" : " (failed)") << "\n";
    const bool back = sent && received.waitFor(values);
    std::cout << (back ? "received " + text(values) + " on our node" : std::string("nothing came back")) << "\n";
    if (!back) status = 1;
    for (KVR_Device* other : others) {
      auto* dmx = other->getInterface<KVR_InterfaceType_DmxIo>();
      KVR_DmxUniverse* universe = other->isOpen() && dmx ? dmx->getDmxUniverse(0) : nullptr;
      if (universe && universe->sendDmx(frame))
        std::cout << "sent " << text(values) << " to " << other->getUID() << "\n";
    }
  }
  for (KVR_Device* other : others) {
    if (other->isOpen()) other->close(KVR_DeviceState_Closed, 0);
  }
  KVR_ArtNetInterface::finalyzeSendArtNetDmxOldWay();
  ownUniverse->removeDmxInCallBack(&received);
  return status;
}

}  // namespace

int main() {
  int status = run(KVR_Kavrone::getInstance());
  KVR_Kavrone::destroyInstance();
  return status;
}

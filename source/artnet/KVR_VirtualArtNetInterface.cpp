/*
 * Keeps the listeners for new ports, ignoring null on adding and removing, and tells them the
 * device, the port index and the port address.
 */
#include "kavrone/artnet/KVR_VirtualArtNetInterface.h"

void KVR_VirtualArtNetInterface::addNewPortListener(NewPortListener* listener) {
  if (listener) m_newPortListeners.addListener(listener);
}

void KVR_VirtualArtNetInterface::removeNewPortListener(NewPortListener* listener) {
  if (listener) m_newPortListeners.removeListener(listener);
}

void KVR_VirtualArtNetInterface::emitNewPort(KVR_Device* device, unsigned int portIndex, uint16_t portAddress) {
  m_newPortListeners.emit(&NewPortListener::onNewPort, device, portIndex, portAddress);
}

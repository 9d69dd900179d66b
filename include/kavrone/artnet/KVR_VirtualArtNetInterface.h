#pragma once

#include <kavrone/artnet/KVR_ArtNetInterface.h>
#include <kavrone/dmx/KVR_DmxMerger.h>
#include <kavrone/runtime/KVR_Export.h>
#include <kavrone/runtime/KVR_Listener.h>
#include <kavrone/runtime/KVR_ListenerManager.h>
#include <kavrone/runtime/values/KVR_HostAddress.h>

#include <cstdint>
#include <string>

class KVR_Device;

// The facet (interface type 18) of an Art-Net node that the library presents
// itself: whether it answers ArtPoll, the identity it announces, its port
// table, automatic port creation and the merger of each port. Reached with
// KVR_Device::getInterface(18); every other device answers null.
class KVR_API KVR_VirtualArtNetInterface : public virtual KVR_ArtNetInterface {
 public:
  class NewPortListener : public KVR_Listener {
   public:
    ~NewPortListener() override = default;
    // The node created port portIndex by itself for the universe portAddress
    // that a controller sent to it. Called on the Art-Net receive thread.
    virtual void onNewPort(KVR_Device* device, unsigned int portIndex, uint16_t portAddress) = 0;
  };

  KVR_VirtualArtNetInterface() = default;
  ~KVR_VirtualArtNetInterface() override = default;

  // Answer ArtPoll with an ArtPollReply (off for a new node).
  virtual void setReplyToPool(bool on) = 0;
  virtual bool isReplyingToPool() = 0;
  // Each setter below tells the configuration-changed listeners when the
  // value changed.
  virtual void setOemCode(uint16_t oemCode) = 0;
  // At most 2 characters are kept.
  virtual void setEstaName(const std::string& estaName) = 0;
  virtual void setStyle(StyleCode style) = 0;
  // 2 or 3; 3 announces 15-bit port addresses.
  virtual void setArtNetProtocol(uint32_t protocol) = 0;

  // Appends a port (portType a PortType; input: it takes DMX from Art-Net;
  // output: it sends DMX onto Art-Net) and answers its index.
  virtual unsigned int addNewPort(uint32_t portType, bool input, uint16_t inAddress, bool output,
                                  uint16_t outAddress) = 0;
  // Removes the port; later ports move down by one. An index beyond the
  // table changes nothing.
  virtual void removePort(unsigned int index) = 0;
  // Replaces an existing port; an index beyond the table changes nothing.
  virtual void setPortAddress(unsigned int index, uint32_t portType, bool input, uint16_t inAddress, bool output,
                              uint16_t outAddress) = 0;
  // Create a port for a universe that arrives without one (on for a new
  // node).
  virtual void setAutomaticPortCreation(bool on) = 0;
  virtual bool getAutomaticPortCreation() = 0;

  // The merger of the port's universe, or null when the port has no
  // universe (error 23 for an index beyond the table).
  virtual KVR_DmxMerger<KVR_HostAddress>* getMerger(unsigned int index) = 0;
  // Puts merger (the host's, not owned; null: frames are delivered as
  // received) in place of the port's current one. The receive thread uses
  // the merger without a lock: swap it only while no controller sends.
  virtual void setMerger(unsigned int index, KVR_DmxMerger<KVR_HostAddress>* merger) = 0;

  // Null is ignored; a listener may remove itself from its own callback.
  void addNewPortListener(NewPortListener* listener);
  void removeNewPortListener(NewPortListener* listener);

 protected:
  // Calls onNewPort on every listener, on the calling thread.
  void emitNewPort(KVR_Device* device, unsigned int portIndex, uint16_t portAddress);

 private:
  KVR_ListenerManager<NewPortListener> m_newPortListeners;
};

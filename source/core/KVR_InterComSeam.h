#pragma once

#include <string>

class KVR_InterCom;
class KVR_Kavrone;

// What the library core asks of the InterCom link, the channel between the
// library instances of one machine. The link's implementation provides these
// operations and installs the factory through which setSoftware creates it.
// While no factory is installed the library runs without a link: setSoftware
// opens nothing, devices change state without telling other instances, and
// KVR_Kavrone::getInterCom answers null.
//
// The library calls open and enumerate once, from setSoftware (under the
// library mutex); close just before deleting the link in its destructor;
// notifyDeviceState from a device's state change, with the device mutex held;
// requestCloseDevice and getSoftwareNameOf from device operations, with the
// device mutex held.
class KVR_InterComSeam {
 public:
  using Factory = KVR_InterComSeam* (*)(KVR_Kavrone& library);

  virtual ~KVR_InterComSeam() = default;

  // The link object handed to the host.
  virtual KVR_InterCom* interCom() = 0;
  // Opens the socket, starts the receive thread and announces this instance.
  virtual bool open() = 0;
  // Asks the other instances who is there.
  virtual bool enumerate() = 0;
  // Tells the others this instance leaves, stops the receive thread and
  // closes the socket.
  virtual bool close() = 0;
  // Tells the other instances the device's new state.
  virtual bool notifyDeviceState(const std::string& deviceKey, unsigned short state) = 0;
  // Asks the other instances to close the device; true when nobody is there.
  virtual bool requestCloseDevice(const std::string& deviceKey) = 0;
  // The software name of another instance; empty when it is not known.
  virtual std::string getSoftwareNameOf(unsigned long long instanceId) = 0;

  // Installs the factory that setSoftware uses (null: no link). Set before
  // the library singleton is set up.
  static void installFactory(Factory factory);
  static Factory installedFactory();

  // The link of the library singleton, or null (no singleton, no
  // setSoftware yet, or no link in this build).
  static KVR_InterComSeam* ofLibrary();
};

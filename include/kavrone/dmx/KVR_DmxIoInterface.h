#pragma once

#include <kavrone/core/KVR_Interface.h>
#include <kavrone/dmx/KVR_DmxUniverse.h>
#include <kavrone/runtime/KVR_Export.h>
#include <kavrone/runtime/KVR_Listener.h>
#include <kavrone/runtime/KVR_ListenerManager.h>
#include <kavrone/runtime/KVR_Mutex.h>

#include <string>
#include <vector>

class KVR_Device;

// The capability facet of a device with DMX ports (interface type 3). It
// makes each universe the first time it is asked for and owns it; universe
// pointers stay valid until the facet is destroyed. It also keeps a saved
// copy of the universes' I/O modes for the device classes, and the listeners
// told when the device's DMX configuration changes.
//
// Universes are made under the universe mutex: pCreateDmxUniverse must not
// wait for a thread that asks this facet for a universe.
class KVR_API KVR_DmxIoInterface : public KVR_Interface {
 public:
  class KVR_DmxIoConfigurationChangeListener : public KVR_Listener {
   public:
    ~KVR_DmxIoConfigurationChangeListener() override = default;
    // Ports were added or readdressed.
    virtual void onDmxIoConfigurationChanged(KVR_Device* device) = 0;
  };

  KVR_DmxIoInterface();
  ~KVR_DmxIoInterface() override;
  std::string getInterfaceName() const override { return "DMX512 Input/Output"; }
  virtual KVR_DmxUniverse* pCreateDmxUniverse(unsigned int index) = 0;
  virtual unsigned int getUniversesCount() = 0;
  // True unless a universe answers 0 (male) for its gender.
  virtual bool areAllPortsFemale();
  // Null with error 23 for an index at or beyond the count.
  virtual KVR_DmxUniverse* getDmxUniverse(unsigned int index);
  // Puts the device into its DMX input/output operation.
  virtual bool setDmxIoMode() = 0;
  // Writes the timing values of the universes that have a timing set.
  virtual bool applyDmxTunings() = 0;
  // Waits until the DMX output still in flight has left; true at once here.
  virtual bool waitForPendingDmxOut(unsigned long long milliseconds);
  // The universes that support I/O mode 4 ("Rdm"), in index order.
  virtual std::vector<KVR_DmxUniverse*> whichUniversesAreRdmCompatible();

  void addDmxIoConfigurationChangeListener(KVR_DmxIoConfigurationChangeListener* listener);
  void removeDmxIoConfigurationChangeListener(KVR_DmxIoConfigurationChangeListener* listener);

 protected:
  // Saves every made universe's I/O mode (-1 for a universe not made yet).
  void saveIoModes();
  // Gives each made universe with a saved mode other than -1 that mode back
  // through its own setIoMode.
  void restoreIoModes();
  // Marks every made universe's mode not set (-1), without asking the
  // device and without resetting the counters.
  void invalidateIoModes();
  // The universe if it was made, without making it.
  KVR_DmxUniverse* pGetExistingDmxUniverse(unsigned int index);
  void emitConfigurationChanged(KVR_Device* device);

 private:
  // The device's state changes save, restore and invalidate the modes.
  friend struct KVR_DmxIoStateHooks;

  // Grows the universes vector to the count; false (error 23) when index is
  // not below its length. Called with the vector lock held.
  bool pReach(unsigned int index, unsigned int count);

  std::vector<KVR_DmxUniverse::KVR_IoMode> m_savedIoModes;  // guarded by the vector lock
  std::vector<KVR_DmxUniverse*> m_universes;                // guarded by the vector lock
  KVR_Mutex m_universeMutex{KVR_Mutex::Mode1};
  // Guards the two vectors only; nothing else is called while it is held,
  // so the device's state change may take it under the device mutex.
  KVR_Mutex m_vectorLock{KVR_Mutex::Mode0};
  KVR_ListenerManager<KVR_DmxIoConfigurationChangeListener> m_configurationListeners;
};

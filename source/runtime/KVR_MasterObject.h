#pragma once

class KVR_Error;
class KVR_Mutex;

// The process-wide record made when the library loads, before any host call:
// the error store, the global log mutex and the two lifecycle flags.
class KVR_MasterObject {
 public:
  // Set once the master object exists; never cleared.
  static bool isCreated();
  // Set with it and cleared when the process begins to exit.
  static bool isAlive();
  static KVR_Error* errorStore();
  // Taken last by every writer of an error line.
  static KVR_Mutex& logMutex();
};

// The platform's error store, which also translates system error numbers.
KVR_Error* KVR_CreateSystemErrorStore();

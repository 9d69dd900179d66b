#pragma once

#include <kavrone/runtime/KVR_Export.h>
#include <kavrone/runtime/KVR_Object.h>

#include <cstddef>

// The process-wide source of cryptographic random bytes.
class KVR_API KVR_RandomGenerator : public KVR_Object {
 public:
  // Created on first use; safe against concurrent first use.
  static KVR_RandomGenerator* getInstance();
  // Deletes the generator; the next getInstance creates a new one.
  static void destroyInstance();

  // Fills the buffer with random bytes; true on success (length 0 included).
  bool fillBuffer(void* buffer, size_t length);

 private:
  KVR_RandomGenerator();
  ~KVR_RandomGenerator() override;
};

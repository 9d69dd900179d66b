#pragma once

#include <vector>

#include "kavrone/runtime/KVR_Object.h"

// The cipher of one device connection: enciphers the frames sent to the
// device in place. A device model inherits one concrete cipher with the
// transport half that talks to its device.
class KVR_ZelCryptography : public virtual KVR_Object {
 public:
  KVR_ZelCryptography();
  ~KVR_ZelCryptography() override;

  // Enciphers length bytes in place; a false result leaves them unchanged.
  virtual bool process(unsigned char* buffer, unsigned int length) = 0;
  // The same on the vector's bytes.
  virtual bool process(std::vector<unsigned char>& buffer);
};

// Marker base naming the key size of a cipher, in bits.
template <int KEY_SIZE>
class KVR_ZelCryptographyKeySize {
 public:
  virtual ~KVR_ZelCryptographyKeySize() = default;
};

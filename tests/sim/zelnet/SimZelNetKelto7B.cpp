/*
 * Gives each simulated device a fresh random key and IV for its DMX side.
 */
#include "sim/zelnet/ZelNetSimKelto7B.h"

#include <openssl/rand.h>

ZelNetSimKelto7B::ZelNetSimKelto7B(ZelNetSimDevice& device) : m_side(device, Row) {
  RAND_bytes(m_key.data(), static_cast<int>(m_key.size()));
  RAND_bytes(m_iv.data(), static_cast<int>(m_iv.size()));
  m_side.dmx().useFixedKey(m_key, m_iv);
}

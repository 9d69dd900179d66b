#include "sim/models/kelto7/SimZelNetKelto7B.h"

#include <openssl/rand.h>

SimZelNetKelto7B::SimZelNetKelto7B(SimZelNetDevice& device) : m_side(device, Row) {
  RAND_bytes(m_key.data(), static_cast<int>(m_key.size()));
  RAND_bytes(m_iv.data(), static_cast<int>(m_iv.size()));
  m_side.dmx().useFixedKey(m_key, m_iv);
}

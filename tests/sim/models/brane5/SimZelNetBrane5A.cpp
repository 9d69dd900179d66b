#include "sim/models/brane5/SimZelNetBrane5A.h"

std::vector<uint8_t> SimZelNetBrane5A::statusMessage(uint8_t format, uint8_t versionHigh, uint8_t authenticated,
                                                     uint8_t leds, uint32_t color) const {
  std::vector<uint8_t> message = remote.frame(35, 11);
  message[10] = format;
  if (format != 1) return message;
  message.push_back(versionHigh);
  message.push_back(authenticated);
  message.push_back(leds);
  for (int i = 0; i < 3; ++i) message.push_back(static_cast<uint8_t>(color >> (8 * i)));
  return message;
}

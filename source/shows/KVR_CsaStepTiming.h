#pragma once

#include <cstdint>

// A count that goes up whenever the fade or wait time of any computed step
// changes. A scene that keeps a table of its steps' start ticks makes it
// again once the count has moved on since the table was made.
uint64_t KVR_CsaStepTimingGeneration();

// A value t ticks into a fade of fade ticks (t below fade) from from to to,
// 8-bit values or the 16-bit value of a pair: each product stays below 2^32.
inline uint32_t KVR_CsaFadeValue(uint32_t from, uint32_t to, uint32_t t, uint32_t fade) {
  return (fade - t) * from / fade + t * to / fade;
}

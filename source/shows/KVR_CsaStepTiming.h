#pragma once

#include <cstdint>

// A count that goes up whenever the fade or wait time of any computed step
// changes. A scene that keeps a table of its steps' start ticks makes it
// again once the count has moved on since the table was made.
uint64_t KVR_CsaStepTimingGeneration();

#pragma once

#include <kavrone/runtime/KVR_Export.h>
#include <kavrone/runtime/values/KVR_Endian.h>

#include <cstdint>

// The stand-alone constants of every device model, keyed by the model's
// device class, for the stand-alone limit templates.

class KVR_Tov1;
class KVR_Kelto5A;
class KVR_Kelto6A;
class KVR_Kelto7A;
class KVR_Kelto7B;
class KVR_Kelto7C;
class KVR_Kelto8A;
class KVR_Kelto9A;
class KVR_Kelto9B;
class KVR_Kelto9S;
class KVR_Kelto9M;
class KVR_Kelto10A;
class KVR_Brane1A1K;
class KVR_Brane1A;
class KVR_Brane1B;
class KVR_Brane2A;
class KVR_Brane2B;
class KVR_Brane2C;
class KVR_Brane3A;
class KVR_Brane4A;
class KVR_Brane5A;
class KVR_Pomel1ATransition;
class KVR_Pomel1A;

// What a stored show of the model may hold and how it is stored.
struct KVR_API KVR_CsaModelLimits {
  uint64_t showMemorySize;
  uint32_t maxScenes;
  uint32_t maxTimeTriggers;
  uint32_t maxChannels;
  uint32_t maxPortTriggers;
  Endianness endianness;
  bool erasedByFilling;
  // Computed image format 2 or 3; 0 for a sampled model.
  uint32_t showFormatVersion;
  bool automaticBlackoutScene;
  bool startsLastPlayedScene;
};

// The pages, zones, file set and frame rates of a sampled model.
struct KVR_API KVR_SsaModelLimits {
  uint16_t scenesPerPage;
  uint16_t indexesPerPage;
  uint16_t maxPages;
  uint16_t maxZones;
  uint32_t fileVersion;
  uint32_t frequencies[4];
  unsigned frequencyCount;
  bool emptyPageOrSceneAllowed;
};

// Specialised for each model: a static member `csa`, and `ssa` for the
// sampled models.
template <class Model>
struct KVR_StandAloneModel;

#define KVR_CSA_MODEL(model, memory, scenes, times, channels, ports, order, filling, format, blackout, lastPlayed) \
  template <>                                                                                                      \
  struct KVR_StandAloneModel<model> {                                                                              \
    static constexpr KVR_CsaModelLimits csa{memory, scenes,  times,  channels, ports,                              \
                                            order,  filling, format, blackout, lastPlayed};                        \
  }

#define KVR_SSA_MODEL(model, scenes, times, channels, perPage, indexes, pages, zones, file, frequencies, count, empty) \
  template <>                                                                                                          \
  struct KVR_StandAloneModel<model> {                                                                                  \
    static constexpr KVR_CsaModelLimits csa{2147483648ULL, scenes, times, channels, 255,                               \
                                            BigEndian,     false,  0,     false,    false};                            \
    static constexpr KVR_SsaModelLimits ssa{perPage, indexes, pages, zones, file, frequencies, count, empty};          \
  }

#define KVR_ALL_RATES \
  { 25, 30, 35, 40 }

// model, memory, scenes, time triggers, channels, port triggers, byte order,
// erased by filling, image format, automatic blackout, last played scene
KVR_CSA_MODEL(KVR_Tov1, 32768, 255, 0, 512, 255, LittleEndian, false, 2, false, false);
KVR_CSA_MODEL(KVR_Kelto5A, 2147483648ULL, 99, 40, 512, 255, BigEndian, false, 2, false, false);
KVR_CSA_MODEL(KVR_Kelto6A, 3072, 20, 0, 60, 15, BigEndian, false, 2, false, false);
KVR_CSA_MODEL(KVR_Kelto8A, 131072, 99, 100, 512, 255, BigEndian, true, 2, false, true);
KVR_CSA_MODEL(KVR_Kelto9A, 8192, 20, 0, 512, 255, BigEndian, false, 2, false, false);
KVR_CSA_MODEL(KVR_Kelto9B, 28672, 255, 0, 256, 255, BigEndian, true, 2, false, false);
KVR_CSA_MODEL(KVR_Kelto9S, 73728, 255, 0, 512, 255, BigEndian, true, 2, false, false);
KVR_CSA_MODEL(KVR_Kelto9M, 73728, 99, 0, 512, 65535, BigEndian, true, 3, false, false);
KVR_CSA_MODEL(KVR_Kelto10A, 102400, 99, 100, 1024, 65535, BigEndian, true, 3, false, true);
KVR_CSA_MODEL(KVR_Brane2A, 4096, 24, 0, 128, 1, BigEndian, false, 2, true, false);
KVR_CSA_MODEL(KVR_Brane2B, 77824, 99, 0, 512, 255, BigEndian, false, 2, true, false);
KVR_CSA_MODEL(KVR_Brane2C, 4096, 24, 0, 128, 1, BigEndian, false, 2, true, false);
KVR_CSA_MODEL(KVR_Brane4A, 65536, 36, 0, 512, 255, BigEndian, true, 3, true, false);
KVR_CSA_MODEL(KVR_Brane5A, 376832, 36, 100, 1024, 255, BigEndian, true, 3, true, true);
KVR_CSA_MODEL(KVR_Pomel1ATransition, 28672, 255, 0, 256, 3, BigEndian, true, 2, false, false);
KVR_CSA_MODEL(KVR_Pomel1A, 28672, 255, 0, 512, 3, BigEndian, true, 2, false, false);

// model, scenes, time triggers, channels, scenes per page, indexes per page,
// pages, zones, file version, frame rates and their count, empty page or
// scene allowed (the sampled models keep 2 GiB, 255 port triggers, big-endian)
KVR_SSA_MODEL(KVR_Kelto7A, 495, 40, 1024, 99, 99, 5, 5, 1, KVR_ALL_RATES, 4, false);
KVR_SSA_MODEL(KVR_Kelto7B, 250, 40, 1024, 50, 99, 5, 5, 1, KVR_ALL_RATES, 4, false);
KVR_SSA_MODEL(KVR_Kelto7C, 350, 500, 1024, 50, 50, 7, 7, 2, KVR_ALL_RATES, 4, false);
KVR_SSA_MODEL(KVR_Brane1A1K, 40, 40, 512, 8, 8, 25, 5, 0, {25}, 1, true);
KVR_SSA_MODEL(KVR_Brane1A, 200, 40, 1024, 8, 99, 25, 5, 1, KVR_ALL_RATES, 4, true);
KVR_SSA_MODEL(KVR_Brane1B, 200, 40, 1024, 8, 99, 25, 5, 1, KVR_ALL_RATES, 4, true);
KVR_SSA_MODEL(KVR_Brane3A, 500, 500, 1024, 50, 50, 10, 10, 2, KVR_ALL_RATES, 4, false);

#undef KVR_ALL_RATES
#undef KVR_SSA_MODEL
#undef KVR_CSA_MODEL

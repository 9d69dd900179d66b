#pragma once

#include <kavrone/core/KVR_Interface.h>
#include <kavrone/zel/common/KVR_ModelFacts.h>
#include <kavrone/zel/common/KVR_NetModelFacts.h>

#include <cstdint>

// The facts of the Tov1 line: the Tov1 DMX node, a network model only.
namespace kvr_tov1_facts {

// DMX I/O, the computed stand-alone show and the clock while Open; the rest
// as the network device base.
inline constexpr KVR_FacetRow Tov1FacetRows[] = {
    {KVR_InterfaceType_DmxIo, KVR_FacetWhen::Open},
    {KVR_InterfaceType_DmxComputedStandAlone, KVR_FacetWhen::Open},
    {KVR_InterfaceType_Rtc, KVR_FacetWhen::Open},
};

inline constexpr KVR_CsaModelLimits Tov1ShowLimits{
    .showMemorySize = 32768,
    .maxScenes = 255,
    .maxTimeTriggers = 0,
    .maxChannels = 512,
    .maxPortTriggers = 255,
    .endianness = LittleEndian,
    .erasedByFilling = false,
    .showFormatVersion = 2,
    .automaticBlackoutScene = false,
    .startsLastPlayedScene = false,
};

inline constexpr KVR_NetModelFacts Tov1{
    .typeId = 3,
    .familyRow = 1,
    .serials = {3608000, 3615000},
    .firmware = {0x130, 0x134},
    .pictureFile = nullptr,
    .pictureItem = nullptr,
    .settingsBlockSize = 62,
    .frameSize = 1022,
    .facets = {Tov1FacetRows, KVR_FacetRest::Base},
    .standAlone = {&Tov1ShowLimits},
};

}  // namespace kvr_tov1_facts

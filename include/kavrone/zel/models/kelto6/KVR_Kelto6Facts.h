#pragma once

#include <kavrone/core/KVR_Interface.h>
#include <kavrone/zel/common/KVR_ModelFacts.h>
#include <kavrone/zel/common/KVR_SharedModelFacts.h>

#include <cstdint>

// The facts of the Kelto6 line: the Kelto6A and the Kelto6C. Neither has a
// bootloader, a settings block of its own size or a driven firmware; each
// sends with blocking transfers and shows the line's picture.
namespace kvr_kelto6_facts {

// The line's picture.
inline constexpr const char* LinePicture = "B2.svg";

// The compatible firmware range every Kelto6 answers (the line base reads
// it too).
inline constexpr KVR_Range32 LineFirmware{0x103, 0x114};

// The Kelto6A adds the computed stand-alone show flash while Open.
inline constexpr KVR_FacetRow Kelto6AFacetRows[] = {
    {KVR_InterfaceType_DmxComputedStandAlone, KVR_FacetWhen::Open},
};

inline constexpr KVR_CsaModelLimits Kelto6AShowLimits{
    .showMemorySize = 3072,
    .maxScenes = 20,
    .maxTimeTriggers = 0,
    .maxChannels = 60,
    .maxPortTriggers = 15,
    .endianness = BigEndian,
    .erasedByFilling = false,
    .showFormatVersion = 2,
    .automaticBlackoutScene = false,
    .startsLastPlayedScene = false,
};

inline constexpr KVR_UsbModelFacts Kelto6A =
    KVR_SimpleUsbModelFacts(0x302, 8, {60817000, 60830000}, LineFirmware, LinePicture,
                            {Kelto6AFacetRows, KVR_FacetRest::Base}, {&Kelto6AShowLimits});

inline constexpr KVR_UsbModelFacts Kelto6C =
    KVR_SimpleUsbModelFacts(0x301, 9, {61820000, 61900000}, LineFirmware, LinePicture);

}  // namespace kvr_kelto6_facts
